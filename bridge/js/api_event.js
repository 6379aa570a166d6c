// Module `event` of the page API: subscribing to and publishing events.
const event = (() => {
  const ShellEvent = Object.freeze({
    WINDOW_RESIZED: "shell://resize",
    WINDOW_MOVED: "shell://move",
    WINDOW_CLOSE_REQUESTED: "shell://close-requested",
    WINDOW_DESTROYED: "shell://destroyed",
    WINDOW_FOCUS: "shell://focus",
    WINDOW_BLUR: "shell://blur",
    WINDOW_SCALE_FACTOR_CHANGED: "shell://scale-change",
    WINDOW_THEME_CHANGED: "shell://theme-changed",
    WINDOW_CREATED: "shell://window-created",
    WINDOW_SUSPENDED: "shell://suspended",
    WINDOW_RESUMED: "shell://resumed",
    WEBVIEW_CREATED: "shell://webview-created",
    DRAG_ENTER: "shell://drag-enter",
    DRAG_OVER: "shell://drag-over",
    DRAG_DROP: "shell://drag-drop",
    DRAG_LEAVE: "shell://drag-leave",
  });

  function targetOf(target) {
    if (typeof target === "string") return { kind: "AnyLabel", label: target };
    if (typeof target === "object" && target !== null) return target;
    return { kind: "Any" };
  }

  async function unlisten(name, eventId) {
    window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener(name, eventId);
    await core.invoke("plugin:event|unlisten", { event: name, eventId });
  }

  async function listen(name, handler, options) {
    const target = targetOf(options && options.target);
    const eventId = await core.invoke("plugin:event|listen", {
      event: name,
      target,
      handler: core.transformCallback(handler),
    });
    return async () => unlisten(name, eventId);
  }

  async function once(name, handler, options) {
    return listen(
      name,
      (eventData) => {
        void unlisten(name, eventData.id);
        handler(eventData);
      },
      options,
    );
  }

  async function emit(name, payload) {
    await core.invoke("plugin:event|emit", { event: name, payload });
  }

  async function emitTo(target, name, payload) {
    await core.invoke("plugin:event|emit_to", { target: targetOf(target), event: name, payload });
  }

  return { listen, once, emit, emitTo, ShellEvent };
})();
