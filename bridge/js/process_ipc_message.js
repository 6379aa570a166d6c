// How a payload travels: binary data as it is, everything else as JSON with
// Maps, byte arrays and objects that know their own IPC form converted.
(function processIpcMessage(message) {
  if (message instanceof ArrayBuffer || ArrayBuffer.isView(message) || Array.isArray(message)) {
    return { contentType: "application/octet-stream", data: message };
  }
  const data = JSON.stringify(message, (_key, value) => {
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
  });
  return { contentType: "application/json", data };
})
