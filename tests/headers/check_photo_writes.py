#!/usr/bin/env python3
"""Run by CTest as "headers.photo_writes": lists every place of the program (app/) whose compiled
code writes a picture or replaces or renames a file, and fails on one that is not named, with its
reason, in the allow-list.

A photo is written over only through SavePhotoOver (app/photosave.h), which takes the photo as it
was read and refuses a file that changed since. A second route to a photo's file (a window saving
its picture by name, a helper encoding a JPEG over a path) would bypass that check however it is
spelt in the source: a macro, a member pointer, a lambda, a template, an inline helper of a
header. So this check reads what the compiled code calls, not the source:

  - the writers are the functions of the allow-list's "= writer" globs (picture encoders of the
    imaging and class libraries: SaveTo... members), and every function of the libraries that
    calls one of them directly (followed until nothing new comes: a library wrapper is a writer
    too); the "= direct" globs (file replacements and renames) count where the program's code
    calls them itself;
  - a place is a call of (or a reference to) a writer in the program's code, assigned to the
    innermost function of the program's own sources it was compiled from: the program's objects
    are linked into a scratch executable that keeps its relocations (--emit-relocs, outside
    symbols left unresolved), and llvm-symbolizer reads each place's inline chain from the debug
    information, so a helper inlined into its caller is still itself, and a library's inline
    function is followed out to the program's code that used it (such a function emitted in the
    program's code joins the writers);
  - a virtual call of the program's code is a call of every override of the member it calls
    (compiledcode.py, the one reading of compiled code the checks share), so a picture saved
    through a base pointer (TGraphic::SaveToFile) is a place too;
  - every place must match an allow-list entry "caller | writer glob | reason" (the caller's
    qualified name without parameters; a lambda counts as the function it is written in), and
    every entry must still match a place.

Options: --objects-of ARCHIVE|OBJECT (the program's code, repeatable), --library ARCHIVE (the
libraries whose functions the writers are followed through, repeatable), --program-dir (the
folder of the program's sources), --allow-list FILE, --cxx (the compiler driver that links the
scratch program), --symbolizer (llvm-symbolizer), --rule (the rule a place not allowed breaks, for
its failure line: the same reading keeps other rules of one door, with an allow-list of their own,
as headers.catalog_opening does). Needs binutils (c++filt), llvm-symbolizer and objects with debug
information.
"""

import argparse
import fnmatch
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compiledcode  # noqa: E402

base_name = compiledcode.base_name
strip_parameters = compiledcode.strip_parameters


class ObjectFile:
    """The functions and data objects, sections and relocations (of code and of data that code
    reads, such as tables of functions) of one object file or linked program."""

    def __init__(self, label, path):
        self.label = label
        self.path = path
        self.sections = {}      # index -> name
        self.functions = {}     # section name -> [(start, end, mangled)]
        self.data = {}          # section name -> [(start, end, mangled)]
        self.relocations = []   # (section name, offset, target mangled name), in code
        self.data_relocations = []  # the same, in data

    def read(self, elf):
        """Takes what the check asks from the object's ELF reading (compiledcode.Elf)."""
        self.sections = dict(enumerate(elf.names))
        for name, stype, _, index, value, size in elf.symbols:
            if stype in (compiledcode.STT_FUNC, compiledcode.STT_OBJECT) and name and 0 < index < len(elf.names):
                into = self.functions if stype == compiledcode.STT_FUNC else self.data
                into.setdefault(elf.names[index], []).append((value, value + max(size, 1), name))
        for spans in list(self.functions.values()) + list(self.data.values()):
            spans.sort()
        for target, offset, _, symbol, _ in elf.relocations():
            section = elf.names[target]
            if section.startswith(".text"):
                into = self.relocations
            elif re.match(r"^\.(data|rodata)", section):
                into = self.data_relocations
            else:
                continue  # debug information, unwind tables, constructors' lists
            if not symbol or symbol >= len(elf.symbols):
                continue
            name, stype, _, index, _, _ = elf.symbols[symbol]
            if stype == compiledcode.STT_SECTION and 0 < index < len(elf.names):
                name = elf.names[index]
            if name:
                into.append((section, offset, name))

    def function_at(self, section, offset):
        return self._at(self.functions, section, offset)

    def data_at(self, section, offset):
        return self._at(self.data, section, offset)

    @staticmethod
    def _at(table, section, offset):
        best = None
        for start, end, name in table.get(section, ()):
            if start <= offset < end:
                best = name
        return best


def read_objects(path, label):
    """Every object of an archive (its members each) or object file, or a linked program."""
    with open(path, "rb") as f:
        alone = not f.read(8).startswith(b"!<arch>\n")
    objects = []
    for member, data in compiledcode.archive_members(path):
        if not data.startswith(b"\x7fELF"):
            continue
        o = ObjectFile(label if alone else label + "(" + member + ")", path)
        o.member = None if alone else member
        o.read(compiledcode.Elf(data))
        objects.append(o)
    return objects


def symbolize(symbolizer, program, addresses):
    """Address -> inline chain [(function, file)], innermost first, as llvm-symbolizer reads it."""
    if not addresses:
        return {}
    text = subprocess.run([symbolizer, "--obj=" + program, "--inlining", "--functions=linkage",
                           "--output-style=LLVM"], input="\n".join("0x%x" % a for a in addresses) + "\n",
                          check=True, stdout=subprocess.PIPE, universal_newlines=True, errors="replace").stdout
    chains, blocks = {}, text.split("\n\n")
    for address, block in zip(addresses, blocks):
        lines = [l for l in block.split("\n") if l.strip()]
        chain = []
        for k in range(0, len(lines) - 1, 2):
            chain.append((lines[k], lines[k + 1].split(":")[0]))
        chains[address] = chain
    return chains


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objects-of", action="extend", nargs="+", default=[])
    parser.add_argument("--library", action="extend", nargs="+", default=[])
    parser.add_argument("--program-dir", required=True)
    parser.add_argument("--allow-list", required=True)
    parser.add_argument("--cxx", default="c++")
    parser.add_argument("--symbolizer", default="llvm-symbolizer")
    parser.add_argument("--cache-dir", help="where the reading of each object is kept for the next check (per build)")
    parser.add_argument("--rule", default="a photo is written over only through SavePhotoOver (app/photosave.h)",
                        help="the rule a place not in the allow-list breaks, as the failure tells it")
    args = parser.parse_args()
    if not shutil.which(args.symbolizer):
        print("FAIL: %s is not there: install llvm (Debian package llvm)" % args.symbolizer)
        return 1
    program_dir = os.path.realpath(args.program_dir).rstrip("/") + "/"
    source_root = os.path.dirname(program_dir.rstrip("/"))

    # The allow-list.
    writer_globs, direct_globs, allowed, problems = [], [], [], []
    with open(args.allow_list, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("= writer "):
                writer_globs.append(line[len("= writer "):].strip())
                continue
            if line.startswith("= direct "):
                direct_globs.append(line[len("= direct "):].strip())
                continue
            parts = [p.strip() for p in line.split("|")]
            if len(parts) != 3 or not all(parts):
                problems.append("%s:%d: not \"caller | writer glob | reason\": %s" % (args.allow_list, number, line))
                continue
            allowed.append({"caller": parts[0], "writer": parts[1], "reason": parts[2], "line": number, "used": False})

    work = tempfile.mkdtemp(prefix="orv_photo_writes_")
    try:
        # The program's code as one scratch executable: every function at an address of its own
        # (an object's sections overlap), its relocations kept.
        inputs = []
        for path in args.objects_of:
            if path.endswith(".a"):
                inputs += ["-Wl,--whole-archive", os.path.abspath(path), "-Wl,--no-whole-archive"]
            else:
                inputs.append(os.path.abspath(path))
        scratch = os.path.join(work, "program")
        subprocess.run([args.cxx, "-no-pie", "-nostdlib", "-nostartfiles", "-o", scratch] + inputs +
                       ["-Wl,--unresolved-symbols=ignore-all", "-Wl,--emit-relocs", "-Wl,-e,0",
                        "-Wl,--defsym=__dso_handle=0", "-Wl,--no-gc-sections"],
                       check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        program = read_objects(scratch, "the program")
        libraries = []
        for path in args.library:
            libraries += read_objects(path, os.path.basename(path))

        every = set()
        for o in program + libraries:
            for spans in o.functions.values():
                every.update(name for _, _, name in spans)
            for spans in o.data.values():
                every.update(name for _, _, name in spans)
            every.update(target for _, _, target in o.relocations + o.data_relocations)
        names = compiledcode.demangle(base_name(n) for n in every)
        short = {n: strip_parameters(names.get(base_name(n), n)) for n in every}

        def matches(mangled, globs):
            return any(fnmatch.fnmatchcase(short.get(mangled, mangled), g) for g in globs)

        # The writers: the seeds the libraries define, then every library function calling one.
        defined = set()
        for o in libraries:
            for spans in o.functions.values():
                defined.update(base_name(name) for _, _, name in spans)
        writers = {n for n in defined if matches(n, writer_globs)}
        for g in writer_globs:
            if not any(fnmatch.fnmatchcase(short.get(n, n), g) for n in writers):
                problems.append("the writer glob \"%s\" matches no function of the libraries: remove it" % g)
        grown = True
        while grown:
            grown = False
            for o in libraries:
                for section, offset, target in o.relocations:
                    if base_name(target) not in writers:
                        continue
                    caller = o.function_at(section, offset)
                    if caller and base_name(caller) not in writers:
                        writers.add(base_name(caller))
                        grown = True

        def is_writer(target):
            return base_name(target) in writers or matches(target, direct_globs)

        # The places: each reference to a writer in the program's code, at the innermost function
        # of the program's sources on its inline chain (the reference lies inside its instruction:
        # the byte before it is too). A library's inline function the program's code holds joins
        # the writers when no program source is on its chain, and the code is read again.
        (o,) = program
        chains = {}
        while True:
            needed = sorted({offset - 1 for _, offset, target in o.relocations if is_writer(target)} - set(chains))
            chains.update(symbolize(args.symbolizer, scratch, needed))
            places, joined = [], False
            for section, offset, target in o.relocations:
                if not is_writer(target):
                    continue
                chain = chains.get(offset - 1, [])
                frames = [(f, p) for f, p in chain if os.path.realpath(p).startswith(program_dir)]
                if not frames:
                    holder = o.function_at(section, offset)
                    if chain and holder and base_name(holder) not in writers:
                        # No program source on the chain: a library's inline function, itself a writer.
                        writers.add(base_name(holder))
                        joined = True
                        continue
                    if chain:
                        continue
                caller = None
                for function, _ in frames:
                    name = strip_parameters(function)
                    if name and name not in ("operator()", "??"):
                        caller = name
                        break
                if caller is None:
                    holder = o.function_at(section, offset)
                    caller = short.get(holder, holder) if holder else "?"
                where = os.path.relpath(os.path.realpath(frames[0][1]), source_root) if frames else "?"
                places.append((caller, short.get(target, target), where))
            if not joined:
                break

        # A virtual call of the program's code reaches every override of the member it calls
        # (compiledcode.py names the member from the call's source line): a writer among them is
        # called there, through a base pointer as much as through its own class.
        code = compiledcode.Code(args.objects_of + args.library, cache_dir=args.cache_dir)
        program_units = {u for u, (path, _, _) in enumerate(code.units)
                         if os.path.abspath(path) in {os.path.abspath(p) for p in args.objects_of}}
        virtual = []
        for function in code.vtables:
            plain = function.split("@")[0]
            if not (base_name(plain) in writers or matches(plain, direct_globs)):
                continue
            for caller, kind, site, _ in code.steps_into(function):
                if kind == "virtual" and site.unit in program_units:
                    virtual.append((site, plain))
        if virtual:
            chains = code._addr2line([s for s, _ in virtual])
            wanted = sorted({w for _, w in virtual})
            shown = compiledcode.demangle(wanted)
            for (site, writer), chain in zip(virtual, chains):
                frames = [(f, p) for f, p, _ in chain if os.path.realpath(p).startswith(program_dir)]
                caller = next((strip_parameters(f) for f, _ in frames if strip_parameters(f) not in ("operator()", "??")),
                              None)
                if caller is None:
                    continue
                where = os.path.relpath(os.path.realpath(frames[0][1]), source_root)
                places.append((caller, strip_parameters(shown.get(writer, writer)), where))

        # A writer held in the program's data (a table of functions, a class's table of virtual
        # functions) is reached by the code that reads the data: the place is the data itself.
        for section, offset, target in o.data_relocations:
            if is_writer(target):
                holder = o.data_at(section, offset)
                caller = names.get(base_name(holder), holder) if holder else "data in " + section
                places.append((caller.replace("(anonymous namespace)::", ""), short.get(target, target), "data"))

        unallowed = []
        for caller, writer, where in sorted(set(places)):
            entry = next((a for a in allowed if a["caller"] == caller and fnmatch.fnmatchcase(writer, a["writer"])), None)
            print("%-50s %-40s %s%s" % (caller, writer, where, "" if entry else "   <- not allowed"))
            if entry:
                entry["used"] = True
            else:
                unallowed.append("%s calls %s (%s): not in the allow-list; %s" % (caller, writer, where, args.rule))
        for a in allowed:
            if not a["used"]:
                problems.append("%s:%d: \"%s | %s\" matches no place any more: remove it"
                                % (args.allow_list, a["line"], a["caller"], a["writer"]))
        if not places:
            problems.append("no writer is called at all: the objects hold no code, or the writers are misnamed")
        for p in unallowed + problems:
            print("FAIL: " + p)
        return 1 if unallowed or problems else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
