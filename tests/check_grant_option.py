#!/usr/bin/env python3
"""Configures the sources with -DHALVO_GRANT_NOTIFICATIONS=OFF into a
scratch folder and checks that the backend's notification permissions are
compiled with the grant turned off (and that nothing else in the backend
is compiled with it). Usage: check_grant_option.py SOURCE_DIR SCRATCH_DIR"""
import json
import pathlib
import shutil
import subprocess
import sys


def main():
    source, scratch = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    shutil.rmtree(scratch, ignore_errors=True)
    subprocess.run(["cmake", "-S", str(source), "-B", str(scratch), "-DHALVO_FRONTEND_URL=https://app.example/",
                    "-DHALVO_GRANT_NOTIFICATIONS=OFF", "-DHALVO_BUILD_BENCH=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    commands = json.loads((scratch / "compile_commands.json").read_text())
    flagged = {pathlib.Path(c["file"]).name: c["command"] for c in commands
               if "HALVO_GRANT_NOTIFICATIONS=" in c["command"]}
    shutil.rmtree(scratch, ignore_errors=True)
    permissions = flagged.get("web_notifications.cpp", "")
    if "-DHALVO_GRANT_NOTIFICATIONS=0" not in permissions:
        print("web_notifications.cpp is not compiled with HALVO_GRANT_NOTIFICATIONS=0:", permissions)
        return 1
    others = sorted(set(flagged) - {"web_notifications.cpp", "notification_text_test.cpp"})
    if others:
        print("other files compiled with the option:", others)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
