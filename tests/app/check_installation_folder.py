#!/usr/bin/env python3
"""The program asks where its executable is in one place: app/programfiles.cpp, which gives the
installation it only reads (ProgramFolder, InstalledFile) and the places it writes (WritableFile,
ProgramPlaceFolder). Reads the compiled objects of the program through the checks' one reading
of compiled code (tests/headers/compiledcode.py) and fails when a function of another object
reaches the runtime's ParamStr (whose argument 0 is the executable) by a call, a tail call, its
address taken or a table of pointers holding it, or when the one place no longer does (a check
that sees nothing proves nothing).

Usage: check_installation_folder.py [--cache-dir DIR] --allowed OBJECT [ARCHIVE_OR_OBJECT ...]
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "headers"))
import compiledcode  # noqa: E402

# ParamStr(int) as demangled (with the tag of the string it answers).
ASKS = re.compile(r"^ParamStr(\[abi:\w+\])?\(")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--nm", help="(not used: the objects are read by compiledcode.py)")
    p.add_argument("--cache-dir")
    p.add_argument("--allowed", required=True)
    p.add_argument("files", nargs="+")
    a = p.parse_args()
    code = compiledcode.Code(a.files, cache_dir=a.cache_dir)
    called = {c for steps in code.callees.values() for c, _, _, _ in steps}
    names = compiledcode.demangle(called)
    targets = [c for c in called if ASKS.match(names.get(c, ""))]
    asking = set()
    for t in targets:
        for caller, kind, site, via in code.steps_into(t):
            asking.add(code.units[site.unit][1])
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
