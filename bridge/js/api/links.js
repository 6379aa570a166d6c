// Links of the program's own URL scheme ("<scheme>://..."): a link opened
// while the front-end shows arrives as the event shell://open-url; links
// that came before (a cold start's, or while another page showed) wait
// until the page takes them.
import { invoke } from "./core.js";
import { listen } from "./event.js";

export const OPEN_URL_EVENT = "shell://open-url";

// The links that arrived and were not delivered as events, oldest first;
// the program forgets them once taken.
export async function takePending() {
  return invoke("plugin:links|take_pending");
}

// Calls `handler` with each link's text; resolves to the unlisten function.
export async function onOpenUrl(handler) {
  return listen(OPEN_URL_EVENT, (event) => handler(event.payload.url));
}
