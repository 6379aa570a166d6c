"""Download throughput of the program beside curl fetching the same file
from the same local https server, and beside the bare engine's floor (with
--floor: bench-download-floor, a WebKitGTK web context downloading the URL
with nothing of the program's), in turns in one run.

The server holds one file of --size bytes (1 GB by default) in memory and
serves it at /file.bin as an attachment, in 1 MiB writes. Each round the
program's page (the e2e front-end, which takes its next download from
GET /next) clicks a link to it, and the program saves it into the download
folder of its own home; then curl fetches it into a folder on the same file
system, and the floor downloads it into the same folder. The program's
time runs from the moment the server is asked for the file until the
finished file is in place (no partial file beside it); curl's is its whole
run; the floor's, like the program's, from the server's side of the start
to the engine's "finished" (which the floor stamps on the same monotonic
clock), so its process's start-up is not counted.
The sides take turns round after round, so other work on the machine falls
on all alike. Meanwhile the resident memory (VmRSS) of every process of
each side (for the program and the floor, the UI process and the engine's
network and web processes) is sampled every 50 ms; the peaks are reported.

Printed, and written with --json: each side's median throughput in MB/s,
the ratios program over curl (target >= 0.8) and program over the floor
(target >= 0.9), and the peaks. Reported, not
enforced: the exit status is 0 whatever the figures, 1 if a run failed.

  /usr/bin/python3 bench/download_throughput.py --program build/halvo-connect-e2e --port 17613
  (a few minutes with the default 1 GB and 3 rounds; --size 50000000 --rounds 1 to check it runs)
"""
import argparse
import json
import os
import pathlib
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import Program, VirtualDisplay, close_and_finish, process_tree, resident_kib  # noqa: E402
from https_server import FIXTURES, RecordingServer  # noqa: E402

TARGET = 0.8
FLOOR_TARGET = 0.9
BLOCK = 1024 * 1024
PARTIAL = ".wkdownload"


class Sampler:
    """The peak of the summed VmRSS of a process tree, sampled in a thread."""

    def __init__(self, pid):
        self.pid, self.peak_kib, self._stop = pid, 0, threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            self.peak_kib = max(self.peak_kib, sum(resident_kib(process_tree(self.pid)).values()))
            self._stop.wait(0.05)

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.peak_kib


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True, help="halvo-connect-e2e")
    parser.add_argument("--port", type=int, required=True, help="the port the program was built for")
    parser.add_argument("--floor", help="bench-download-floor, the bare engine's download")
    parser.add_argument("--ca-dir", default=str(ROOT / "build" / "e2e-ca"))
    parser.add_argument("--size", type=int, default=1000 * 1000 * 1000, help="bytes of the file")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--json", help="where to write the figures")
    args = parser.parse_args()

    ca = pathlib.Path(args.ca_dir)
    data = bytes(BLOCK)
    asked = queue.Queue()  # monotonic time of each request for the file

    def serve_file(handler, _query):
        asked.put(time.monotonic())
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        handler.send_header("Content-Length", str(args.size))
        handler.send_header("Content-Disposition", 'attachment; filename="file.bin"')
        handler.end_headers()
        left = args.size
        try:
            while left > 0:
                handler.wfile.write(data[:min(BLOCK, left)])
                left -= min(BLOCK, left)
        except OSError:
            pass

    commands = queue.Queue()
    home = pathlib.Path(tempfile.mkdtemp(prefix="halvo-bench-download-"))
    curl_folder = home / "curl"
    curl_folder.mkdir()
    folder = home / "Downloads"
    results = {"program": [], "curl": [], "floor": [], "program_peak_kib": 0, "curl_peak_kib": 0,
               "floor_peak_kib": 0}
    try:
        with VirtualDisplay() as display, RecordingServer(
                args.port, ca / "server.crt", ca / "server.key",
                pages={"/": (FIXTURES / "downloads.html").read_text()},
                routes={"/next": lambda _q: json.dumps(commands.get())},
                responders={"/file.bin": serve_file}) as server:
            program = Program(args.program, display.name, home)
            try:
                if not server.wait_for_reports(1, timeout=90):
                    raise RuntimeError("the program's page did not load")
                url = f"https://localhost:{args.port}/file.bin"
                for round_ in range(args.rounds):
                    sampler = Sampler(program.process.pid)
                    commands.put({"kind": "link", "href": "/file.bin"})
                    started = asked.get(timeout=60)
                    final = folder / "file.bin"
                    while not (final.exists() and final.stat().st_size == args.size
                               and not (folder / ("file.bin" + PARTIAL)).exists()):
                        if time.monotonic() - started > 600:
                            raise RuntimeError("the program's download did not finish")
                        time.sleep(0.005)
                    seconds = time.monotonic() - started
                    results["program_peak_kib"] = max(results["program_peak_kib"], sampler.stop())
                    results["program"].append(args.size / seconds / 1e6)
                    final.unlink()

                    out = curl_folder / "file.bin"
                    started = time.monotonic()
                    curl = subprocess.Popen(["curl", "-sS", "--fail", "--cacert", str(ca / "ca.crt"), "-o",
                                             str(out), url])
                    sampler = Sampler(curl.pid)
                    if curl.wait(timeout=600) != 0:
                        raise RuntimeError("curl failed")
                    seconds = time.monotonic() - started
                    results["curl_peak_kib"] = max(results["curl_peak_kib"], sampler.stop())
                    asked.get(timeout=5)
                    if out.stat().st_size != args.size:
                        raise RuntimeError("curl's file has the wrong size")
                    results["curl"].append(args.size / seconds / 1e6)
                    out.unlink()

                    if args.floor:
                        env = dict(os.environ, DISPLAY=display.name, HOME=str(home))
                        floor = subprocess.Popen([args.floor, url, str(curl_folder / "floor.bin")], env=env,
                                                 stdout=subprocess.PIPE, text=True)
                        sampler = Sampler(floor.pid)
                        printed, _ = floor.communicate(timeout=600)
                        results["floor_peak_kib"] = max(results["floor_peak_kib"], sampler.stop())
                        started = asked.get(timeout=5)
                        ended_us, received = printed.split()
                        if floor.returncode != 0 or int(received) != args.size:
                            raise RuntimeError("the floor's download failed")
                        results["floor"].append(args.size / (int(ended_us) / 1e6 - started) / 1e6)
                        (curl_folder / "floor.bin").unlink()
                    floor_text = f", floor {results['floor'][-1]:.1f} MB/s" if args.floor else ""
                    print(f"round {round_ + 1}: program {results['program'][-1]:.1f} MB/s, "
                          f"curl {results['curl'][-1]:.1f} MB/s{floor_text}", flush=True)
            finally:
                commands.put({"kind": "stop"})
                code, _, err = close_and_finish(display, program)
                if code != 0:
                    print(err[-2000:], file=sys.stderr)
    finally:
        shutil.rmtree(home, ignore_errors=True)

    program_mb_s, curl_mb_s = statistics.median(results["program"]), statistics.median(results["curl"])
    summary = {"bytes": args.size, "rounds": args.rounds, "program_mb_s": program_mb_s, "curl_mb_s": curl_mb_s,
               "ratio": program_mb_s / curl_mb_s, "target": TARGET,
               "program_peak_mib": results["program_peak_kib"] / 1024,
               "curl_peak_mib": results["curl_peak_kib"] / 1024, "runs": results}
    if args.floor:
        floor_mb_s = statistics.median(results["floor"])
        summary.update(floor_mb_s=floor_mb_s, floor_ratio=program_mb_s / floor_mb_s, floor_target=FLOOR_TARGET,
                       floor_peak_mib=results["floor_peak_kib"] / 1024)
        print(f"bare engine {floor_mb_s:.1f} MB/s, program over the bare engine {summary['floor_ratio']:.3f} "
              f"(target >= {FLOOR_TARGET}); the bare engine's peak memory {summary['floor_peak_mib']:.0f} MiB")
    print(f"download of {args.size / 1e6:.0f} MB over local https: program {program_mb_s:.1f} MB/s, "
          f"curl {curl_mb_s:.1f} MB/s, ratio {summary['ratio']:.3f} (target >= {TARGET}); peak memory: "
          f"program {summary['program_peak_mib']:.0f} MiB (all its processes), curl {summary['curl_peak_mib']:.1f} MiB")
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(summary, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
