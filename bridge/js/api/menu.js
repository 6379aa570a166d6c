// Native menus and their items, held by the native side as resources. An
// item's action reaches the page through a channel made with it.
import { invoke, Channel, Resource } from "./core.js";
import { transformImage } from "./image.js";
import { taggedPosition } from "./tagged.js";

export const NativeIcon = Object.freeze({
  Add: "Add",
  Advanced: "Advanced",
  Bluetooth: "Bluetooth",
  Bookmarks: "Bookmarks",
  Caution: "Caution",
  ColorPanel: "ColorPanel",
  ColumnView: "ColumnView",
  Computer: "Computer",
  EnterFullScreen: "EnterFullScreen",
  Everyone: "Everyone",
  ExitFullScreen: "ExitFullScreen",
  FlowView: "FlowView",
  Folder: "Folder",
  FolderBurnable: "FolderBurnable",
  FolderSmart: "FolderSmart",
  FollowLinkFreestanding: "FollowLinkFreestanding",
  FontPanel: "FontPanel",
  GoLeft: "GoLeft",
  GoRight: "GoRight",
  Home: "Home",
  IChatTheater: "IChatTheater",
  IconView: "IconView",
  Info: "Info",
  InvalidDataFreestanding: "InvalidDataFreestanding",
  LeftFacingTriangle: "LeftFacingTriangle",
  ListView: "ListView",
  LockLocked: "LockLocked",
  LockUnlocked: "LockUnlocked",
  MenuMixedState: "MenuMixedState",
  MenuOnState: "MenuOnState",
  MobileMe: "MobileMe",
  MultipleDocuments: "MultipleDocuments",
  Network: "Network",
  Path: "Path",
  PreferencesGeneral: "PreferencesGeneral",
  QuickLook: "QuickLook",
  RefreshFreestanding: "RefreshFreestanding",
  Refresh: "Refresh",
  Remove: "Remove",
  RevealFreestanding: "RevealFreestanding",
  RightFacingTriangle: "RightFacingTriangle",
  Share: "Share",
  Slideshow: "Slideshow",
  SmartBadge: "SmartBadge",
  StatusAvailable: "StatusAvailable",
  StatusNone: "StatusNone",
  StatusPartiallyAvailable: "StatusPartiallyAvailable",
  StatusUnavailable: "StatusUnavailable",
  StopProgressFreestanding: "StopProgressFreestanding",
  StopProgress: "StopProgress",
  TrashEmpty: "TrashEmpty",
  TrashFull: "TrashFull",
  User: "User",
  UserAccounts: "UserAccounts",
  UserGroup: "UserGroup",
  UserGuest: "UserGuest",
});

// Creates a menu or item of `kind` from its options; answers [rid, id].
// Nested items given as options are made first, and the action of every
// item is wired to a channel of its own.
function toNative(options) {
  if (!options) return {};
  const out = { ...options };
  if (typeof out.action === "function") {
    const action = out.action;
    const handler = new Channel();
    handler.onmessage = (id) => action(id);
    out.handler = handler;
  }
  delete out.action;
  if ("icon" in out) out.icon = transformImage(out.icon);
  if (Array.isArray(out.items)) out.items = out.items.map(itemArgument);
  return out;
}

function itemArgument(item) {
  if (item instanceof MenuItemBase) return [item.rid, item.kind];
  if (Array.isArray(item)) return item;
  return toNative(item);
}

async function create(Kind, kind, options) {
  const [rid, id] = await invoke("plugin:menu|new", { kind, options: toNative(options) });
  return new Kind(rid, id);
}

class MenuItemBase extends Resource {
  #id;
  #kind;

  constructor(rid, id, kind) {
    super(rid);
    this.#id = id;
    this.#kind = kind;
  }

  get id() {
    return this.#id;
  }

  get kind() {
    return this.#kind;
  }

  // plugin:menu|<command> with the item and `args`.
  call(command, args = {}) {
    return invoke(`plugin:menu|${command}`, { rid: this.rid, kind: this.kind, ...args });
  }
}

// Items that show a text and can be turned off.
class TextItem extends MenuItemBase {
  async text() {
    return this.call("text");
  }

  async setText(text) {
    return this.call("set_text", { value: text });
  }

  async isEnabled() {
    return this.call("is_enabled");
  }

  async setEnabled(enabled) {
    return this.call("set_enabled", { value: enabled });
  }
}

// Items that hold others: menus and submenus.
class ItemHolder extends MenuItemBase {
  async append(items) {
    return this.call("append", { items: [].concat(items).map(itemArgument) });
  }

  async prepend(items) {
    return this.call("prepend", { items: [].concat(items).map(itemArgument) });
  }

  async insert(items, position) {
    return this.call("insert", { items: [].concat(items).map(itemArgument), position });
  }

  async remove(item) {
    return this.call("remove", { item: [item.rid, item.kind] });
  }

  async removeAt(position) {
    const item = await this.call("remove_at", { position });
    return item ? itemFromKind(item) : null;
  }

  async items() {
    return (await this.call("items")).map(itemFromKind);
  }

  async get(id) {
    const item = await this.call("get", { id });
    return item ? itemFromKind(item) : null;
  }

  // Shows the menu at `at` (a position in the window), or at the cursor.
  async popup(at, window) {
    const label = window === undefined || window === null ? null : typeof window === "string" ? window : window.label;
    return this.call("popup", { window: label, at: at === undefined ? null : taggedPosition(at) });
  }
}

export class MenuItem extends TextItem {
  static async new(options) {
    return create(MenuItem, "MenuItem", options);
  }

  constructor(rid, id) {
    super(rid, id, "MenuItem");
  }

  async setAccelerator(accelerator) {
    return this.call("set_accelerator", { value: accelerator ?? null });
  }
}

export class CheckMenuItem extends TextItem {
  static async new(options) {
    return create(CheckMenuItem, "Check", options);
  }

  constructor(rid, id) {
    super(rid, id, "Check");
  }

  async setAccelerator(accelerator) {
    return this.call("set_accelerator", { value: accelerator ?? null });
  }

  async isChecked() {
    return this.call("is_checked");
  }

  async setChecked(checked) {
    return this.call("set_checked", { value: checked });
  }
}

export class IconMenuItem extends TextItem {
  static async new(options) {
    return create(IconMenuItem, "Icon", options);
  }

  constructor(rid, id) {
    super(rid, id, "Icon");
  }

  async setAccelerator(accelerator) {
    return this.call("set_accelerator", { value: accelerator ?? null });
  }

  async setIcon(icon) {
    return this.call("set_icon", { icon: transformImage(icon) });
  }

  async setNativeIcon(icon) {
    return this.call("set_icon", { icon: icon ?? null, native: true });
  }
}

// An item the platform defines, made with { item, text? }: item is
// "Separator", "Copy", "Cut", "Paste", "SelectAll", "Undo", "Redo",
// "Minimize", "Maximize", "Fullscreen", "Hide", "HideOthers", "ShowAll",
// "CloseWindow", "Quit", "Services", or { About: metadata }.
export class PredefinedMenuItem extends MenuItemBase {
  static async new(options) {
    return create(PredefinedMenuItem, "Predefined", options);
  }

  constructor(rid, id) {
    super(rid, id, "Predefined");
  }

  async text() {
    return this.call("text");
  }

  async setText(text) {
    return this.call("set_text", { value: text });
  }
}

export class Submenu extends ItemHolder {
  static async new(options) {
    return create(Submenu, "Submenu", options);
  }

  constructor(rid, id) {
    super(rid, id, "Submenu");
  }

  async setIcon(icon) {
    return this.call("set_icon", { icon: transformImage(icon) });
  }

  async setAsWindowsMenuForNSApp() {
    return this.call("set_as_windows_menu_for_nsapp");
  }

  async setAsHelpMenuForNSApp() {
    return this.call("set_as_help_menu_for_nsapp");
  }
}

// A submenu shows a text and can be turned off, as items can.
for (const name of ["text", "setText", "isEnabled", "setEnabled"]) {
  Object.defineProperty(Submenu.prototype, name, Object.getOwnPropertyDescriptor(TextItem.prototype, name));
}

export class Menu extends ItemHolder {
  static async new(options) {
    return create(Menu, "Menu", options);
  }

  // The platform's usual menu (application, edit, window, help).
  static async default() {
    const [rid, id] = await invoke("plugin:menu|create_default");
    return new Menu(rid, id);
  }

  constructor(rid, id) {
    super(rid, id, "Menu");
  }

  // Shows the menu as the application's menu; answers the menu it replaced.
  async setAsAppMenu() {
    const previous = await this.call("set_as_app_menu");
    return previous ? itemFromKind(previous) : null;
  }

  // Shows the menu as the window's menu bar; answers the menu it replaced.
  async setAsWindowMenu(window) {
    const label = window === undefined || window === null ? null : typeof window === "string" ? window : window.label;
    const previous = await this.call("set_as_window_menu", { window: label });
    return previous ? itemFromKind(previous) : null;
  }
}

// The page object for a native item given as [rid, id, kind].
export function itemFromKind([rid, id, kind]) {
  switch (kind) {
    case "Menu":
      return new Menu(rid, id);
    case "Submenu":
      return new Submenu(rid, id);
    case "Check":
      return new CheckMenuItem(rid, id);
    case "Icon":
      return new IconMenuItem(rid, id);
    case "Predefined":
      return new PredefinedMenuItem(rid, id);
    default:
      return new MenuItem(rid, id);
  }
}
