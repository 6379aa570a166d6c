// The page API, window.__SHELL__: thin wrappers over the bridge object.
// The page may replace window.__SHELL__; __SHELL_IIFE__ keeps the object.
var __SHELL_IIFE__ = (function () {
  "use strict";
  const internals = window.__SHELL_INTERNALS__;
__RENDER_MODULES__
  return { __RENDER_MODULE_NAMES__ };
})();
window.__SHELL__ = __SHELL_IIFE__;
