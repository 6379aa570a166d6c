"""The program's URL parser against the web engine's own: the seeded URL
corpus (tests/url/corpus.mjs) is read by the engine's URL class in a page
of the real program, and by the program's parser through the URL probe;
every case must come out the same, refused or with every part equal."""
import json
import re
import os
import pathlib
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from harness import Program, VirtualDisplay, remove, temporary_home  # noqa: E402
from https_server import RecordingServer  # noqa: E402

BINARY = os.environ.get("HALVO_E2E_BINARY", "build/halvo-connect-e2e")
CA_DIR = pathlib.Path(os.environ.get("HALVO_E2E_CA_DIR", "build/e2e-ca"))
PORT = int(os.environ.get("HALVO_E2E_PORT", "17613"))
PROBE = os.environ.get("HALVO_URL_PROBE", "build/tests/halvo-url-probe")
CORPUS_MODULE = pathlib.Path(__file__).parent.parent / "url" / "corpus.mjs"
# For a longer run by hand, for example HALVO_URL_CORPUS="--seed 7 --count 40000".
CORPUS_OPTIONS = os.environ.get("HALVO_URL_CORPUS", "").split()

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>url engine</title></head><body>
<script type="module">
import { describe } from "/corpus.mjs";
let report;
try {
  const cases = await (await fetch("/corpus.json")).json();
  report = cases.map((c) => describe(URL, c));
} catch (e) {
  report = { error: String(e) };
}
await fetch("/report", { method: "POST", body: JSON.stringify(report) });
</script></body></html>
"""


TUPLE_ORIGIN_PROTOCOLS = ("http:", "https:", "ws:", "wss:", "ftp:", "blob:")


def run_probe(cases):
    lines = "".join(json.dumps(c) + "\n" for c in cases)
    done = subprocess.run([PROBE], input=lines.encode(), capture_output=True, check=True, timeout=300)
    return [json.loads(line) for line in done.stdout.decode().splitlines()]


def first_difference(engine, ours):
    if engine["ok"] != ours["ok"]:
        return "the engine accepts it, ours refuses it" if engine["ok"] else "ours accepts what the engine refuses"
    if not engine["ok"]:
        return None
    # A URL's origin is the engine's notion beyond the parser; it is
    # compared where the standard defines it from the parts.
    fields = [f for f in engine if f != "ok" and (f != "origin" or engine["protocol"] in TUPLE_ORIGIN_PROTOCOLS)]
    field = next((f for f in fields if engine[f] != ours.get(f)), None)
    return f"{field} differs" if field else None


SPECIAL_SCHEMES = ("http", "https", "ws", "wss", "ftp", "file")


def scheme_of(case):
    found = re.match(r"[\x00-\x20]*([A-Za-z][A-Za-z0-9+.-]*):", case[0])
    if found:
        return found.group(1).lower()
    return case[1].split(":")[0].lower() if len(case) > 1 else None


def backslashes_as_slashes(case):
    """For URLs of other schemes than the web's: the case with a backslash
    read as a slash where the engine reads it so, in the first two
    characters of a reference and after a dot segment."""
    if "\\" not in case[0] or scheme_of(case) in SPECIAL_SCHEMES:
        return None
    text = case[0]
    if len(case) > 1:
        lead = re.match(r"[\x00-\x20]*[\\/]{1,2}", text)
        if lead:
            text = lead.group(0).replace("\\", "/") + text[lead.end():]
    text = re.sub(r"(^[\x00-\x20]*|/)(\.\.?|%2e|\.%2e|%2e\.|%2e%2e)\\", lambda m: m.group(1) + m.group(2) + "/", text,
                  flags=re.I)
    return [text, *case[1:]] if text != case[0] else None


def ipv6_without_trailing_colon(case):
    return [case[0].replace(":]", "]"), *case[1:]] if re.search(r"\[[0-9A-Fa-f:.]*[^:]:\]", case[0]) else None


def with_root_path(ours):
    if not ours["ok"] or ours["host"] == "" or ours["pathname"] != "" or scheme_of([ours["href"]]) in SPECIAL_SCHEMES:
        return None
    href = ours["href"]
    head = href.find("?") if "?" in href else href.find("#") if "#" in href else len(href)
    return {**ours, "pathname": "/", "href": href[:head] + "/" + href[head:]}


def with_bar_drive_letter(case, ours):
    if not ours["ok"] or ours["protocol"] != "file:" or "|" not in case[0]:
        return None
    return {**ours, "href": re.sub(r"^(file://[^/]*/[A-Za-z]):", r"\1|", ours["href"]),
            "pathname": re.sub(r"^(/[A-Za-z]):", r"\1|", ours["pathname"])}


def without_dot_prefix(ours):
    if not ours["ok"] or ours["host"] != "" or not ours["pathname"].startswith("/."):
        return None
    return {**ours, "pathname": ours["pathname"][2:]}


def with_slash_after_drive_letter(ours):
    if not ours["ok"] or ours["protocol"] != "file:" or not re.fullmatch(r"/[A-Za-z]:", ours["pathname"]):
        return None
    href = ours["href"]
    at = href.index(ours["pathname"]) + 3
    return {**ours, "pathname": ours["pathname"] + "/", "href": href[:at] + "/" + href[at:]}


def refused_digits_then_0x(case, ours):
    last = ours["hostname"].rstrip(".").split(".")[-1] if ours["ok"] else ""
    malformed_hex = r"[0-9]*[0-9]0x[0-9a-f]*|0x[0-9a-f]*x[0-9a-f]*"
    return {"ok": False} if re.fullmatch(malformed_hex, last, flags=re.I) else None


def refused_lone_slash(case, ours):
    same_scheme = len(case) > 1 and scheme_of(case) == case[1].split(":")[0].lower() in SPECIAL_SCHEMES
    return {"ok": False} if same_scheme and re.fullmatch(r"[\x00-\x20]*[A-Za-z]+:[\\/][\x00-\x20]*", case[0]) else None


# The engine's own departures from the URL standard, each as what it makes
# of a case given our result: (name, variant, adjust). `variant` rewrites
# the case to the one the engine in effect reads (our parser then reads
# that one too); `adjust` changes our result the way the engine does. A
# difference that no departure, or pair of departures, explains fails.
DEPARTURES = [
    ("reads a backslash as a slash at the start of a reference or after a dot segment in URLs of other schemes",
     backslashes_as_slashes, None),
    ("takes an IPv6 address that ends in a single ':'", ipv6_without_trailing_colon, None),
    ("refuses 'https:/' against a base of the same scheme", None, refused_lone_slash),
    ("refuses a host whose last label is a malformed hex number (digits, then '0x' and hex digits)", None, refused_digits_then_0x),
    ("writes a '/' after a file URL's bare drive letter", None, lambda case, ours: with_slash_after_drive_letter(ours)),
    ("gives a URL of another scheme with a host and an empty path the path '/'",
     None, lambda case, ours: with_root_path(ours)),
    ("keeps a drive letter's '|' after a file URL's host or a dot segment", None, with_bar_drive_letter),
    ("drops '/.' from the pathname of a host-less URL whose path starts with '/.' (the href keeps it)",
     None, lambda case, ours: without_dot_prefix(ours)),
]


def explained_by(case, engine, ours, variant_answers):
    """The indexes of the departures (one, or two together) that turn our
    result into the engine's, or None."""
    def apply(index, result):
        _, variant, adjust = DEPARTURES[index]
        if variant is not None:
            return variant_answers.get((index, json.dumps(case)))
        return adjust(case, result) if result is not None else None

    for first in range(len(DEPARTURES)):
        once = apply(first, ours)
        if once is not None and first_difference(engine, once) is None:
            return (first,)
        for second in range(len(DEPARTURES)):
            if second != first and once is not None and DEPARTURES[second][1] is None:
                twice = apply(second, once)
                if twice is not None and first_difference(engine, twice) is None:
                    return (first, second)
    return None


class UrlEngineTest(unittest.TestCase):
    def test_the_engine_and_the_program_read_every_url_alike(self):
        corpus = subprocess.run(["node", str(CORPUS_MODULE), *CORPUS_OPTIONS], capture_output=True,
                                check=True).stdout.decode()
        cases = json.loads(corpus)
        home = temporary_home()
        self.addCleanup(remove, home)
        pages = {"/": PAGE, "/corpus.json": corpus}
        with VirtualDisplay() as display, RecordingServer(PORT, CA_DIR / "server.crt", CA_DIR / "server.key",
                                                          pages=pages) as server:
            server.pages["/corpus.mjs"] = CORPUS_MODULE.read_text()
            program = Program(BINARY, display.name, home)
            try:
                engine = server.wait_for_reports(1, timeout=120)
            finally:
                program.process.terminate()
                _, _, err = program.finish()
        self.assertIsNotNone(engine, f"the page sent no results: {err}")
        self.assertIsInstance(engine, list, engine)
        self.assertEqual(len(engine), len(cases))
        variants = [(i, case, variant(case)) for case in cases
                    for i, (_, variant, _) in enumerate(DEPARTURES) if variant is not None]
        variants = [(i, case, v) for i, case, v in variants if v is not None]
        answers = run_probe(cases + [v for _, _, v in variants])
        self.assertEqual(len(answers), len(cases) + len(variants))
        ours = answers[:len(cases)]
        variant_answers = {(i, json.dumps(case)): answer
                           for (i, case, _), answer in zip(variants, answers[len(cases):])}
        failures = []
        departures = [0] * len(DEPARTURES)
        for case, theirs, mine in zip(cases, engine, ours):
            reason = first_difference(theirs, mine)
            if not reason:
                continue
            known = explained_by(case, theirs, mine, variant_answers)
            if known is not None:
                for index in known:
                    departures[index] += 1
            else:
                failures.append(f"{json.dumps(case, ensure_ascii=False)}: {reason}\n"
                                f"    engine: {json.dumps(theirs, ensure_ascii=False)}\n"
                                f"    ours:   {json.dumps(mine, ensure_ascii=False)}")
        for (name, _, _), number in zip(DEPARTURES, departures):
            print(f"  {number} where the engine {name}", file=sys.stderr)
        self.assertFalse(failures, f"{len(failures)} of {len(cases)} cases differ:\n" + "\n".join(failures[:30]))


if __name__ == "__main__":
    unittest.main()
