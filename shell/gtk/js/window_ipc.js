// The web view's message interface in the page's own world:
// window.ipc.postMessage(text) dispatches an event of type "halvo:ipc" that
// carries the text on the page's own window. The relay (ipc_relay.js),
// which runs in the web view's private script world and alone can reach the
// program's message handler, takes it there while the dispatch runs, so the
// call costs no trip through the task queue and messages keep their order.
// window.dispatchEvent is looked up at every call, as a page's own wrapper of
// it expects.
(function () {
  const type = "halvo:ipc";
  Object.defineProperty(window, "ipc", {
    value: Object.freeze({
      postMessage: (text) => {
        window.dispatchEvent(new CustomEvent(type, { detail: text }));
      },
    }),
  });
})();
