// Icons in the desktop's notification area. Their actions reach the page
// through a channel made with the icon.
import { invoke, Channel, Resource } from "./core.js";
import { transformImage } from "./image.js";

export class TrayIcon extends Resource {
  constructor(rid, id) {
    super(rid);
    this.id = id;
  }

  static async new(options = {}) {
    const native = { ...options };
    const handler = new Channel();
    if (typeof native.action === "function") {
      const action = native.action;
      handler.onmessage = (event) => action(event);
    }
    delete native.action;
    if (native.menu) native.menu = [native.menu.rid, native.menu.kind];
    if ("icon" in native) native.icon = transformImage(native.icon);
    const [rid, id] = await invoke("plugin:tray|new", { options: native, handler });
    return new TrayIcon(rid, id);
  }

  static async getById(id) {
    const rid = await invoke("plugin:tray|get_by_id", { id });
    return rid === null ? null : new TrayIcon(rid, id);
  }

  static async removeById(id) {
    return invoke("plugin:tray|remove_by_id", { id });
  }

  call(command, args = {}) {
    return invoke(`plugin:tray|${command}`, { rid: this.rid, ...args });
  }

  async setIcon(icon) {
    return this.call("set_icon", { icon: transformImage(icon) });
  }

  async setMenu(menu) {
    return this.call("set_menu", { menu: menu ? [menu.rid, menu.kind] : null });
  }

  async setTooltip(tooltip) {
    return this.call("set_tooltip", { tooltip: tooltip ?? null });
  }

  async setTitle(title) {
    return this.call("set_title", { title: title ?? null });
  }

  async setVisible(visible) {
    return this.call("set_visible", { visible });
  }

  async setTempDirPath(path) {
    return this.call("set_temp_dir_path", { path: path ?? null });
  }

  async setIconAsTemplate(asTemplate) {
    return this.call("set_icon_as_template", { asTemplate });
  }

  async setIconWithAsTemplate(icon, asTemplate) {
    return this.call("set_icon_with_as_template", { icon: transformImage(icon), asTemplate });
  }

  async setShowMenuOnLeftClick(onLeft) {
    return this.call("set_show_menu_on_left_click", { onLeft });
  }
}
