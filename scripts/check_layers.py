#!/usr/bin/env python3
"""Checks that no layer includes a layer above it.

From the ground up: shell/ (the window-shell interface; its platform files,
named *_gtk.*, *_win32.*, gtk_* or win32_*, may use only their own platform
and shell/), base/, config/, bridge/, opener/, window/, src/. Platform
headers (<gtk/...>, <webkit2/...>, <windows.h>, ...) are allowed in
platform files only.
Prints every offending include and exits 1 if there is one."""
import pathlib
import re
import sys

LAYERS = ["shell", "base", "config", "bridge", "opener", "window", "src"]
PLATFORM_FILE = re.compile(r"(_(gtk|win32)\.(cpp|hpp)$|^(gtk|win32)_)")
PLATFORM_HEADER = re.compile(r"^(gtk|gdk|gdk-pixbuf|glib|gio|webkit2|webkit|jsc|libsoup|windows|wrl|webview2)[/.]")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def main(root):
    problems = []
    for layer_index, layer in enumerate(LAYERS):
        for path in sorted((root / layer).rglob("*")):
            if path.suffix not in (".cpp", ".hpp"):
                continue
            platform = bool(PLATFORM_FILE.search(path.name))
            for number, line in enumerate(path.read_text().splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                kind, name = match.groups()
                where = f"{path.relative_to(root)}:{number}"
                if kind == "<":
                    if PLATFORM_HEADER.match(name) and not platform:
                        problems.append(f"{where}: platform header <{name}> outside a platform file")
                    continue
                top = name.split("/")[0]
                if top not in LAYERS:
                    continue
                if platform and top != "shell" and layer == "shell":
                    problems.append(f"{where}: a shell backend file includes {name}")
                elif LAYERS.index(top) > layer_index:
                    problems.append(f"{where}: {layer}/ includes {name}, a layer above it")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)))
