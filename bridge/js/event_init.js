// Event delivery: the native side calls this with the event and the
// identifiers of this page's matching subscriptions, in subscription order:
// an array, or the program's compact text of identifiers and inclusive runs
// ("4-1003,1010"), read here without any function a page could replace.
(function () {
  // Calls visit(first, last) for each run of the text, a lone identifier
  // being a run of one; stops at the first fault.
  function forEachCompactRun(text, visit) {
    let first = -1;
    let value = 0;
    let digits = 0;
    for (let i = 0; i <= text.length; i++) {
      const ch = i < text.length ? text[i] : ",";
      if (ch >= "0" && ch <= "9") {
        value = value * 10 + (ch - 0);
        digits++;
        continue;
      }
      if (digits === 0 || digits > 10) return;
      if (ch === "-" && first < 0) {
        first = value;
      } else if (ch === ",") {
        visit(first < 0 ? value : first, value);
        first = -1;
      } else {
        return;
      }
      value = 0;
      digits = 0;
    }
  }

  function deliverEvent(eventData, ids) {
    // The table, its per-name objects and the bridge's runCallback can be
    // neither replaced nor removed once made, so they are looked up once
    // per event; the listener entries are read live, for each identifier.
    const table = window[__RENDER_LISTENERS_OBJECT__];
    const listeners = table && table[eventData.event];
    if (!listeners) return;
    const internals = window.__SHELL_INTERNALS__;
    const runCallback = internals.runCallback;
    const callbacks = internals.callbacks;
    // One loop per run of identifiers: with many listeners the loop, not a
    // call per identifier, is what an event costs.
    const deliverRun = (first, last) => {
      let id = first;
      while (id <= last) {
        // One failing handler must not keep the event from the others: its
        // exception is thrown again on its own, where the console shows it,
        // and the loop goes on with the next identifier. The try sits
        // outside the loop, which then runs as if it had none.
        try {
          for (; id <= last; id++) {
            const listener = listeners[id];
            if (!listener) continue;
            eventData.id = id;
            // A handler found is called straight away; runCallback reports
            // one that is gone.
            const handler = callbacks.get(listener.handlerId);
            if (handler) {
              handler(eventData);
            } else {
              runCallback(listener.handlerId, eventData);
            }
          }
        } catch (error) {
          queueMicrotask(() => {
            throw error;
          });
          id++;
        }
      }
    };
    if (typeof ids === "string") {
      forEachCompactRun(ids, deliverRun);
    } else {
      for (let i = 0; i < ids.length; i++) {
        if (Number.isInteger(ids[i])) deliverRun(ids[i], ids[i]);
      }
    }
  }

  Object.defineProperty(window, __RENDER_LISTENERS_FUNCTION__, { value: deliverEvent });

  // The entries the program's own scripts call. Each takes one JSON value
  // and its script is nothing but `window.__SHELL_INTERNALS__.native.<entry>(<JSON>)`:
  // the engine runs a script of that shape without compiling it, which
  // saves a large share of every answer and event. Neither entry ever
  // throws (an exception of the page's own callback is thrown again from a
  // microtask, where the console shows it), so several such scripts can
  // share one evaluation.
  const internals = window.__SHELL_INTERNALS__;
  const rethrow = (error) => queueMicrotask(() => {
    throw error;
  });
  Object.defineProperty(internals, "native", {
    value: Object.freeze({
      // [callback identifier, value]: runCallback(identifier, value).
      answer(pair) {
        try {
          internals.runCallback(pair[0], pair[1]);
        } catch (error) {
          rethrow(error);
        }
      },
      // { event, payload, ids }: the delivery function with the event and
      // the identifiers.
      event(packed) {
        try {
          deliverEvent({ event: packed.event, payload: packed.payload }, packed.ids);
        } catch (error) {
          rethrow(error);
        }
      },
    }),
  });
})();
