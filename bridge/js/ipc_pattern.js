// With the plain page pattern a call goes straight to the transport.
(function () {
  const isolationOrigin = __RENDER_ISOLATION_ORIGIN__;
  void isolationOrigin;
  Object.defineProperty(window.__SHELL_INTERNALS__, "ipc", {
    value: Object.freeze((message) => window.__SHELL_INTERNALS__.postMessage(message)),
  });
})();
