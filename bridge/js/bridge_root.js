// The shell flag and the root of the bridge object. An existing bridge
// object is kept; later scripts only add members to it.
Object.defineProperty(window, "isShell", { value: true });
if (!("__SHELL_INTERNALS__" in window)) {
  const internals = {};
  Object.defineProperty(internals, "plugins", { value: {} });
  Object.defineProperty(window, "__SHELL_INTERNALS__", { value: internals });
}
