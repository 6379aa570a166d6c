// The opener's part of the page API: window.__SHELL__.opener and the
// global __SHELL_PLUGIN_OPENER__, present only where the page API is.
var __SHELL_PLUGIN_OPENER__;
(function () {
  if (!("__SHELL__" in window)) return;
  const core = window.__SHELL__.core;
  const opener = {
    async openUrl(url, program) {
      await core.invoke("plugin:opener|open_url", { url, with: program });
    },
    async openPath(path, program) {
      await core.invoke("plugin:opener|open_path", { path, with: program });
    },
    revealItemInDir(paths) {
      return core.invoke("plugin:opener|reveal_item_in_dir", {
        paths: typeof paths === "string" ? [paths] : paths,
      });
    },
  };
  __SHELL_PLUGIN_OPENER__ = opener;
  Object.defineProperty(window.__SHELL__, "opener", { value: opener });
})();
