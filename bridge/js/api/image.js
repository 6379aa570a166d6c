// Images held by the native side, as resources.
import { invoke, Resource } from "./core.js";

export class Image extends Resource {
  // From RGBA bytes (4 per pixel, rows top to bottom).
  static async new(rgba, width, height) {
    const rid = await invoke("plugin:image|new", { rgba: bytesOf(rgba), width, height });
    return new Image(rid);
  }

  // From an encoded file's bytes (PNG, ICO, JPEG, ...), sent as binary.
  static async fromBytes(bytes) {
    const rid = await invoke("plugin:image|from_bytes", toUint8Array(bytes));
    return new Image(rid);
  }

  static async fromPath(path) {
    const rid = await invoke("plugin:image|from_path", { path });
    return new Image(rid);
  }

  async rgba() {
    const bytes = await invoke("plugin:image|rgba", { rid: this.rid });
    return toUint8Array(bytes);
  }

  async size() {
    return invoke("plugin:image|size", { rid: this.rid });
  }
}

function toUint8Array(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return Uint8Array.from(bytes);
}

function bytesOf(bytes) {
  return Array.isArray(bytes) ? bytes : Array.from(toUint8Array(bytes));
}

// An image argument as the native side takes it: an Image by its resource
// id, a path as it is, bytes as a list of numbers, null as null.
export function transformImage(image) {
  if (image === null || image === undefined) return null;
  if (typeof image === "string") return image;
  if (image instanceof Image) return image.rid;
  return bytesOf(image);
}
