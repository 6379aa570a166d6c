"""A link handed to the running program, beside the bare engine's floor, and
the first start's time to its window for scale.

On one private Xvfb display and one private session bus, each round runs
the program (halvo-connect-e2e, built for https://localhost:PORT/ and the
scheme HALVO_URL_SCHEME) and the floor (bench-bare-handover: a GApplication
with one GTK window and one WebKit web view, whose later starts send their
arguments to it by GLib's own forwarding, and nothing else) in turns:

  first start   spawning the process with a fresh home -> its window mapped
  hand-over     spawning a later start with one link -> the page, already
                showing and listening, reporting that link to the server
                (the program: the `shell://open-url` event through the page
                API; the floor: a script the running process evaluates)
  later exit    spawning the later start -> its exit (code 0)

--links hand-overs are measured per round and side. Printed, and written
with --json: the medians, and the ratios program over floor. No target is
set for them: the figures are reported, never enforced; the exit status is
1 only if a run failed.

  /usr/bin/python3 bench/link_handover.py --program build/halvo-connect-e2e \\
      --floor build/bench/bench-bare-handover --port 17613 --scheme halvo-demo
"""
import argparse
import json
import os
import pathlib
import shutil
import statistics
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import Program, SessionBus, VirtualDisplay  # noqa: E402
from https_server import RecordingServer  # noqa: E402

PROGRAM_PAGE = """<!doctype html><meta charset="utf-8"><title>hand-over</title>
<script>
const report = (data) => fetch("/report", { method: "POST", body: JSON.stringify(data) });
(async () => {
  await window.__SHELL__.links.onOpenUrl((url) => report({ url }));
  await window.__SHELL__.links.takePending();
  report({ ready: true });
})();
</script>"""
FLOOR_PAGE = """<!doctype html><meta charset="utf-8"><title>hand-over</title>
<script>
const report = (data) => fetch("/report", { method: "POST", body: JSON.stringify(data) });
window.onLink = (url) => report({ url });
addEventListener("load", () => report({ ready: true }));
</script>"""
TITLES = {"program": "Halvo Connect", "floor": "bare"}


class RunFailed(Exception):
    pass


def wait(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return time.monotonic()
        time.sleep(0.002)
    raise RunFailed(f"timed out waiting for {what}")


def mapped(display, title):
    window = next(iter(display.windows_titled(title)), None)
    return window is not None and window.get_attributes().map_state == 2  # IsViewable


def one_round(side, args, display, server, bus_env, scheme, timings):
    home = pathlib.Path(tempfile.mkdtemp(prefix=f"halvo-handover-{side}-"))
    try:
        if side == "program":
            command, base = args.program, []
        else:
            command, base = args.floor, [f"https://localhost:{args.port}/floor", str(home / "profile")]
        first_reports = len(server.reports)
        started = time.monotonic()
        first = Program(command, display.name, home, args=base, extra_env=bus_env)
        shown = wait(lambda: mapped(display, TITLES[side]), 60, f"the {side}'s window")
        timings["first_start_ms"].append((shown - started) * 1000)
        wait(lambda: any(r.get("ready") for r in server.reports[first_reports:]), 60, f"the {side}'s page")
        for n in range(args.links):
            link = f"{scheme}://bench/{side}/{len(timings['handover_ms'])}?code={'x' * 40}"
            started = time.monotonic()
            later = Program(command, display.name, home, args=[*base, link], extra_env=bus_env)
            delivered = wait(lambda: any(r.get("url") == link for r in server.reports), 30, f"the {side}'s link")
            code = later.process.wait(30)
            ended = time.monotonic()
            if code != 0:
                raise RunFailed(f"the {side}'s later start ended with {code}")
            timings["handover_ms"].append((delivered - started) * 1000)
            timings["later_exit_ms"].append((ended - started) * 1000)
        window = display.wait_for_window(TITLES[side])
        if window is not None:
            display.close_window(window)
        code, _, err = first.finish()
        if code != 0:
            raise RunFailed(f"the {side} ended with {code}: {err[-500:]}")
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--scheme", required=True, help="the program's URL scheme (HALVO_URL_SCHEME)")
    parser.add_argument("--ca-dir", default=str(ROOT / "build" / "e2e-ca"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--links", type=int, default=5)
    parser.add_argument("--json")
    args = parser.parse_args()
    if not args.scheme:
        print("the program is built without a URL scheme: nothing to measure")
        return 1
    ca = pathlib.Path(args.ca_dir)
    timings = {side: {"first_start_ms": [], "handover_ms": [], "later_exit_ms": []} for side in TITLES}
    try:
        with SessionBus() as bus, VirtualDisplay() as display, RecordingServer(
                args.port, ca / "server.crt", ca / "server.key",
                pages={"/": PROGRAM_PAGE, "/floor": FLOOR_PAGE}) as server:
            bus_env = {"DBUS_SESSION_BUS_ADDRESS": bus.address}
            for n in range(args.rounds):
                # In turns, the first side alternating, so other work on the
                # machine falls on both alike.
                for side in (("program", "floor") if n % 2 == 0 else ("floor", "program")):
                    one_round(side, args, display, server, bus_env, args.scheme, timings[side])
    except RunFailed as failure:
        print("failed:", failure)
        return 1

    medians = {side: {k: statistics.median(v) for k, v in t.items()} for side, t in timings.items()}
    ratios = {k: medians["program"][k] / medians["floor"][k] for k in medians["program"]}
    labels = {"first_start_ms": "first start -> window", "handover_ms": "later start -> link in the page",
              "later_exit_ms": "later start -> its exit"}
    print(f"{'':34} {'program':>10} {'floor':>10} {'ratio':>7}   ({args.rounds} rounds, {args.links} links each)")
    for key, label in labels.items():
        print(f"{label:34} {medians['program'][key]:8.1f}ms {medians['floor'][key]:8.1f}ms {ratios[key]:7.2f}")
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(
            {"rounds": args.rounds, "links": args.links, "medians": medians, "ratios": ratios,
             "samples": timings}, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
