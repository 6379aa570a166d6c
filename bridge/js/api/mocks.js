// Stand-ins for the native side, for running a page outside the shell (in
// a browser or a test runner). In a page the shell shows, the bridge's
// members cannot be replaced, and these functions say so.

// The bridge object of a page without the native side, made on first use.
function mockBridge() {
  if (window.isShell) {
    throw new Error("the shell's bridge cannot be mocked: this page is shown by the shell");
  }
  if (!window.__SHELL_INTERNALS__) {
    Object.defineProperty(window, "__SHELL_INTERNALS__", {
      value: { plugins: { path: { sep: "/", delimiter: ":" } } },
      configurable: true,
      writable: true,
    });
  }
  return window.__SHELL_INTERNALS__;
}

function put(internals, name, value) {
  Object.defineProperty(internals, name, { value, configurable: true, writable: true });
}

let mockedLabels = null;

// Answers every invoke with `handler(cmd, payload)` (a value or a promise).
// With { shouldMockEvents: true } the event commands are answered here
// too: listeners registered through the mock hear what the page emits.
export function mockIPC(handler, options = {}) {
  const internals = mockBridge();
  const callbacks = new Map();
  let nextId = 1;

  const transformCallback = (callback, once = false) => {
    const id = nextId++;
    callbacks.set(id, (data) => {
      if (once) callbacks.delete(id);
      return callback && callback(data);
    });
    return id;
  };
  const runCallback = (id, data) => {
    const callback = callbacks.get(id);
    if (callback) callback(data);
  };

  // Mocked listeners live in the same table the native side fills, so
  // events the page API raises itself (shell://created) reach them too.
  const listenerTable = () => {
    const name = "__internal_unstable_listeners_object_id__";
    if (!Object.prototype.hasOwnProperty.call(window, name)) {
      Object.defineProperty(window, name, { value: Object.create(null), configurable: true });
    }
    return window[name];
  };
  const mockedEvents = (cmd, payload) => {
    const table = listenerTable();
    switch (cmd) {
      case "plugin:event|listen": {
        const eventId = nextId++;
        if (!(payload.event in table)) table[payload.event] = Object.create(null);
        table[payload.event][eventId] = { target: payload.target, handlerId: payload.handler };
        return { handled: true, value: eventId };
      }
      case "plugin:event|unlisten":
        if (table[payload.event]) delete table[payload.event][payload.eventId];
        return { handled: true, value: null };
      case "plugin:event|emit":
      case "plugin:event|emit_to":
        for (const [eventId, listener] of Object.entries(table[payload.event] ?? {})) {
          runCallback(listener.handlerId, { event: payload.event, id: Number(eventId), payload: payload.payload });
        }
        return { handled: true, value: null };
      default:
        return { handled: false };
    }
  };

  const invoke = async (cmd, payload = {}, _options) => {
    if (options.shouldMockEvents) {
      const answer = mockedEvents(cmd, payload);
      if (answer.handled) return answer.value;
    }
    if (cmd === "plugin:window|get_all_windows" && mockedLabels) return [...mockedLabels];
    return handler(cmd, payload);
  };

  put(internals, "transformCallback", transformCallback);
  put(internals, "unregisterCallback", (id) => callbacks.delete(id));
  put(internals, "runCallback", runCallback);
  put(internals, "callbacks", callbacks);
  put(internals, "invoke", invoke);
}

// Makes the page believe it is shown in the window `current`, with the
// other windows `additional`.
export function mockWindows(current, ...additional) {
  const internals = mockBridge();
  mockedLabels = [current, ...additional];
  put(internals, "metadata", {
    currentWindow: { label: current },
    currentWebview: { windowLabel: current, label: current },
  });
}

// convertFileSrc as the shell answers it on `osName` ("windows", "linux",
// "macos", ...).
export function mockConvertFileSrc(osName) {
  const internals = mockBridge();
  const windowsLike = osName === "windows" || osName === "android";
  put(internals, "convertFileSrc", (filePath, protocol = "asset") => {
    const path = encodeURIComponent(filePath);
    return windowsLike ? `http://${protocol}.localhost/${path}` : `${protocol}://localhost/${path}`;
  });
}

// Removes every mock, leaving the page without a native side again.
export function clearMocks() {
  if (window.isShell) return;
  mockedLabels = null;
  const internals = window.__SHELL_INTERNALS__;
  if (!internals) return;
  for (const name of ["invoke", "transformCallback", "unregisterCallback", "runCallback", "callbacks",
                      "metadata", "convertFileSrc"]) {
    delete internals[name];
  }
  delete window.__internal_unstable_listeners_object_id__;
}
