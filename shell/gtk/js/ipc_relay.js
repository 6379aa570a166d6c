// Runs in the web view's private script world, in the main frame only: the
// program's message handler exists in this world alone, so no page script
// and no frame can call it. The relay forwards the texts window.ipc.postMessage
// dispatched (see window_ipc.js) and nothing else: only events of its
// type aimed at the main frame's own window count. A frame of another origin
// cannot dispatch on this window, and events of a frame's document never
// reach it. Taken events stop here; the page's own listeners never see them.
//
// Nothing is forwarded before the program arms the relay, which it does
// in every document of its own web views once the document has committed
// (texts posted before that wait here). A window a page opens with
// window.open() is made by the engine with its opener's scripts and message
// handler, but the program never arms it: nothing a pop-up posts reaches
// the program, whatever its origin.
//
// The program appends the call with the longest text it accepts.
((maxLength) => {
  const type = "halvo:ipc";
  const handler = window.webkit.messageHandlers.ipc;
  // What waits is bounded: a thousand texts, all of them together no longer
  // than one text may be.
  const maxWaiting = 1000;
  const waiting = [];
  let waitingLength = 0;
  // The arming may come before this script has run in the document.
  let armed = window.__halvoRelayArmed === true;
  Object.defineProperty(window, "__halvoArmRelay", {
    value: () => {
      if (armed) return;
      armed = true;
      waitingLength = 0;
      for (const text of waiting.splice(0)) handler.postMessage(text);
    },
  });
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
      const wellFormed = text.isWellFormed() ? text : text.toWellFormed();
      if (armed) {
        handler.postMessage(wellFormed);
      } else if (waiting.length < maxWaiting && waitingLength + wellFormed.length <= maxLength) {
        waiting.push(wellFormed);
        waitingLength += wellFormed.length;
      } else {
        console.error("window.ipc.postMessage: too many messages wait for the page to be ready");
      }
    },
    true,
  );
})
