// Module `core` of the page API: the bridge's call machinery and channels.
const core = (() => {
  const SERIALIZE_TO_IPC_FN = "__SHELL_TO_IPC_KEY__";

  function invoke(cmd, args = {}, options) {
    return internals.invoke(cmd, args, options);
  }

  function transformCallback(callback, once = false) {
    return internals.transformCallback(callback, once);
  }

  function convertFileSrc(filePath, protocol = "asset") {
    return internals.convertFileSrc(filePath, protocol);
  }

  function isShell() {
    return !!(globalThis || window).isShell;
  }

  // A stream of messages from a command to this page. Messages carry their
  // index and may arrive out of order (large ones are fetched); they are
  // handed to `onmessage` in order, and the channel closes after the last.
  class Channel {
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
      internals.unregisterCallback(this.id);
    }

    [SERIALIZE_TO_IPC_FN]() {
      return `__CHANNEL__:${this.id}`;
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  return { invoke, transformCallback, convertFileSrc, isShell, Channel, SERIALIZE_TO_IPC_FN };
})();
