"""Waits for or closes a top-level window by title on the current X display.

usage: xwindow.py wait|close TITLE"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import VirtualDisplay  # noqa: E402


class CurrentDisplay(VirtualDisplay):
    def __init__(self):
        from Xlib import display
        self.name = os.environ["DISPLAY"]
        self.x = display.Display(self.name)


def main(command, title):
    d = CurrentDisplay()
    window = d.wait_for_window(title)
    if window is None:
        sys.exit(f"no window titled {title!r}")
    if command == "close":
        d.close_window(window)
    d.x.close()


if __name__ == "__main__":
    main(*sys.argv[1:3])
