// The bridge's call machinery for page code: commands, callbacks, channels,
// resources and plugin listeners.

import { bridge, SERIALIZE_TO_IPC_FN } from "./internal.js";

export { SERIALIZE_TO_IPC_FN };

export function invoke(cmd, args = {}, options) {
  return bridge().invoke(cmd, args, options);
}

export function transformCallback(callback, once = false) {
  return bridge().transformCallback(callback, once);
}

export function convertFileSrc(filePath, protocol = "asset") {
  return bridge().convertFileSrc(filePath, protocol);
}

export function isShell() {
  return !!(globalThis || window).isShell;
}

// A stream of messages from a command to this page. Messages carry their
// index and may arrive out of order (large ones are fetched); they are
// handed to `onmessage` in order, and the channel closes after the last.
export class Channel {
  #onmessage = () => {};
  #nextIndex = 0;
  #early = new Map();
  #endIndex = undefined;

  constructor(onmessage) {
    if (onmessage) this.#onmessage = onmessage;
    this.id = transformCallback((delivered) => this.#receive(delivered));
  }

  set onmessage(handler) {
    this.#onmessage = handler;
  }

  get onmessage() {
    return this.#onmessage;
  }

  #receive(delivered) {
    const index = delivered.index;
    if ("end" in delivered) {
      if (index === this.#nextIndex) this.cleanupCallback();
      else this.#endIndex = index;
      return;
    }
    if (index !== this.#nextIndex) {
      this.#early.set(index, delivered.message);
      return;
    }
    this.#handOver(delivered.message);
    while (this.#early.has(this.#nextIndex)) {
      const message = this.#early.get(this.#nextIndex);
      this.#early.delete(this.#nextIndex);
      this.#handOver(message);
    }
    if (this.#nextIndex === this.#endIndex) this.cleanupCallback();
  }

  // A failing handler neither stops the channel nor reaches the native
  // side: its exception is thrown again from a microtask.
  #handOver(message) {
    this.#nextIndex += 1;
    try {
      this.#onmessage(message);
    } catch (error) {
      queueMicrotask(() => {
        throw error;
      });
    }
  }

  cleanupCallback() {
    bridge().unregisterCallback(this.id);
  }

  [SERIALIZE_TO_IPC_FN]() {
    return `__CHANNEL__:${this.id}`;
  }

  toJSON() {
    return this[SERIALIZE_TO_IPC_FN]();
  }
}

// Something the native side holds for this page (an image, a menu), known
// here by its resource id.
export class Resource {
  #rid;

  constructor(rid) {
    this.#rid = rid;
  }

  get rid() {
    return this.#rid;
  }

  async close() {
    return invoke("plugin:resources|close", { rid: this.rid });
  }
}

export class PluginListener {
  constructor(plugin, event, channelId) {
    this.plugin = plugin;
    this.event = event;
    this.channelId = channelId;
  }

  async unregister() {
    return invoke(`plugin:${this.plugin}|remove_listener`, {
      event: this.event,
      channelId: this.channelId,
    });
  }
}

// Listens to a plugin's own events through a channel. Plugins that name the
// command in camel case are reached by the second name; that name is tried
// only when the first is not one this page can call, so a plugin's own
// refusal (a limit reached, a bad argument) reaches the page as it is.
export async function addPluginListener(plugin, event, callback) {
  const handler = new Channel(callback);
  try {
    await invoke(`plugin:${plugin}|register_listener`, { event, handler });
  } catch (first) {
    if (!/ not (found|allowed by ACL)$/.test(String(first))) {
      handler.cleanupCallback();
      throw first;
    }
    try {
      await invoke(`plugin:${plugin}|registerListener`, { event, handler });
    } catch (error) {
      handler.cleanupCallback();
      throw error;
    }
  }
  return new PluginListener(plugin, event, handler.id);
}

export async function checkPermissions(plugin) {
  return invoke(`plugin:${plugin}|check_permissions`);
}

export async function requestPermissions(plugin) {
  return invoke(`plugin:${plugin}|request_permissions`);
}
