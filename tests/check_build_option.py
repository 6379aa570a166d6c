#!/usr/bin/env python3
"""Configures the sources with an on/off build option turned OFF into a
scratch folder and checks that the file reading the option is compiled with
it turned off, and that no other file is compiled with it.
Usage: check_build_option.py SOURCE_DIR SCRATCH_DIR OPTION FILE [OTHER_FILE...]
(OTHER_FILE: further file names that may be compiled with the option)."""
import json
import pathlib
import shutil
import subprocess
import sys


def main():
    source, scratch = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    option, reader, others_allowed = sys.argv[3], sys.argv[4], set(sys.argv[5:])
    shutil.rmtree(scratch, ignore_errors=True)
    subprocess.run(["cmake", "-S", str(source), "-B", str(scratch), "-DHALVO_FRONTEND_URL=https://app.example/",
                    f"-D{option}=OFF", "-DHALVO_BUILD_BENCH=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    commands = json.loads((scratch / "compile_commands.json").read_text())
    flagged = {pathlib.Path(c["file"]).name: c["command"] for c in commands if f"{option}=" in c["command"]}
    shutil.rmtree(scratch, ignore_errors=True)
    if f"-D{option}=0" not in flagged.get(reader, ""):
        print(f"{reader} is not compiled with {option}=0:", flagged.get(reader))
        return 1
    others = sorted(set(flagged) - {reader} - others_allowed)
    if others:
        print("other files compiled with the option:", others)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
