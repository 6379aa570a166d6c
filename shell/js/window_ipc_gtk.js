// The web view's message interface: window.ipc.postMessage(text) hands the
// text to the program's message handler.
Object.defineProperty(window, "ipc", {
  value: Object.freeze({
    postMessage: (message) => window.webkit.messageHandlers.ipc.postMessage(message),
  }),
});
