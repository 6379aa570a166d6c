"""Every benchmark in bench/, run one after the other, in one table.

Runs, each with its own measuring method (the program and the bare
engine's floor interleaved in the same run, as each script does):

  wire_roundtrip.py                   greet on each wire and the 10 MiB payload
  wire_roundtrip.py --call inner_size innerSize() beside greet on each wire
  events_bench.py                     emit, fan-out to 1000 listeners, channel
  startup_memory.py                   start-up, resident memory, page scripts
  reload_memory.py                    memory over reloads that each keep a large image
  download_throughput.py              a 1 GB download through the program beside curl
  link_handover.py                    a link handed to the running program, and the first start
  bench-call, bench-access, bench-scope (Google Benchmark) the native parts

and reads each one's machine-readable output (--json FILE, or
--benchmark_format=json). Prints one table: figure, program, floor, unit,
ratio, target, within target; writes the same rows as JSON (--json) and as a
small SVG chart (--svg), one bar per figure with a target: its ratio (or,
where the target is an amount, the amount) drawn over its target, so the
target line is at the same place for every bar.

The native micro-benchmarks have no engine floor: their row is the time per
operation, without a target (none is stated for them).

--quick runs very few rounds and calls everywhere, only to show that every
benchmark runs end to end; its figures are not meaningful, and the table's
header says so.

Targets are reported, never enforced: the exit status is 0 whatever the
ratios, 1 if a benchmark failed to run (its rows are then marked failed).

Usage: /usr/bin/python3 bench/run_all.py [--quick] [--json FILE] [--svg FILE] [--build DIR]
"""
import argparse
import datetime
import html
import json
import math
import os
import pathlib
import platform
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"
WIRE_LABELS = {"primary": "ipc scheme", "scheme": "ipc scheme", "message": "page message"}

# Each script's own knobs for --quick: the fewest calls and rounds that still
# go through every measurement (the 10 MiB payload and the 1000 listeners
# keep their size; only how often they are timed shrinks).
QUICK = {
    "wire": ["--calls", "20", "--batch", "10", "--warmup", "5", "--rounds", "1", "--echo-reps", "1",
             "--echo-warmup", "0", "--settle-ms", "300"],
    "window_query": ["--calls", "20", "--batch", "10", "--warmup", "5", "--rounds", "1", "--settle-ms", "300"],
    "events": ["--emits", "20", "--batch", "10", "--warmup", "5", "--fan-reps", "4", "--fan-batch", "2",
               "--channel-count", "16", "--channel-reps", "1", "--rounds", "1", "--settle-ms", "300"],
    "startup": ["--rounds", "1", "--warmup", "0", "--documents", "3"],
    "reload": ["--loads", "2", "--mark-pause-ms", "200"],
    "download": ["--size", "50000000", "--rounds", "1"],
    "handover": ["--rounds", "1", "--links", "2"],
    "google": ["--benchmark_min_time=0.01"],
}

# Names of the Google Benchmark functions as table rows.
MICRO_LABELS = {
    "BM_GreetCallNativeShare": "native share of one greet call (parse, checks, dispatch, reply)",
    "BM_RequestParsing": "request parsing (ipc POST to invoke request)",
    "BM_ArgumentExtraction": "argument extraction (greet's text argument)",
    "BM_ResultScript1MB": "result script for 1 MB of JSON",
    "BM_EventFanOut1000": "event to 1,000 listeners, native share",
    "BM_AccessCheckGranted": "access check, granted command",
    "BM_AccessCheckRefused": "access check, refused command",
    "BM_OriginClassification": "origin classification (2 URLs)",
    "BM_OriginClassificationIdnHost": "origin classification, IDN host (2 URLs)",
    "BM_ParseAndClassifyAscii": "page address parsed and classified",
    "BM_ParseAndClassifyIdnHost": "page address parsed and classified, IDN host",
    "BM_WildcardMatch": "wildcard match (2 patterns)",
    "BM_UrlScopeDecision": "opener URL scope check",
    "BM_PathScopeDecision": "opener path scope check (prepared scope)",
    "BM_PathScopePreparedPerCall": "opener path scope check, prepared per call",
}
TIME_UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


class Row(dict):
    """One figure: id, figure, program, program_value, floor, floor_value, unit,
    ratio, target (text), target_value, direction ("<=" or ">="), compared
    ("ratio" or "value": what the target is held against), within (True,
    False or None when there is no target), failed."""


def row(id_, figure, program, unit, *, program_name="", floor=None, ratio=None, target=None,
        direction="<=", compared="ratio"):
    measured = ratio if compared == "ratio" else program
    within = None
    if target is not None and measured is not None:
        within = measured <= target if direction == "<=" else measured >= target
    return Row(id=id_, figure=figure, program=program_name, program_value=program, floor_value=floor,
               unit=unit, ratio=ratio, target_value=target, direction=direction if target is not None else None,
               compared=compared, within=within, failed=False)


def failed_rows(ids_and_figures, program_name):
    return [Row(id=i, figure=f, program=program_name, program_value=None, floor_value=None, unit="",
                ratio=None, target_value=None, direction=None, compared="ratio", within=None, failed=True)
            for i, f in ids_and_figures]


# ---------------------------------------------------------------------------
# Reading each script's JSON into rows.

def wire_rows(data):
    s, t = data["summary"], data["targets"]
    rows = []
    for wire in ("primary", "message"):
        w = s[wire]
        rows.append(row(f"greet.{wire}", f"greet round trip, {WIRE_LABELS[wire]}", w["program_us"], "µs/call",
                        program_name="halvo-connect-bench", floor=w["floor_us"], ratio=w["ratio"],
                        target=t[wire]))
    e = s["echo"]
    mib = e["program"]["bytes"] / (1024 * 1024)
    rows.append(row("payload_10mib", f"{mib:g} MiB payload round trip, ipc scheme (throughput)",
                    e["program"]["mb_per_s"], "MB/s", program_name="halvo-connect-bench",
                    floor=e["floor"]["mb_per_s"], ratio=e["ratio"], target=t["echo"], direction=">="))
    return rows


def window_query_rows(data):
    rows = []
    for wire in ("primary", "message"):
        w = data["summary"][wire]
        rows.append(row(f"inner_size.{wire}", f"innerSize() window query beside greet, {WIRE_LABELS[wire]}",
                        w["inner_size_us"], "µs/call", program_name="halvo-connect-bench",
                        floor=w["greet_us"], ratio=w["ratio"], target=data["target"]))
    return rows


def events_rows(data):
    t, rows = data["targets"], []
    listeners = data.get("listeners", 1000)
    for wire in ("scheme", "message"):
        s, m = data["summary"][wire], data["means"][wire]
        rows.append(row(f"emit.{wire}", f"event emit to own listener, {WIRE_LABELS[wire]}",
                        m["emit_program_us"], "µs", program_name="halvo-connect-bench",
                        floor=m["emit_floor_us"], ratio=s["emit"], target=t["emit"]))
        rows.append(row(f"fan_out.{wire}", f"one event to {listeners} listeners, {WIRE_LABELS[wire]}",
                        m["fan_program_ms"], "ms", program_name="halvo-connect-bench",
                        floor=m["fan_floor_ms"], ratio=s["fan"], target=t["fan"]))
    s, m = data["summary"]["scheme"], data["means"]["scheme"]
    mb = data.get("channel_bytes", 0) / 1e6
    kib = data.get("channel_message_bytes", 0) // 1024
    rows.append(row("channel", f"channel throughput ({mb:.0f} MB in {kib} KiB messages)",
                    m["channel_program_mb_s"], "MB/s", program_name="halvo-connect-bench",
                    floor=m["channel_floor_mb_s"], ratio=s["channel"], target=t["channel"], direction=">="))
    return rows


def startup_rows(data):
    s, r, t = data["summary"], data["ratios"], data["targets"]
    program, bare = s["program"], s["bare"]
    rows = [
        row("startup", "start-up time (median)", program["startup_s_median"] * 1000, "ms",
            program_name="halvo-connect-e2e", floor=bare["startup_s_median"] * 1000, ratio=r["startup"],
            target=t["startup"]),
        row("rss", "resident memory one second after load (median)", program["rss_kib_median"] / 1024, "MiB",
            program_name="halvo-connect-e2e", floor=bare["rss_kib_median"] / 1024, ratio=r["rss"],
            target=t["rss"]),
        # Amounts, not ratios: the program's first script minus the bare
        # engine's; the floor column is the bare engine's time to its first
        # script, and its load event's for the share.
        row("page_scripts_ms", "page scripts per document (time to first script, added)",
            r["scripts_ms"], "ms", program_name="halvo-connect-e2e", floor=bare["first_script_ms_median"],
            target=t["scripts_ms"], compared="value"),
        row("page_scripts_share", "page scripts per document (share of the load event)",
            r["scripts_share"] * 100, "%", program_name="halvo-connect-e2e",
            floor=None, target=t["scripts_share"] * 100, compared="value"),
    ]
    return rows


def reload_rows(data):
    f = data["ui_kib"]
    return [row("reload_memory", f"UI process memory growth over {data['loads']} loads that each keep a 256 MiB image",
                f["program_growth"] * 100, "%", program_name="halvo-connect-bench", floor=f["floor_growth"] * 100,
                ratio=f["ratio"], target=1.05)]


def download_rows(data):
    mb = data["bytes"] / 1e6
    return [
        row("download", f"download of {mb:,.0f} MB over local https (throughput, floor: curl)",
            data["program_mb_s"], "MB/s", program_name="halvo-connect-e2e", floor=data["curl_mb_s"],
            ratio=data["ratio"], target=data["target"], direction=">="),
        row("download_engine", f"download of {mb:,.0f} MB over local https (throughput, floor: bare engine)",
            data["program_mb_s"], "MB/s", program_name="halvo-connect-e2e", floor=data["floor_mb_s"],
            ratio=data["floor_ratio"], target=data["floor_target"], direction=">="),
        row("download_peak_memory", f"peak memory while downloading {mb:,.0f} MB (all processes; floor: bare engine)",
            data["program_peak_mib"], "MiB", program_name="halvo-connect-e2e", floor=data["floor_peak_mib"],
            ratio=data["program_peak_mib"] / data["floor_peak_mib"]),
    ]


def handover_rows(data):
    m, r = data["medians"], data["ratios"]
    figures = [("first_start_ms", "first start to its window (floor: a bare GTK + WebKit application)"),
               ("handover_ms", "later start with a link to the link in the running page (floor: GLib's forwarding)"),
               ("later_exit_ms", "later start with a link to its exit")]
    return [row(f"handover.{key}", figure, m["program"][key], "ms", program_name="halvo-connect-e2e",
                floor=m["floor"][key], ratio=r[key]) for key, figure in figures]


def google_rows(program_name, data):
    rows = []
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        base = b.get("run_name", b["name"])
        ns = b["real_time"] * TIME_UNIT_NS[b.get("time_unit", "ns")]
        rows.append(row(f"micro.{base}", MICRO_LABELS.get(base, base), ns, "ns/op", program_name=program_name))
    errors = [b["name"] for b in data["benchmarks"] if b.get("error_occurred")]
    if errors:
        raise RuntimeError(f"{program_name}: benchmarks reported errors: {', '.join(errors)}")
    if not rows:
        raise RuntimeError(f"{program_name}: no benchmark figures")
    return rows


# ---------------------------------------------------------------------------
# Running.

def run_step(name, command, log_path, timeout, stdout_path=None):
    """Runs one benchmark, its output to a log (its standard output to
    stdout_path when given); returns whether it ran to the end."""
    start = time.monotonic()
    print(f"[{datetime.datetime.now().strftime('%H:%M:%S')}] {name}: {' '.join(map(str, command))}", flush=True)
    with open(log_path, "wb") as log, open(stdout_path or os.devnull, "wb") as stdout:
        try:
            proc = subprocess.run([str(c) for c in command], stdout=stdout if stdout_path else log,
                                  stderr=subprocess.STDOUT if not stdout_path else log,
                                  cwd=ROOT, timeout=timeout)
            ok = proc.returncode == 0
            why = f"exit status {proc.returncode}"
        except subprocess.TimeoutExpired:
            ok, why = False, f"timed out after {timeout:.0f} s"
        except OSError as error:
            ok, why = False, str(error)
    seconds = time.monotonic() - start
    print(f"    {'done' if ok else 'FAILED (' + why + ')'} in {seconds:.0f} s; output in {log_path}", flush=True)
    if not ok:
        tail = pathlib.Path(log_path).read_text(errors="replace").splitlines()[-30:]
        print("\n".join("    | " + line for line in tail), file=sys.stderr, flush=True)
    return ok


def machine():
    cpu = platform.processor() or "unknown CPU"
    try:
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    try:
        webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True,
                                text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        webkit = "unknown"
    return {"cpu": cpu, "cores": os.cpu_count(), "webkitgtk": webkit, "kernel": platform.release()}


# ---------------------------------------------------------------------------
# Output.

def fmt(value, unit=""):
    if value is None:
        return "—"
    if abs(value) >= 1000:
        return f"{value:,.0f}"
    if abs(value) >= 100 or unit == "ns/op":
        return f"{value:.1f}"
    return f"{value:.2f}"


def target_text(r):
    if r["target_value"] is None:
        return "—"
    suffix = "" if r["compared"] == "ratio" else f" {r['unit']}"
    return f"{r['direction']} {r['target_value']:g}{suffix}"


def within_text(r):
    if r["failed"]:
        return "FAILED"
    return "—" if r["within"] is None else ("yes" if r["within"] else "no")


def table_lines(rows):
    columns = ("figure", "program", "floor", "unit", "ratio", "target", "within target")
    cells = [(r["figure"], "—" if r["failed"] else fmt(r["program_value"], r["unit"]),
              fmt(r["floor_value"], r["unit"]), r["unit"] or "—",
              "—" if r["ratio"] is None else f"{r['ratio']:.3f}", target_text(r), within_text(r))
             for r in rows]
    widths = [max(len(c[i]) for c in cells + [columns]) for i in range(len(columns))]
    right = (False, True, True, False, True, False, False)

    def line(values):
        return "  ".join(v.rjust(w) if r else v.ljust(w) for v, w, r in zip(values, widths, right)).rstrip()
    return [line(columns), line(["-" * w for w in widths])] + [line(c) for c in cells]


def markdown_lines(rows, info):
    """The table as Markdown, under a line naming the run, for the README."""
    m = info["machine"]
    load = ", ".join(f"{x:.2f}" for x in info["load_average_before"])
    lines = [f"Run {info['date']} on {m['cpu']} ({m['cores']} cores), WebKitGTK {m['webkitgtk']}, "
             f"kernel {m['kernel']}; load average before: {load}"
             + (" — QUICK RUN, figures not meaningful" if info["quick"] else "") + ".", "",
             "| figure | program | floor | unit | ratio | target | within |",
             "|---|--:|--:|---|--:|---|---|"]
    for r in rows:
        cells = [r["figure"], "—" if r["failed"] else fmt(r["program_value"], r["unit"]),
                 fmt(r["floor_value"], r["unit"]), r["unit"] or "—",
                 "—" if r["ratio"] is None else f"{r['ratio']:.3f}", target_text(r), within_text(r)]
        lines.append("| " + " | ".join(c.replace("|", "\\|") for c in cells) + " |")
    return lines


def header_lines(info):
    m = info["machine"]
    lines = [f"Halvo Connect benchmarks, {info['date']}",
             f"machine: {m['cpu']}, {m['cores']} cores; WebKitGTK {m['webkitgtk']}; kernel {m['kernel']}",
             "load average (1, 5, 15 min) before: " + ", ".join(f"{x:.2f}" for x in info["load_average_before"])
             + "; after: " + ", ".join(f"{x:.2f}" for x in info["load_average_after"])]
    if info["quick"]:
        lines.append("QUICK RUN: very few rounds and calls; these figures are NOT meaningful "
                     "(they only show that every benchmark runs)")
    lines.append("program: the program's figure (innerSize's for the window query); floor: the bare engine "
                 "doing the same work in the same run (greet's for the window query; the bare engine's time to "
                 "its first script for the page scripts' cost)")
    lines.append("ratio: program over floor (for MB/s, the program's throughput over the floor's); targets "
                 "are reported, not enforced")
    return lines


def svg_chart(rows, info):
    """One bar per figure with a target: its measure (ratio or amount) over
    its target, or for a lower bound (throughputs) the target over the
    measure, so that the target line is at the same place for every bar and
    a bar reaching past it is outside its target."""
    charted = [r for r in rows if r["target_value"] is not None or r["failed"]]
    label_w, bar_w, row_h, top = 430, 420, 26, 70
    scale_max = 2.0  # the bar's scale: 0 to twice the target
    height = top + row_h * len(charted) + 50
    width = label_w + bar_w + 170
    x0, x_target = label_w, label_w + bar_w / scale_max
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="10" y="20" font-size="15" font-weight="bold">Halvo Connect benchmarks, '
           f'{html.escape(info["date"])}</text>',
           f'<text x="10" y="38">{html.escape(info["machine"]["cpu"])}, {info["machine"]["cores"]} cores, '
           f'WebKitGTK {html.escape(info["machine"]["webkitgtk"])}'
           + (' — QUICK RUN, figures not meaningful' if info["quick"] else '') + '</text>',
           f'<text x="10" y="56" fill="#555">Each bar: the measure over its target (for throughputs, the '
           f'target over the measure); the line is the target. Right of it: outside the target.</text>']
    for i, r in enumerate(charted):
        y = top + i * row_h
        out.append(f'<text x="{label_w - 8}" y="{y + 16}" text-anchor="end">{html.escape(r["figure"])}</text>')
        if r["failed"]:
            out.append(f'<text x="{x0 + 4}" y="{y + 16}" fill="#b00">failed to run</text>')
            continue
        measured = r["ratio"] if r["compared"] == "ratio" else r["program_value"]
        if measured is None or r["target_value"] == 0:
            continue
        if r["direction"] == ">=":
            relative = r["target_value"] / measured if measured > 0 else scale_max
        else:
            relative = measured / r["target_value"]
        length = max(0.0, min(relative, scale_max)) * bar_w / scale_max
        colour = "#3a7d44" if r["within"] else "#c0392b"
        out.append(f'<rect x="{x0}" y="{y + 4}" width="{length:.1f}" height="{row_h - 8}" fill="{colour}"/>')
        measured_text = (f"{measured:.3f}" if r["compared"] == "ratio"
                         else f"{measured:.2f} {r['unit']}")
        out.append(f'<text x="{x0 + bar_w + 8}" y="{y + 16}">{html.escape(measured_text)} '
                   f'(target {html.escape(target_text(r))})</text>')
    bottom = top + row_h * len(charted)
    out.append(f'<line x1="{x_target}" y1="{top - 2}" x2="{x_target}" y2="{bottom + 2}" stroke="black" '
               f'stroke-width="1.5" stroke-dasharray="4 3"/>')
    out.append(f'<text x="{x_target}" y="{bottom + 16}" text-anchor="middle">target</text>')
    out.append(f'<line x1="{x0}" y1="{top - 2}" x2="{x0}" y2="{bottom + 2}" stroke="#888"/>')
    micro = [r for r in rows if r["target_value"] is None and not r["failed"]]
    if micro:
        out.append(f'<text x="10" y="{bottom + 36}" fill="#555">{len(micro)} figures without a target '
                   f'(the native micro-benchmarks) are in the table and the JSON only.</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quick", action="store_true",
                        help="very few rounds and calls, only to check that everything runs")
    parser.add_argument("--build", default=str(ROOT / "build"), help="the build folder")
    parser.add_argument("--json", help="where to write the table as JSON (default BUILD/bench-results.json)")
    parser.add_argument("--svg", help="where to write the chart (default BUILD/bench-results.svg)")
    parser.add_argument("--markdown", help="also write the table as Markdown (for the README) to this file")
    parser.add_argument("--port", type=int, default=17620,
                        help="the port halvo-connect-bench was built for (HALVO_BENCH_WIRE_PORT)")
    parser.add_argument("--e2e-port", type=int, default=17613,
                        help="the port halvo-connect-e2e was built for (HALVO_E2E_PORT)")
    parser.add_argument("--scheme", default=os.environ.get("HALVO_E2E_URL_SCHEME", ""),
                        help="the URL scheme halvo-connect-e2e was built with (HALVO_URL_SCHEME); "
                             "without one the hand-over is not measured")
    parser.add_argument("--ca-dir", help="the test CA's server certificate folder (default BUILD/e2e-ca)")
    parser.add_argument("--program", help="halvo-connect-bench (default BUILD/halvo-connect-bench)")
    parser.add_argument("--e2e-program", help="halvo-connect-e2e, for start-up (default BUILD/halvo-connect-e2e)")
    parser.add_argument("--timeout", type=float, default=None,
                        help="seconds one benchmark may take (default 600 with --quick, 14400 without)")
    args = parser.parse_args()

    build = pathlib.Path(args.build).resolve()
    json_path = pathlib.Path(args.json or build / "bench-results.json")
    svg_path = pathlib.Path(args.svg or build / "bench-results.svg")
    work = build / "bench" / ("run-all-quick" if args.quick else "run-all")
    work.mkdir(parents=True, exist_ok=True)
    ca = args.ca_dir or str(build / "e2e-ca")
    program = args.program or str(build / "halvo-connect-bench")
    e2e_program = args.e2e_program or str(build / "halvo-connect-e2e")
    floor = str(build / "bench" / "bench-wire-floor")
    bare = str(build / "bench" / "bench-bare-window")
    timeout = args.timeout or (600.0 if args.quick else 14400.0)
    quick = (lambda key: QUICK[key]) if args.quick else (lambda key: [])
    python = sys.executable or "/usr/bin/python3"
    pair = ["--program", program, "--floor", floor, "--port", str(args.port), "--ca-dir", ca]

    # (name, command, reader of its JSON, the rows it stands for when it fails, program)
    steps = [
        ("wire", [python, BENCH / "wire_roundtrip.py", *pair, *quick("wire")], wire_rows,
         [("greet.primary", "greet round trip, ipc scheme"), ("greet.message", "greet round trip, page message"),
          ("payload_10mib", "10 MiB payload round trip")], "halvo-connect-bench"),
        ("window_query", [python, BENCH / "wire_roundtrip.py", "--call", "inner_size", *pair,
                          *quick("window_query")], window_query_rows,
         [("inner_size.primary", "innerSize() beside greet, ipc scheme"),
          ("inner_size.message", "innerSize() beside greet, page message")], "halvo-connect-bench"),
        ("events", [python, BENCH / "events_bench.py", *pair, *quick("events")], events_rows,
         [("emit.scheme", "event emit, ipc scheme"), ("emit.message", "event emit, page message"),
          ("fan_out.scheme", "fan-out to 1000 listeners, ipc scheme"),
          ("fan_out.message", "fan-out to 1000 listeners, page message"), ("channel", "channel throughput")],
         "halvo-connect-bench"),
        ("startup", [python, BENCH / "startup_memory.py", "--program", e2e_program, "--bare", bare,
                     "--ca-dir", ca, "--port", str(args.e2e_port), *quick("startup")], startup_rows,
         [("startup", "start-up time"), ("rss", "resident memory"), ("page_scripts_ms", "page scripts per document"),
          ("page_scripts_share", "page scripts per document (share of load)")], "halvo-connect-e2e"),
        ("reload", [python, BENCH / "reload_memory.py", *pair, *quick("reload")], reload_rows,
         [("reload_memory", "memory growth over loads that each keep a large image")], "halvo-connect-bench"),
        ("download", [python, BENCH / "download_throughput.py", "--program", e2e_program,
                      "--floor", build / "bench" / "bench-download-floor", "--ca-dir", ca,
                      "--port", str(args.e2e_port), *quick("download")], download_rows,
         [("download", "download throughput beside curl"), ("download_engine", "download throughput beside the engine"),
          ("download_peak_memory", "peak memory while downloading")],
         "halvo-connect-e2e"),
    ] + ([] if not args.scheme else [
        ("handover", [python, BENCH / "link_handover.py", "--program", e2e_program,
                      "--floor", build / "bench" / "bench-bare-handover", "--ca-dir", ca,
                      "--port", str(args.e2e_port), "--scheme", args.scheme, *quick("handover")], handover_rows,
         [("handover.first_start_ms", "first start to its window"),
          ("handover.handover_ms", "later start to the link in the page"),
          ("handover.later_exit_ms", "later start to its exit")], "halvo-connect-e2e"),
    ])
    for google in ("bench-call", "bench-access", "bench-scope"):
        steps.append((google, [build / "bench" / google, "--benchmark_format=json", *quick("google")],
                      (lambda name: lambda data: google_rows(name, data))(google),
                      [(f"micro.{google}", f"{google} (all its benchmarks)")], google))

    info = {"date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC"),
            "machine": machine(), "quick": args.quick, "load_average_before": list(os.getloadavg())}
    rows, failures = [], []
    for name, command, reader, if_failed, program_name in steps:
        out = work / f"{name}.json"
        log = work / f"{name}.log"
        out.unlink(missing_ok=True)
        google = name.startswith("bench-")
        if not google:
            command = [*command, "--json", out]
        ok = run_step(name, command, log, timeout, stdout_path=out if google else None)
        try:
            if not ok:
                raise RuntimeError("did not run to the end")
            data = json.loads(out.read_text())
            rows.extend(reader(data))
        except (RuntimeError, OSError, ValueError, KeyError, TypeError, ZeroDivisionError) as error:
            print(f"    {name}: no figures ({type(error).__name__}: {error})", file=sys.stderr, flush=True)
            failures.append(name)
            rows.extend(failed_rows(if_failed, program_name))
    info["load_average_after"] = list(os.getloadavg())

    print()
    for line in header_lines(info) + [""] + table_lines(rows):
        print(line)
    for r in rows:
        for key in ("program_value", "floor_value", "ratio"):
            if isinstance(r[key], float) and not math.isfinite(r[key]):
                r[key] = None
    result = {**info, "figures_meaningful": not args.quick,
              "columns": ["figure", "program", "floor", "unit", "ratio", "target", "within target"],
              "rows": [dict(r, target=target_text(r), within_target=within_text(r)) for r in rows],
              "failed": failures}
    json_path.parent.mkdir(parents=True, exist_ok=True)
    json_path.write_text(json.dumps(result, indent=2, ensure_ascii=False) + "\n")
    svg_path.parent.mkdir(parents=True, exist_ok=True)
    svg_path.write_text(svg_chart(rows, info))
    if args.markdown:
        pathlib.Path(args.markdown).write_text("\n".join(markdown_lines(rows, info)) + "\n")
    print(f"\nwritten: {json_path}, {svg_path}; each benchmark's own output in {work}")
    if failures:
        print(f"failed to run: {', '.join(failures)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
