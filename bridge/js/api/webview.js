// Web views, bound to their labels, inside windows.
import { invoke } from "./core.js";
import { PhysicalSize, PhysicalPosition } from "./dpi.js";
import { Window } from "./window.js";
import { taggedSize, taggedPosition } from "./tagged.js";
import { announceCreation, currentLabels } from "./internal.js";

// plugin:webview|<command> with the web view's label and `args`. A module
// function, not a method: WebviewWindow takes these methods over and has a
// `call` of its own for the window's commands.
function callWebview(webview, command, args = {}) {
  return invoke(`plugin:webview|${command}`, { label: webview.label, ...args });
}

export class Webview {
  // new Webview(window, label, options) creates a web view in the window;
  // { skip: true } only binds the object to an existing one.
  constructor(window, label, options = {}) {
    this.window = window;
    this.label = label;
    if (!options.skip) {
      const call = invoke("plugin:webview|create_webview", { windowLabel: window.label, options: { ...options, label } });
      announceCreation(this, call, label);
    }
  }

  static getCurrent() {
    return getCurrentWebview();
  }

  static getAll() {
    return getAllWebviews();
  }

  static async getByLabel(label) {
    return (await getAllWebviews()).find((w) => w.label === label) ?? null;
  }

  get eventTarget() {
    return { kind: "Webview", label: this.label };
  }

  async position() {
    return new PhysicalPosition(await callWebview(this, "webview_position"));
  }

  async size() {
    return new PhysicalSize(await callWebview(this, "webview_size"));
  }

  async close() {
    return callWebview(this, "webview_close");
  }

  async show() {
    return callWebview(this, "webview_show");
  }

  async hide() {
    return callWebview(this, "webview_hide");
  }

  async setSize(size) {
    return callWebview(this, "set_webview_size", { value: taggedSize(size) });
  }

  async setPosition(position) {
    return callWebview(this, "set_webview_position", { value: taggedPosition(position) });
  }

  async setFocus() {
    return callWebview(this, "set_webview_focus");
  }

  async setAutoResize(autoResize) {
    return callWebview(this, "set_webview_auto_resize", { value: autoResize });
  }

  async setZoom(scaleFactor) {
    return callWebview(this, "set_webview_zoom", { value: scaleFactor });
  }

  async setBackgroundColor(color) {
    return callWebview(this, "set_webview_background_color", { value: color ?? null });
  }

  async reparent(window) {
    return callWebview(this, "reparent", { window: typeof window === "string" ? window : window.label });
  }

  async clearAllBrowsingData() {
    return callWebview(this, "clear_all_browsing_data");
  }

  async print() {
    return callWebview(this, "print");
  }

  // Opens or closes the engine's inspector, where the program allows it.
  async toggleDevtools() {
    return callWebview(this, "internal_toggle_devtools");
  }

}

// The event methods are the window's, aimed at this object's own target.
for (const name of ["listen", "once", "emit", "emitTo", "onDragDropEvent"]) {
  Object.defineProperty(Webview.prototype, name, Object.getOwnPropertyDescriptor(Window.prototype, name));
}


export function getCurrentWebview() {
  const labels = currentLabels();
  return new Webview(new Window(labels.window, { skip: true }), labels.webview, { skip: true });
}

export async function getAllWebviews() {
  const webviews = await invoke("plugin:webview|get_all_webviews");
  return webviews.map(
    (w) => new Webview(new Window(w.windowLabel, { skip: true }), w.label, { skip: true }),
  );
}
