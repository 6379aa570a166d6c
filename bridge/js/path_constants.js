// The platform's path separator and path-list delimiter.
Object.defineProperty(window.__SHELL_INTERNALS__.plugins, "path", {
  value: { sep: __RENDER_PATH_SEPARATOR__, delimiter: __RENDER_PATH_DELIMITER__ },
});
