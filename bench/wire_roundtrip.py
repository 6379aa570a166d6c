"""Round trips over the bridge's two wires against the bare engine's floor.

The benchmark pages are served over HTTPS on 127.0.0.1 (as https://localhost:PORT/)
and measure with performance.now(). There are four kinds of run, each a
fresh process on its own Xvfb display with a fresh home folder:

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
after the comparison, alone, and their ratio printed without a target.
The floor's traffic has the wire's shape: its POSTs carry the same headers
as the bridge's (content type, the two callback ids, a key of the same
length) and its answers the Shell-Response header; its messages carry the
same fields, and its callback ids are random 32-bit numbers on both wires,
as the bridge's are (the message floor's reply script names its id). The
engine's cost of the protocol itself is then on both sides, and a ratio
shows what the program adds.

A program kind and its floor run side by side and take turns: a page asks
the server for its turn (GET /turn), runs one batch of calls (200 by
default) or one large round trip, and asks again, which hands the turn to
the other side. Other work on this machine slows it by tens of percent for
stretches of seconds; taking turns puts both sides in the same stretches,
so a round's ratio (the program's total time over the floor's) is fair
even when the round's speed is not. A round runs both pairs, in
alternating order, and which side starts alternates too.

Every measurement follows a pause after the page's load, while the
engine's processes finish starting, and untimed warm-up calls. The engine
coarsens performance.now() to whole milliseconds here, so a figure is always
the total of many calls or of a large round trip. Pages POST their figures
to /report; each window is then closed as a user would close it and its
process must exit.

Printed per wire: the mean time per call of the program and of the floor,
and the median over rounds of the round's ratio (target <= 1.10); for the
10 MiB payload the throughput of each (payload megabytes, 10^6 bytes, per
second of round trip) and the median of the rounds' throughput ratios
(target >= 0.9). Targets are reported, not enforced: the exit status is 0
whatever the ratios, 1 if a run failed.

With --call inner_size the program runs alone, once per wire and round: its
page times window.__SHELL__.window.getCurrentWindow().innerSize() (a
window query answered from the real window, through the page API) beside
invoke('greet', ...) on the same wire, in alternating batches of --batch
calls each (which goes first alternates too), after the same pause and
warm-up. Printed per wire: the mean time per call of each and the median
over rounds of the round's ratio, innerSize's total time over greet's
(target <= 1.15). Every innerSize answer must be a PhysicalSize equal to
the page's viewport in device pixels.

Usage: /usr/bin/python3 bench/wire_roundtrip.py [--call greet|inner_size] [--calls N] [--rounds N]
       [--json FILE]
"""
import argparse
import json
import os
import pathlib
import statistics
import sys

import contextlib
import time

import wire_common
from wire_common import CSP_META, ROOT, RecordingServer, RunFailed

GREETING = "Hello, Ada! You've been greeted from C++!"
TARGETS = {"primary": 1.10, "message": 1.10, "echo": 0.9}
WIRES = ("primary", "message")
# Each wire's program kind and the floor it is compared with.
PAIRS = {"primary": ("program-primary", "floor-scheme"), "message": ("program-message", "floor-message")}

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

__COMMON__
// config.calls sequential calls after the warm-up, timed in batches of
// config.batch, each batch in a turn of its own (unless alone).
async function sequential(call, inTurns = true) {
  let wrong = 0, last;
  const check = (value) => { last = value; if (value !== GREETING) wrong++; };
  if (inTurns) await nextTurn();
  for (let i = 0; i < config.warmup; i++) check(await call());
  wrong = 0;
  const batchMs = [];
  for (let b = 0; b < config.calls / config.batch; b++) {
    if (inTurns) await nextTurn();
    const start = performance.now();
    for (let i = 0; i < config.batch; i++) check(await call());
    batchMs.push(performance.now() - start);
  }
  const totalMs = batchMs.reduce((a, b) => a + b, 0);
  return { calls: config.calls, batchMs, totalMs, meanUs: totalMs * 1000 / config.calls, wrong, last };
}

// Round trips of one large binary payload, each in a turn; each answer must
// be the payload.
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
  await nextTurn();
  for (let i = 0; i < config.bigWarmup; i++) if (!intact(await send(payload))) broken++;
  const ms = [];
  for (let i = 0; i < config.bigReps; i++) {
    await nextTurn();
    const start = performance.now();
    const answer = await send(payload);
    ms.push(performance.now() - start);
    if (!intact(answer)) broken++;
  }
  return { bytes: payload.length, ms, broken };
}

async function programRun() {
  const internals = window.__SHELL_INTERNALS__;
  if (!internals) throw new Error("the page has no bridge object");
  const result = { small: await sequential(() => internals.invoke("greet", { name: "Ada" })) };
  if (config.kind === "program-primary") {
    result.echo = await echoes((payload) => internals.invoke("bench_echo", payload));
  }
  await leaveTurns();
  result.probe = await ipcProbe();
  return result;
}

async function floorRun() {
  const { post, message, echo, fixed } = floorCalls();

  if (config.kind === "floor-message") {
    const result = { small: await sequential(message) };
    await leaveTurns();
    return result;
  }
  const result = { small: await sequential(post), echo: await echoes(echo) };
  await leaveTurns();
  // Alone by now: no target rests on this figure.
  result.fixed = await sequential(fixed, false);
  return result;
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
    leaveTurns();
  }
  // Violation events are queued; let them arrive first.
  await new Promise((resolve) => setTimeout(resolve, 100));
  report.kind = config.kind;
  report.violations = violations;
  fetch("/report", { method: "POST", body: JSON.stringify(report) });
});
</script></body></html>
"""


# The page of --call inner_size: greet and innerSize in alternating batches.
QUERY_PAGE = """<!doctype html>
<html><head><meta charset="utf-8">__POLICY__<title>window query benchmark</title></head>
<body><p>window query benchmark</p>
<script>
"use strict";
const config = __CONFIG__;
const GREETING = __GREETING__;
const violations = [];
document.addEventListener("securitypolicyviolation",
  (e) => violations.push({ uri: e.blockedURI, directive: e.violatedDirective }));

__COMMON__
async function interleaved() {
  const internals = window.__SHELL_INTERNALS__;
  const shell = window.__SHELL__;
  if (!internals || !shell) throw new Error("the page has no bridge object or page API");
  const current = shell.window.getCurrentWindow();
  const viewport = { width: Math.round(innerWidth * devicePixelRatio), height: Math.round(innerHeight * devicePixelRatio) };
  const wrong = { greet: 0, innerSize: 0 };
  const last = {};
  const calls = {
    greet: async () => {
      const value = await internals.invoke("greet", { name: "Ada" });
      last.greet = value;
      if (value !== GREETING) wrong.greet++;
    },
    innerSize: async () => {
      const size = await current.innerSize();
      last.innerSize = size;
      if (!(size instanceof shell.dpi.PhysicalSize) || size.width !== viewport.width ||
          size.height !== viewport.height) wrong.innerSize++;
    },
  };
  for (let i = 0; i < config.warmup; i++) {
    await calls.greet();
    await calls.innerSize();
  }
  wrong.greet = wrong.innerSize = 0;
  const batchMs = { greet: [], innerSize: [] };
  for (let b = 0; b < config.calls / config.batch; b++) {
    const order = (b + config.round) % 2 ? ["innerSize", "greet"] : ["greet", "innerSize"];
    for (const name of order) {
      const call = calls[name];
      const start = performance.now();
      for (let i = 0; i < config.batch; i++) await call();
      batchMs[name].push(performance.now() - start);
    }
  }
  const total = (list) => list.reduce((a, b) => a + b, 0);
  const figures = (name) => ({ calls: config.calls, batchMs: batchMs[name], totalMs: total(batchMs[name]),
                               meanUs: total(batchMs[name]) * 1000 / config.calls, wrong: wrong[name],
                               last: last[name] });
  return { greet: figures("greet"), innerSize: figures("innerSize"), viewport, probe: await ipcProbe() };
}

addEventListener("load", async () => {
  let report;
  try {
    await new Promise((resolve) => setTimeout(resolve, config.settleMs));
    report = await interleaved();
  } catch (e) {
    report = { failure: String(e && e.stack || e) };
  }
  await new Promise((resolve) => setTimeout(resolve, 100));
  report.kind = config.kind;
  report.violations = violations;
  fetch("/report", { method: "POST", body: JSON.stringify(report) });
});
</script></body></html>
"""
QUERY_TARGET = 1.15


def query_page(kind, args, round_):
    config = {"kind": kind, "calls": args.calls, "warmup": args.warmup, "batch": args.batch,
              "settleMs": args.settle_ms, "round": round_}
    return (QUERY_PAGE.replace("__POLICY__", CSP_META if kind.endswith("-message") else "")
            .replace("__COMMON__", wire_common.PAGE_SCRIPT)
            .replace("__CONFIG__", json.dumps(config))
            .replace("__GREETING__", json.dumps(GREETING)))


def run_alone(kind, args, server, url, round_):
    """Runs the program alone with the query page; returns its report."""
    server.pages["/"] = query_page(kind, args, round_)
    seen = len(server.reports)
    with contextlib.ExitStack() as stack:
        child = wire_common.Child(kind, args, url, stack)
        deadline = time.monotonic() + args.timeout
        while True:
            server.wait_for(lambda s: len(s.reports) > seen, 0.2)
            reports = [r for r in server.reports[seen:] if r.get("kind") == kind]
            if reports:
                report = reports[0]
                break
            if child.proc.poll() is not None:
                raise child.failed(f"no report (exited with {child.proc.returncode})")
            if time.monotonic() > deadline:
                raise child.failed("no report (timed out)")
        child.close()
    if "failure" in report:
        raise RunFailed(f"{kind}: the page failed: {report['failure']}")
    for name in ("greet", "innerSize"):
        if report[name]["wrong"]:
            raise RunFailed(f"{kind}: {report[name]['wrong']} {name} calls answered wrongly "
                            f"(last: {report[name]['last']!r}, viewport {report['viewport']})")
    wire_common.check_probe(kind, report)
    return report


def run_inner_size(args):
    """The --call inner_size mode: innerSize beside greet, per wire."""
    ca = pathlib.Path(args.ca_dir)
    url = f"https://localhost:{args.port}/"
    kinds = {"primary": "program-primary", "message": "program-message"}
    rounds = []
    load_before = os.getloadavg()
    try:
        with RecordingServer(args.port, ca / "server.crt", ca / "server.key") as server:
            for round_ in range(args.rounds):
                figures = {}
                for name in (WIRES if round_ % 2 == 0 else tuple(reversed(WIRES))):
                    report = run_alone(kinds[name], args, server, url, round_)
                    greet, size = report["greet"], report["innerSize"]
                    figures[name] = {"greet_us": greet["meanUs"], "inner_size_us": size["meanUs"],
                                     "ratio": size["totalMs"] / greet["totalMs"]}
                    print(f"round {round_ + 1} {name:8} greet {greet['meanUs']:7.1f} µs/call"
                          f"  innerSize {size['meanUs']:7.1f} µs/call  ratio {figures[name]['ratio']:.3f}",
                          flush=True)
                rounds.append(figures)
    except (RunFailed, OSError) as failure:
        print(f"run failed: {failure}", file=sys.stderr)
        return 1
    load_after = os.getloadavg()
    summary = {}
    for name in WIRES:
        ratios = [r[name]["ratio"] for r in rounds]
        summary[name] = {"ratio": statistics.median(ratios), "round_ratios": ratios,
                         "greet_us": statistics.fmean(r[name]["greet_us"] for r in rounds),
                         "inner_size_us": statistics.fmean(r[name]["inner_size_us"] for r in rounds)}
    print(f"\n{args.calls} calls of each per run in alternating batches of {args.batch}, {args.rounds} round(s)")
    print(f"{'wire':34}{'greet µs':>12}{'innerSize µs':>14}{'ratio':>8}  target")
    for name, label in (("primary", "primary (ipc scheme)"), ("message", "secondary (page message)")):
        w = summary[name]
        verdict_text = "PASS" if w["ratio"] <= QUERY_TARGET else "ABOVE TARGET"
        print(f"{label:34}{w['greet_us']:12.1f}{w['inner_size_us']:14.1f}{w['ratio']:8.3f}"
              f"  <= {QUERY_TARGET:.2f} {verdict_text}")
        if args.rounds > 1:
            print(f"{'  range of round ratios':34}{'':26}{min(w['round_ratios']):.3f}-{max(w['round_ratios']):.3f}")
    print("\nA ratio is innerSize's total time over greet's in one run (median over rounds).")
    print(f"\nload average (1, 5, 15 min) before: {', '.join(f'{x:.2f}' for x in load_before)};"
          f" after: {', '.join(f'{x:.2f}' for x in load_after)}; {os.cpu_count()} cores")
    if args.json:
        result = {"call": "inner_size", "calls": args.calls, "warmup": args.warmup, "batch": args.batch,
                  "rounds": args.rounds, "target": QUERY_TARGET, "load_average_before": load_before,
                  "load_average_after": load_after, "summary": summary, "per_round": rounds}
        path = pathlib.Path(args.json)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(json.dumps(result, indent=2) + "\n")
    return 0


def page(kind, args):
    config = {"kind": kind, "calls": args.calls, "warmup": args.warmup, "batch": args.batch,
              "bigBytes": args.echo_mib * 1024 * 1024, "bigReps": args.echo_reps,
              "bigWarmup": args.echo_warmup, "settleMs": args.settle_ms}
    return (PAGE.replace("__POLICY__", CSP_META if kind.endswith("-message") else "")
            .replace("__COMMON__", wire_common.PAGE_SCRIPT)
            .replace("__CONFIG__", json.dumps(config))
            .replace("__GREETING__", json.dumps(GREETING)))


def run_pair(kinds, args, server, url):
    """Runs a program kind and its floor side by side, taking turns; returns their reports."""
    return wire_common.run_pair(kinds, args, server, url, lambda kind: page(kind, args), args.timeout)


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
    wire_common.check_probe(kind, report)


def round_figures(program, floor):
    """One round of a pair: time per call of each side and their ratio, and
    for the large payload the ratio of throughputs."""
    figures = {"program_us": program["small"]["meanUs"], "floor_us": floor["small"]["meanUs"],
               "ratio": program["small"]["totalMs"] / floor["small"]["totalMs"]}
    if "echo" in program:
        figures["echo_ratio"] = sum(floor["echo"]["ms"]) / sum(program["echo"]["ms"])
        figures["unread_ratio"] = program["small"]["totalMs"] / floor["fixed"]["totalMs"]
    return figures


def summarize(rounds):
    """Per wire: the median over rounds of the round's ratio (the figure held
    against the target), and the mean time per call of each side."""
    def over_rounds(wire_name, key):
        values = [r[wire_name][key] for r in rounds]
        return {"ratio": statistics.median(values), "round_ratios": values}

    def wire(name):
        per_round = [r[name] for r in rounds]
        return {**over_rounds(name, "ratio"),
                "program_us": statistics.fmean(f["program_us"] for f in per_round),
                "floor_us": statistics.fmean(f["floor_us"] for f in per_round)}

    def echo(kind):
        ms = [t for r in rounds for t in r["reports"][kind]["echo"]["ms"]]
        size = rounds[0]["reports"][kind]["echo"]["bytes"]
        return {"bytes": size, "mean_ms": statistics.fmean(ms), "median_ms": statistics.median(ms),
                "mb_per_s": size / 1e6 / (statistics.fmean(ms) / 1000), "runs_ms": ms}

    summary = {"primary": wire("primary"), "message": wire("message"),
               "primary_unread": over_rounds("primary", "unread_ratio")}
    summary["echo"] = {"program": echo("program-primary"), "floor": echo("floor-scheme"),
                       **over_rounds("primary", "echo_ratio")}
    return summary


def verdict(name, ratio):
    if name == "echo":
        return "PASS" if ratio >= TARGETS[name] else "BELOW TARGET"
    return "PASS" if ratio <= TARGETS[name] else "ABOVE TARGET"


def print_table(summary, args):
    def spread(values):
        return f"{min(values):.3f}-{max(values):.3f}" if len(values) > 1 else ""

    print(f"\n{args.calls} sequential calls per run in turns of {args.batch}, {args.rounds} round(s)")
    print(f"{'wire':34}{'program µs':>12}{'floor µs':>12}{'ratio':>8}  target")
    for name, label in (("primary", "primary (ipc scheme, greet)"),
                        ("message", "secondary (page message, greet)")):
        w = summary[name]
        print(f"{label:34}{w['program_us']:12.1f}{w['floor_us']:12.1f}{w['ratio']:8.3f}"
              f"  <= {TARGETS[name]:.2f} {verdict(name, w['ratio'])}")
        if args.rounds > 1:
            print(f"{'  range of round ratios':34}{'':24}{spread(w['round_ratios']):>14}")
    print(f"{'primary, floor not reading the call':34}{'':24}{summary['primary_unread']['ratio']:8.3f}"
          "  (no target; that floor runs alone)")
    e = summary["echo"]
    size_mib = e["program"]["bytes"] / (1024 * 1024)
    print(f"\n{size_mib:g} MiB round trip over the scheme (bench_echo / floor echo), "
          f"{len(e['program']['runs_ms'])} timed each")
    print(f"{'':34}{'program':>12}{'floor':>12}{'ratio':>8}  target")
    print(f"{'mean round trip (ms)':34}{e['program']['mean_ms']:12.1f}{e['floor']['mean_ms']:12.1f}")
    print(f"{'median round trip (ms)':34}{e['program']['median_ms']:12.1f}{e['floor']['median_ms']:12.1f}")
    print(f"{'throughput (MB/s)':34}{e['program']['mb_per_s']:12.1f}{e['floor']['mb_per_s']:12.1f}"
          f"{e['ratio']:8.3f}  >= {TARGETS['echo']:.2f} {verdict('echo', e['ratio'])}")
    if args.rounds > 1:
        print(f"{'  range of round ratios':34}{'':24}{spread(e['round_ratios']):>14}")
    print("\nA ratio is the median over rounds of one round's ratio, in which the program and its"
          "\nfloor ran side by side, taking turns.")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--call", choices=("greet", "inner_size"), default="greet",
                        help="greet: the program against the bare engine's floor; inner_size: the program "
                             "alone, innerSize() beside greet on the same wire")
    parser.add_argument("--calls", type=int, default=2000, help="timed sequential calls per wire")
    parser.add_argument("--warmup", type=int, default=200, help="untimed calls before them")
    parser.add_argument("--batch", type=int, default=200, help="timed calls per turn")
    parser.add_argument("--settle-ms", type=int, default=3000,
                        help="milliseconds between the page's load and its first call")
    parser.add_argument("--rounds", type=int, default=12, help="runs of each pair")
    parser.add_argument("--echo-mib", type=int, default=10, help="size of the large payload")
    parser.add_argument("--echo-reps", type=int, default=5, help="timed large round trips per run")
    parser.add_argument("--echo-warmup", type=int, default=1, help="untimed large round trips first")
    wire_common.add_pair_arguments(parser, build="build-bench", timeout=240.0,
                                   timeout_help="seconds to wait for a report")
    args = parser.parse_args()
    if args.calls < 1 or args.rounds < 1 or args.echo_reps < 1 or args.warmup < 0:
        parser.error("--calls, --rounds and --echo-reps must be at least 1, --warmup at least 0")
    if args.batch < 1 or args.calls % args.batch:
        parser.error("--batch must be at least 1 and divide --calls")

    missing = wire_common.missing_inputs(args)
    if missing:
        print(missing, file=sys.stderr)
        return 1
    if args.call == "inner_size":
        return run_inner_size(args)
    ca = pathlib.Path(args.ca_dir)

    url = f"https://localhost:{args.port}/"
    rounds = []
    load_before = os.getloadavg()
    try:
        with RecordingServer(args.port, ca / "server.crt", ca / "server.key") as server:
            for round_ in range(args.rounds):
                figures = {"reports": {}}
                # Which wire goes first, and which side takes the first turn, alternate.
                for name in (WIRES if round_ % 2 == 0 else tuple(reversed(WIRES))):
                    kinds = PAIRS[name] if round_ % 2 == 0 else tuple(reversed(PAIRS[name]))
                    reports = run_pair(kinds, args, server, url)
                    for kind, report in reports.items():
                        check(kind, report)
                    figures["reports"].update(reports)
                    program, floor = (reports[k] for k in PAIRS[name])
                    figures[name] = f = round_figures(program, floor)
                    line = (f"round {round_ + 1} {name:8} program {f['program_us']:7.1f} µs/call"
                            f"  floor {f['floor_us']:7.1f} µs/call  ratio {f['ratio']:.3f}")
                    if "echo_ratio" in f:
                        line += (f"  echo {statistics.fmean(program['echo']['ms']):6.1f}"
                                 f" / {statistics.fmean(floor['echo']['ms']):6.1f} ms"
                                 f"  throughput ratio {f['echo_ratio']:.3f}")
                    print(line, flush=True)
                    for kind in PAIRS[name]:
                        if reports[kind].get("answered"):
                            print(f"{'':17}floor answered {reports[kind]['answered']}", flush=True)
                rounds.append(figures)
    except (RunFailed, OSError) as failure:
        print(f"run failed: {failure}", file=sys.stderr)
        return 1

    load_after = os.getloadavg()
    summary = summarize(rounds)
    print_table(summary, args)
    print(f"\nload average (1, 5, 15 min) before: {', '.join(f'{x:.2f}' for x in load_before)};"
          f" after: {', '.join(f'{x:.2f}' for x in load_after)}; {os.cpu_count()} cores")
    if args.json:
        result = {"calls": args.calls, "warmup": args.warmup, "batch": args.batch,
                  "rounds": args.rounds, "load_average_before": load_before,
                  "load_average_after": load_after, "targets": TARGETS,
                  "verdicts": {name: verdict(name, summary[name]["ratio"]) for name in TARGETS},
                  "summary": summary, "per_round": rounds}
        path = pathlib.Path(args.json)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(json.dumps(result, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
