"""Soak on the bridge's two wires: resident memory of the program after a long run
of calls, beside the bare engine's floor doing the same work in the same run.

Each wire runs the program (halvo-connect-bench, built with bench_echo for
this benchmark's front-end) and its floor (bench-wire-floor) side by side,
each on its own Xvfb display with a fresh home folder, taking turns at the
machine as bench/wire_roundtrip.py does (bench/wire_common.py has the
shared pieces). Every page makes, one call after the other:

  - --greets calls of invoke('greet', {name: 'Ada'}) (1,000,000), in turns
    of --batch calls; each answer must be the greeting; with --call emit,
    each is instead an event emitted to the page's own listener with the
    greeting as its payload, done when the listener has it and the emit
    has answered (the floor evaluates one script that runs the listener,
    after a POST or a message);
  - then --large-calls calls (1,000) that send a --large-mib (1) MiB
    Uint8Array with invoke('bench_echo', ...) and must get it back intact,
    in turns of --large-batch calls.

  primary  the program's page calls the bridge as usual: over the ipc
           scheme. Its floor POSTs the same traffic to its floor scheme
           (greets, and the bytes to floor://localhost/echo).
  message  the program's page has a Content-Security-Policy (connect-src
           'self') that refuses the ipc scheme, so the bridge falls back to
           page messages (a byte array then travels as a JSON array of
           numbers, both ways). Its floor posts the same messages to its
           message handler and answers each with one script; the bytes go
           as a JSON array of numbers and come back as one.

Resident memory (VmRSS) is read at three marks: after the first --first-mark
(10,000) greets, after all the greets and after the large calls. At a mark
the page waits --mark-pause-ms in its turn, idle, then asks the server,
which reads the memory of the side's UI process (the program or the floor
itself) and, separately, of its web content processes (the
WebKitWebProcess descendants found through /proc) while the other side
waits for its turn.

Printed per wire and side: the memory at each mark, the growth from the
first mark to the end, and the ratio of the program's growth factor to the
floor's (end over first mark, program over floor). The target: the
program's UI process at the end within 5% of its first mark (growth
<= 5%); its web content processes are reported beside it against the same
bound. Targets are reported, never enforced: the exit status is 0 whatever
the figures, 1 if a run failed (a wrong answer, a process that died, a
wire that was not the one claimed).

The full counts take long (a greet is some hundreds of microseconds, times
two sides and two wires); run it in the background, for example:

  nohup cmake --build build --target bench-soak > /tmp/soak.log 2>&1 &

or with small counts to check it works:

  /usr/bin/python3 bench/wire_soak.py --program build/halvo-connect-bench \\
      --floor build/bench/bench-wire-floor --ca-dir build/e2e-ca \\
      --greets 20000 --first-mark 5000 --large-calls 20
"""
import argparse
import json
import os
import pathlib
import statistics
import sys

import wire_common
from wire_common import CSP_META, ROOT, RecordingServer, RunFailed

GREETING = "Hello, Ada! You've been greeted from C++!"
GROWTH_TARGET = 0.05
WIRES = ("primary", "message")
PAIRS = {"primary": ("program-primary", "floor-scheme"), "message": ("program-message", "floor-message")}
MARKS = ("first", "greets", "large")

PAGE = """<!doctype html>
<html><head><meta charset="utf-8">__POLICY__<title>wire soak</title></head>
<body><p>wire soak benchmark</p>
<script>
"use strict";
const config = __CONFIG__;
const GREETING = __GREETING__;
const violations = [];
document.addEventListener("securitypolicyviolation",
  (e) => violations.push({ uri: e.blockedURI, directive: e.violatedDirective }));
__COMMON__

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Inside the current turn: after a pause with nothing to do, the server
// reads this side's memory.
async function mark(phase) {
  await sleep(config.markPauseMs);
  const answer = await (await fetch("/mark?who=" + config.kind + "&phase=" + phase)).text();
  if (answer !== "ok") throw new Error("mark " + phase + ": " + answer);
}

function payloadOf(size) {
  const payload = new Uint8Array(size);
  for (let i = 0; i < size; i++) payload[i] = (i * 31 + 7) & 255;
  return payload;
}

// The answer to an echo: the bytes back, as an ArrayBuffer or (on the
// message wire) an array of numbers.
function intact(answer, payload) {
  const back = answer instanceof ArrayBuffer ? new Uint8Array(answer) : answer;
  if (!back || back.length !== payload.length) return false;
  for (let i = 0; i < back.length; i += 4093) if (back[i] !== payload[i]) return false;
  return back[back.length - 1] === payload[payload.length - 1];
}

async function soak(greet, echo) {
  const greets = { count: 0, ms: 0, wrong: 0, last: null };
  let done = 0;
  while (done < config.greets) {
    // A batch ends at the first mark, if it falls inside it.
    const end = Math.min(done + config.batch, config.greets,
                         done < config.firstMark ? config.firstMark : Infinity);
    await nextTurn();
    const start = performance.now();
    for (; done < end; done++) {
      const value = await greet();
      if (value !== GREETING) { greets.wrong++; greets.last = value; }
    }
    greets.ms += performance.now() - start;
    greets.count = done;
    if (done === config.firstMark) await mark("first");
  }
  await mark("greets");

  const large = { count: 0, bytes: config.largeBytes, ms: 0, broken: 0 };
  const payload = payloadOf(config.largeBytes);
  while (large.count < config.largeCalls) {
    const end = Math.min(large.count + config.largeBatch, config.largeCalls);
    await nextTurn();
    const start = performance.now();
    for (; large.count < end; large.count++) if (!intact(await echo(payload), payload)) large.broken++;
    large.ms += performance.now() - start;
  }
  await mark("large");
  await leaveTurns();
  return { greets, large };
}

// With config.call "emit", a call is an event emitted to the page's own
// listener with the greeting as its payload: it answers with what the
// listener received once the emit itself has answered too.
function ownEvent(send) {
  let delivered = null;
  const handler = (event) => delivered && delivered(event.payload);
  const call = async () => {
    const received = new Promise((resolve) => { delivered = resolve; });
    const reply = await send("soak", GREETING);
    const payload = await received;
    return reply === null || reply === undefined ? payload : "emit answered " + JSON.stringify(reply);
  };
  return { handler, call };
}

async function run() {
  if (config.kind.startsWith("floor")) {
    const calls = floorCalls();
    const onMessages = config.kind === "floor-message";
    let call = onMessages ? calls.message : calls.post;
    if (config.call === "emit") {
      const own = ownEvent(onMessages ? calls.eventMessage : calls.eventPost);
      window.__floorEvent = own.handler;
      call = own.call;
    }
    return soak(call, onMessages ? calls.messageEcho : calls.echo);
  }
  const internals = window.__SHELL_INTERNALS__;
  if (!internals) throw new Error("the page has no bridge object");
  let call = () => internals.invoke("greet", { name: "Ada" });
  if (config.call === "emit") {
    const events = window.__SHELL__.event;
    const own = ownEvent(events.emit);
    await events.listen("soak", own.handler);
    call = own.call;
  }
  const result = await soak(call, (payload) => internals.invoke("bench_echo", payload));
  result.probe = await ipcProbe();
  return result;
}

addEventListener("load", async () => {
  let report;
  try {
    await sleep(config.settleMs);
    report = await run();
  } catch (e) {
    report = { failure: String(e && e.stack || e) };
    leaveTurns();
  }
  await sleep(100);  // violation events are queued; let them arrive first
  report.kind = config.kind;
  report.violations = violations;
  fetch("/report", { method: "POST", body: JSON.stringify(report) });
});
</script></body></html>
"""


def page(kind, args):
    config = {"kind": kind, "greets": args.greets, "firstMark": args.first_mark, "batch": args.batch,
              "largeCalls": args.large_calls, "largeBytes": args.large_mib * 1024 * 1024,
              "largeBatch": args.large_batch, "settleMs": args.settle_ms,
              "markPauseMs": args.mark_pause_ms, "call": args.call}
    return (PAGE.replace("__POLICY__", CSP_META if kind.endswith("-message") else "")
            .replace("__COMMON__", wire_common.PAGE_SCRIPT)
            .replace("__CONFIG__", json.dumps(config))
            .replace("__GREETING__", json.dumps(GREETING)))


def read_proc(pid, name):
    try:
        return (pathlib.Path("/proc") / str(pid) / name).read_text()
    except OSError:  # gone meanwhile
        return ""


def rss_kib(pid):
    for line in read_proc(pid, "status").splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def descendants(root):
    """(pid, command name) of every process below `root`."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = read_proc(entry, "stat")
        if not stat:
            continue
        # "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append((int(entry), name))
    found, todo = [], [root]
    while todo:
        for pid, name in children.get(todo.pop(), []):
            found.append((pid, name))
            todo.append(pid)
    return found


def memory(pid):
    """Resident memory in KiB: the process itself, its web content processes
    and its other descendants (network process, sandbox helpers)."""
    below = descendants(pid)
    web = [p for p, name in below if name.startswith("WebKitWebProces")]
    return {"ui_kib": rss_kib(pid), "web_kib": sum(rss_kib(p) for p in web), "web_processes": len(web),
            "other_kib": sum(rss_kib(p) for p, name in below if not name.startswith("WebKitWebProces"))}


def mark_routes(marks):
    """The /mark route of a run: reads the memory of the side that asks."""
    def make(children):
        def route(query):
            who, phase = query.get("who", [""])[0], query.get("phase", [""])[0]
            if who not in children or phase not in MARKS:
                return f"unknown mark {who!r} {phase!r}"
            marks.setdefault(who, {})[phase] = memory(children[who].proc.pid)
            return "ok"
        return {"/mark": route}
    return make


def check(kind, report, args):
    if "failure" in report:
        raise RunFailed(f"{kind}: the page failed: {report['failure']}")
    greets, large = report["greets"], report["large"]
    if greets["count"] != args.greets or greets["wrong"]:
        raise RunFailed(f"{kind}: {greets['wrong']} of {greets['count']} greets answered other than "
                        f"{GREETING!r} (last: {greets['last']!r})")
    if large["count"] != args.large_calls or large["broken"]:
        raise RunFailed(f"{kind}: {large['broken']} of {large['count']} large calls came back altered")
    if set(report.get("marks", {})) != set(MARKS):
        raise RunFailed(f"{kind}: memory was read at {sorted(report.get('marks', {}))}, not at {MARKS}")
    wire_common.check_probe(kind, report)


def growth(marks, part):
    """End over first mark, of one part's memory."""
    first = marks["first"][part]
    return marks["large"][part] / first if first else float("nan")


def wire_figures(program, floor):
    figures = {}
    for part in ("ui_kib", "web_kib"):
        p, f = growth(program["marks"], part), growth(floor["marks"], part)
        figures[part] = {"program_growth": p - 1, "floor_growth": f - 1, "ratio": p / f}
    for side, report in (("program", program), ("floor", floor)):
        figures[side + "_greet_us"] = report["greets"]["ms"] * 1000 / report["greets"]["count"]
        figures[side + "_large_ms"] = report["large"]["ms"] / max(report["large"]["count"], 1)
    return figures


def verdict(growth_fraction):
    return "PASS" if growth_fraction <= GROWTH_TARGET else "ABOVE TARGET"


def print_wire(name, rounds, args):
    label = {"primary": "primary (ipc scheme)", "message": "secondary (page messages)"}[name]
    program_kind, floor_kind = PAIRS[name]
    print(f"\n{label}: {args.greets} greets, then {args.large_calls} calls of {args.large_mib} MiB")
    for index, figures in enumerate(rounds):
        reports = figures["reports"]
        print(f"  round {index + 1}: resident MiB at the marks (after {args.first_mark} greets /"
              f" after all greets / after the large calls)")
        for kind in (program_kind, floor_kind):
            marks = reports[kind]["marks"]
            for part, title in (("ui_kib", "UI process"), ("web_kib", "web content")):
                values = " / ".join(f"{marks[m][part] / 1024:7.1f}" for m in MARKS)
                print(f"    {kind:16} {title:12} {values}")
        f = figures[name]
        print(f"    time per greet: program {f['program_greet_us']:.1f} µs, floor {f['floor_greet_us']:.1f} µs;"
              f" per large call: program {f['program_large_ms']:.1f} ms, floor {f['floor_large_ms']:.1f} ms")
    print(f"  {'growth, first mark to end':28}{'program':>10}{'floor':>10}{'ratio':>8}  target")
    for part, title in (("ui_kib", "UI process"), ("web_kib", "web content")):
        program = statistics.median(r[name][part]["program_growth"] for r in rounds)
        floor = statistics.median(r[name][part]["floor_growth"] for r in rounds)
        ratio = statistics.median(r[name][part]["ratio"] for r in rounds)
        print(f"  {title:28}{program * 100:9.1f}%{floor * 100:9.1f}%{ratio:8.3f}"
              f"  program <= {GROWTH_TARGET * 100:.0f}% {verdict(program)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--greets", type=int, default=1_000_000, help="greet calls per side and wire")
    parser.add_argument("--call", choices=("greet", "emit"), default="greet",
                        help="what a greet is: the greet command, or an event emitted to the page's own "
                             "listener with the greeting as its payload")
    parser.add_argument("--first-mark", type=int, default=10_000,
                        help="greets before the first memory reading")
    parser.add_argument("--batch", type=int, default=5000, help="greets per turn")
    parser.add_argument("--large-calls", type=int, default=1000, help="large echo calls per side and wire")
    parser.add_argument("--large-mib", type=int, default=1, help="size of a large call's payload")
    parser.add_argument("--large-batch", type=int, default=10, help="large calls per turn")
    parser.add_argument("--rounds", type=int, default=1, help="runs of each wire")
    parser.add_argument("--wires", default=",".join(WIRES),
                        help="the wires to run, separated by commas (primary, message)")
    parser.add_argument("--settle-ms", type=int, default=3000,
                        help="milliseconds between the page's load and its first call")
    parser.add_argument("--mark-pause-ms", type=int, default=2000,
                        help="idle milliseconds before each memory reading")
    wire_common.add_pair_arguments(parser, build="build", timeout=600.0,
                                   timeout_help="seconds a side may wait for its turn")
    args = parser.parse_args()
    if min(args.greets, args.first_mark, args.batch, args.large_calls, args.large_mib,
           args.large_batch, args.rounds) < 1:
        parser.error("counts and sizes must be at least 1")
    if args.first_mark > args.greets:
        parser.error("--first-mark must not exceed --greets")
    wires = tuple(w for w in WIRES if w in args.wires.split(","))
    if not wires or set(args.wires.split(",")) - set(WIRES):
        parser.error(f"--wires takes {', '.join(WIRES)}")

    missing = wire_common.missing_inputs(args)
    if missing:
        print(missing, file=sys.stderr)
        return 1
    ca = pathlib.Path(args.ca_dir)

    # A generous bound on a whole run: start-up, the pauses, and calls far
    # slower than usual on both sides.
    run_timeout = 120 + 4 * args.mark_pause_ms / 1000 + 2 * (
        args.greets * 0.005 + args.large_calls * args.large_mib * 2.0)
    url = f"https://localhost:{args.port}/"
    rounds = []
    load_before = os.getloadavg()
    try:
        with RecordingServer(args.port, ca / "server.crt", ca / "server.key") as server:
            for round_ in range(args.rounds):
                figures = {"reports": {}}
                for name in (wires if round_ % 2 == 0 else tuple(reversed(wires))):
                    kinds = PAIRS[name] if round_ % 2 == 0 else tuple(reversed(PAIRS[name]))
                    marks = {}
                    reports = wire_common.run_pair(kinds, args, server, url, lambda kind: page(kind, args),
                                                   run_timeout, mark_routes(marks))
                    for kind, report in reports.items():
                        report["marks"] = marks.get(kind, {})
                        check(kind, report, args)
                    figures["reports"].update(reports)
                    figures[name] = f = wire_figures(*(reports[k] for k in PAIRS[name]))
                    print(f"round {round_ + 1} {name:8} UI growth: program {f['ui_kib']['program_growth']:+.1%},"
                          f" floor {f['ui_kib']['floor_growth']:+.1%}; web content growth: program"
                          f" {f['web_kib']['program_growth']:+.1%}, floor {f['web_kib']['floor_growth']:+.1%}",
                          flush=True)
                rounds.append(figures)
    except (RunFailed, OSError) as failure:
        print(f"run failed: {failure}", file=sys.stderr)
        return 1

    load_after = os.getloadavg()
    for name in wires:
        print_wire(name, rounds, args)
    print("\nGrowth is the memory after the large calls over the memory after the first"
          f"\n{args.first_mark} greets; the ratio is the program's growth factor over the floor's"
          "\n(median over rounds). The floor is the bare engine doing the same calls, taking turns.")
    print(f"\nload average (1, 5, 15 min) before: {', '.join(f'{x:.2f}' for x in load_before)};"
          f" after: {', '.join(f'{x:.2f}' for x in load_after)}; {os.cpu_count()} cores")
    if args.json:
        result = {"greets": args.greets, "first_mark": args.first_mark, "large_calls": args.large_calls,
                  "large_mib": args.large_mib, "rounds": args.rounds, "growth_target": GROWTH_TARGET,
                  "load_average_before": load_before, "load_average_after": load_after,
                  "per_round": rounds}
        path = pathlib.Path(args.json)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(json.dumps(result, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
