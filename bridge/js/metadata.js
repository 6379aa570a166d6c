// Which window and web view this page is shown in.
Object.defineProperty(window.__SHELL_INTERNALS__, "metadata", {
  value: {
    currentWindow: { label: __RENDER_WINDOW_LABEL__ },
    currentWebview: { label: __RENDER_WEBVIEW_LABEL__ },
  },
});
