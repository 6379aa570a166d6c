"""Events and channels against the bare engine's floor.

The program (halvo-connect-bench) and the floor (bench-wire-floor) run side
by side, each on its own Xvfb display, taking turns at the machine as the
wire benchmark does (bench/wire_common.py). A round runs two such pairs,
one for each wire an emit can take:

  scheme   the program's page calls over the ipc scheme, as every page
           does while the scheme works; the floor's page POSTs each event
           to its floor scheme, whose handler evaluates one script that
           runs the page's handlers and then answers the request.
  message  the program's page has a Content-Security-Policy that refuses
           the ipc scheme, so it calls over the message wire; the floor's
           page sends each event as one message, answered by one script
           that runs the page's handlers.

Each page measures, in turns:

  emit     one event from the page to its own listener: the emit call and
           the delivery, until the handler has run (--emits sequential
           ones; the emits' own answers are awaited at the end of each
           batch, on both sides).
  fan-out  one event to --listeners listeners in the page, until the last
           handler has run (--fan-reps times, timed in batches of
           --fan-batch, after --fan-warmup untimed ones that let the
           engine compile both sides' delivery loops, as the emits'
           warm-up does for theirs); the floor's script calls as
           many functions. Both include their side's emit round trip; the
           difference of the two measurements, the cost of the listeners
           alone, is printed beside them.
  channel  (scheme pair only) --channel-count raw messages of
           --channel-size bytes (100 MB by default, in 64 KiB messages)
           sent through a page-created channel from a native thread and
           received in order (each is fetched over the ipc scheme). Floor:
           the same bytes fetched in as many requests from the floor's
           scheme, all started at once.

Printed: each side's mean time (or throughput), and the median over rounds
of each round's ratio, against the targets: emit <= 1.15, fan-out <= 1.2
(program over floor time), channel >= 0.8 (program over floor
throughput). Targets are reported, never enforced: the exit status is 0
whatever the ratios, 1 if a run failed.

Usage: /usr/bin/python3 bench/events_bench.py [--rounds N] [--json FILE]
"""
import argparse
import json
import os
import pathlib
import statistics
import sys

import wire_common
from wire_common import CSP_META, RecordingServer, RunFailed

TARGETS = {"emit": 1.15, "fan": 1.2, "channel": 0.8}
WIRES = ("scheme", "message")
# Each wire's program kind and the floor it is compared with.
PAIRS = {"scheme": ("program-events", "floor-events"),
         "message": ("program-events-message", "floor-events-message")}

PAGE = """<!doctype html>
<html><head><meta charset="utf-8">__POLICY__<title>events benchmark</title></head>
<body><p>events benchmark</p>
<script>
"use strict";
const config = __CONFIG__;
const onMessageWire = config.kind.endsWith("-message");
const violations = [];
document.addEventListener("securitypolicyviolation",
  (e) => violations.push({ uri: e.blockedURI, directive: e.violatedDirective }));
__COMMON__

// `count` sequential runs of `once`, in batches of config.batch, each batch
// in a turn; untimed warm-up first.
async function sequential(once, count, batch, warmup) {
  await nextTurn();
  for (let i = 0; i < warmup; i++) await once();
  const batchMs = [];
  for (let b = 0; b < count / batch; b++) {
    await nextTurn();
    const start = performance.now();
    for (let i = 0; i < batch; i++) await once();
    if (once.settle) await once.settle();
    batchMs.push(performance.now() - start);
  }
  return { count, totalMs: batchMs.reduce((a, b) => a + b, 0), batchMs };
}

function receivedBytes(chunks) {
  let bytes = 0;
  for (const chunk of chunks) {
    if (!(chunk instanceof ArrayBuffer) || chunk.byteLength !== config.channelSize) {
      throw new Error("a chunk arrived altered");
    }
    bytes += chunk.byteLength;
  }
  return bytes;
}

async function programRun() {
  const api = window.__SHELL__;
  let delivered;
  await api.event.listen("bench", () => delivered());
  // Until the handler has run; the emit's own answer arrives beside it and
  // is collected at the end of the batch.
  const replies = [];
  const emitOnce = () => {
    const handled = new Promise((resolve) => { delivered = resolve; });
    replies.push(api.event.emit("bench", { n: 1 }));
    return handled;
  };
  emitOnce.settle = () => Promise.all(replies.splice(0));

  let remaining = 0, fanDone;
  for (let i = 0; i < config.listeners; i++) {
    await api.event.listen("fan", () => { if (--remaining === 0) fanDone(); });
  }
  const fanOnce = () => new Promise((resolve) => {
    remaining = config.listeners;
    fanDone = resolve;
    api.event.emit("fan", { n: 1 });
  });

  const channelOnce = () => new Promise((resolve, reject) => {
    const chunks = [];
    const channel = new api.core.Channel((message) => {
      chunks.push(message);
      if (chunks.length === config.channelCount) {
        try { resolve(receivedBytes(chunks)); } catch (e) { reject(e); }
      }
    });
    api.core.invoke("bench_channel", { channel, count: config.channelCount, size: config.channelSize })
      .catch(reject);
  });
  return measure(emitOnce, fanOnce, channelOnce);
}

async function floorRun() {
  const { eventPost, eventMessage } = floorCalls();
  // The floor's handlers by event name; the floor's script runs them all
  // with the event, as the program's delivery runs every listener's
  // callback.
  const handlers = new Map();
  window.__floorEvent = (event) => {
    const list = handlers.get(event.event);
    if (list) for (const handler of list) handler(event);
  };
  const send = onMessageWire ? eventMessage : eventPost;

  let delivered;
  handlers.set("bench", [() => delivered()]);
  const replies = [];
  const emitOnce = () => {
    const handled = new Promise((resolve) => { delivered = resolve; });
    const reply = send("bench", { n: 1 });
    if (reply) replies.push(reply);
    return handled;
  };
  emitOnce.settle = () => Promise.all(replies.splice(0));

  let remaining = 0, fanDone;
  const fan = [];
  for (let i = 0; i < config.listeners; i++) fan.push(() => { if (--remaining === 0) fanDone(); });
  handlers.set("fan", fan);
  const fanOnce = () => new Promise((resolve) => {
    remaining = config.listeners;
    fanDone = resolve;
    send("fan", { n: 1 });
  });

  const chunk = () => fetch("floor://localhost/chunk", { method: "POST", body: "{}" })
    .then((response) => response.arrayBuffer());
  const channelOnce = async () => {
    const fetches = [];
    for (let i = 0; i < config.channelCount; i++) fetches.push(chunk());
    return receivedBytes(await Promise.all(fetches));
  };
  return measure(emitOnce, fanOnce, channelOnce);
}

async function measure(emitOnce, fanOnce, channelOnce) {
  const result = {};
  result.emit = await sequential(emitOnce, config.emits, config.batch, config.warmup);
  // Timed in batches: the engine coarsens performance.now() to whole
  // milliseconds, about the time of one fan-out, so a batch of 20 read
  // within 10 % either way; batches of 100 (as for the emits) within 2 %.
  result.fan = await sequential(fanOnce, config.fanReps, config.fanBatch, config.fanWarmup);
  if (!onMessageWire) {
    result.channel = await sequential(channelOnce, config.channelReps, 1, 1);
    result.channel.bytes = config.channelCount * config.channelSize;
  }
  await leaveTurns();
  return result;
}

addEventListener("load", async () => {
  let report;
  try {
    await new Promise((resolve) => setTimeout(resolve, config.settleMs));
    const probe = config.kind.startsWith("program") ? await ipcProbe() : null;
    report = await (config.kind.startsWith("floor") ? floorRun() : programRun());
    report.probe = probe;
  } catch (e) {
    report = { failure: String(e && e.stack || e) };
    leaveTurns();
  }
  report.kind = config.kind;
  report.violations = violations;
  fetch("/report", { method: "POST", body: JSON.stringify(report) });
});
</script></body></html>
"""


def page(kind, args):
    config = {"kind": kind, "emits": args.emits, "batch": args.batch, "warmup": args.warmup,
              "listeners": args.listeners, "fanReps": args.fan_reps, "fanBatch": args.fan_batch,
              "fanWarmup": args.fan_warmup, "channelCount": args.channel_count,
              "channelSize": args.channel_size, "channelReps": args.channel_reps, "settleMs": args.settle_ms}
    return (PAGE.replace("__POLICY__", CSP_META if kind.endswith("-message") else "")
            .replace("__COMMON__", wire_common.PAGE_SCRIPT).replace("__CONFIG__", json.dumps(config)))


def round_figures(program, floor):
    def per(side, name, scale):
        return side[name]["totalMs"] * scale / side[name]["count"]

    def mb_per_s(side):
        return side["channel"]["bytes"] * side["channel"]["count"] / 1e6 / (side["channel"]["totalMs"] / 1000)
    figures = {
        "emit_program_us": per(program, "emit", 1000),
        "emit_floor_us": per(floor, "emit", 1000),
        "emit": program["emit"]["totalMs"] / floor["emit"]["totalMs"],
        "fan_program_ms": per(program, "fan", 1),
        "fan_floor_ms": per(floor, "fan", 1),
        "fan": program["fan"]["totalMs"] / floor["fan"]["totalMs"],
        # What the listeners add to one emit's round trip, on each side.
        "fan_net_program_ms": per(program, "fan", 1) - per(program, "emit", 1),
        "fan_net_floor_ms": per(floor, "fan", 1) - per(floor, "emit", 1),
    }
    if "channel" in program:
        figures.update({
            "channel_program_mb_s": mb_per_s(program),
            "channel_floor_mb_s": mb_per_s(floor),
            "channel": mb_per_s(program) / mb_per_s(floor),
        })
    return figures


def verdict(name, ratio):
    if name == "channel":
        return "PASS" if ratio >= TARGETS[name] else "BELOW TARGET"
    return "PASS" if ratio <= TARGETS[name] else "ABOVE TARGET"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--emits", type=int, default=1000, help="timed sequential emits per run")
    parser.add_argument("--batch", type=int, default=100, help="emits per turn")
    parser.add_argument("--warmup", type=int, default=100, help="untimed emits first")
    parser.add_argument("--listeners", type=int, default=1000, help="listeners of the fan-out event")
    parser.add_argument("--fan-reps", type=int, default=300, help="timed fan-out events per run")
    parser.add_argument("--fan-batch", type=int, default=100, help="fan-out events per turn")
    parser.add_argument("--fan-warmup", type=int, default=50, help="untimed fan-out events first")
    parser.add_argument("--channel-count", type=int, default=1600, help="channel messages per run")
    parser.add_argument("--channel-size", type=int, default=64 * 1024, help="bytes per channel message")
    parser.add_argument("--channel-reps", type=int, default=3, help="timed channel runs per run")
    parser.add_argument("--rounds", type=int, default=5, help="runs of each pair")
    parser.add_argument("--wires", default=",".join(WIRES), help="comma-separated wires to run: scheme, message")
    parser.add_argument("--settle-ms", type=int, default=3000,
                        help="milliseconds between the page's load and its first measurement")
    wire_common.add_pair_arguments(parser, build="build", timeout=600.0,
                                   timeout_help="seconds to wait for a report")
    args = parser.parse_args()
    if args.batch < 1 or args.emits % args.batch:
        parser.error("--batch must be at least 1 and divide --emits")
    if args.fan_batch < 1 or args.fan_reps % args.fan_batch:
        parser.error("--fan-batch must be at least 1 and divide --fan-reps")
    wires = [w for w in args.wires.split(",") if w]
    if not wires or any(w not in WIRES for w in wires):
        parser.error(f"--wires takes a comma-separated list of: {', '.join(WIRES)}")
    missing = wire_common.missing_inputs(args)
    if missing:
        print(missing, file=sys.stderr)
        return 1
    ca = pathlib.Path(args.ca_dir)
    url = f"https://localhost:{args.port}/"
    rounds = {wire: [] for wire in wires}
    load_before = os.getloadavg()
    try:
        with RecordingServer(args.port, ca / "server.crt", ca / "server.key") as server:
            for round_ in range(args.rounds):
                # The pairs alternate in order, and so does which side starts.
                for wire in (wires if round_ % 2 == 0 else list(reversed(wires))):
                    program_kind, floor_kind = PAIRS[wire]
                    kinds = (program_kind, floor_kind) if round_ % 2 == 0 else (floor_kind, program_kind)
                    reports = wire_common.run_pair(kinds, args, server, url, lambda kind: page(kind, args),
                                                   args.timeout)
                    for kind, report in reports.items():
                        if "failure" in report:
                            raise RunFailed(f"{kind}: the page failed: {report['failure']}")
                        wire_common.check_probe(kind, report)
                    f = round_figures(reports[program_kind], reports[floor_kind])
                    rounds[wire].append(f)
                    line = (f"round {round_ + 1} {wire:7}: emit {f['emit_program_us']:.0f} / "
                            f"{f['emit_floor_us']:.0f} µs ({f['emit']:.3f}), fan-out {f['fan_program_ms']:.2f} / "
                            f"{f['fan_floor_ms']:.2f} ms ({f['fan']:.3f})")
                    if "channel" in f:
                        line += (f", channel {f['channel_program_mb_s']:.0f} / {f['channel_floor_mb_s']:.0f} MB/s"
                                 f" ({f['channel']:.3f})")
                    print(line, flush=True)
    except (RunFailed, OSError) as failure:
        print(f"run failed: {failure}", file=sys.stderr)
        return 1
    load_after = os.getloadavg()

    summary = {}
    means = {}  # each side's figures per wire, the means over rounds printed beside the ratios
    print(f"\n{args.rounds} round(s) of each pair; figures are means over rounds, ratios medians of the"
          " rounds' ratios")
    print(f"{'':44}{'program':>12}{'floor':>12}{'ratio':>8}  target")
    for wire in wires:
        runs = rounds[wire]

        def mean(key):
            return statistics.fmean(r[key] for r in runs)

        def median(key):
            return statistics.median(r[key] for r in runs)

        summary[wire] = {name: median(name) for name in TARGETS if name in runs[0]}
        means[wire] = {key: mean(key) for key in runs[0] if key not in TARGETS}
        ratios = summary[wire]
        print(f"{wire} wire")
        print(f"{'  emit to own listener (µs)':44}{mean('emit_program_us'):12.1f}{mean('emit_floor_us'):12.1f}"
              f"{ratios['emit']:8.3f}  <= {TARGETS['emit']} {verdict('emit', ratios['emit'])}")
        print(f"{f'  one event to {args.listeners} listeners (ms)':44}{mean('fan_program_ms'):12.2f}"
              f"{mean('fan_floor_ms'):12.2f}{ratios['fan']:8.3f}  <= {TARGETS['fan']} {verdict('fan', ratios['fan'])}")
        print(f"{'    the listeners alone (ms, no target)':44}{mean('fan_net_program_ms'):12.2f}"
              f"{mean('fan_net_floor_ms'):12.2f}")
        if "channel" in ratios:
            mb = args.channel_count * args.channel_size / 1e6
            print(f"{f'  channel, {mb:.0f} MB in {args.channel_size // 1024} KiB (MB/s)':44}"
                  f"{mean('channel_program_mb_s'):12.1f}{mean('channel_floor_mb_s'):12.1f}{ratios['channel']:8.3f}"
                  f"  >= {TARGETS['channel']} {verdict('channel', ratios['channel'])}")
    print(f"\nload average (1, 5, 15 min) before: {', '.join(f'{x:.2f}' for x in load_before)};"
          f" after: {', '.join(f'{x:.2f}' for x in load_after)}; {os.cpu_count()} cores")
    if args.json:
        path = pathlib.Path(args.json)
        path.parent.mkdir(parents=True, exist_ok=True)
        verdicts = {wire: {n: verdict(n, r) for n, r in summary[wire].items()} for wire in wires}
        path.write_text(json.dumps({"targets": TARGETS, "summary": summary, "means": means, "rounds": rounds,
                                    "verdicts": verdicts, "listeners": args.listeners,
                                    "channel_bytes": args.channel_count * args.channel_size,
                                    "channel_message_bytes": args.channel_size,
                                    "load_average_before": load_before,
                                    "load_average_after": load_after}, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
