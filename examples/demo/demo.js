// Fills in what the demo page can tell about where it runs, and greets the
// native side through the bridge.
const visits = Number(localStorage.getItem("halvo-demo-visits") || 0) + 1;
localStorage.setItem("halvo-demo-visits", String(visits));

const bridge = window.__SHELL_INTERNALS__;
document.getElementById("address").textContent = location.href;
document.getElementById("visits").textContent = String(visits);
document.getElementById("bridge").textContent = bridge
  ? `present (window "${bridge.metadata.currentWindow.label}")`
  : "not present: open this page in Halvo Connect";

const reply = document.getElementById("greet-reply");
document.getElementById("greet-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const name = document.getElementById("greet-name").value;
  reply.classList.remove("error");
  if (!bridge) {
    reply.textContent = "The bridge is only there inside Halvo Connect.";
    reply.classList.add("error");
    return;
  }
  try {
    reply.textContent = await bridge.invoke("greet", { name });
  } catch (error) {
    reply.textContent = `Error: ${error}`;
    reply.classList.add("error");
  }
});

// Greet once on start so the reply shows without a click.
document.getElementById("greet-form").requestSubmit();

// Window events, shown as they arrive.
const api = window.__SHELL__;
if (api) {
  const show = (id, text) => {
    document.getElementById(id).textContent = text;
  };
  const { listen, ShellEvent } = api.event;
  listen(ShellEvent.WINDOW_RESIZED, (e) => show("window-size", `${e.payload.width} × ${e.payload.height}`));
  listen(ShellEvent.WINDOW_MOVED, (e) => show("window-position", `${e.payload.x}, ${e.payload.y}`));
  listen(ShellEvent.WINDOW_FOCUS, () => show("window-focus", "focused"));
  listen(ShellEvent.WINDOW_BLUR, () => show("window-focus", "not focused"));
  listen(ShellEvent.WINDOW_THEME_CHANGED, (e) => show("window-theme", e.payload));

  // Dropped files: the paths, one per line.
  const zone = document.getElementById("drop-zone");
  const list = document.getElementById("dropped-paths");
  listen(ShellEvent.DRAG_ENTER, (e) => {
    zone.classList.add("dragging");
    show("drop-state", `${e.payload.paths.length} file(s) over the window…`);
  });
  listen(ShellEvent.DRAG_LEAVE, () => {
    zone.classList.remove("dragging");
    show("drop-state", "Drag files from your file manager onto this window.");
  });
  // The dropped files, revealed in the file manager on request.
  const reveal = document.getElementById("reveal-dropped");
  let dropped = [];
  reveal.addEventListener("click", () => {
    api.opener.revealItemInDir(dropped).then(
      () => show("reveal-state", "Shown in the file manager."),
      (error) => show("reveal-state", `Could not show them: ${error}`));
  });
  listen(ShellEvent.DRAG_DROP, (e) => {
    zone.classList.remove("dragging");
    dropped = e.payload.paths;
    reveal.disabled = dropped.length === 0;
    show("drop-state", `Dropped ${e.payload.paths.length} file(s):`);
    list.replaceChildren(...e.payload.paths.map((path) => {
      const item = document.createElement("li");
      item.textContent = path;
      return item;
    }));
  });
}
