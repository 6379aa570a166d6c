#!/usr/bin/env python3
"""Checks that no layer includes a layer above it, and that each window-shell
backend keeps to its own folder and platform.

The layers, from the ground up: shell/, base/, config/, bridge/, opener/,
commands/ (the command sets pages call), window/, src/. A file may include
its own layer and the layers below it.

shell/ itself holds the window-shell interface and the portable helpers;
each backend has a folder of its own below it: shell/gtk/ (GTK 3 and
WebKitGTK) and shell/win32/ (Win32 and WebView2, with shell/win32/webview2/).
A backend file includes only shell/ and its own backend folder, never the
other backend's folder nor a layer above shell/. Nothing outside a backend
folder includes one: the rest of the program reaches a backend through the
interface in shell/.

Platform headers (<gtk/...>, <webkit2/...>, <glib.h>, <windows.h>,
<shlobj.h>, ...) are allowed only inside the folder of their own backend.
The one file outside a backend that uses one is named in
PLATFORM_FILES_OUTSIDE_BACKENDS with the reason.

Prints every offending include and exits 1 if there is one."""
import pathlib
import re
import sys

LAYERS = ["shell", "base", "config", "bridge", "opener", "commands", "window", "src"]
BACKENDS = {
    "gtk": re.compile(r"^(gtk|gdk|gdk-pixbuf|glib|glib-object|gio|webkit2|webkit|jsc|libsoup)[/.]"),
    "win32": re.compile(r"^(windows|wrl|webview2|bcrypt|commctrl|dwmapi|eventtoken|knownfolders|objbase|"
                        r"objidl|ole2|psapi|shellapi|shlobj|shlwapi|shobjidl|unknwn|wincodec)[/.]"),
}
# Host names go to their ASCII form through Windows' own conversion in the
# Windows build; this file is the Windows twin of base/idna_icu.cpp.
PLATFORM_FILES_OUTSIDE_BACKENDS = {"base/idna_win32.cpp": "win32"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def backend_of(relative):
    """The backend whose folder holds a path ("shell/gtk/x.cpp" -> "gtk"), or None."""
    parts = pathlib.PurePosixPath(relative).parts
    if len(parts) > 2 and parts[0] == "shell" and parts[1] in BACKENDS:
        return parts[1]
    return None


def platform_of_header(name):
    for backend, pattern in BACKENDS.items():
        if pattern.match(name):
            return backend
    return None


def check_include(relative, layer, kind, name):
    """The problem with one include of a file, or None."""
    own_backend = backend_of(relative) or PLATFORM_FILES_OUTSIDE_BACKENDS.get(relative)
    if kind == "<":
        platform = platform_of_header(name)
        if platform is None or platform == own_backend:
            return None
        if own_backend is None:
            return f"platform header <{name}> outside the {platform} backend's folder"
        return f"a {own_backend} file includes <{name}>, a {platform} header"
    top = name.split("/")[0]
    if top not in LAYERS:
        return None
    target_backend = backend_of(name)
    if backend_of(relative):
        if top != "shell":
            return f"the {own_backend} backend includes {name}, outside shell/"
        if target_backend not in (None, own_backend):
            return f"the {own_backend} backend includes {name}, a file of the {target_backend} backend"
        return None
    if target_backend:
        return f"{layer}/ includes {name}, a file of the {target_backend} backend"
    if LAYERS.index(top) > LAYERS.index(layer):
        return f"{layer}/ includes {name}, a layer above it"
    return None


def main(root):
    problems = []
    for layer in LAYERS:
        for path in sorted((root / layer).rglob("*")):
            if path.suffix not in (".cpp", ".hpp"):
                continue
            relative = path.relative_to(root).as_posix()
            for number, line in enumerate(path.read_text().splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                problem = check_include(relative, layer, *match.groups())
                if problem:
                    problems.append(f"{relative}:{number}: {problem}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)))
