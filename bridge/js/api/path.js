// Folders the system defines, and path texts by the platform's rules.
import { invoke } from "./core.js";

export const BaseDirectory = Object.freeze({
  Audio: 1,
  Cache: 2,
  Config: 3,
  Data: 4,
  LocalData: 5,
  Document: 6,
  Download: 7,
  Picture: 8,
  Public: 9,
  Video: 10,
  Resource: 11,
  Temp: 12,
  AppConfig: 13,
  AppData: 14,
  AppLocalData: 15,
  AppCache: 16,
  AppLog: 17,
  Desktop: 18,
  Executable: 19,
  Font: 20,
  Home: 21,
  Runtime: 22,
  Template: 23,
});

function directory(number) {
  return () => invoke("plugin:path|resolve_directory", { directory: number });
}

export const audioDir = directory(BaseDirectory.Audio);
export const cacheDir = directory(BaseDirectory.Cache);
export const configDir = directory(BaseDirectory.Config);
export const dataDir = directory(BaseDirectory.Data);
export const localDataDir = directory(BaseDirectory.LocalData);
export const documentDir = directory(BaseDirectory.Document);
export const downloadDir = directory(BaseDirectory.Download);
export const pictureDir = directory(BaseDirectory.Picture);
export const publicDir = directory(BaseDirectory.Public);
export const videoDir = directory(BaseDirectory.Video);
export const resourceDir = directory(BaseDirectory.Resource);
export const tempDir = directory(BaseDirectory.Temp);
export const appConfigDir = directory(BaseDirectory.AppConfig);
export const appDataDir = directory(BaseDirectory.AppData);
export const appLocalDataDir = directory(BaseDirectory.AppLocalData);
export const appCacheDir = directory(BaseDirectory.AppCache);
export const appLogDir = directory(BaseDirectory.AppLog);
export const desktopDir = directory(BaseDirectory.Desktop);
export const executableDir = directory(BaseDirectory.Executable);
export const fontDir = directory(BaseDirectory.Font);
export const homeDir = directory(BaseDirectory.Home);
export const runtimeDir = directory(BaseDirectory.Runtime);
export const templateDir = directory(BaseDirectory.Template);

// A file shipped with the program, below its resource folder.
export async function resolveResource(resourcePath) {
  return invoke("plugin:path|resolve_directory", { directory: BaseDirectory.Resource, path: resourcePath });
}

// The separator and delimiter are known to the page from the start.
function pathConstants() {
  const internals = window.__SHELL_INTERNALS__;
  const constants = internals && internals.plugins && internals.plugins.path;
  if (!constants) throw new Error("the bridge holds no path constants for this page");
  return constants;
}

export function sep() {
  return pathConstants().sep;
}

export function delimiter() {
  return pathConstants().delimiter;
}

export async function normalize(path) {
  return invoke("plugin:path|normalize", { path });
}

export async function join(...paths) {
  return invoke("plugin:path|join", { paths });
}

export async function resolve(...paths) {
  return invoke("plugin:path|resolve", { paths });
}

export async function dirname(path) {
  return invoke("plugin:path|dirname", { path });
}

export async function extname(path) {
  return invoke("plugin:path|extname", { path });
}

export async function basename(path, ext) {
  return invoke("plugin:path|basename", { path, ext });
}

export async function isAbsolute(path) {
  return invoke("plugin:path|is_absolute", { path });
}
