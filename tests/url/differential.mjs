// Differential test of the program's URL parser against Node's URL, a
// browser-grade implementation of the same standard.
//
//   node differential.mjs <url-probe> [--seed N] [--count N] [--show N]
//
// Every case of the seeded corpus (corpus.mjs) goes to both parsers; a
// disagreement, in success or in any part of the result, fails the test
// with the input, both results and the first part that differs, unless it
// is one of Node's known departures from the standard listed below, each
// recognised narrowly and counted. The same seed gives the same corpus.
import { spawnSync } from "node:child_process";

import { buildCorpus, describe, DEFAULT_COUNT, DEFAULT_SEED, FIELDS } from "./corpus.mjs";

const args = process.argv.slice(2);
const probePath = args[0];
const option = (name, fallback) => (args.includes(name) ? Number(args[args.indexOf(name) + 1]) : fallback);
const seed = option("--seed", DEFAULT_SEED);
const count = option("--count", DEFAULT_COUNT);
const show = option("--show", 25);
if (!probePath) {
  console.error("usage: node differential.mjs <url-probe> [--seed N] [--count N] [--show N]");
  process.exit(2);
}

const firstDifference = (expected, actual) => {
  if (expected.ok !== actual.ok) {
    return expected.ok ? `ours refused it: ${actual.error}` : "ours accepts what the reference refuses";
  }
  if (!expected.ok) return null;
  const field = FIELDS.find((f) => expected[f] !== actual[f]);
  return field ? `${field} differs` : null;
};

// The parts a newer edition of the standard writes differently: "^" in a
// path is percent-encoded, and so is a space that ends an opaque path
// before "?" or "#". Both sides are brought to the older spelling.
const olderEdition = (result) => {
  if (!result.ok) return result;
  const out = { ...result };
  for (const field of ["href", "pathname"]) {
    out[field] = out[field].replaceAll("%5E", "^").replace(/%20(?=[?#]|$)/g, " ");
  }
  out.href = out.href.replace(/%20(?=[?#])/g, " ");
  return out;
};

const isOpaqueBase = (base) => base !== undefined && /^[a-z][a-z0-9+.-]*:[^/]/i.test(base) &&
  !/^(https?|wss?|ftp|file):/i.test(base);

// Node's own departures. Each takes (case, Node's result, ours) and says
// whether the disagreement is that departure.
const DEPARTURES = [
  {
    name: "written by an older edition of the standard ('^' in paths, a space before '?' or '#' in opaque paths)",
    explains: (_, expected, actual) => firstDifference(olderEdition(expected), olderEdition(actual)) === null,
  },
  {
    name: "resolves a reference with a query or fragment against a base with an opaque path (the standard refuses it)",
    explains: ([input, base], expected, actual) => isOpaqueBase(base) && expected.ok && !actual.ok &&
      actual.error === "relative URL without a base" && !input.replace(/^[\x00-\x20]+/, "").startsWith("#"),
  },
  {
    name: "leaves a '.' or '..' segment in a path, or drops the root of a path that '..' emptied",
    explains: (_, expected, actual) => expected.ok && actual.ok &&
      ((expected.pathname.startsWith("/") && expected.pathname.split("/").some((s) => s === "." || s === "..")) ||
       (expected.pathname === "" && actual.pathname === "/")) && expected.host === actual.host &&
      expected.search === actual.search && expected.hash === actual.hash,
  },
  {
    name: "skips the IDNA bidirectional rule and takes xn-- labels that decode to ASCII (the engine, through ICU, refuses them)",
    explains: ([input], expected, actual) => {
      if (!/[^\x00-\x7f]/.test(input) && !/xn--/i.test(input)) return false;
      const idnaHost = (host) => host.split(".").some((label) => label.startsWith("xn--"));
      if (expected.ok && !actual.ok) return actual.error === "invalid host" && idnaHost(expected.hostname);
      // A blob URL whose inner URL's host is such a name: ours gives it no origin.
      return expected.protocol === "blob:" && actual.ok && actual.origin === "null" &&
        idnaHost(new URL(expected.origin).hostname) && firstDifference(expected, actual) === "origin differs";
    },
  },
];

const cases = buildCorpus(seed, count);
const run = spawnSync(probePath, [], {
  input: cases.map((c) => JSON.stringify(c)).join("\n") + "\n",
  maxBuffer: 1 << 28,
});
if (run.status !== 0) {
  console.error(`url probe failed (status ${run.status}): ${run.stderr}`);
  process.exit(1);
}
const answers = run.stdout.toString().trimEnd().split("\n").map((line) => JSON.parse(line));
if (answers.length !== cases.length) {
  console.error(`url probe answered ${answers.length} of ${cases.length} cases`);
  process.exit(1);
}

const failures = [];
const departures = DEPARTURES.map(() => 0);
cases.forEach((item, i) => {
  const expected = describe(URL, item);
  const actual = answers[i];
  const reason = firstDifference(expected, actual);
  if (!reason) return;
  const known = DEPARTURES.findIndex((d) => d.explains(item, expected, actual));
  if (known >= 0) {
    departures[known] += 1;
    return;
  }
  failures.push({ item, reason, expected, actual });
});

console.log(`url differential: ${cases.length} cases (seed ${seed}), ${failures.length} disagreements`);
DEPARTURES.forEach((d, i) => console.log(`  ${departures[i]} where Node ${d.name}`));
for (const { item: [input, base], reason, expected, actual } of failures.slice(0, show)) {
  console.log(`- ${JSON.stringify(input)}${base ? ` against ${JSON.stringify(base)}` : ""}: ${reason}`);
  console.log(`    reference: ${JSON.stringify(expected)}`);
  console.log(`    ours:      ${JSON.stringify(actual)}`);
}
process.exit(failures.length ? 1 : 0);
