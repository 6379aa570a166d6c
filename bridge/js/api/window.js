// Windows, bound to their labels, and the monitors they are shown on.
import { invoke } from "./core.js";
import { listen, once, emit, emitTo, ShellEvent } from "./event.js";
import { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition, Size, Position } from "./dpi.js";
import { transformImage } from "./image.js";
import { taggedSize, taggedPosition } from "./tagged.js";
import { announceCreation, currentLabels, snakeCase, trackListen } from "./internal.js";

export { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition, Size, Position };

export const UserAttentionType = Object.freeze({ Critical: 1, Informational: 2 });

export const ProgressBarStatus = Object.freeze({
  None: "none",
  Normal: "normal",
  Indeterminate: "indeterminate",
  Paused: "paused",
  Error: "error",
});

export const Effect = Object.freeze({
  AppearanceBased: "appearanceBased",
  Light: "light",
  Dark: "dark",
  MediumLight: "mediumLight",
  UltraDark: "ultraDark",
  Titlebar: "titlebar",
  Selection: "selection",
  Menu: "menu",
  Popover: "popover",
  Sidebar: "sidebar",
  HeaderView: "headerView",
  Sheet: "sheet",
  WindowBackground: "windowBackground",
  HudWindow: "hudWindow",
  FullScreenUI: "fullScreenUI",
  Tooltip: "tooltip",
  ContentBackground: "contentBackground",
  UnderWindowBackground: "underWindowBackground",
  UnderPageBackground: "underPageBackground",
  Mica: "mica",
  Blur: "blur",
  Acrylic: "acrylic",
  Tabbed: "tabbed",
  TabbedDark: "tabbedDark",
  TabbedLight: "tabbedLight",
});

export const EffectState = Object.freeze({
  FollowsWindowActiveState: "followsWindowActiveState",
  Active: "active",
  Inactive: "inactive",
});

// The close request handed to onCloseRequested's handler.
export class CloseRequestedEvent {
  #preventDefault = false;

  constructor(event) {
    this.event = event.event;
    this.id = event.id;
  }

  preventDefault() {
    this.#preventDefault = true;
  }

  isPreventDefault() {
    return this.#preventDefault;
  }
}

function monitorFrom(value) {
  if (value === null || value === undefined) return null;
  return {
    name: value.name ?? null,
    scaleFactor: value.scaleFactor,
    position: new PhysicalPosition(value.position),
    size: new PhysicalSize(value.size),
    workArea: {
      position: new PhysicalPosition(value.workArea.position),
      size: new PhysicalSize(value.workArea.size),
    },
  };
}

// Queries answered as they come, answered as physical sizes or positions,
// and actions without an argument: each calls plugin:window|<snake_case>
// with the window's label.
const plainQueries = [
  "scaleFactor", "isFullscreen", "isMinimized", "isMaximized", "isFocused", "isDecorated",
  "isResizable", "isMaximizable", "isMinimizable", "isClosable", "isVisible", "isEnabled",
  "isAlwaysOnTop", "title", "theme", "activityName", "sceneIdentifier",
];
const sizeQueries = ["innerSize", "outerSize"];
const positionQueries = ["innerPosition", "outerPosition"];
const actions = [
  "center", "maximize", "unmaximize", "toggleMaximize", "minimize", "unminimize", "show", "hide",
  "close", "destroy", "setFocus", "startDragging",
];
// Setters of one value, passed as { label, value }.
const setters = [
  "setResizable", "setEnabled", "setMaximizable", "setMinimizable", "setClosable", "setTitle",
  "setDecorations", "setShadow", "setAlwaysOnTop", "setAlwaysOnBottom", "setContentProtected",
  "setFullscreen", "setSimpleFullscreen", "setSkipTaskbar", "setCursorGrab", "setCursorVisible",
  "setCursorIcon", "setBackgroundColor", "setIgnoreCursorEvents", "setBadgeCount", "setBadgeLabel",
  "setVisibleOnAllWorkspaces", "setTitleBarStyle", "setTheme", "setFocusable", "setProgressBar",
  "startResizeDragging", "setFullscreenOnMonitor",
];
// Setters whose value is a size or a position.
const sizeSetters = ["setSize", "setMinSize", "setMaxSize"];
const positionSetters = ["setPosition", "setCursorPosition"];

export class Window {
  // new Window(label, options) creates a window; { skip: true } only binds
  // the object to an existing one.
  constructor(label, options = {}) {
    this.label = label;
    if (!options.skip) {
      announceCreation(this, invoke("plugin:window|create", { options: { ...options, label } }), label);
    }
  }

  static getCurrent() {
    return getCurrentWindow();
  }

  static getAll() {
    return getAllWindows();
  }

  static async getByLabel(label) {
    return (await getAllWindows()).find((w) => w.label === label) ?? null;
  }

  static async getFocusedWindow() {
    for (const w of await getAllWindows()) {
      if (await w.isFocused()) return w;
    }
    return null;
  }

  // The event target naming this object.
  get eventTarget() {
    return { kind: "Window", label: this.label };
  }

  async listen(event, handler) {
    return trackListen(this, listen(event, handler, { target: this.eventTarget }));
  }

  async once(event, handler) {
    return trackListen(this, once(event, handler, { target: this.eventTarget }));
  }

  async emit(event, payload) {
    return emit(event, payload);
  }

  async emitTo(target, event, payload) {
    return emitTo(target, event, payload);
  }

  async requestUserAttention(requestType) {
    return this.call("requestUserAttention", { value: requestType ?? null });
  }

  async setEffects(effects) {
    return this.call("setEffects", { value: effects });
  }

  async clearEffects() {
    return this.call("setEffects", { value: null });
  }

  async setSizeConstraints(constraints) {
    return this.call("setSizeConstraints", { value: constraints });
  }

  async setIcon(icon) {
    return this.call("setIcon", { value: transformImage(icon) });
  }

  async setOverlayIcon(icon) {
    return this.call("setOverlayIcon", { value: icon === undefined ? null : transformImage(icon) });
  }

  // plugin:window|<method in snake case> with the label and `args`.
  call(method, args = {}) {
    return invoke(`plugin:window|${snakeCase(method)}`, { label: this.label, ...args });
  }

  async onResized(handler) {
    return this.listen(ShellEvent.WINDOW_RESIZED, (e) => handler({ ...e, payload: new PhysicalSize(e.payload) }));
  }

  async onMoved(handler) {
    return this.listen(ShellEvent.WINDOW_MOVED, (e) => handler({ ...e, payload: new PhysicalPosition(e.payload) }));
  }

  // The window closes after the handler unless it calls preventDefault().
  async onCloseRequested(handler) {
    return this.listen(ShellEvent.WINDOW_CLOSE_REQUESTED, async (e) => {
      const request = new CloseRequestedEvent(e);
      await handler(request);
      // Where this page may not destroy its window, the shell does not hold
      // the close for it and the window is already closing: the refusal
      // then says nothing the page needs to hear.
      if (!request.isPreventDefault()) await this.destroy().catch(() => {});
    });
  }

  // One handler for the four drag events; its payload says which.
  async onDragDropEvent(handler) {
    const position = (p) => new PhysicalPosition(p.position);
    const stops = await Promise.all([
      this.listen(ShellEvent.DRAG_ENTER, (e) =>
        handler({ ...e, payload: { type: "enter", paths: e.payload.paths, position: position(e.payload) } }),
      ),
      this.listen(ShellEvent.DRAG_OVER, (e) =>
        handler({ ...e, payload: { type: "over", position: position(e.payload) } }),
      ),
      this.listen(ShellEvent.DRAG_DROP, (e) =>
        handler({ ...e, payload: { type: "drop", paths: e.payload.paths, position: position(e.payload) } }),
      ),
      this.listen(ShellEvent.DRAG_LEAVE, (e) => handler({ ...e, payload: { type: "leave" } })),
    ]);
    return async () => {
      await Promise.all(stops.map((stop) => stop()));
    };
  }

  // Focus and blur as one handler of a boolean.
  async onFocusChanged(handler) {
    const stops = await Promise.all([
      this.listen(ShellEvent.WINDOW_FOCUS, (e) => handler({ ...e, payload: true })),
      this.listen(ShellEvent.WINDOW_BLUR, (e) => handler({ ...e, payload: false })),
    ]);
    return async () => {
      await Promise.all(stops.map((stop) => stop()));
    };
  }

  async onScaleChanged(handler) {
    return this.listen(ShellEvent.WINDOW_SCALE_FACTOR_CHANGED, (e) =>
      handler({
        ...e,
        payload: { scaleFactor: e.payload.scaleFactor, size: new PhysicalSize(e.payload.size) },
      }),
    );
  }

  async onThemeChanged(handler) {
    return this.listen(ShellEvent.WINDOW_THEME_CHANGED, handler);
  }
}

for (const method of plainQueries) {
  Window.prototype[method] = function () {
    return this.call(method);
  };
}
for (const method of sizeQueries) {
  Window.prototype[method] = async function () {
    return new PhysicalSize(await this.call(method));
  };
}
for (const method of positionQueries) {
  Window.prototype[method] = async function () {
    return new PhysicalPosition(await this.call(method));
  };
}
for (const method of actions) {
  Window.prototype[method] = function () {
    return this.call(method);
  };
}
// A value left out is sent as null ("none", "follow the system"), not
// dropped from the arguments.
for (const method of setters) {
  Window.prototype[method] = function (value) {
    return this.call(method, { value: value ?? null });
  };
}
for (const method of sizeSetters) {
  Window.prototype[method] = function (value) {
    return this.call(method, { value: taggedSize(value) });
  };
}
for (const method of positionSetters) {
  Window.prototype[method] = function (value) {
    return this.call(method, { value: taggedPosition(value) });
  };
}

export function getCurrentWindow() {
  return new Window(currentLabels().window, { skip: true });
}

export async function getAllWindows() {
  const labels = await invoke("plugin:window|get_all_windows");
  return labels.map((label) => new Window(label, { skip: true }));
}

export async function currentMonitor() {
  return monitorFrom(await invoke("plugin:window|current_monitor", { label: currentLabels().window }));
}

export async function primaryMonitor() {
  return monitorFrom(await invoke("plugin:window|primary_monitor", { label: currentLabels().window }));
}

export async function monitorFromPoint(x, y) {
  return monitorFrom(await invoke("plugin:window|monitor_from_point", { label: currentLabels().window, x, y }));
}

export async function availableMonitors() {
  const monitors = await invoke("plugin:window|available_monitors", { label: currentLabels().window });
  return monitors.map(monitorFrom);
}

export async function cursorPosition() {
  return new PhysicalPosition(await invoke("plugin:window|cursor_position"));
}

