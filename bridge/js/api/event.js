// Subscribing to and publishing events.
import { invoke, transformCallback } from "./core.js";

export const ShellEvent = Object.freeze({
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
  const events = window.__SHELL_EVENT_PLUGIN_INTERNALS__;
  if (events) events.unregisterListener(name, eventId);
  await invoke("plugin:event|unlisten", { event: name, eventId });
}

export async function listen(name, handler, options) {
  const target = targetOf(options && options.target);
  const eventId = await invoke("plugin:event|listen", {
    event: name,
    target,
    handler: transformCallback(handler),
  });
  return async () => unlisten(name, eventId);
}

// The handler runs for the first event only. An event may reach the page
// before the listen call's answer does, so the listener's id is taken from
// whichever comes first.
export async function once(name, handler, options) {
  let done = false;
  let eventId;
  const stop = (id) => {
    if (done) return;
    done = true;
    void unlisten(name, id).catch(() => {});
  };
  eventId = await invoke("plugin:event|listen", {
    event: name,
    target: targetOf(options && options.target),
    handler: transformCallback((eventData) => {
      if (done) return;
      stop(eventData.id >= 0 ? eventData.id : eventId);
      handler(eventData);
    }),
  });
  return async () => {
    if (!done) {
      done = true;
      await unlisten(name, eventId);
    }
  };
}

export async function emit(name, payload) {
  await invoke("plugin:event|emit", { event: name, payload });
}

export async function emitTo(target, name, payload) {
  await invoke("plugin:event|emit_to", { target: targetOf(target), event: name, payload });
}
