"""Round trips over the bridge's two wires against the bare engine's floor.

The benchmark page is served over HTTPS on 127.0.0.1 (as https://localhost:PORT/)
and measures with performance.now(), in four kinds of run, each a fresh
process on its own Xvfb display with a fresh home folder:

  program-primary  the program (halvo-connect-bench, built for this port):
                   N sequential invoke('greet', {name: 'Ada'}) calls, which
                   go over the ipc scheme, then a 10 MiB Uint8Array sent
                   with invoke('bench_echo', ...) and received back, a few
                   times.
  program-message  the same N greet calls from a page whose
                   Content-Security-Policy (connect-src 'self') refuses
                   connections to the ipc scheme: the first call fails at
                   the network level and the page sends every call as a
                   message from then on. The page checks that a fetch to the
                   ipc scheme fails and counts the policy violations.
  floor-scheme     bench-wire-floor, the bare engine: N sequential POSTs to
                   its floor scheme, and the 10 MiB payload echoed over it.
  floor-message    the bare engine: N sequential messages to its message
                   handler, each answered by one evaluate_javascript call,
                   from a page with the same policy as program-message, so
                   that both pay for the same page.

The floor-scheme handler takes each call's request as the engine hands it
over (headers and body) before it answers, as any handler of the wire
must; the same calls to a handler that never reads the request are timed
too and their ratio printed without a target.
The floor's traffic has the wire's shape: its POSTs carry the same headers
as the bridge's (content type, the two callback ids, a key of the same
length) and its answers the Shell-Response header; its messages carry the
same fields. The engine's cost of the protocol itself is then on both
sides, and a ratio shows what the program adds.

Every measurement follows a pause after the page's load, while the
engine's processes finish starting, and untimed warm-up calls. The engine coarsens
performance.now() to whole milliseconds here, so a figure is always the
total of many calls or of a large round trip. Rounds alternate the order of
the kinds; the load average is printed beside the figures, since other work
on the machine shifts them. Pages POST their figures to /report; the window
is then closed as a user would close it and the process must exit.

Each run times its calls in batches (200 by default) besides the total.
Printed per wire: the time per call of the program and of the floor and
their ratio (target <= 1.10), as the median over rounds of each run's median
batch mean, and below it the plain mean of every call. This machine's other
work slows single stretches or whole runs by tens of percent; the medians
compare the undisturbed ones. For the 10 MiB payload: the throughput of
each (payload megabytes, 10^6 bytes, per second of round trip) and the
ratio of throughputs (target >= 0.9). Targets are reported, not enforced:
the exit status is 0 whatever the ratios, 1 if a run failed.

Usage: /usr/bin/python3 bench/wire_roundtrip.py [--calls N] [--rounds N] [--json FILE]
"""
import argparse
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import VirtualDisplay  # noqa: E402
from https_server import RecordingServer  # noqa: E402

GREETING = "Hello, Ada! You've been greeted from C++!"
TARGETS = {"primary": 1.10, "message": 1.10, "echo": 0.9}
TITLES = {"program": "Halvo Connect", "floor": "wire floor"}
KINDS = ("program-primary", "program-message", "floor-scheme", "floor-message")

# The policy that keeps the page off the ipc scheme.
CSP_META = """<meta http-equiv="Content-Security-Policy" content="connect-src 'self'">"""

PAGE = """<!doctype html>
<html><head><meta charset="utf-8">__POLICY__<title>wire benchmark</title></head>
<body><p>wire round-trip benchmark</p>
<script>
"use strict";
const config = __CONFIG__;
const GREETING = __GREETING__;
const violations = [];
document.addEventListener("securitypolicyviolation",
  (e) => violations.push({ uri: e.blockedURI, directive: e.violatedDirective }));

// Mean time per call of config.calls sequential calls, after the warm-up.
async function sequential(call) {
  let wrong = 0, last;
  const check = (value) => { last = value; if (value !== GREETING) wrong++; };
  for (let i = 0; i < config.warmup; i++) check(await call());
  wrong = 0;
  // Timed in batches as well, so that a stretch the machine spent on other
  // work can be told from the rest of the run.
  const batchMeansUs = [];
  const start = performance.now();
  let batchStart = start;
  for (let i = 0; i < config.calls; i++) {
    check(await call());
    if ((i + 1) % config.batch === 0) {
      const now = performance.now();
      batchMeansUs.push((now - batchStart) * 1000 / config.batch);
      batchStart = now;
    }
  }
  const ms = performance.now() - start;
  return { calls: config.calls, totalMs: ms, meanUs: ms * 1000 / config.calls, batchMeansUs,
           wrong, last };
}

// Round trips of one large binary payload; each answer must be the payload.
async function echoes(send) {
  const payload = new Uint8Array(config.bigBytes);
  for (let i = 0; i < payload.length; i++) payload[i] = (i * 31 + 7) & 255;
  const intact = (answer) => {
    if (!(answer instanceof ArrayBuffer) || answer.byteLength !== payload.length) return false;
    const back = new Uint8Array(answer);
    for (let i = 0; i < back.length; i += 4093) if (back[i] !== payload[i]) return false;
    return back[back.length - 1] === payload[payload.length - 1];
  };
  let broken = 0;
  for (let i = 0; i < config.bigWarmup; i++) if (!intact(await send(payload))) broken++;
  const ms = [];
  for (let i = 0; i < config.bigReps; i++) {
    const start = performance.now();
    const answer = await send(payload);
    ms.push(performance.now() - start);
    if (!intact(answer)) broken++;
  }
  return { bytes: payload.length, ms, broken };
}

// A POST to the ipc scheme from the page itself: reaches the program's
// handler unless the page's policy refuses the connection.
async function ipcProbe() {
  try {
    const response = await fetch("ipc://localhost/greet", { method: "POST", body: "{}" });
    return { fetched: true, status: response.status };
  } catch (e) {
    return { fetched: false, error: String(e) };
  }
}

async function programRun() {
  const internals = window.__SHELL_INTERNALS__;
  if (!internals) throw new Error("the page has no bridge object");
  const result = { small: await sequential(() => internals.invoke("greet", { name: "Ada" })) };
  if (config.kind === "program-primary") {
    result.echo = await echoes((payload) => internals.invoke("bench_echo", payload));
  }
  result.probe = await ipcProbe();
  return result;
}

async function floorRun() {
  // The floor's requests and messages have the bridge's shape: the same
  // headers, the same message fields, a key of the same length. What the
  // engine pays for that traffic is then on both sides, and the ratio
  // shows what the program adds to it.
  const key = "0123456789abcdefghij";  // a Z85 text of 16 bytes
  const wireHeaders = (contentType) => {
    const headers = new Headers();
    headers.set("Content-Type", contentType);
    headers.set("Shell-Callback", String(Math.floor(Math.random() * 4294967295)));
    headers.set("Shell-Error", String(Math.floor(Math.random() * 4294967295)));
    headers.set("Shell-Invoke-Key", key);
    return headers;
  };
  const wireBody = (response) => {
    if (response.headers.get("Shell-Response") !== "ok") throw new Error("no Shell-Response header");
    return response;
  };
  const post = () => fetch("floor://localhost/greet", {
    method: "POST", body: JSON.stringify({ name: "Ada" }), headers: wireHeaders("application/json"),
  }).then((response) => wireBody(response).json());

  const pending = new Map();
  let next = 1;
  window.__floorDone = (id, value) => {
    const resolve = pending.get(id);
    pending.delete(id);
    resolve(value);
  };
  const message = () => new Promise((resolve) => {
    const id = next++;
    pending.set(id, resolve);
    window.webkit.messageHandlers.floor.postMessage(id + ":" + JSON.stringify({
      cmd: "greet", callback: id, error: id + 1, options: { customProtocolIpcBlocked: true },
      payload: { name: "Ada" }, __SHELL_INVOKE_KEY__: key,
    }));
  });

  const echo = (payload) => fetch("floor://localhost/echo", {
    method: "POST", body: payload, headers: wireHeaders("application/octet-stream"),
  }).then((response) => wireBody(response).arrayBuffer());

  // The same calls to a handler that answers without reading the request.
  const fixed = () => fetch("floor://localhost/fixed", {
    method: "POST", body: JSON.stringify({ name: "Ada" }), headers: wireHeaders("application/json"),
  }).then((response) => wireBody(response).json());

  if (config.kind === "floor-message") return { small: await sequential(message) };
  return { small: await sequential(post), fixed: await sequential(fixed), echo: await echoes(echo) };
}

addEventListener("load", async () => {
  let report;
  try {
    // Start-up work of the engine's processes (and of the program) goes on
    // for a while after the load event; it is start-up's cost, not a call's.
    await new Promise((resolve) => setTimeout(resolve, config.settleMs));
    report = await (config.kind.startsWith("floor") ? floorRun() : programRun());
  } catch (e) {
    report = { failure: String(e && e.stack || e) };
  }
  // Violation events are queued; let them arrive first.
  await new Promise((resolve) => setTimeout(resolve, 100));
  report.kind = config.kind;
  report.violations = violations;
  fetch("/report", { method: "POST", body: JSON.stringify(report) });
});
</script></body></html>
"""


class RunFailed(Exception):
    pass


def page(kind, args):
    config = {"kind": kind, "calls": args.calls, "warmup": args.warmup, "batch": args.batch,
              "bigBytes": args.echo_mib * 1024 * 1024, "bigReps": args.echo_reps,
              "bigWarmup": args.echo_warmup, "settleMs": args.settle_ms}
    return (PAGE.replace("__POLICY__", CSP_META if kind.endswith("-message") else "")
            .replace("__CONFIG__", json.dumps(config))
            .replace("__GREETING__", json.dumps(GREETING)))


def child_env(display_name, home):
    """The environment of a child: this one's, on its own display and home."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "GTK_THEME")}
    env.update(DISPLAY=display_name, HOME=str(home), XDG_DATA_HOME=str(home / "data"),
               XDG_CONFIG_HOME=str(home / "config"), XDG_CACHE_HOME=str(home / "cache"))
    return env


def run_once(kind, args, server, url):
    """Starts one process on its own display, takes its page's report, closes it."""
    who = kind.split("-")[0]
    server.pages["/"] = page(kind, args)
    seen = len(server.reports)
    home = pathlib.Path(tempfile.mkdtemp(prefix=f"halvo-wire-{kind}-"))
    log_path = home / "output.log"
    try:
        with VirtualDisplay() as display, open(log_path, "wb") as log:
            command = ([args.program] if who == "program"
                       else [args.floor, url, str(home / "data" / "floor-profile")])
            proc = subprocess.Popen(command, env=child_env(display.name, home),
                                    stdout=log, stderr=subprocess.STDOUT)
            try:
                deadline = time.monotonic() + args.timeout
                # Short waits, so a process that dies early is noticed early.
                while not server.wait_for(lambda s: len(s.reports) > seen, 0.2):
                    if proc.poll() is not None or time.monotonic() > deadline:
                        break
                if len(server.reports) <= seen:
                    why = f"exited with {proc.returncode}" if proc.poll() is not None else "timed out"
                    raise RunFailed(f"{kind}: no report ({why})")
                report = server.reports[seen]

                window = display.wait_for_window(TITLES[who], timeout=10)
                polite = window is not None
                if polite:
                    display.close_window(window)
                try:
                    proc.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    polite = False
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
        output = log_path.read_text(errors="replace")
        if not polite:
            raise RunFailed(f"{kind}: the window did not close on request")
        if proc.returncode != 0:
            raise RunFailed(f"{kind}: exited with {proc.returncode}")
        report["exit_code"] = proc.returncode
        report["output_tail"] = output[-2000:]
        return report
    except RunFailed as failure:
        output = log_path.read_text(errors="replace")[-2000:] if log_path.exists() else ""
        raise RunFailed(f"{failure}; its output:\n{output}") from None
    finally:
        shutil.rmtree(home, ignore_errors=True)


def check(kind, report):
    """Refuses a report whose figures do not measure what they claim to."""
    if "failure" in report:
        raise RunFailed(f"{kind}: the page failed: {report['failure']}")
    for part in ("small", "fixed"):
        calls = report.get(part)
        if calls and calls["wrong"]:
            raise RunFailed(f"{kind}: {calls['wrong']} {part} calls answered other than "
                            f"{GREETING!r} (last: {calls['last']!r})")
    if "echo" in report and report["echo"]["broken"]:
        raise RunFailed(f"{kind}: {report['echo']['broken']} echoes came back altered")
    if kind == "program-primary":
        if not report["probe"]["fetched"] or report["violations"]:
            raise RunFailed(f"{kind}: the ipc scheme was not reachable: {report['probe']}, "
                            f"violations {report['violations']}")
    if kind == "program-message":
        # Calls resolved although fetch to the ipc scheme fails: they went as
        # messages. One violation is the bridge's first try, one the probe.
        ipc_blocked = [v for v in report["violations"] if v["uri"].startswith("ipc:")]
        if report["probe"]["fetched"] or not ipc_blocked:
            raise RunFailed(f"{kind}: the page's policy did not block the ipc scheme: "
                            f"{report['probe']}, violations {report['violations']}")


def floor_counts(output):
    for line in output.splitlines():
        if line.startswith("floor answered:"):
            return line.split(":", 1)[1].strip()
    return None


def summarize(runs):
    """Per wire two figures of the time per call, each over all rounds.

    Robust (the one held against the target): the median over rounds of each
    run's median batch mean. Another process on the machine slows a stretch
    of a run or a whole run; medians keep such stretches out of the
    comparison. Plain: the mean over rounds of each run's mean per call.
    """
    def calls(kind, part):
        return [r[part]["meanUs"] for r in runs[kind]]

    def robust(kind, part):
        return [statistics.median(r[part]["batchMeansUs"]) for r in runs[kind]]

    def echo(kind):
        ms = [t for r in runs[kind] for t in r["echo"]["ms"]]
        size = runs[kind][0]["echo"]["bytes"]
        return {"bytes": size, "mean_ms": statistics.fmean(ms), "median_ms": statistics.median(ms),
                "min_ms": min(ms), "max_ms": max(ms),
                "mb_per_s": size / 1e6 / (statistics.fmean(ms) / 1000), "runs_ms": ms}

    def wire(program, floor):
        (p_kind, p_part), (f_kind, f_part) = program, floor
        p, f = statistics.median(robust(p_kind, p_part)), statistics.median(robust(f_kind, f_part))
        p_mean, f_mean = statistics.fmean(calls(p_kind, p_part)), statistics.fmean(calls(f_kind, f_part))
        return {"program_us": p, "floor_us": f, "ratio": p / f,
                "program_mean_us": p_mean, "floor_mean_us": f_mean, "mean_ratio": p_mean / f_mean,
                "program_round_means_us": calls(p_kind, p_part),
                "floor_round_means_us": calls(f_kind, f_part),
                "program_round_medians_us": robust(p_kind, p_part),
                "floor_round_medians_us": robust(f_kind, f_part)}

    summary = {"primary": wire(("program-primary", "small"), ("floor-scheme", "small")),
               "message": wire(("program-message", "small"), ("floor-message", "small")),
               # Reported beside the target: a handler that never reads the request.
               "primary_unread": wire(("program-primary", "small"), ("floor-scheme", "fixed"))}
    program_echo, floor_echo = echo("program-primary"), echo("floor-scheme")
    summary["echo"] = {"program": program_echo, "floor": floor_echo,
                       "ratio": program_echo["mb_per_s"] / floor_echo["mb_per_s"]}
    return summary


def verdict(name, ratio):
    if name == "echo":
        return "PASS" if ratio >= TARGETS[name] else "BELOW TARGET"
    return "PASS" if ratio <= TARGETS[name] else "ABOVE TARGET"


def print_table(summary, args):
    def spread(values):
        return f"{min(values):.0f}-{max(values):.0f}" if len(values) > 1 else ""

    print(f"\n{args.calls} sequential calls per run in batches of {args.batch}, {args.rounds} round(s);"
          " time per call")
    print(f"{'wire':36}{'program µs':>12}{'floor µs':>12}{'ratio':>8}  target")
    for name, label in (("primary", "primary (ipc scheme, greet)"),
                        ("message", "secondary (page message, greet)")):
        w = summary[name]
        print(f"{label:36}{w['program_us']:12.1f}{w['floor_us']:12.1f}{w['ratio']:8.3f}"
              f"  <= {TARGETS[name]:.2f} {verdict(name, w['ratio'])}")
        print(f"{'  mean of every call':36}{w['program_mean_us']:12.1f}{w['floor_mean_us']:12.1f}"
              f"{w['mean_ratio']:8.3f}")
        if args.rounds > 1:
            print(f"{'  range of round means':36}{spread(w['program_round_means_us']):>12}"
                  f"{spread(w['floor_round_means_us']):>12}")
    u = summary["primary_unread"]
    print(f"{'primary, floor not reading the call':36}{u['program_us']:12.1f}"
          f"{u['floor_us']:12.1f}{u['ratio']:8.3f}  (no target)")
    print("(first row of a wire: median over rounds of each run's median batch, which other work"
          " on the machine moves least; second: the plain mean)")
    e = summary["echo"]
    size_mib = e["program"]["bytes"] / (1024 * 1024)
    print(f"\n{size_mib:g} MiB round trip over the scheme (bench_echo / floor echo), "
          f"{len(e['program']['runs_ms'])} timed each")
    print(f"{'':34}{'program':>12}{'floor':>12}{'ratio':>8}  target")
    print(f"{'mean round trip (ms)':34}{e['program']['mean_ms']:12.1f}{e['floor']['mean_ms']:12.1f}")
    print(f"{'median round trip (ms)':34}{e['program']['median_ms']:12.1f}{e['floor']['median_ms']:12.1f}")
    print(f"{'throughput (MB/s)':34}{e['program']['mb_per_s']:12.1f}{e['floor']['mb_per_s']:12.1f}"
          f"{e['ratio']:8.3f}  >= {TARGETS['echo']:.2f} {verdict('echo', e['ratio'])}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--calls", type=int, default=2000, help="timed sequential calls per wire")
    parser.add_argument("--warmup", type=int, default=200, help="untimed calls before them")
    parser.add_argument("--batch", type=int, default=200,
                        help="calls per timed batch (the robust figure's unit)")
    parser.add_argument("--settle-ms", type=int, default=2000,
                        help="milliseconds between the page's load and its first call")
    parser.add_argument("--rounds", type=int, default=5, help="runs of each kind, in alternating order")
    parser.add_argument("--echo-mib", type=int, default=10, help="size of the large payload")
    parser.add_argument("--echo-reps", type=int, default=5, help="timed large round trips per run")
    parser.add_argument("--echo-warmup", type=int, default=1, help="untimed large round trips first")
    parser.add_argument("--program", default=str(ROOT / "build-bench" / "halvo-connect-bench"))
    parser.add_argument("--floor", default=str(ROOT / "build-bench" / "bench" / "bench-wire-floor"))
    parser.add_argument("--port", type=int, default=47620,
                        help="the port the program was built for (its front-end address)")
    parser.add_argument("--ca-dir", default=str(ROOT / "build" / "e2e-ca"),
                        help="folder with server.crt and server.key for localhost, issued by "
                             "the test CA that the system trusts")
    parser.add_argument("--timeout", type=float, default=180.0, help="seconds to wait for a report")
    parser.add_argument("--json", help="write the figures to this file")
    args = parser.parse_args()
    if args.calls < 1 or args.rounds < 1 or args.echo_reps < 1 or args.warmup < 0:
        parser.error("--calls, --rounds and --echo-reps must be at least 1, --warmup at least 0")
    if args.batch < 1 or args.calls % args.batch:
        parser.error("--batch must be at least 1 and divide --calls")

    ca = pathlib.Path(args.ca_dir)
    if not (ca / "server.crt").is_file() or not (ca / "server.key").is_file():
        print(f"no server.crt and server.key in {ca}: scripts/test.sh makes the test CA "
              "and its certificate; copy them there or pass --ca-dir", file=sys.stderr)
        return 1
    for binary in (args.program, args.floor):
        if not os.access(binary, os.X_OK):
            print(f"not built: {binary}", file=sys.stderr)
            return 1

    url = f"https://localhost:{args.port}/"
    runs = {kind: [] for kind in KINDS}
    load_before = os.getloadavg()
    try:
        with RecordingServer(args.port, ca / "server.crt", ca / "server.key",
                             pages={"/": page("floor-scheme", args)}) as server:
            for round_ in range(args.rounds):
                order = KINDS if round_ % 2 == 0 else tuple(reversed(KINDS))
                for kind in order:
                    report = run_once(kind, args, server, url)
                    check(kind, report)
                    runs[kind].append(report)
                    small = report["small"]
                    line = (f"round {round_ + 1} {kind:16} {small['meanUs']:8.1f} µs/call"
                            f" (median batch {statistics.median(small['batchMeansUs']):.1f})")
                    if kind.startswith("floor"):
                        report["answered"] = floor_counts(report["output_tail"])
                    if "fixed" in report:
                        line += f"  (not reading the call: {report['fixed']['meanUs']:.1f} µs/call)"
                    if "echo" in report:
                        ms = report["echo"]["ms"]
                        line += f"  echo {statistics.fmean(ms):7.1f} ms"
                    if kind == "program-message":
                        line += f"  (ipc fetch refused: {report['probe'].get('error', '?')})"
                    print(line, flush=True)
                    if kind.startswith("floor") and report["answered"]:
                        print(f"{'':26}floor answered {report['answered']}", flush=True)
    except (RunFailed, OSError) as failure:
        print(f"run failed: {failure}", file=sys.stderr)
        return 1

    load_after = os.getloadavg()
    summary = summarize(runs)
    print_table(summary, args)
    print(f"\nload average (1, 5, 15 min) before: {', '.join(f'{x:.2f}' for x in load_before)};"
          f" after: {', '.join(f'{x:.2f}' for x in load_after)}; {os.cpu_count()} cores")
    if args.json:
        for kind_runs in runs.values():
            for report in kind_runs:
                report.pop("output_tail", None)
        figures = {"calls": args.calls, "warmup": args.warmup, "rounds": args.rounds,
                   "load_average_before": load_before, "load_average_after": load_after,
                   "targets": TARGETS,
                   "verdicts": {name: verdict(name, summary[name]["ratio"]) for name in TARGETS},
                   "summary": summary, "runs": runs}
        path = pathlib.Path(args.json)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(json.dumps(figures, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
