"""Start-up time and resident memory of Halvo Connect against the bare engine.

Each round starts the program (built for https://localhost:PORT/, the
end-to-end tests' port) with a
fresh XDG_DATA_HOME, and the bare window (bench-bare-window) with a fresh
profile folder, on the same page, in alternating order, on a private Xvfb
display. The page posts to /report from its load event. For each run:

  start-up  time from spawning the process to the server receiving the report
  RSS       VmRSS of that process one second after the report
  tree RSS  VmRSS of the process and all its descendants (the web engine's
            helper processes) at the same moment; shown for information

Then the page goes through --documents new documents in the same process
(each navigates to the next). For each, the time from its navigation start
to its first script in <head>, and to its load event. The document-start
scripts the program adds to every document (the bridge and the page API)
run before that first script, so the difference of the medians, program
minus bare, is what those scripts cost per document.

Then the window is closed with WM_DELETE_WINDOW and the process must exit.
Prints medians, minimums and the program/bare ratios of the medians with
their targets. Exits 0 whatever the ratios; 1 if a run failed.

Usage: /usr/bin/python3 bench/startup_memory.py [--rounds N] [--documents N] [--json FILE]
"""
import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display, protocol

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from https_server import RecordingServer  # noqa: E402

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>start-up benchmark</title></head>
<body><p>start-up benchmark</p>
<script>
addEventListener("load", async () => {
  await fetch("/report", {method: "POST", body: JSON.stringify({loaded: performance.now()})});
  // The documents phase starts once the benchmark has read the memory.
  while (!(await fetch("/go")).ok) await new Promise((r) => setTimeout(r, 100));
  location.replace("/doc?n=1");
});
</script></body></html>
"""
DOCUMENT = """<!doctype html>
<html><head><meta charset="utf-8"><script>const firstScript = performance.now();</script>
<title>document benchmark</title></head>
<body><p>one of the documents</p>
<script>
addEventListener("load", () => {
  const load = performance.now();
  const n = Number(new URLSearchParams(location.search).get("n"));
  setTimeout(async () => {
    await fetch("/report", {method: "POST", body: JSON.stringify({doc: n, firstScript, load})});
    location.replace("/doc?n=" + (n + 1));
  }, 0);
});
</script></body></html>
"""
TARGETS = {"startup": 1.10, "rss": 1.05, "scripts_ms": 3.0, "scripts_share": 0.05}
TITLES = {"program": "Halvo Connect", "bare": "bare"}


class RunFailed(Exception):
    pass


def start_xvfb():
    """Starts Xvfb on a free display; returns (process, ":N")."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        xvfb.kill()
        raise RunFailed("Xvfb did not start")
    return xvfb, ":" + number


def vm_rss_kib(pid):
    """VmRSS of a process in KiB, 0 if it is gone."""
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid):
    """The process ids below pid, found from the parent ids in /proc."""
    children = {}
    for stat in pathlib.Path("/proc").glob("[0-9]*/stat"):
        try:
            # The command name is in parentheses and may hold spaces.
            fields = stat.read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(stat.parent.name))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def close_window(disp, title):
    """Asks every top-level window with this title to close, as a user would."""
    d = display.Display(disp)
    try:
        root = d.screen().root
        wm_delete = d.intern_atom("WM_DELETE_WINDOW")
        wm_protocols = d.intern_atom("WM_PROTOCOLS")
        sent = 0
        for w in root.query_tree().children:
            if w.get_wm_name() == title:
                w.send_event(protocol.event.ClientMessage(
                    window=w, client_type=wm_protocols,
                    data=(32, [wm_delete, X.CurrentTime, 0, 0, 0])))
                sent += 1
        d.flush()
        return sent
    finally:
        d.close()


def run_documents(kind, server, count, timeout):
    """Lets the page go through `count` documents; their (first script, load)
    times in ms, the first document left out as a warm-up."""
    seen = len(server.reports)
    server.pages["/go"] = "go"
    try:
        done = server.wait_for(lambda s: sum(1 for r in s.reports[seen:] if r.get("doc", 0) >= 1) >= count + 1,
                               timeout + count)
    finally:
        del server.pages["/go"]
    if not done:
        raise RunFailed(f"{kind}: the documents did not all load")
    docs = [r for r in server.reports[seen:] if r.get("doc", 0) >= 2][:count]
    return [(r["firstScript"], r["load"]) for r in docs]


def run_once(kind, command, env, server, disp, workdir, timeout, documents):
    """Starts one process, waits for its page's report, measures, lets it go
    through its documents, closes it."""
    seen = len(server.reports)
    log = open(workdir / f"{kind}.log", "wb")
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        deadline = start + timeout
        # Short waits, so a process that dies early is noticed early.
        while not server.wait_for(lambda s: len(s.reports) > seen, 0.2):
            if proc.poll() is not None or time.monotonic() > deadline:
                break
        loaded = time.monotonic()
        if len(server.reports) <= seen:
            why = f"exited with {proc.returncode}" if proc.poll() is not None else "timed out"
            log.flush()
            output = (workdir / f"{kind}.log").read_text(errors="replace")[-2000:]
            raise RunFailed(f"{kind}: no load report ({why}); its output:\n{output}")
        time.sleep(1.0)
        rss = vm_rss_kib(proc.pid)
        helpers = descendants(proc.pid)
        tree = rss + sum(vm_rss_kib(child) for child in helpers)
        if proc.poll() is not None:
            raise RunFailed(f"{kind}: exited before its memory was read")
        docs = run_documents(kind, server, documents, timeout) if documents else []

        polite = close_window(disp, TITLES[kind]) > 0
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            polite = False
        # The engine's helper processes outlive the window briefly; let them
        # go so they do not weigh on the next run.
        helpers_gone = time.monotonic() + 10
        while any(pathlib.Path(f"/proc/{pid}").exists() for pid in helpers):
            if time.monotonic() > helpers_gone:
                break
            time.sleep(0.05)
        return {"startup_s": loaded - start, "rss_kib": rss, "tree_rss_kib": tree,
                "closed_politely": polite, "exit_code": proc.returncode,
                "first_script_ms": [d[0] for d in docs], "load_ms": [d[1] for d in docs]}
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        log.close()


def summarize(runs):
    pick = lambda key: [r[key] for r in runs]
    summary = {f"{key}_{stat}": fn(pick(key))
               for key in ("startup_s", "rss_kib", "tree_rss_kib")
               for stat, fn in (("median", statistics.median), ("min", min))}
    for key in ("first_script_ms", "load_ms"):
        values = [v for r in runs for v in r[key]]
        if values:
            summary[f"{key}_median"] = statistics.median(values)
    return summary


def print_table(summary, ratios):
    print(f"\n{'':24}{'program':>12}{'bare':>12}{'ratio':>9}  target")
    rows = [("start-up median (ms)", "startup_s_median", 1000, "startup"),
            ("start-up min (ms)", "startup_s_min", 1000, None),
            ("RSS median (MiB)", "rss_kib_median", 1 / 1024, "rss"),
            ("RSS min (MiB)", "rss_kib_min", 1 / 1024, None),
            ("tree RSS median (MiB)", "tree_rss_kib_median", 1 / 1024, ""),
            ("tree RSS min (MiB)", "tree_rss_kib_min", 1 / 1024, None)]
    for label, key, scale, target in rows:
        program, bare = summary["program"][key], summary["bare"][key]
        line = f"{label:24}{program * scale:12.1f}{bare * scale:12.1f}"
        if target is not None:
            line += f"{program / bare:9.3f}"
        if target:
            verdict = "PASS" if ratios[target] <= TARGETS[target] else "ABOVE TARGET"
            line += f"  <= {TARGETS[target]:.2f} {verdict}"
        print(line)
    if "first_script_ms_median" in summary["program"]:
        program, bare = summary["program"], summary["bare"]
        print(f"{'first script (ms)':24}{program['first_script_ms_median']:12.2f}{bare['first_script_ms_median']:12.2f}")
        print(f"{'load event (ms)':24}{program['load_ms_median']:12.2f}{bare['load_ms_median']:12.2f}")
        verdict = "PASS" if ratios["scripts_ms"] <= TARGETS["scripts_ms"] else "ABOVE TARGET"
        print(f"{'page scripts per doc (ms)':24}{ratios['scripts_ms']:12.2f}{'':21}  <= {TARGETS['scripts_ms']:.1f} {verdict}")
        verdict = "PASS" if ratios["scripts_share"] <= TARGETS["scripts_share"] else "ABOVE TARGET"
        print(f"{'  share of load':24}{ratios['scripts_share'] * 100:11.1f}%{'':21}  <= {TARGETS['scripts_share'] * 100:.0f}% {verdict}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=1,
                        help="untimed rounds first, so neither side pays for a cold disk cache")
    parser.add_argument("--program", default=str(ROOT / "build" / "halvo-connect-e2e"))
    parser.add_argument("--bare", default=str(ROOT / "build" / "bench" / "bench-bare-window"))
    parser.add_argument("--ca-dir", default="/tmp/halvo-ca")
    parser.add_argument("--timeout", type=float, default=30.0,
                        help="seconds to wait for a page's load report")
    parser.add_argument("--documents", type=int, default=20,
                        help="new documents per run for the page scripts' cost (0: none)")
    parser.add_argument("--json", help="write the figures to this file")
    parser.add_argument("--port", type=int, default=int(os.environ.get("HALVO_E2E_PORT", "17613")),
                        help="the port the program was built for (HALVO_E2E_PORT)")
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")

    ca = pathlib.Path(args.ca_dir)
    if not (ca / "server.crt").is_file() or not (ca / "server.key").is_file():
        subprocess.run([str(ROOT / "tests" / "e2e" / "make_test_ca.sh"), str(ca)], check=True)

    runs = {"program": [], "bare": []}
    xvfb, disp = start_xvfb()
    try:
        with RecordingServer(args.port, ca / "server.crt", ca / "server.key",
                             pages={"/": PAGE, "/doc": DOCUMENT}) as server:
            for round_ in range(-args.warmup, args.rounds):
                order = ["program", "bare"] if round_ % 2 == 0 else ["bare", "program"]
                for kind in order:
                    with tempfile.TemporaryDirectory(prefix=f"halvo-bench-{kind}-") as tmp:
                        workdir = pathlib.Path(tmp)
                        env = dict(os.environ, DISPLAY=disp, XDG_DATA_HOME=str(workdir / "data"))
                        command = ([args.program] if kind == "program"
                                   else [args.bare, f"https://localhost:{args.port}/", str(workdir / "data" / "bare-profile")])
                        run = run_once(kind, command, env, server, disp, workdir, args.timeout,
                                       args.documents)
                    if round_ < 0:
                        continue
                    runs[kind].append(run)
                    print(f"round {round_ + 1} {kind:8} start-up {run['startup_s'] * 1000:7.1f} ms"
                          f"  RSS {run['rss_kib'] / 1024:6.1f} MiB"
                          f"  tree {run['tree_rss_kib'] / 1024:6.1f} MiB"
                          + ("" if run["closed_politely"] else "  (had to be killed)"), flush=True)
    except (RunFailed, OSError) as failure:
        print(f"run failed: {failure}", file=sys.stderr)
        return 1
    finally:
        xvfb.terminate()
        xvfb.wait()

    summary = {kind: summarize(kind_runs) for kind, kind_runs in runs.items()}
    ratios = {"startup": summary["program"]["startup_s_median"] / summary["bare"]["startup_s_median"],
              "rss": summary["program"]["rss_kib_median"] / summary["bare"]["rss_kib_median"]}
    if args.documents:
        cost = summary["program"]["first_script_ms_median"] - summary["bare"]["first_script_ms_median"]
        ratios["scripts_ms"] = cost
        ratios["scripts_share"] = cost / summary["program"]["load_ms_median"]
    print_table(summary, ratios)
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(
            {"rounds": args.rounds, "targets": TARGETS, "ratios": ratios,
             "summary": summary, "runs": runs}, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
