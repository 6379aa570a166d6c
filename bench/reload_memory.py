"""Resident memory of the program over a loop of page loads, each of which
decodes one large image and never closes it, beside the bare engine's floor
doing the same loop in the same run.

Each load of the program's page fetches an all-black PNG of 8192 x 8191
pixels (a few hundred kilobytes that decode to 256 MiB of RGBA) and hands
it to image.fromBytes, keeping the image; then it reloads. What a document
made belongs to it, so each reload releases the image before the next one
is made, and the program's memory must stay flat however many loads there
are. The floor's page (bench-wire-floor, the bare engine) fetches the same
PNG and decodes it with the engine's own createImageBitmap, keeping the
bitmap, then reloads. The two take turns at the machine as the wire
benchmarks do (bench/wire_common.py).

After each load's decode the page pauses --mark-pause-ms, then the server
reads the memory of the side's UI process and of its web content
processes. Printed: the memory after each load, and the growth from the
first load to the last of each side; the ratio is the program's growth
factor over the floor's. The target: the program's UI process after the
last load within 5% of its first (program growth <= 5%, where the image
kept by every load is already in the first figure). Reported, not enforced:
the exit status is 0 whatever the figures, 1 if a run failed.

  /usr/bin/python3 bench/reload_memory.py --loads 8
"""
import argparse
import json
import sys

import wire_common
from wire_common import RecordingServer, RunFailed
from wire_soak import memory
from png_fixture import zero_png  # noqa: E402  (tests/e2e, on the path through wire_common)

GROWTH_TARGET = 0.05
SIDE = (8192, 8191)

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>reload memory</title></head>
<body><p>reload memory benchmark</p>
<script>
"use strict";
const config = __CONFIG__;
__COMMON__
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const load = Number(sessionStorage.getItem("load") || "0") + 1;
sessionStorage.setItem("load", String(load));

async function decode(bytes) {
  if (config.kind.startsWith("floor")) {
    return createImageBitmap(new Blob([bytes], { type: "image/png" }));
  }
  return window.__SHELL__.image.Image.fromBytes(bytes);
}

addEventListener("load", async () => {
  try {
    await nextTurn();
    const bytes = new Uint8Array(await (await fetch("/zero.png")).arrayBuffer());
    // Kept, never closed: only the end of the document lets it go.
    window.kept = await decode(bytes);
    await sleep(config.markPauseMs);
    const answer = await (await fetch("/mark?who=" + config.kind + "&load=" + load)).text();
    if (answer !== "ok") throw new Error("mark " + load + ": " + answer);
    if (load < config.loads) {
      location.reload();
      return;
    }
    await leaveTurns();
    fetch("/report", { method: "POST", body: JSON.stringify({ kind: config.kind, loads: load }) });
  } catch (e) {
    leaveTurns();
    fetch("/report", { method: "POST", body: JSON.stringify({ kind: config.kind, failure: String(e && e.stack || e) }) });
  }
});
</script></body></html>
"""


def page(kind, args):
    config = {"kind": kind, "loads": args.loads, "markPauseMs": args.mark_pause_ms}
    return (PAGE.replace("__COMMON__", wire_common.PAGE_SCRIPT)
            .replace("__CONFIG__", json.dumps(config)))


def mark_routes(marks, loads):
    def make(children):
        def route(query):
            who, load = query.get("who", [""])[0], query.get("load", [""])[0]
            if who not in children or not load.isdigit() or not 1 <= int(load) <= loads:
                return f"unknown mark {who!r} {load!r}"
            marks.setdefault(who, {})[int(load)] = memory(children[who].proc.pid)
            return "ok"
        return {"/mark": route}
    return make


def figures(marks, loads):
    out = {}
    for part in ("ui_kib", "web_kib"):
        growth = {}
        for side, kind in (("program", "program-primary"), ("floor", "floor-scheme")):
            first, last = marks[kind][1][part], marks[kind][loads][part]
            growth[side] = last / first if first else float("nan")
        out[part] = {"program_growth": growth["program"] - 1, "floor_growth": growth["floor"] - 1,
                     "ratio": growth["program"] / growth["floor"]}
    out["program_ui_mib"] = [marks["program-primary"][n]["ui_kib"] / 1024 for n in range(1, loads + 1)]
    out["floor_ui_mib"] = [marks["floor-scheme"][n]["ui_kib"] / 1024 for n in range(1, loads + 1)]
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    wire_common.add_pair_arguments(parser, timeout=900.0)
    parser.add_argument("--loads", type=int, default=8, help="page loads per side (at least 2)")
    parser.add_argument("--mark-pause-ms", type=int, default=1000,
                        help="idle time before each memory reading")
    args = parser.parse_args()
    if args.loads < 2:
        parser.error("--loads must be at least 2")
    missing = wire_common.missing_inputs(args)
    if missing:
        print(f"reload_memory: {missing}", file=sys.stderr)
        return 1
    marks = {}
    url = f"https://localhost:{args.port}/"
    try:
        with RecordingServer(args.port, f"{args.ca_dir}/server.crt", f"{args.ca_dir}/server.key",
                             pages={"/zero.png": zero_png(*SIDE)}) as server:
            kinds = ("program-primary", "floor-scheme")
            reports = wire_common.run_pair(kinds, args, server, url, lambda kind: page(kind, args),
                                           args.timeout, mark_routes(marks, args.loads))
        for kind, report in reports.items():
            if "failure" in report:
                raise RunFailed(f"{kind}: the page failed: {report['failure']}")
            if report.get("loads") != args.loads or len(marks.get(kind, {})) != args.loads:
                raise RunFailed(f"{kind}: {len(marks.get(kind, {}))} of {args.loads} loads were measured")
    except RunFailed as failure:
        print(f"reload_memory: {failure}", file=sys.stderr)
        return 1
    result = figures(marks, args.loads)
    result["loads"] = args.loads
    print(f"{args.loads} loads, each keeping one {SIDE[0]}x{SIDE[1]} image (256 MiB of RGBA)")
    print("program UI process, MiB after each load: " + ", ".join(f"{m:.0f}" for m in result["program_ui_mib"]))
    print("floor UI process, MiB after each load:   " + ", ".join(f"{m:.0f}" for m in result["floor_ui_mib"]))
    for part, label in (("ui_kib", "UI process"), ("web_kib", "web content processes")):
        f = result[part]
        within = "yes" if f["program_growth"] <= GROWTH_TARGET else "no"
        print(f"{label}: program growth {f['program_growth'] * 100:+.1f}%, floor growth "
              f"{f['floor_growth'] * 100:+.1f}%, ratio {f['ratio']:.3f} (program growth <= 5%: {within})")
    if args.json:
        with open(args.json, "w") as out:
            json.dump(result, out, indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
