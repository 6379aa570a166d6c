// Event delivery: the native side calls this with the event and the
// identifiers of this page's matching subscriptions, in subscription order.
Object.defineProperty(window, __RENDER_LISTENERS_FUNCTION__, {
  value: (eventData, ids) => {
    // The table and its per-name objects can be neither replaced nor
    // removed once made, so they are looked up once; their entries are
    // read live, for each identifier in turn.
    const table = window[__RENDER_LISTENERS_OBJECT__];
    const listeners = table && table[eventData.event];
    if (!listeners) return;
    for (const id of ids) {
      const listener = listeners[id];
      if (!listener) continue;
      eventData.id = id;
      // One failing handler must not keep the event from the others; its
      // exception is thrown again on its own, where the console shows it.
      try {
        window.__SHELL_INTERNALS__.runCallback(listener.handlerId, eventData);
      } catch (error) {
        queueMicrotask(() => {
          throw error;
        });
      }
    }
  },
});
