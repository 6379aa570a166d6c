// The bridge object's call machinery: callbacks, invoke and scheme URLs.
(function () {
  const osName = __RENDER_OS_NAME__;
  // Where a custom scheme is reached; "{protocol}" stands for its name.
  const schemeBaseTemplate = __RENDER_SCHEME_BASE_TEMPLATE__;
  const internals = window.__SHELL_INTERNALS__;
  void osName;

  function define(name, value) {
    Object.defineProperty(internals, name, { value });
  }

  const callbacks = new Map();
  const noCallback = () => {};

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // Identifiers are cryptographically random. They are drawn a batch at a
  // time: one call of getRandomValues costs more than the rest of a call.
  const randomPool = new Uint32Array(256);
  let randomLeft = 0;
  function randomId() {
    if (randomLeft === 0) {
      window.crypto.getRandomValues(randomPool);
      randomLeft = randomPool.length;
    }
    return randomPool[--randomLeft];
  }

  // An identifier already in use is drawn again: with thousands of calls in
  // flight a repeat is likely, and it would hand one call's answer to another
  // and leave the first waiting forever.
  function transformCallback(callback, once = false) {
    let id = randomId();
    while (callbacks.has(id)) id = randomId();
    // A lasting callback is stored as it is: events call it once per
    // listener, and a wrapper would cost each of them a call.
    callbacks.set(
      id,
      once
        ? (data) => {
            unregisterCallback(id);
            return callback && callback(data);
          }
        : callback || noCallback,
    );
    return id;
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        `[SHELL] Couldn't find callback id ${id}. This can happen when the page was reloaded ` +
          "while the native side was still running an asynchronous operation.",
      );
    }
  }

  function convertFileSrc(filePath, protocol = "asset") {
    return schemeBaseTemplate.replace("{protocol}", protocol) + encodeURIComponent(filePath);
  }

  // Calls made before the transport is in place wait here and go out in
  // order once it is.
  const waitQueue = [];
  let waiting = false;

  function sendWhenIpcReady(message) {
    if (internals.ipc) {
      internals.ipc(message);
      return;
    }
    waitQueue.push(message);
    if (waiting) return;
    waiting = true;
    const timer = setInterval(() => {
      if (!internals.ipc) return;
      clearInterval(timer);
      for (const queued of waitQueue.splice(0)) internals.ipc(queued);
    }, 50);
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((result) => {
        resolve(result);
        unregisterCallback(error);
      }, true);
      const error = transformCallback((e) => {
        reject(e);
        unregisterCallback(callback);
      }, true);
      sendWhenIpcReady({ cmd, callback, error, payload, options });
    });
  }

  define("convertFileSrc", convertFileSrc);
  define("transformCallback", transformCallback);
  define("unregisterCallback", unregisterCallback);
  define("runCallback", runCallback);
  define("callbacks", callbacks);
  define("invoke", invoke);
})();
