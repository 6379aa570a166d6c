// The seeded URL corpus of the differential tests, and the parts of a
// parsed URL they compare. Runs in Node and in a web page alike.
//
//   node corpus.mjs [--seed N] [--count N]   prints the corpus as JSON

// Known traps: hosts in every spelling, credentials, slashes, controls.
const HAND = [
  "https://bücher.example/", "https://Bücher.Example/", "https://BÜCHER.example:443/",
  "https://[0:0:0:0:0:0:0:1]/", "https://[0::1]:47443/", "https://[::ffff:127.0.0.1]/",
  "https://[::1.2.3.4]/", "https://[1:0:0:2::3:0]/", "https://[0:0:1:0:0:2:0:0]/", "https://[::]/",
  "https://[1:2:3:4:5:6:7:8]/", "https://[1:2:3:4:5:6:7:8:9]/", "https://[1::2::3]/", "https://[::1/",
  "https://[:1]/", "https://[1:]/", "https://[::127.0.0.01]/", "https://[::1.2.3]/", "https://[FFFF::]/",
  "https://0x7f.0.0.1/", "https://127.1/", "https://2130706433/", "https://0177.0.0.1/",
  "https://127.0.00.1/", "https://127.0.0.1.:47443/", "https://01770.0.0.1/", "https://1027.0.0.1/",
  "https://4294967295/", "https://4294967296/", "https://0x100000000/", "https://0x/", "https://1.2.3.4.5/",
  "https://1.2.3.09/", "https://foo.09/", "https://foo.0x/", "https://foo.0x1/", "https://09.foo/",
  "https://1.2.3.4../", "https://.1.2.3.4/", "https://0..0x300/", "https://256.256.256.256/",
  "https://evil.test\\@app.example.com/", "https://app%2Eexample.com/", "https://%41pp.example.com/",
  "https://app.example.com%2F/", "https://a%00b/", "https://a%zz/", "https://a%25/", "https://%/",
  "https:app.example.com/", "https:/app.example.com/", "https:\\\\app.example.com\\x",
  "https://app.exa\tmple.com/", "https://app.example.com/\n", "  https://app.example.com/  ",
  "\u0000\u001fhttps://app.example.com/\u0001 ", "ht\ntps://app.example.com/", "HTTPS://APP.EXAMPLE.COM:0443/",
  "https://app.example.com:/", "https://app.example.com:00000000000080/", "https://app.example.com:65536/",
  "https://app.example.com:65535/", "https://app.example.com:8a/", "https://:443/", "https://@app.example/",
  "https://user@/", "https://a:b@c:d@e/", "https://:@e/", "https://user:p@ss@host/", "https://u%zz@h/",
  "https://☃.net/", "https://xn--n3h.net/", "https://xn--/", "https://xn--a.com/", "https://ab--c.com/",
  "https://-x.com/", "https://a..b/", "https://a.b./", "https://ß.de/", "https://xn--zca.de/", "https://ÿ.com/",
  "https://x\u200d.com/", "https://a\u3002b/", "https://ａｐｐ．ｅｘａｍｐｌｅ/", "https://\u00ad/", "https://a\u00adb/",
  "https://xn--ls8h.la/", "https://💩.la/", "https://\u0661.\u0662/", "https://a.\u05d0/", "https://\ufeffa/",
  "https://a b/", "https://a<b/", "https://a^b/", "https://a|b/", "https://a_b/", "https://a*b/",
  "http://localhost:8745/", "http://LOCALHOST/", "http://127.0.0.1:8745/", "http://[::1]:9000/a?b#c",
  "shell://localhost/", "ipc://localhost/cmd", "sc://ñ/", "sc://a b/", "sc://a%zz/", "sc://[::1]/",
  "sc://@/", "sc://:1/", "sc:", "sc:/", "sc://", "sc:///", "sc:/.//x", "web+demo:/.//not-a-host/",
  "foo:/..//x", "about:blank", "about:blank#x", "mailto:a@b.c", "data:text/html,<p>hi</p>",
  "javascript:alert(1)", "blob:https://app.example.com/uuid", "a: b", "a:\t b", "a:b ?c #d ",
  "file:///C|/x", "file://host/C|/x", "file://localhost/x", "file:C|/x", "file:///", "file:",
  "file://C:/a", "file:/C|/", "file:\\\\host\\share", "file://%41/", "file://ü/",
  "https://h/a/./b/../c", "https://h/a/%2e%2E/b", "https://h/a/.%2e", "https://h/a/..", "https://h/.",
  "https://h/a b/c\"d<e>f`g{h}i^j|k", "https://h/?a b\"c#d", "https://h/?a'b", "sc://h/?a'b",
  "https://h/#a b\"c<d>e`f", "https://h/é?é#é", "https://h/\u0000", "https://h/%zz%2",
  "http://ab\u0000c/", "http://a.b.c.xn--pokxncvks/", "https://1.2.3.4.example/", "https://example.1/",
  "https://h/a/.b/../c", "https://h/.a/..", "sc://h/a/.b/../c", "sc://h/..", "sc://h/a/..", "sc:/a/..?q",
  "foo:/foo:/.foo:/..//x", "https://1x/", "https://0x1x/", "https://12x.com/", "https://foo.12x/",
  "https://21307064330x/", "https://4294967296x/", "https://99999999999x/", "file://C:?/aa", "file://C:#x", "blob:https://ü.test/x", "blob:https://a.\u05d0b/x", "blob:sc://h/x", "blob:",
];

// Bases and references for relative resolution.
const BASES = [
  "https://app.example.com/a/b/c?q#f", "https://app.example.com/", "http://127.0.0.1:8745/dir/",
  "sc://host/a/b", "sc:/a/b", "sc:opaque", "file:///C:/a/b", "file://host/dir/file", "about:blank",
];
const REFERENCES = [
  "", "x", "./x", "../x", "../../../x", "/x", "//other.test/x", "\\\\other.test\\x", "/\\x", "\\x",
  "?q2", "#f2", "x?q#f", ".", "..", "%2e%2e/x", "C|/y", "/C|/y", "//C:/y", "https:x", "https:/x",
  "sc:x", "file:x", "http://[::1]/", "//ü.test/", "///x", "x:y", "#", "?", "../..?/../x", "\ufeff#x", " #x",
];

// What a mutation may put in: separators, digits, hex, percent signs,
// controls and spaces, and assigned non-ASCII characters that IDNA maps,
// keeps, refuses or deletes.
const PIECES = [
  "/", "\\", ":", "@", "?", "#", "[", "]", ".", "%", "%2e", "%2E", "%41", "%2F", "%40", "%3A", "%00", "%zz",
  "0", "1", "7", "9", "08", "0x", "0X", "ff", "255", "256", "4294967295", "::", "::1", "ffff:", "x", "X", "-",
  "xn--", "xn--n3h", " ", "\t", "\n", "\u0000", "\u001f", "\u007f", "'", "\"", "<", ">", "`", "{", "}", "^", "|",
  "ü", "Ü", "ß", "é", "ñ", "ÿ", "\u3002", "\uff0e", "\uff21", "\u200d", "\u200c", "\u00ad", "\ufeff", "☃",
  "💩", "\u0661", "\u05d0", "\u0130", "\u212a", "\u2460", "\u00bd", "ﬀ", "\u0338", "\u03c2", "\u1e9e",
];
const SEEDS = [
  "https://app.example.com/", "https://app.example.com:8443/a/b?c=d#e", "http://127.0.0.1:8745/",
  "http://[::1]:9000/x", "https://user:pw@host.test/p", "https://bücher.example/", "https://0x7f.1/",
  "shell://localhost/", "ipc://localhost/greet", "sc://h/p", "file:///C:/x", "https://[::ffff:1.2.3.4]/",
  "https://2130706433/", "https://xn--bcher-kva.example/", "about:blank", "mailto:x@y",
];

function mulberry32(a) {
  return () => {
    a |= 0;
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The hand cases, every reference against every base, then `count`
// mutations: [input] or [reference, base]. The same seed gives the same list.
export function buildCorpus(seed, count) {
  const random = mulberry32(seed);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const mutate = (text) => {
    const chars = Array.from(text);
    const at = Math.floor(random() * (chars.length + 1));
    switch (Math.floor(random() * 6)) {
      case 0: chars.splice(at, 0, pick(PIECES)); break;
      case 1: chars.splice(at, 1); break;
      case 2: chars.splice(at, 1, pick(PIECES)); break;
      case 3: chars.splice(at, 0, ...chars.slice(at, at + 1 + Math.floor(random() * 6))); break;
      case 4: if (chars[at]) chars[at] = random() < 0.5 ? chars[at].toUpperCase() : chars[at].toLowerCase(); break;
      default: chars.splice(at, 0, pick(PIECES), pick(PIECES)); break;
    }
    return chars.join("");
  };
  const cases = HAND.map((input) => [input]);
  for (const base of BASES) for (const reference of REFERENCES) cases.push([reference, base]);
  for (let i = 0; i < count; ++i) {
    if (random() < 0.15) {
      cases.push([mutate(pick(REFERENCES)), pick(BASES)]);
      continue;
    }
    let text = random() < 0.3 ? pick(HAND) : pick(SEEDS);
    const rounds = 1 + Math.floor(random() * 4);
    for (let r = 0; r < rounds; ++r) text = mutate(text);
    cases.push([text]);
  }
  return cases;
}

export const FIELDS = ["href", "protocol", "username", "password", "hostname", "port", "host", "pathname",
  "search", "hash", "origin"];

// The parts of a case's URL as a URL class (Node's, or a web page's) reads
// it, or {ok: false} when it refuses the case.
export function describe(URLClass, [input, base]) {
  try {
    const url = base === undefined ? new URLClass(input) : new URLClass(input, base);
    const out = { ok: true };
    for (const field of FIELDS) out[field] = url[field];
    return out;
  } catch {
    return { ok: false };
  }
}

export const DEFAULT_SEED = 20261215;
export const DEFAULT_COUNT = 6000;

if (typeof process !== "undefined" && import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  const option = (name, fallback) => (args.includes(name) ? Number(args[args.indexOf(name) + 1]) : fallback);
  process.stdout.write(JSON.stringify(buildCorpus(option("--seed", DEFAULT_SEED), option("--count", DEFAULT_COUNT))));
}
