#!/usr/bin/env python3
"""The program asks where its executable is in one place: app/programfiles.cpp, which gives the
installation it only reads (ProgramFolder, InstalledFile) and the places it writes (WritableFile,
ProgramPlaceFolder). Reads the compiled objects of the program (the undefined symbols of each,
through nm) and fails when another object asks for the program's own path (the runtime's
ParamStr, whose argument 0 is the executable), or when the one place no longer does (a check
that sees nothing proves nothing).

Usage: check_installation_folder.py --nm NM --allowed OBJECT [ARCHIVE_OR_OBJECT ...]
"""
import argparse
import os
import re
import subprocess
import sys

# ParamStr(int) as nm shows it demangled (with the tag of the string it answers).
ASKS = re.compile(r"^ParamStr(\[abi:\w+\])?\(")


def undefined(nm, path):
    """(member, symbol) for each undefined symbol of an archive's members or of an object."""
    out = subprocess.run([nm, "-A", "-C", "--undefined-only", path], check=True, capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        # "archive:member:                 U symbol" or "object:                 U symbol"
        head, sep, symbol = line.partition(" U ")
        if not sep:
            continue
        names = head.strip().split(":")
        member = names[1] if len(names) > 2 else os.path.basename(names[0])
        yield member, symbol.strip()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--nm", required=True)
    p.add_argument("--allowed", required=True)
    p.add_argument("files", nargs="+")
    a = p.parse_args()
    asking = set()
    for f in a.files:
        for member, symbol in undefined(a.nm, f):
            if ASKS.match(symbol):
                asking.add(member)
    ok = True
    if a.allowed not in asking:
        print("%s no longer asks where the executable is: the check would see nothing" % a.allowed)
        ok = False
    for member in sorted(asking - {a.allowed}):
        print("%s asks where the executable is: the program's folders come from app/programfiles.h "
              "(the installation, read only, and the places the program writes)" % member)
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
