// Runs in the web view's private script world, in the main frame only: the
// program's message handler exists in this world alone, so no page script
// and no frame can call it. The relay forwards the texts window.ipc.postMessage
// dispatched (see window_ipc.js) and nothing else: only events of its
// type aimed at the main frame's own window count. A frame of another origin
// cannot dispatch on this window, and events of a frame's document never
// reach it. Taken events stop here; the page's own listeners never see them.
//
// The program appends the call with the longest text it accepts.
((maxLength) => {
  const type = "halvo:ipc";
  const handler = window.webkit.messageHandlers.ipc;
  window.addEventListener(
    type,
    (event) => {
      if (event.target !== window) return;
      event.stopImmediatePropagation();
      let text;
      try {
        text = event.detail;
      } catch (error) {
        text = error;
      }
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
