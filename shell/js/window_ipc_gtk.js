// The web view's message interface in the page's own world:
// window.ipc.postMessage(text) posts the text to the page's own window,
// wrapped in a marker object. The relay (ipc_relay_gtk.js), which runs in the
// web view's private script world and alone can reach the program's message
// handler, takes it from there. window.postMessage is looked up at every call,
// as a page's own wrapper of it expects.
(function () {
  const marker = "halvo:ipc";
  Object.defineProperty(window, "ipc", {
    value: Object.freeze({
      postMessage: (text) => window.postMessage({ [marker]: text }, "*"),
    }),
  });
})();
