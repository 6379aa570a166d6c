// The application: its identity and the whole program's state.
import { invoke, addPluginListener } from "./core.js";
import { Image } from "./image.js";

export async function getName() {
  return invoke("plugin:app|name");
}

export async function getVersion() {
  return invoke("plugin:app|version");
}

export async function getIdentifier() {
  return invoke("plugin:app|identifier");
}

export async function getShellVersion() {
  return invoke("plugin:app|shell_version");
}

// How the program was packaged ("deb", ...), or null for a build from source.
export async function getBundleType() {
  return invoke("plugin:app|bundle_type");
}

export async function supportsMultipleWindows() {
  return invoke("plugin:app|supports_multiple_windows");
}

export async function show() {
  return invoke("plugin:app|app_show");
}

export async function hide() {
  return invoke("plugin:app|app_hide");
}

// "light", "dark", or null to follow the desktop.
export async function setTheme(theme) {
  return invoke("plugin:app|set_app_theme", { theme: theme ?? null });
}

export async function defaultWindowIcon() {
  const rid = await invoke("plugin:app|default_window_icon");
  return rid === null ? null : new Image(rid);
}

export async function exit(code = 0) {
  return invoke("plugin:app|exit", { code });
}

export async function setDockVisibility(visible) {
  return invoke("plugin:app|set_dock_visibility", { visible });
}

export async function fetchDataStoreIdentifiers() {
  return invoke("plugin:app|fetch_data_store_identifiers");
}

export async function removeDataStore(uuid) {
  return invoke("plugin:app|remove_data_store", { uuid });
}

// The application's own events (such as a platform's back button), through
// a channel; the returned listener's unregister() stops them.
export async function onAppEvent(event, handler) {
  return addPluginListener("app", event, handler);
}

export async function onBackButtonPress(handler) {
  return addPluginListener("app", "back-button", handler);
}
