#!/usr/bin/env python3
"""Run by CTest as "app.installation_folder": the program never writes into the folder it is
installed in, and asks where its executable is in one place, app/programfiles.cpp, which gives
the installation it only reads (ProgramFolder, InstalledFile) and the places it writes
(WritableFile, ProgramPlaceFolder). Reads the compiled code of the program and the libraries
through the checks' one reading of compiled code (tests/headers/compiledcode.py) and fails:

  - when an object other than the allowed one asks where the executable is: it reaches ParamStr
    (whose argument 0 is the executable), getauxval, dladdr or program_invocation_name by a call,
    a tail call, its address taken or a table of pointers holding it, or holds the text
    "/proc/self/exe" (a readlink of it); or when the one place no longer does (a check that sees
    nothing proves nothing);
  - when a function outside the allowed object obtains an installation path (it calls
    ProgramFolder or InstalledFile, or a helper that does and writes nothing, whose path it may be
    handed back) and reaches a writer: a routine that always writes under a name (a rename, a
    file made new, a library writer, an output stream, a picture's or a list's SaveToFile, the
    file replacements, CopyFile), or a call of the program's own code that opens a file for
    writing (open, fopen, a file stream, in a mode the compiled code shows writing or does not
    show at all: check_file_writes.py's judgement). Such a function may write where the path
    points; unless the allow-list names it with the reason it does not ("function | reason", the
    name as demangled without its parameters), it fails with the way to the writer. An entry that
    names no such function any more fails too.

The path's value is not followed through the code: a function that obtains it and reaches a
writer is taken for one that may write there. So a function that only reads an installed
template and writes elsewhere is listed with its reason, and one that keeps an installation path
in a member for another to write through is beyond this reading (keep paths of the installation
in locals).

Usage: check_installation_folder.py --allowed OBJECT [--allow-list FILE] [--cache-dir DIR]
         [--library ARCHIVE ...] [--library-list FILE] ARCHIVE_OR_OBJECT ...
"""
import argparse
import fnmatch
import os
import re
import sys

HEADERS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "headers")
sys.path.insert(0, HEADERS)
import compiledcode  # noqa: E402
import check_file_writes  # noqa: E402
import objcalls  # noqa: E402

# What tells where the executable is, as demangled without parameters (shell patterns).
ASKS = ("ParamStr", "getauxval", "dladdr", "dladdr1", "program_invocation_name", "program_invocation_short_name")
ASKS_TEXT = b"/proc/self/exe\0"
# The installation's paths.
SOURCES = ("ProgramFolder", "InstalledFile")
# Routines that always write under a name, by symbol (check_file_writes.py's, whose judgement of
# the mode is "always") and by the demangled name without parameters.
ALWAYS = re.compile(r"^(creat|creat64|truncate|truncate64|rename|renameat|renameat2|link|linkat|"
                    r"png_image_write_to_file|cmsSaveProfileToFile|cairo_surface_write_to_png|"
                    r"cairo_(pdf|ps|svg)_surface_create|workbook_new|workbook_new_opt)$")
WRITER_NAMES = ("*::SaveToFile*", "*::SaveTo*File", "TFileReplacement::Commit*", "TFileReplaceStream::Commit",
                "TFileReplacementSet::Commit", "ReplaceFileContent", "CopyFile", "FileCreate", "RenameFile",
                "IEWideFileCreate", "std::filesystem::*copy*", "std::filesystem::*rename*",
                "std::filesystem::create_*link", "std::basic_ofstream<*>::basic_ofstream",
                "std::basic_ofstream<*>::open")


def read_allow_list(path):
    entries, errors = [], []
    for n, parts, line in compiledcode.allow_list_rows(path):
        if len(parts) != 2 or not all(parts):
            errors.append("%s:%d: an entry is \"function | reason\", with a reason: %s" % (path, n, line))
            continue
        entries.append({"name": parts[0], "reason": parts[1], "line": n, "used": False})
    return entries, errors


def writing_sites(files, cache_dir):
    """(archive or object, member, function symbol, local) of each call of the program's code
    that opens a file for writing by name, as check_file_writes.py judges it."""
    def wanted(symbol):
        rule = check_file_writes.compiled_rule(symbol)
        return None if rule is None else rule[1]

    found = []
    for site in objcalls.call_sites(files, wanted, cache_dir=cache_dir):
        if site.wrapper:
            continue
        _, index, writes = check_file_writes.compiled_rule(site.via or site.callee)
        if site.taken:
            pass
        elif writes is None:
            if not check_file_writes._create_file_writes(site):
                continue
        elif not writes(site.arg(index) if index >= 0 else None):
            continue
        found.append((site.archive, site.member, site.function, site.local))
    return found


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--nm", help="(not used: the objects are read by compiledcode.py)")
    p.add_argument("--cache-dir")
    p.add_argument("--allowed", required=True, help="the one object that asks (its member or file name)")
    p.add_argument("--allow-list")
    p.add_argument("--library", action="append", default=[], help="an archive of the libraries the writers lie in")
    p.add_argument("--library-list", help="a file naming such archives, one a line")
    p.add_argument("files", nargs="+")
    a = p.parse_args()
    entries, failures = read_allow_list(a.allow_list)
    program = list(a.files)
    if a.library_list:
        with open(a.library_list, encoding="utf-8") as f:
            a.library += [line.strip() for line in f if line.strip()]
    libraries = [l for l in dict.fromkeys(a.library) if l not in program]
    code = compiledcode.Code(program + libraries, cache_dir=a.cache_dir)
    program_units = {u for u, (path, _, _) in enumerate(code.units) if path in program}
    allowed_units = {u for u, (_, member, _) in enumerate(code.units) if member == a.allowed}
    called = {c for steps in code.callees.values() for c, _, _, _ in steps}
    every = set(code.functions) | called
    names = compiledcode.demangle(every)
    short = {f: compiledcode.strip_parameters(names.get(f, f)) for f in every}

    def unit_of(f):
        units = code.defined_in.get(f, set())
        return min(units) if units else None

    # Who asks where the executable is.
    asking = set()
    for t in (f for f in every if short[f] in ASKS):
        for caller, kind, site, via in code.steps_into(t):
            if site.unit in program_units:
                asking.add(code.units[site.unit][1])
    for path in program:
        for member, data in compiledcode.archive_members(path):
            if ASKS_TEXT in data:
                asking.add(member)
    if a.allowed not in asking:
        failures.append("%s no longer asks where the executable is: the check would see nothing" % a.allowed)
    for member in sorted(asking - {a.allowed}):
        failures.append("%s asks where the executable is: the program's folders come from app/programfiles.h "
                        "(the installation, read only, and the places the program writes)" % member)

    # The writers, and the functions from which one is reached by calls (and by a virtual call of
    # the writer itself).
    writers = {f for f in every if ALWAYS.match(f) or any(fnmatch.fnmatchcase(short[f], g) for g in WRITER_NAMES)}
    unit_by_object = {(path, member): u for u, (path, member, _) in enumerate(code.units)}
    for path, member, function, local in writing_sites(program, a.cache_dir):
        unit = unit_by_object.get((path, member))
        name = compiledcode.base_name(function) + ("@%d" % unit if local and unit is not None else "")
        if name in code.functions and unit not in allowed_units:
            writers.add(name)
    toward = {w: None for w in writers}
    todo = list(writers)
    while todo:
        f = todo.pop()
        for caller, kind, site, via in code.steps_into(f):
            if caller not in toward and (kind in ("call", "jump") or (kind == "virtual" and f in writers)):
                toward[caller] = f
                todo.append(caller)

    # Who obtains an installation path: a caller of a source outside the allowed object, and the
    # callers of one that writes nothing (a helper handing the path back), on up.
    sources = {f for f in every if short[f] in SOURCES and unit_of(f) in allowed_units}
    obtains = {}
    todo = [(s, None) for s in sources]
    while todo:
        f, _ = todo.pop()
        for caller, kind, site, via in code.steps_into(f):
            if caller in obtains or site.unit in allowed_units or site.unit not in program_units:
                continue
            obtains[caller] = f
            if caller not in toward:
                todo.append((caller, f))
    listed = []
    for f in sorted(obtains, key=lambda n: (short[n], n)):
        if f not in toward:
            continue
        way = [f]
        while way[-1] in toward and toward[way[-1]] is not None and len(way) < 12:
            way.append(toward[way[-1]])
        source = [f]
        while source[-1] in obtains and len(source) < 12:
            source.append(obtains[source[-1]])
        name = short[f]
        entry = next((e for e in entries if e["name"] == name), None)
        shown = "%s obtains an installation path (%s) and reaches a writer: %s" % (
            name, " -> ".join(short[n] for n in source), " -> ".join(short[n] for n in way))
        listed.append(shown + ("" if entry is None else "   [allowed: %s]" % entry["reason"]))
        if entry is not None:
            entry["used"] = True
        else:
            failures.append(shown + "; the program never writes into its installation (the places it writes come "
                            "from WritableFile and ProgramPlaceFolder, app/programfiles.h): write elsewhere, or "
                            "name the function with its reason in the allow-list")
    for e in entries:
        if not e["used"]:
            failures.append("%s:%d: \"%s\" names no function that obtains an installation path and reaches a "
                            "writer any more: remove it" % (a.allow_list, e["line"], e["name"]))
    print("\n".join(listed))
    print("%d functions obtain an installation path and reach a writer; %d objects ask where the executable is"
          % (len(listed), len(asking)))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
