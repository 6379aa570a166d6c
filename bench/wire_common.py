"""Shared by the wire benchmarks (wire_roundtrip.py, wire_soak.py): the
program and the bare engine's floor started side by side, each on its own
Xvfb display with a fresh home folder, taking turns at the machine through
the test server.

A page asks the server for its turn (GET /turn?who=KIND), runs one stretch
of work, and asks again, which hands the turn to the other side; leaving
(GET /turn?who=KIND&leave=1) takes it out of the rotation. Other work on
this machine slows it by tens of percent for stretches of seconds; taking
turns puts both sides in the same stretches. Pages POST their figures to
/report with their kind."""
import contextlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import VirtualDisplay  # noqa: E402
from https_server import RecordingServer  # noqa: E402,F401  (for the scripts)

TITLES = {"program": "Halvo Connect", "floor": "wire floor"}

# The policy that keeps the page off the ipc scheme.
CSP_META = """<meta http-equiv="Content-Security-Policy" content="connect-src 'self'">"""


class RunFailed(Exception):
    pass


class Turns:
    """Gives the machine to one party at a time, in rotation.

    A party's request for its next turn ends its current one and waits
    until the turn comes back; leaving ends its turn and the rotation
    goes on without it."""

    def __init__(self, parties, timeout):
        self._changed = threading.Condition()
        self._rotation = list(parties)
        self._holder = self._rotation[0]
        self._running = set()  # parties inside a turn of theirs
        self._timeout = timeout

    def _pass_on(self, who):
        self._running.discard(who)
        index = self._rotation.index(who)
        self._holder = self._rotation[(index + 1) % len(self._rotation)]
        self._changed.notify_all()

    def route(self, query):
        who = query.get("who", [""])[0]
        with self._changed:
            if who not in self._rotation:
                return f"{who!r} is not in the rotation"
            if who in self._running:
                self._pass_on(who)
            if "leave" in query:
                if self._holder == who and len(self._rotation) > 1:
                    self._pass_on(who)
                self._rotation.remove(who)
                self._changed.notify_all()
                return "left"
            if not self._changed.wait_for(lambda: self._holder == who, self._timeout):
                return f"timed out waiting for the turn ({self._holder} holds it)"
            self._running.add(who)
            return "go"


def child_env(display_name, home):
    """The environment of a child: this one's, on its own display and home."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "GTK_THEME")}
    env.update(DISPLAY=display_name, HOME=str(home), XDG_DATA_HOME=str(home / "data"),
               XDG_CONFIG_HOME=str(home / "config"), XDG_CACHE_HOME=str(home / "cache"))
    return env


class Child:
    """One benchmarked process on its own display, with a fresh home folder.

    A kind starting with "program" runs args.program, which loads the
    server's "/"; one starting with "floor" runs args.floor on "/floor"."""

    def __init__(self, kind, args, url, stack):
        self.kind = kind
        self.who = kind.split("-")[0]
        self.home = pathlib.Path(tempfile.mkdtemp(prefix=f"halvo-wire-{kind}-"))
        stack.callback(shutil.rmtree, self.home, ignore_errors=True)
        self.display = stack.enter_context(VirtualDisplay())
        self.log_path = self.home / "output.log"
        command = ([args.program] if self.who == "program"
                   else [args.floor, url + "floor", str(self.home / "data" / "floor-profile")])
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(command, env=child_env(self.display.name, self.home),
                                         stdout=log, stderr=subprocess.STDOUT)
        stack.callback(self._kill)

    def _kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def output(self):
        return self.log_path.read_text(errors="replace") if self.log_path.exists() else ""

    def failed(self, why):
        return RunFailed(f"{self.kind}: {why}; its output:\n{self.output()[-2000:]}")

    def close(self):
        """Closes the window as a user would; the process must then exit 0."""
        window = self.display.wait_for_window(TITLES[self.who], timeout=10)
        if window is None:
            raise self.failed("its window is gone")
        self.display.close_window(window)
        try:
            self.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise self.failed("the window did not close on request") from None
        if self.proc.returncode != 0:
            raise self.failed(f"exited with {self.proc.returncode}")


def floor_counts(output):
    for line in output.splitlines():
        if line.startswith("floor answered:"):
            return line.split(":", 1)[1].strip()
    return None


def run_pair(kinds, args, server, url, page_for, run_timeout, extra_routes=None):
    """Runs a program kind and its floor side by side, taking turns; returns
    their reports, each with the floor's counts under "answered".

    page_for(kind) is the HTML of a kind's page. extra_routes(children), if
    given, returns more server routes for the run (a dict of path to
    function of the query), which may look at the children by kind."""
    program_kind, floor_kind = sorted(kinds, key=lambda k: not k.startswith("program"))
    server.pages["/"] = page_for(program_kind)
    server.pages["/floor"] = page_for(floor_kind)
    server.routes["/turn"] = Turns(kinds, timeout=args.timeout).route
    reports = {}
    with contextlib.ExitStack() as stack:
        children = {kind: Child(kind, args, url, stack) for kind in kinds}
        added = extra_routes(children) if extra_routes else {}
        server.routes.update(added)
        stack.callback(lambda: [server.routes.pop(path, None) for path in added])
        deadline = time.monotonic() + run_timeout
        seen = len(server.reports)
        while len(reports) < len(children):
            # Short waits, so that a process that dies early is noticed early.
            server.wait_for(lambda s: len(s.reports) > seen, 0.2)
            for report in server.reports[seen:]:
                if report.get("kind") in kinds:
                    reports[report["kind"]] = report
            seen = len(server.reports)
            for child in children.values():
                if child.kind in reports:
                    continue
                if child.proc.poll() is not None:
                    raise child.failed(f"no report (exited with {child.proc.returncode})")
                if time.monotonic() > deadline:
                    raise child.failed("no report (timed out)")
        for child in children.values():
            child.close()
            reports[child.kind]["answered"] = floor_counts(child.output())
    return reports


def check_probe(kind, report):
    """Refuses a program report whose calls did not take the wire they claim:
    on the primary wire the page reaches the ipc scheme; on the message wire
    its policy refuses that connection (one violation is the bridge's first
    try, one the probe) and the calls still resolve, as messages."""
    if not kind.startswith("program"):
        return
    if not kind.endswith("-message"):
        if not report["probe"]["fetched"] or report["violations"]:
            raise RunFailed(f"{kind}: the ipc scheme was not reachable: {report['probe']}, "
                            f"violations {report['violations']}")
    else:
        ipc_blocked = [v for v in report["violations"] if v["uri"].startswith("ipc:")]
        if report["probe"]["fetched"] or not ipc_blocked:
            raise RunFailed(f"{kind}: the page's policy did not block the ipc scheme: "
                            f"{report['probe']}, violations {report['violations']}")


# Script shared by the benchmark pages, which define `config` (with its
# `kind`) before it: taking turns, the probe of the ipc scheme, and the
# floor's calls.
PAGE_SCRIPT = """
// The machine is shared in turns with the process this one is compared
// with: each timed stretch runs while the other waits on this request, so
// both meet the same moments of the machine's other work. Asking for the
// next turn ends the current one.
async function nextTurn() {
  const answer = await (await fetch("/turn?who=" + config.kind)).text();
  if (answer !== "go") throw new Error("no turn for " + config.kind + ": " + answer);
}
const leaveTurns = () => fetch("/turn?who=" + config.kind + "&leave=1").then((r) => r.text());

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

// The bare engine's calls, answered by bench-wire-floor. Its requests and
// messages have the bridge's shape: the same headers, the same message
// fields, a key of the same length. What the engine pays for that traffic
// is then on both sides, and a ratio shows what the program adds to it.
function floorCalls() {
  const key = "0123456789abcdefghij";  // a Z85 text of 16 bytes
  // Callback ids are random 32-bit numbers on both wires, as the bridge's
  // are: above 2^31 they are not small integers to the engine.
  const randomId = () => Math.floor(Math.random() * 4294967296);
  const wireHeaders = (contentType) => {
    const headers = new Headers();
    headers.set("Content-Type", contentType);
    headers.set("Shell-Callback", String(randomId()));
    headers.set("Shell-Error", String(randomId()));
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
  window.__floorDone = (id, value) => {
    const resolve = pending.get(id);
    pending.delete(id);
    resolve(value);
  };
  const message = () => new Promise((resolve) => {
    const id = randomId();
    pending.set(id, resolve);
    window.webkit.messageHandlers.floor.postMessage(id + ":" + JSON.stringify({
      cmd: "greet", callback: id, error: randomId(), options: { customProtocolIpcBlocked: true },
      payload: { name: "Ada" }, __SHELL_INVOKE_KEY__: key,
    }));
  });
  // A byte array sent as a message and answered with itself, in the form
  // the bridge's page sends one: a JSON array of numbers.
  const messageEcho = (bytes) => new Promise((resolve) => {
    const id = randomId();
    pending.set(id, resolve);
    window.webkit.messageHandlers.floor.postMessage(id + ":echo:" + JSON.stringify(Array.from(bytes)));
  });

  const echo = (payload) => fetch("floor://localhost/echo", {
    method: "POST", body: payload, headers: wireHeaders("application/octet-stream"),
  }).then((response) => wireBody(response).arrayBuffer());

  // The same calls to a handler that answers without reading the request.
  const fixed = () => fetch("floor://localhost/fixed", {
    method: "POST", body: JSON.stringify({ name: "Ada" }), headers: wireHeaders("application/json"),
  }).then((response) => wireBody(response).json());

  // An event for the page's own listeners, as the program's emit sends it
  // ({event, payload}): over the scheme, where the floor evaluates
  // window.__floorEvent(<the body>) before it answers, or as a message,
  // answered by that evaluation alone.
  const eventPost = (event, payload) => fetch("floor://localhost/event", {
    method: "POST", body: JSON.stringify({ event, payload }), headers: wireHeaders("application/json"),
  }).then((response) => wireBody(response).json());
  const eventMessage = (event, payload) => {
    window.webkit.messageHandlers.floor.postMessage(randomId() + ":event:" + JSON.stringify({ event, payload }));
  };

  return { post, message, messageEcho, echo, fixed, eventPost, eventMessage };
}
"""


def add_pair_arguments(parser, build="build", timeout=600.0, timeout_help="seconds to wait for a report"):
    """The arguments every benchmark of a program and its floor takes."""
    parser.add_argument("--program", default=str(ROOT / build / "halvo-connect-bench"))
    parser.add_argument("--floor", default=str(ROOT / build / "bench" / "bench-wire-floor"))
    parser.add_argument("--port", type=int, default=17620,
                        help="the port the program was built for (its front-end address)")
    parser.add_argument("--ca-dir", default=str(ROOT / "build" / "e2e-ca"),
                        help="folder with server.crt and server.key for localhost, issued by "
                             "the test CA that the system trusts")
    parser.add_argument("--timeout", type=float, default=timeout, help=timeout_help)
    parser.add_argument("--json", help="write the figures to this file")


def missing_inputs(args):
    """Why a pair cannot run (no certificate, a binary not built), or None."""
    ca = pathlib.Path(args.ca_dir)
    if not (ca / "server.crt").is_file() or not (ca / "server.key").is_file():
        return (f"no server.crt and server.key in {ca}: scripts/test.sh makes the test CA "
                "and its certificate; copy them there or pass --ca-dir")
    for binary in (args.program, args.floor):
        if not os.access(binary, os.X_OK):
            return f"not built: {binary}"
    return None

