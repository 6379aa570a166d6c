// Fills in what the demo page can tell about where it runs, through the
// page API window.__SHELL__, and greets the native side.
const visits = Number(localStorage.getItem("halvo-demo-visits") || 0) + 1;
localStorage.setItem("halvo-demo-visits", String(visits));

const api = window.__SHELL__;
const show = (id, text) => {
  document.getElementById(id).textContent = text;
};
show("address", location.href);
show("visits", String(visits));
show("bridge", api && api.core.isShell()
  ? `present (window "${api.window.getCurrentWindow().label}")`
  : "not present: open this page in Halvo Connect");

const reply = document.getElementById("greet-reply");
document.getElementById("greet-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const name = document.getElementById("greet-name").value;
  reply.classList.remove("error");
  if (!api) {
    reply.textContent = "The bridge is only there inside Halvo Connect.";
    reply.classList.add("error");
    return;
  }
  try {
    reply.textContent = await api.core.invoke("greet", { name });
  } catch (error) {
    reply.textContent = `Error: ${error}`;
    reply.classList.add("error");
  }
});

// Greet once on start so the reply shows without a click.
document.getElementById("greet-form").requestSubmit();

// Shows what a query answers, or why it could not.
async function fill(id, query) {
  try {
    show(id, await query());
  } catch (error) {
    show(id, `unavailable: ${error}`);
  }
}

if (api) {
  fill("app-name", api.app.getName);
  fill("app-version", async () => `${await api.app.getVersion()} (shell ${await api.app.getShellVersion()})`);
  fill("app-identifier", api.app.getIdentifier);
  fill("app-data", api.path.appDataDir);

  // The window's facts, asked once and kept up to date by its events.
  const current = api.window.getCurrentWindow();
  const sizeText = (size) => `${size.width} × ${size.height}`;
  const refreshGeometry = () => {
    fill("window-size", async () => sizeText(await current.innerSize()));
    fill("window-outer-size", async () => sizeText(await current.outerSize()));
    fill("window-position", async () => {
      const position = await current.outerPosition();
      return `${position.x}, ${position.y}`;
    });
    fill("window-scale", current.scaleFactor.bind(current));
  };
  refreshGeometry();
  fill("window-focus", async () => ((await current.isFocused()) ? "focused" : "not focused"));
  fill("window-theme", current.theme.bind(current));
  fill("window-monitors", async () => {
    const monitors = await api.window.availableMonitors();
    return monitors.map((m) => `${m.name ?? "unnamed"}: ${sizeText(m.size)} at ${m.position.x}, ${m.position.y}` +
      ` (scale ${m.scaleFactor})`).join("; ") || "none";
  });
  current.onResized(refreshGeometry);
  current.onMoved(refreshGeometry);
  current.onScaleChanged(refreshGeometry);
  current.onFocusChanged(({ payload: focused }) => show("window-focus", focused ? "focused" : "not focused"));
  current.onThemeChanged(({ payload: theme }) => show("window-theme", theme));

  // A native context menu, made once through the page API.
  const contextMenu = (async () => {
    const { Menu, MenuItem, CheckMenuItem, PredefinedMenuItem } = api.menu;
    const said = (text) => () => show("menu-state", text);
    return Menu.new({
      items: [
        await MenuItem.new({ id: "greet", text: "Greet again", action: () => {
          document.getElementById("greet-form").requestSubmit();
          said("The menu greeted the native side.")();
        } }),
        await MenuItem.new({ id: "refresh", text: "Refresh window facts", action: () => {
          refreshGeometry();
          said("Window facts refreshed.")();
        } }),
        await CheckMenuItem.new({ id: "check", text: "A check item", checked: true,
                                  action: said("The check item was toggled.") }),
        await PredefinedMenuItem.new({ item: "Separator" }),
        await PredefinedMenuItem.new({ item: "SelectAll" }),
        await PredefinedMenuItem.new({ item: "Copy" }),
      ],
    });
  })();
  contextMenu.catch((error) => show("menu-state", `No context menu: ${error}`));
  document.addEventListener("contextmenu", async (event) => {
    event.preventDefault();
    try {
      (await contextMenu).popup();
    } catch (error) {
      show("menu-state", `No context menu: ${error}`);
    }
  });

  // Dropped files: the paths, one per line, revealed in the file manager
  // on request.
  const zone = document.getElementById("drop-zone");
  const list = document.getElementById("dropped-paths");
  const reveal = document.getElementById("reveal-dropped");
  let dropped = [];
  reveal.addEventListener("click", () => {
    api.opener.revealItemInDir(dropped).then(
      () => show("reveal-state", "Shown in the file manager."),
      (error) => show("reveal-state", `Could not show them: ${error}`));
  });
  current.onDragDropEvent(({ payload: drag }) => {
    if (drag.type === "enter") {
      zone.classList.add("dragging");
      show("drop-state", `${drag.paths.length} file(s) over the window…`);
    } else if (drag.type === "leave") {
      zone.classList.remove("dragging");
      show("drop-state", "Drag files from your file manager onto this window.");
    } else if (drag.type === "drop") {
      zone.classList.remove("dragging");
      dropped = drag.paths;
      reveal.disabled = dropped.length === 0;
      show("drop-state", `Dropped ${drag.paths.length} file(s):`);
      list.replaceChildren(...drag.paths.map((path) => {
        const item = document.createElement("li");
        item.textContent = path;
        return item;
      }));
    }
  });
}
