// The web view's message interface: window.ipc.postMessage(text) hands the
// text to the program's message handler. The handler object is looked up
// once: every call would otherwise go through three lookups on the window.
(function () {
  const handler = window.webkit.messageHandlers.ipc;
  Object.defineProperty(window, "ipc", {
    value: Object.freeze({
      postMessage: (message) => handler.postMessage(message),
    }),
  });
})();
