// Elements marked data-shell-drag-region move the window when dragged and
// maximise or restore it on a double click.
const osName = __RENDER_OS_NAME__;
const attribute = "data-shell-drag-region";
const clickableTags = new Set(["A", "BUTTON", "INPUT", "SELECT", "TEXTAREA", "LABEL", "SUMMARY"]);
const clickableRoles = new Set(["button", "link", "menuitem", "tab", "checkbox", "radio", "switch", "option"]);

function isClickable(element) {
  if (clickableTags.has(element.tagName)) return true;
  const editable = element.getAttribute("contenteditable");
  if (editable !== null && editable !== "false") return true;
  const tabindex = element.getAttribute("tabindex");
  if (tabindex !== null && tabindex !== "-1") return true;
  return clickableRoles.has(element.getAttribute("role"));
}

function isDragRegion(event) {
  const path = event.composedPath();
  const innermost = path.find((entry) => entry instanceof HTMLElement);
  for (const entry of path) {
    if (!(entry instanceof HTMLElement)) continue;
    if (!entry.hasAttribute(attribute)) {
      if (isClickable(entry)) return false;
      continue;
    }
    const value = entry.getAttribute(attribute);
    if (value === "false") return false;
    if (value === "deep") return true;
    if (value === "" || value === "true") return entry === innermost;
  }
  return false;
}

function onPress(event) {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
  if (!isDragRegion(event)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  const cmd = event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
  window.__SHELL_INTERNALS__.invoke(cmd);
}

// macOS maximises on mouseup; everywhere else one mousedown handler does both.
if (osName !== "macos") {
  document.addEventListener("mousedown", onPress);
} else {
  document.addEventListener("mousedown", (event) => {
    if (event.detail === 1) onPress(event);
  });
  document.addEventListener("mouseup", (event) => {
    if (event.detail === 2) onPress(event);
  });
}
