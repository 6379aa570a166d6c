// The page API, window.__SHELL__: thin wrappers over the bridge object.
import * as core from "./core.js";
import * as event from "./event.js";
import * as window from "./window.js";
import * as webview from "./webview.js";
import * as webviewWindow from "./webviewWindow.js";
import * as dpi from "./dpi.js";
import * as image from "./image.js";
import * as menu from "./menu.js";
import * as tray from "./tray.js";
import * as path from "./path.js";
import * as app from "./app.js";
import * as links from "./links.js";
import * as mocks from "./mocks.js";

export { core, event, window, webview, webviewWindow, dpi, image, menu, tray, path, app, links, mocks };
