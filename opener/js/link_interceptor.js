// Links meant for a new window, and ctrl- or shift-clicked links, open with
// the system's handler for their scheme instead of in the web view.
const routedSchemes = ["http:", "https:", "mailto:", "tel:"];
window.addEventListener("click", (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  // The innermost link on the event's path, shadow trees included.
  const anchor = event
    .composedPath()
    .find((node) => node instanceof Node && node.nodeName.toUpperCase() === "A");
  if (!anchor || !anchor.href) return;
  if (!(anchor.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
  const url = new URL(anchor.href);
  if (!routedSchemes.includes(url.protocol)) return;
  event.preventDefault();
  window.__SHELL_INTERNALS__.invoke("plugin:opener|open_url", { url });
});
