// An example page script typed against halvo-shell.d.ts: a notes page that
// keeps its window's size, saves through a menu, follows a long export
// through a channel and, opened in a plain browser, mocks the native side.
// `npm run check-types` checks it; it is not shipped with the program.

type Shell = HalvoShell.Api;
type PhysicalSize = HalvoShell.dpi.PhysicalSize;
type Window = HalvoShell.window.Window;
type UnlistenFn = HalvoShell.event.UnlistenFn;

const { core, event, window: windows, dpi, path, app, image, menu, mocks, opener } = window.__SHELL__;

// Events this front-end and its native commands send.
interface NoteSaved {
  file: string;
  bytes: number;
}
interface ExportProgress {
  done: number;
  total: number;
}

// Outside the shell (a browser tab, a test runner), answer the commands the
// page uses from here.
function mockNativeSide(): void {
  if (window.isShell) return;
  mocks.mockWindows("main", "preferences");
  mocks.mockConvertFileSrc("linux");
  mocks.mockIPC(
    (cmd, args) => {
      switch (cmd) {
        case "plugin:path|resolve_directory":
          return "/home/user/.local/share/com.example.notes";
        case "plugin:path|join":
          return (args as { paths: string[] }).paths.join("/");
        case "plugin:window|inner_size":
          return { width: 1600, height: 1200 };
        case "plugin:window|scale_factor":
          return 2;
        case "plugin:app|name":
          return "Notes";
        case "plugin:app|version":
          return "1.4.0";
        default:
          return null;
      }
    },
    { shouldMockEvents: true },
  );
}

async function rememberWindowSize(current: Window): Promise<UnlistenFn> {
  const size: PhysicalSize = await current.innerSize();
  const scale: number = await current.scaleFactor();
  const logical = size.toLogical(scale);
  console.log(`window ${current.label}: ${logical.width}x${logical.height} logical pixels`);
  await current.setMinSize(new dpi.LogicalSize(480, 320));
  return current.onResized(({ payload }) => {
    localStorage.setItem("window-size", JSON.stringify(payload.toLogical(scale)));
  });
}

async function notesFile(name: string): Promise<string> {
  // The separator is known to the page; the folders are the native side's.
  console.log(`paths here are separated by ${path.sep()}`);
  return path.join(await path.appDataDir(), "notes", `${name}.md`);
}

async function saveNote(name: string, text: string): Promise<void> {
  const file = await notesFile(name);
  await core.invoke("save_note", { file, text });
  await event.emit<NoteSaved>("note-saved", { file, bytes: new TextEncoder().encode(text).length });
}

async function buildMenu(current: Window): Promise<HalvoShell.menu.Menu> {
  const save = await menu.MenuItem.new({
    id: "save",
    text: "Save",
    accelerator: "CmdOrCtrl+S",
    action: (id) => {
      console.log(`menu item ${id} chosen`);
      void saveNote("today", document.body.innerText);
    },
  });
  const wrap = await menu.CheckMenuItem.new({ text: "Wrap lines", checked: true });
  const bar = await menu.Menu.new({ items: [save, { item: "Separator" }, wrap] });
  const replaced = await bar.setAsWindowMenu(current);
  if (replaced) await replaced.close();
  document.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    void bar.popup(new dpi.LogicalPosition(e.clientX, e.clientY));
  });
  return bar;
}

async function exportAll(): Promise<void> {
  const progress = new core.Channel<ExportProgress>((message) => {
    document.title = `Exporting ${message.done}/${message.total}`;
  });
  await core.invoke("export_notes", { onProgress: progress });
}

async function showIcon(): Promise<void> {
  const icon = await app.defaultWindowIcon();
  if (!icon) return;
  const { width, height } = await icon.size();
  const pixels: Uint8Array = await icon.rgba();
  console.log(`icon ${width}x${height}, ${pixels.length} bytes`);
  await icon.close(); // frees the native image
  const dot = await image.Image.new(new Uint8Array([255, 0, 0, 255]), 1, 1);
  await windows.getCurrentWindow().setIcon(dot);
}

async function main(shell: Shell): Promise<void> {
  mockNativeSide();
  const current = windows.getCurrentWindow();
  const stops: UnlistenFn[] = [];

  stops.push(await rememberWindowSize(current));
  stops.push(
    await event.listen<NoteSaved>("note-saved", (e) => {
      console.log(`saved ${e.payload.file} (${e.payload.bytes} bytes), event ${e.event}`);
    }),
  );
  // The shell's own events come with their payloads typed.
  stops.push(
    await event.listen("shell://drag-drop", (e) => {
      for (const file of e.payload.paths) console.log(`dropped ${file} at ${e.payload.position.x}`);
    }),
  );
  stops.push(
    await current.onDragDropEvent(({ payload }) => {
      if (payload.type === "drop") void opener.revealItemInDir(payload.paths);
    }),
  );
  stops.push(await current.onThemeChanged(({ payload }) => document.body.classList.toggle("dark", payload === "dark")));
  stops.push(
    await current.onCloseRequested(async (request) => {
      if (document.body.dataset.unsaved === "true") {
        request.preventDefault();
        await saveNote("today", document.body.innerText);
        await current.destroy();
      }
    }),
  );

  const preferences = await windows.Window.getByLabel("preferences");
  if (preferences) await event.emitTo({ kind: "Window", label: preferences.label }, "open-section", "editor");

  const monitor = await windows.currentMonitor();
  if (monitor) {
    const work: PhysicalSize = monitor.workArea.size;
    console.log(`${monitor.name ?? "monitor"}: ${work.width}x${work.height}`);
  }

  console.log(`${await app.getName()} ${await app.getVersion()} on ${await app.getShellVersion()}`);
  await app.setTheme(null);
  await buildMenu(current);
  await showIcon();
  await exportAll();
  await opener.openUrl("https://example.com/help");
  console.log(shell.core.convertFileSrc(await notesFile("today")));

  window.addEventListener("beforeunload", () => {
    for (const stop of stops) void stop();
  });
}

void main(window.__SHELL__);

// What the declarations refuse: each line below must stay an error.
function refused(current: Window): void {
  // @ts-expect-error path.join takes strings
  void path.join("a", 1);
  // @ts-expect-error sep() answers at once, not a promise
  void path.sep().then;
  // @ts-expect-error a size is a number pair or an object of width and height
  void current.setSize("800x600");
  // @ts-expect-error an event target kind the native side does not know
  void event.emitTo({ kind: "Frame", label: "main" }, "x");
  // @ts-expect-error innerSize answers a PhysicalSize, not a logical one
  void current.innerSize().then((size) => size.type === "Logical");
  // @ts-expect-error a menu item's options need its text
  void menu.MenuItem.new({ id: "no-text" });
  // @ts-expect-error HalvoShell is a namespace of types: no such object exists in the page
  void HalvoShell;
}
void refused;

export {};
