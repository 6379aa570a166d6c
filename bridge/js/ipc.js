// The page half of the invoke transport. Calls go as POST requests to the
// ipc scheme; after the first one that fails at the network level, this
// page sends every call as a message instead.
(function () {
  const osName = __RENDER_OS_NAME__;
  const fetchChannelDataCommand = __RENDER_FETCH_CHANNEL_DATA_COMMAND__;
  const invokeKey = __RENDER_INVOKE_KEY__;
  const processIpcMessage = __RENDER_PROCESS_IPC_MESSAGE__;
  let customProtocolIpcFailed = false;

  void osName;
  void fetchChannelDataCommand;

  function readBody(response) {
    const type = (response.headers.get("content-type") || "").split(",")[0];
    if (type === "application/json") return response.json();
    if (type === "text/plain") return response.text();
    return response.arrayBuffer();
  }

  function sendOverMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    const blocked = { customProtocolIpcBlocked: customProtocolIpcFailed };
    const { data } = processIpcMessage({
      cmd,
      callback,
      error,
      options: options == null ? blocked : { ...options, ...blocked },
      payload,
      __SHELL_INVOKE_KEY__: invokeKey,
    });
    window.ipc.postMessage(data);
  }

  function sendIpcMessage(message) {
    if (customProtocolIpcFailed) {
      sendOverMessage(message);
      return;
    }
    const { cmd, callback, error, payload, options } = message;
    const { contentType, data } = processIpcMessage(payload);
    const headers = options && options.headers ? new Headers(options.headers) : new Headers();
    headers.set("Content-Type", contentType);
    headers.set("Shell-Callback", callback);
    headers.set("Shell-Error", error);
    headers.set("Shell-Invoke-Key", invokeKey);
    const fallBack = (e) => {
      console.warn(
        "IPC custom protocol failed, Shell will now use the postMessage interface instead",
        e,
      );
      customProtocolIpcFailed = true;
      sendIpcMessage(message);
    };
    // runCallback sits beside the failure handlers, not before them: an
    // exception thrown by the page's own callback must not send the call a
    // second time.
    fetch(window.__SHELL_INTERNALS__.convertFileSrc(cmd, "ipc"), {
      method: "POST",
      body: data,
      headers,
    }).then((response) => {
      const id = response.headers.get("Shell-Response") === "ok" ? callback : error;
      readBody(response).then((body) => window.__SHELL_INTERNALS__.runCallback(id, body), fallBack);
    }, fallBack);
  }

  Object.defineProperty(window.__SHELL_INTERNALS__, "postMessage", { value: sendIpcMessage });
})();
