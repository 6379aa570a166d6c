// A window and the one web view filling it, as one object.
import { invoke } from "./core.js";
import { Window } from "./window.js";
import { Webview } from "./webview.js";
import { announceCreation, currentLabels } from "./internal.js";

export class WebviewWindow extends Window {
  // new WebviewWindow(label, options) creates a window with its web view;
  // { skip: true } only binds the object to an existing pair.
  constructor(label, options = {}) {
    super(label, { skip: true });
    this.window = this;
    if (!options.skip) {
      announceCreation(this, invoke("plugin:webview|create_webview_window", { options: { ...options, label } }), label);
    }
  }

  static getCurrent() {
    return getCurrentWebviewWindow();
  }

  static getAll() {
    return getAllWebviewWindows();
  }

  static async getByLabel(label) {
    return (await getAllWebviewWindows()).find((w) => w.label === label) ?? null;
  }

  get eventTarget() {
    return { kind: "WebviewWindow", label: this.label };
  }
}

// The web view's methods, where the window has none of the same name (the
// window's close, show, hide and setFocus act on the whole window).
for (const name of Object.getOwnPropertyNames(Webview.prototype)) {
  if (name === "constructor" || name in Window.prototype) continue;
  const descriptor = Object.getOwnPropertyDescriptor(Webview.prototype, name);
  if (typeof descriptor.value === "function") Object.defineProperty(WebviewWindow.prototype, name, descriptor);
}

export function getCurrentWebviewWindow() {
  return new WebviewWindow(currentLabels().webview, { skip: true });
}

export async function getAllWebviewWindows() {
  const labels = await invoke("plugin:window|get_all_windows");
  return labels.map((label) => new WebviewWindow(label, { skip: true }));
}
