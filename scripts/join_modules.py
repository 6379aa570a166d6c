#!/usr/bin/env python3
"""Joins the page API's ES modules into one classic script.

Usage: join_modules.py ENTRY OUTPUT

Each module becomes a function scope whose exports are returned as a frozen
object; `import { a, b as c } from "./x.js"` and `import * as x from
"./x.js"` read from that object. The entry module's exports become the
global `__SHELL_IIFE__`, which `window.__SHELL__` is set to.

Only the forms the page API uses are understood, and anything else that
looks like an import or export stops the build, so a module can never be
joined half-right:
  import { name, name as alias } from "./file.js";
  import * as name from "./file.js";
  export function|async function|class|const|let NAME ...
  export { name, name as alias };
"""
import os
import re
import sys

IMPORT_NAMED = re.compile(r'^import\s*\{([^}]*)\}\s*from\s*"(\./[\w.-]+\.js)";\s*$')
IMPORT_ALL = re.compile(r'^import\s*\*\s*as\s+(\w+)\s+from\s*"(\./[\w.-]+\.js)";\s*$')
EXPORT_DECL = re.compile(r'^export\s+((?:async\s+)?function\*?|class|const|let)\s+(\w+)')
EXPORT_LIST = re.compile(r'^export\s*\{([^}]*)\};\s*$')


class JoinError(Exception):
    pass


def parse_names(text, where):
    """`a, b as c` -> [(a, a), (b, c)] as (exported name, local name)."""
    names = []
    for part in text.split(","):
        part = part.strip()
        if not part:
            continue
        m = re.fullmatch(r"(\w+)(?:\s+as\s+(\w+))?", part)
        if not m:
            raise JoinError(f"{where}: cannot read '{part}'")
        names.append((m.group(1), m.group(2) or m.group(1)))
    return names


class Module:
    def __init__(self, path):
        self.path = path
        self.name = os.path.splitext(os.path.basename(path))[0]
        self.imports = []  # (file, kind, names)
        self.exports = []  # (exported name, local name)
        self.body = []
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        for number, line in enumerate(lines, 1):
            where = f"{path}:{number}"
            if m := IMPORT_NAMED.match(line):
                self.imports.append((m.group(2), "named", parse_names(m.group(1), where)))
                continue
            if m := IMPORT_ALL.match(line):
                self.imports.append((m.group(2), "all", m.group(1)))
                continue
            if m := EXPORT_LIST.match(line):
                # `export { a as b }` exports local a under the name b.
                self.exports.extend((alias, local) for local, alias in parse_names(m.group(1), where))
                continue
            if m := EXPORT_DECL.match(line):
                self.exports.append((m.group(2), m.group(2)))
                self.body.append(line[len("export"):].lstrip())
                continue
            if re.match(r"^\s*(import|export)\b", line):
                raise JoinError(f"{where}: an import or export form the joiner does not know")
            self.body.append(line)


def variable(module_name):
    return "module_" + re.sub(r"\W", "_", module_name)


def load(entry):
    """Modules in dependency order, each before the modules that import it."""
    ordered, state = [], {}
    folder = os.path.dirname(entry)

    def visit(path, chain):
        path = os.path.normpath(path)
        if state.get(path) == "done":
            return ordered_by_path[path]
        if state.get(path) == "visiting":
            raise JoinError("import cycle: " + " -> ".join(chain + [path]))
        state[path] = "visiting"
        module = Module(path)
        for file, _, _ in module.imports:
            visit(os.path.join(folder, file), chain + [path])
        state[path] = "done"
        ordered.append(module)
        ordered_by_path[path] = module
        return module

    ordered_by_path = {}
    visit(entry, [])
    return ordered, ordered_by_path


def join(entry):
    modules, by_path = load(entry)
    folder = os.path.dirname(entry)
    out = [
        "// The page API, window.__SHELL__, joined from its modules at build time.",
        "// The page may replace window.__SHELL__; __SHELL_IIFE__ keeps the object.",
        "var __SHELL_IIFE__ = (function () {",
        '  "use strict";',
    ]
    for module in modules:
        out.append(f"  const {variable(module.name)} = (() => {{")
        for file, kind, names in module.imports:
            source = by_path[os.path.normpath(os.path.join(folder, file))]
            exported = {name for name, _ in source.exports}
            if kind == "all":
                out.append(f"    const {names} = {variable(source.name)};")
                continue
            for name, _ in names:
                if name not in exported:
                    raise JoinError(f"{module.path}: {source.path} exports no '{name}'")
            fields = ", ".join(name if name == local else f"{name}: {local}" for name, local in names)
            out.append(f"    const {{ {fields} }} = {variable(source.name)};")
        # Bodies are copied unindented: a template literal may span lines.
        out.extend(module.body)
        fields = ", ".join(name if name == local else f"{name}: {local}" for name, local in module.exports)
        out.append(f"    return Object.freeze({{ {fields} }});")
        out.append("  })();")
    entry_module = modules[-1]
    # The top object stays open: the opener adds its part to it.
    out.append(f"  return {{ ...{variable(entry_module.name)} }};")
    out.append("})();")
    out.append("window.__SHELL__ = __SHELL_IIFE__;")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        text = join(sys.argv[1])
    except (JoinError, OSError) as error:
        sys.exit(f"join_modules: {error}")
    tmp = sys.argv[2] + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, sys.argv[2])


if __name__ == "__main__":
    main()
