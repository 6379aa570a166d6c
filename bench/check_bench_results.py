"""Checks what bench/run_all.py wrote: the JSON has every row the table must
have, each with finite numbers where its kind of row has them, and the SVG
has a bar for every row with a target.

Usage: /usr/bin/python3 bench/check_bench_results.py RESULTS.json CHART.svg
Exit status 0 if all is there, 1 otherwise (each missing thing printed).
"""
import json
import math
import re
import sys
import xml.etree.ElementTree as ElementTree

# Rows beside a floor: program figure, floor figure and their ratio.
FLOOR_ROWS = ["greet.primary", "greet.message", "payload_10mib",
              "inner_size.primary", "inner_size.message",
              "emit.scheme", "emit.message", "fan_out.scheme", "fan_out.message", "channel",
              "startup", "rss", "reload_memory", "download", "download_engine"]
# Rows beside a floor that are reported without a target.
REPORTED_ROWS = ["download_peak_memory", "handover.first_start_ms", "handover.handover_ms", "handover.later_exit_ms"]
# Rows held against an amount, not a ratio.
AMOUNT_ROWS = ["page_scripts_ms", "page_scripts_share"]
# Native micro-benchmarks: a time per operation, no floor.
MICRO_ROWS = ["micro.BM_GreetCallNativeShare", "micro.BM_RequestParsing", "micro.BM_ArgumentExtraction",
              "micro.BM_ResultScript1MB", "micro.BM_EventFanOut1000", "micro.BM_AccessCheckGranted", "micro.BM_AccessCheckRefused",
              "micro.BM_WildcardMatch", "micro.BM_UrlScopeDecision", "micro.BM_PathScopeDecision"]
COLUMNS = ["figure", "program", "floor", "unit", "ratio", "target", "within target"]


def number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    problems = []
    with open(sys.argv[1], encoding="utf-8") as f:
        data = json.load(f)
    with open(sys.argv[2], encoding="utf-8") as f:
        svg = f.read()

    if data.get("columns") != COLUMNS:
        problems.append(f"columns are {data.get('columns')}, not {COLUMNS}")
    for key in ("date", "machine", "load_average_before", "load_average_after"):
        if not data.get(key):
            problems.append(f"no {key} in the header")
    machine = data.get("machine") or {}
    if not machine.get("cpu") or not number(machine.get("cores")) or not machine.get("webkitgtk"):
        problems.append(f"the machine is not described: {machine}")
    if data.get("failed"):
        problems.append(f"benchmarks failed to run: {data['failed']}")

    rows = {r.get("id"): r for r in data.get("rows", [])}
    for id_ in FLOOR_ROWS + REPORTED_ROWS + AMOUNT_ROWS + MICRO_ROWS:
        r = rows.get(id_)
        if r is None:
            problems.append(f"no row {id_}")
            continue
        if r.get("failed"):
            problems.append(f"{id_}: failed")
            continue
        wanted = ["program_value"]
        if id_ in FLOOR_ROWS:
            wanted += ["floor_value", "ratio", "target_value"]
        if id_ in REPORTED_ROWS:
            wanted += ["floor_value", "ratio"]
        if id_ in AMOUNT_ROWS:
            wanted += ["target_value"]
        for key in wanted:
            if not number(r.get(key)):
                problems.append(f"{id_}: {key} is {r.get(key)!r}, not a number")
        if id_ in FLOOR_ROWS + REPORTED_ROWS and number(r.get("ratio")) and r["ratio"] <= 0:
            problems.append(f"{id_}: ratio {r['ratio']} is not positive")
        if id_ in MICRO_ROWS and number(r.get("program_value")) and r["program_value"] <= 0:
            problems.append(f"{id_}: time per operation {r['program_value']} is not positive")
        if not r.get("figure") or not r.get("unit"):
            problems.append(f"{id_}: no figure name or unit")
        if id_ in FLOOR_ROWS + AMOUNT_ROWS and r.get("within_target") not in ("yes", "no"):
            problems.append(f"{id_}: within target is {r.get('within_target')!r}")

    with_target = [r for r in data.get("rows", []) if r.get("target_value") is not None]
    bars = len(re.findall(r"<rect [^>]*height=\"\d+\" fill=\"#(?:3a7d44|c0392b)\"", svg))
    try:
        if ElementTree.fromstring(svg).tag != "{http://www.w3.org/2000/svg}svg":
            problems.append("the chart is not an SVG document")
    except ElementTree.ParseError as error:
        problems.append(f"the chart is not well-formed XML: {error}")
    if bars != len(with_target):
        problems.append(f"the chart has {bars} bars for {len(with_target)} rows with a target")

    for problem in problems:
        print(problem, file=sys.stderr)
    if not problems:
        print(f"{len(rows)} rows, all with their numbers; {bars} bars in the chart")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
