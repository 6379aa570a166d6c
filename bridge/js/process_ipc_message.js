// How a payload travels: binary data as it is, everything else as JSON with
// Maps, byte arrays and objects that know their own IPC form converted.
(() => {
  // Whether a value holds nothing the replacer below would change; plain
  // JSON is then written by the engine's fast path, without a replacer.
  function plain(value, depth) {
    if (typeof value !== "object" || value === null) return true;
    if (depth > 32 || typeof value.toJSON === "function" || "__SHELL_TO_IPC_KEY__" in value) return false;
    if (Array.isArray(value)) {
      for (const item of value) if (!plain(item, depth + 1)) return false;
      return true;
    }
    const prototype = Object.getPrototypeOf(value);
    if (prototype !== Object.prototype && prototype !== null) return false;
    for (const key in value) if (!plain(value[key], depth + 1)) return false;
    return true;
  }

  function replacer(_key, value) {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries());
    }
    if (value instanceof Uint8Array) {
      return Array.from(value);
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (typeof value === "object" && value !== null && "__SHELL_TO_IPC_KEY__" in value) {
      return value["__SHELL_TO_IPC_KEY__"]();
    }
    return value;
  }

  return function processIpcMessage(message) {
    if (message instanceof ArrayBuffer || ArrayBuffer.isView(message) || Array.isArray(message)) {
      return { contentType: "application/octet-stream", data: message };
    }
    const data = plain(message, 0) ? JSON.stringify(message) : JSON.stringify(message, replacer);
    return { contentType: "application/json", data };
  };
})()
