// What the page API's modules share and do not show to page code.

export const SERIALIZE_TO_IPC_FN = "__SHELL_TO_IPC_KEY__";

// The bridge object is looked up at each use: in a page without the native
// side the mocks module puts one in place after this script ran.
export function bridge() {
  const internals = window.__SHELL_INTERNALS__;
  if (!internals || typeof internals.invoke !== "function") {
    throw new Error(
      "window.__SHELL_INTERNALS__ is missing: this page is not shown by the shell " +
        "(to try it elsewhere, mock the native side with __SHELL__.mocks.mockIPC)",
    );
  }
  return internals;
}

// Which window and web view this page is shown in, read from the bridge's
// metadata without asking the native side.
export function currentLabels() {
  const metadata = bridge().metadata;
  if (!metadata || !metadata.currentWindow || !metadata.currentWebview) {
    throw new Error("the bridge holds no metadata for this page's window and web view");
  }
  return {
    window: metadata.currentWindow.label,
    webview: metadata.currentWebview.label,
  };
}

function targetLabel(target) {
  return target && target.kind !== "Any" && target.kind !== "App" ? target.label : undefined;
}

// Hands an event that happened in this page (shell://created, shell://error)
// to this page's listeners whose target is `Any` or names `label`, with the
// id -1, as the native side would have delivered it.
export function emitLocally(name, label, payload) {
  const table = window.__internal_unstable_listeners_object_id__;
  const listeners = table && table[name];
  if (!listeners) return;
  const runCallback = bridge().runCallback;
  // The entries are not enumerable: the native side defines them so.
  for (const id of Object.getOwnPropertyNames(listeners)) {
    const listener = listeners[id];
    if (!listener) continue;
    const target = listener.target;
    if (target && target.kind !== "Any" && targetLabel(target) !== label) continue;
    try {
      runCallback(listener.handlerId, { event: name, id: -1, payload });
    } catch (error) {
      queueMicrotask(() => {
        throw error;
      });
    }
  }
}

// Snake case of a method name: setAlwaysOnTop -> set_always_on_top.
export function snakeCase(name) {
  return name.replace(/[A-Z]/g, (letter) => "_" + letter.toLowerCase());
}

// The listen calls an object made, so that shell://created and shell://error
// wait for listeners registered right after `new`.
const listening = new WeakMap();

export function trackListen(object, promise) {
  if (!listening.has(object)) listening.set(object, []);
  listening.get(object).push(promise);
  return promise;
}

// Fires shell://created or shell://error in this page for the object made
// with `label`, once the creating call settles.
export function announceCreation(object, call, label) {
  const settled = () => Promise.allSettled(listening.get(object) ?? []);
  call.then(
    async () => {
      await settled();
      emitLocally("shell://created", label, null);
    },
    async (error) => {
      await settled();
      emitLocally("shell://error", label, error);
    },
  );
}
