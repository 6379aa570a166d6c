// The page pattern, deep-frozen so page code cannot alter it.
(function () {
  function deepFreeze(value) {
    for (const key of Reflect.ownKeys(value)) {
      const member = value[key];
      if (member && (typeof member === "object" || typeof member === "function")) {
        deepFreeze(member);
      }
    }
    return Object.freeze(value);
  }
  Object.defineProperty(window.__SHELL_INTERNALS__, "__SHELL_PATTERN__", {
    value: deepFreeze(__RENDER_PATTERN__),
  });
})();
