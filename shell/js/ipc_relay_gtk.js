// Runs in the web view's private script world, in the main frame only: the
// program's message handler exists in this world alone, so no page script
// and no frame can call it. The relay forwards the texts window.ipc.postMessage
// sent (see window_ipc_gtk.js) and nothing else: the event's source must be
// the main frame's own window, so a frame's parent.postMessage, whatever it
// carries, is left to the page. Marked messages stop here; the page's own
// message listeners never see them.
//
// The program appends the call with the longest text it accepts.
((maxLength) => {
  const marker = "halvo:ipc";
  const handler = window.webkit.messageHandlers.ipc;
  const hasOwn = Object.hasOwn;
  window.addEventListener(
    "message",
    (event) => {
      if (event.source !== window) return;
      const data = event.data;
      if (typeof data !== "object" || data === null || !hasOwn(data, marker)) return;
      event.stopImmediatePropagation();
      const text = data[marker];
      if (typeof text !== "string") {
        console.error("window.ipc.postMessage takes a string, not " + typeof text);
        return;
      }
      if (text.length > maxLength) {
        console.error("window.ipc.postMessage: a message of " + text.length +
                      " characters is over the limit of " + maxLength);
        return;
      }
      // A lone surrogate would make the whole text arrive empty; it becomes
      // U+FFFD instead, as anywhere else text is made valid.
      handler.postMessage(text.isWellFormed() ? text : text.toWellFormed());
    },
    true,
  );
})
