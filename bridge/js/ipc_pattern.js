// With the plain page pattern a call goes straight to the transport.
(function () {
  const isolationOrigin = __RENDER_ISOLATION_ORIGIN__;
  void isolationOrigin;
  // The bridge object and its members cannot be replaced, so it is looked up once.
  const internals = window.__SHELL_INTERNALS__;
  Object.defineProperty(internals, "ipc", {
    value: Object.freeze((message) => internals.postMessage(message)),
  });
})();
