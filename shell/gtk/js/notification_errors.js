// Lets the program fire `error` on a notification of this page that the
// desktop could not show (no session bus, no notification service), which
// the engine has no call for. It keeps the notifications made while the
// page may show them, in the order made; the program settles each one in
// the order the engine handed them over, naming it by its title, body and
// tag, and an `error` event goes to the one that failed. Calling the settle
// function does nothing a page could not do itself with dispatchEvent.
(() => {
  const Native = globalThis.Notification;
  if (typeof Native !== "function") return;
  const kMaxPending = 1024;
  const pending = [];
  const text = (value) => String(value).toWellFormed();
  const Notification = new Proxy(Native, {
    construct(target, args, newTarget) {
      const made = Reflect.construct(target, args, newTarget);
      if (target.permission === "granted") {
        pending.push(made);
        if (pending.length > kMaxPending) pending.shift();
      }
      return made;
    },
  });
  Object.defineProperty(Native.prototype, "constructor", {
    value: Notification, writable: true, configurable: true, enumerable: false,
  });
  Object.defineProperty(globalThis, "Notification", {
    value: Notification, writable: true, configurable: true, enumerable: false,
  });
  Object.defineProperty(globalThis, "__halvoNoticeSettled", {
    value: (shown, title, body, tag) => {
      const at = pending.findIndex((n) => text(n.title) === title && text(n.body) === body && text(n.tag) === tag);
      if (at < 0) return;
      const [notification] = pending.splice(at, 1);
      if (!shown) notification.dispatchEvent(new Event("error"));
    },
  });
})();
