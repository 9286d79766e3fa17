#!/usr/bin/env python3
"""Run by CTest as "headers.read_budget": lists, from the compiled code, every place that decodes
pictures from outside data, and fails on one that can be called without the read budget open.

The rule: the read budget (platform/rtl/readbudget.h) is opened where decoding starts, by the
decoder itself, whoever calls it (a picture class, a movie, a layer file, a report's or a form's
picture, the grid), so that no route decodes outside it. The check reads what the object files
of the libraries call, not how the source spells it:

  - a decoding call is a call of one of DECODING_CALLS: the libraries' decoders (libjpeg's
    decompression, libpng's row reading, zlib's and libdeflate's inflation), and the budget's own
    declarations (DECODING_PREFIXES: TReadBudget::Admit, which every reader of our own codecs
    calls before it allocates, and TReadBudget::Spend);
  - a function opens the budget when it makes a TReadBudget::TScope;
  - a function is an entry point when another object may call it: it is global (or weak: an
    inline or template function), or its address is taken (a virtual member's in a table, a
    hook's stored in a codec table, a callback's handed to a library, a lambda's given to a
    std::function).

Within an object file the calls are followed: a function that opens the budget covers what it
calls; a local function is reached only through the functions of its object that call it. An
entry point from which a decoding call is reached without passing a function that opens the
budget fails, unless it is named with its reason in the allow-list (one entry a line:
"name | reason", the name as demangled, without its parameters; a data stream's inflation that
is not a picture, say). An allowed function counts as opening the budget where it is called, and
a decoding call written in it and inlined into another function (the debugging information tells)
is none there either. "name | declares | reason" names a helper that declares pictures for the
reader calling it: its callers in other objects are then checked as decoders. An entry that
matches no entry point any more fails too.

The object files are read with objdump (calls, the addresses taken in code) and readelf (the
addresses taken in data). Clones the compiler makes of a function (.cold, .part, .isra,
.constprop) count as the function itself. --list prints every decoding entry point found, with
the way it is covered.
"""

import argparse
import bisect
import os
import re
import subprocess
import sys
from collections import defaultdict

DECODING_CALLS = {
    # libjpeg: decompression (the scans are decoded from here on) and the coefficient reader.
    "jpeg_start_decompress", "jpeg_read_coefficients",
    # libpng: the pixel rows.
    "png_read_row", "png_read_rows", "png_read_image", "png_read_png", "png_process_data",
    # zlib and libdeflate: inflation.
    "inflate", "inflateBack", "uncompress", "uncompress2", "gzread", "gzfread",
    "libdeflate_zlib_decompress", "libdeflate_zlib_decompress_ex", "libdeflate_deflate_decompress",
    "libdeflate_deflate_decompress_ex", "libdeflate_gzip_decompress", "libdeflate_gzip_decompress_ex",
}
# The budget's declaration of a picture a reader is about to build (and of the work it does), by
# the start of their names, whatever their parameters.
DECODING_PREFIXES = ("_ZN11TReadBudget5Admit", "_ZN11TReadBudget5Spend")
OPENING_CALLS = {"_ZN11TReadBudget6TScopeC1Ev", "_ZN11TReadBudget6TScopeC2Ev"}

# Sections whose relocations name functions without taking their address for a call.
SKIPPED_SECTIONS = re.compile(r"^\.rela?\.(eh_frame|gcc_except_table|debug|note|comment|stack_sizes|text)")
CLONE_SUFFIX = re.compile(r"(\.(cold|part|isra|constprop|localalias|lto_priv|clone)(\.\d+)?)+$")

LABEL = re.compile(r"^([0-9a-f]+) <(.+)>:$")
SECTION = re.compile(r"^Disassembly of section (\S+):$")
INSN = re.compile(r"^\s+([0-9a-f]+):\s+(\S+)\s*(.*)$")
TARGET = re.compile(r"<([^>]+?)(?:\+0x([0-9a-f]+))?>")
RELOC = re.compile(r"\s([0-9a-f]+): (R_\w+)\s+(\S+)$")


def base_name(sym):
    return CLONE_SUFFIX.sub("", sym)


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def demangle(names):
    names = list(names)
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names) + "\n", check=True, capture_output=True,
                         text=True).stdout.split("\n")
    return dict(zip(names, out))


def short_name(demangled):
    """The demangled name without its parameters: its last parameter list (and the qualifiers
    after it) taken off, so a lambda keeps the function it is in."""
    s = re.sub(r"(\s+(const|volatile|&|&&))+$", "", demangled.strip())
    if not s.endswith(")"):
        return s
    depth = 0
    for i in range(len(s) - 1, -1, -1):
        c = s[i]
        if c in ")>":
            depth += 1
        elif c in "(<":
            depth -= 1
            if depth == 0 and c == "(":
                return s[:i]
    return s


class ObjectGraph:
    """The functions of one object file: whom each calls inside it and outside it, which open the
    budget, which may be called from elsewhere."""

    def __init__(self, path):
        self.path = path
        self.calls = defaultdict(set)       # function -> functions it calls (by name)
        self.opens = set()                  # functions that open the budget
        self.taken = set()                  # functions whose address is taken
        self.defined = set()
        self.global_ = set()
        self.starts = defaultdict(list)     # section -> sorted [(address, function)]
        self.sites = defaultdict(list)      # function -> [(section, address, callee)] of its outside calls
        self._read_symbols()
        self._read_code()
        self._read_data()

    def _read_symbols(self):
        for line in run(["nm", "-P", "--defined-only", self.path]).splitlines():
            parts = line.split()
            if len(parts) < 2:
                continue
            name, kind = parts[0], parts[1]
            if kind in "TtWw":
                self.defined.add(base_name(name))
                if kind in "TWw" and not CLONE_SUFFIX.search(name):
                    self.global_.add(base_name(name))

    def _function_at(self, section, address, exact=False):
        """The function whose code holds address of section; with exact, only one starting there
        (an address taken is a function's start; a place inside one is a jump table's entry)."""
        starts = self.starts.get(section)
        if not starts:
            return None
        i = bisect.bisect_right(starts, (address, "\uffff")) - 1
        if i < 0 or (exact and starts[i][0] != address):
            return None
        return starts[i][1]

    def _resolve(self, target, relative, exact=False):
        """A relocation's target ("name", "name-0x4", ".text+0x10") as a function's name. A
        PC-relative one (the four bytes ending its instruction) is four short of its place."""
        m = re.match(r"^(.*?)([+-]0x[0-9a-f]+)?$", target)
        name, addend = m.group(1), int(m.group(2) or "0", 16)
        if name.startswith("."):
            return self._function_at(name, addend + (4 if relative else 0), exact)
        return base_name(name)

    def _read_code(self):
        text = run(["objdump", "-dr", "-w", "--no-show-raw-insn", self.path])
        section = None
        current = None
        insns = []
        for line in text.splitlines():
            m = SECTION.match(line)
            if m:
                section = m.group(1)
                continue
            m = LABEL.match(line)
            if m:
                current = base_name(m.group(2))
                self.starts[section].append((int(m.group(1), 16), current))
                continue
            m = INSN.match(line) if current is not None else None
            if m:
                insns.append((section, int(m.group(1), 16), current, m.group(2), m.group(3)))
        for lst in self.starts.values():
            lst.sort()
        for section, address, current, op, rest in insns:
            is_call = op.startswith(("call", "jmp"))
            reloc = RELOC.search(rest)
            if reloc:
                kind, target = reloc.group(2), reloc.group(3)
                call = kind == "R_X86_64_PLT32" or (is_call and kind == "R_X86_64_PC32")
                resolved = self._resolve(target, kind in ("R_X86_64_PLT32", "R_X86_64_PC32"), exact=not call)
                if resolved is None:
                    continue
                if call:
                    self._call(current, resolved)
                    if not target.startswith("."):
                        self.sites[current].append((section, address, resolved))
                elif resolved != current:
                    self.taken.add(resolved)
            elif is_call and "*" not in rest:
                # A call within the object, placed by the assembler: the target as objdump names it.
                t = TARGET.search(rest)
                if t:
                    self._call(current, base_name(t.group(1)))
            elif "#" in rest:
                # An address within the object taken by the instruction ("lea 0x64(%rip),%rdx
                # # 121 <name>"): a function's, where it names a function's start.
                t = TARGET.search(rest.split("#", 1)[1])
                # A function's own address (the sanitizer's description of its stack frame)
                # makes it no entry point.
                if t and not t.group(2) and base_name(t.group(1)) != current:
                    self.taken.add(base_name(t.group(1)))

    def _call(self, caller, callee):
        if callee in OPENING_CALLS:
            self.opens.add(caller)
        elif callee != caller:
            self.calls[caller].add(callee)

    def _read_data(self):
        section = None
        for line in run(["readelf", "-rW", self.path]).splitlines():
            m = re.match(r"^Relocation section '([^']+)'", line)
            if m:
                section = m.group(1)
                continue
            if section is None or SKIPPED_SECTIONS.match(section):
                continue
            # Offset Info Type Sym.Value Sym.Name + Addend
            parts = line.split()
            if len(parts) < 5 or not re.fullmatch(r"[0-9a-f]+", parts[0]):
                continue
            name = parts[4]
            addend = int(parts[6], 16) * (1 if parts[5] == "+" else -1) if len(parts) >= 7 and parts[5] in "+-" else 0
            f = self._function_at(name, addend, exact=True) if name.startswith(".") else base_name(name)
            if f is not None and f in self.defined:
                self.taken.add(f)

    def inlined_into(self, sites):
        """(section, address) -> the names (demangled) of the functions whose code lies at that
        place, the innermost first: a function inlined into another keeps its name there in the
        debugging information."""
        by_section = defaultdict(list)
        for section, address in sites:
            by_section[section].append(address)
        chains = {}
        for section, addresses in by_section.items():
            out = subprocess.run(["addr2line", "-e", self.path, "-j", section, "-a", "-f", "-i", "-C"]
                                 + [hex(a) for a in addresses], capture_output=True, text=True).stdout.splitlines()
            current = None
            for line in out:
                if re.fullmatch(r"0x[0-9a-f]+", line):
                    current = chains.setdefault((section, int(line, 16)), [])
                elif current is not None and not re.search(r":(\d+|\?)( \(discriminator \d+\))?$", line):
                    current.append(line)
        return chains

    def uncovered(self, decoding, covered=frozenset(), exempt=lambda f, site: False):
        """function -> a way (a list of names) from it to a decoding call that passes no function
        opening the budget, for every function of the object that has one. decoding(name) tells
        a decoding call; the functions of covered count as opening the budget, and a call site
        exempt(function, (section, address, callee)) tells is no decoding call."""
        ways = {}
        for f, callees in self.calls.items():
            if f in self.opens or f in covered:
                continue
            hit = sorted(c for c in callees if c not in self.defined and decoding(c)
                         and not all(exempt(f, site) for site in self.sites[f] if site[2] == c))
            if hit:
                ways[f] = [f, hit[0]]
        changed = True
        while changed:
            changed = False
            for f, callees in self.calls.items():
                if f in ways or f in self.opens or f in covered:
                    continue
                for c in sorted(callees):
                    if c in ways and c in self.defined:
                        ways[f] = [f] + ways[c]
                        changed = True
                        break
        return ways

    def reaching(self, decoding):
        """Every function of the object from which a decoding call is reached at all."""
        reach = {f for f, callees in self.calls.items() if any(c not in self.defined and decoding(c) for c in callees)}
        changed = True
        while changed:
            changed = False
            for f, callees in self.calls.items():
                if f not in reach and any(c in reach and c in self.defined for c in callees):
                    reach.add(f)
                    changed = True
        return reach

    def entry(self, f):
        return f in self.global_ or f in self.taken


def inlined_exemption(g, stops):
    """exempt(function, site) for the object: a decoding call written in a function the
    allow-list allows, inlined into another, is no decoding call there either."""
    sites = [(sec, a) for lst in g.sites.values() for sec, a, c in lst
             if c in DECODING_CALLS or c.startswith(DECODING_PREFIXES)]
    chains = g.inlined_into(sites) if stops and sites else {}

    def exempt(f, site):
        return any(short_name(n) in stops for n in chains.get(site[:2], ()))
    return exempt


def undefined_symbols(objects):
    """object -> the set of symbols it uses from elsewhere (one nm for many objects)."""
    out = defaultdict(set)
    for i in range(0, len(objects), 200):
        chunk = objects[i:i + 200]
        for line in run(["nm", "-A", "-P", "-u"] + chunk).splitlines():
            path, _, rest = line.partition(": ")
            parts = rest.split()
            if parts:
                out[path].add(parts[0])
    return out


def read_allow_list(path):
    """[(name, passes, reason, line)]: passes when the entry says "declares" (a helper that
    declares pictures for the reader calling it, which is then checked in its place)."""
    entries = []
    errors = []
    if not path:
        return entries, errors
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = [p.strip() for p in line.split("|")]
            passes = len(parts) == 3 and parts[1] == "declares"
            if passes:
                parts = [parts[0], parts[2]]
            if len(parts) != 2 or not parts[0] or not parts[1]:
                errors.append(f"{path}:{n}: an entry is \"name | reason\" or \"name | declares | reason\", "
                              f"with a reason: {line}")
                continue
            entries.append((parts[0], passes, parts[1], n))
    return entries, errors


def object_files(args):
    files = list(args.objects)
    for list_file in args.object_lists:
        with open(list_file, encoding="utf-8") as f:
            for line in f:
                files.extend(p for p in line.strip().split(";") if p)
    return sorted({f for f in files if f.endswith(".o")})


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--allow-list")
    ap.add_argument("--object-list", dest="object_lists", action="append", default=[],
                    help="a file naming object files (one a line or ';'-separated)")
    ap.add_argument("--list", action="store_true", help="print every decoding entry point and how it is covered")
    ap.add_argument("--source-root", help="paths are shown relative to it")
    ap.add_argument("objects", nargs="*")
    args = ap.parse_args()

    objects = object_files(args)
    missing = [o for o in objects if not os.path.exists(o)]
    if missing:
        print("headers.read_budget: object files missing (build the libraries first):\n  " + "\n  ".join(missing[:10]))
        return 1
    if not objects:
        print("headers.read_budget: no object files given")
        return 1
    allow, errors = read_allow_list(args.allow_list)
    undefined = undefined_symbols(objects)
    # Helpers named "declares" in the allow-list decode for their callers: found in one object,
    # they are decoding calls of the others', and the objects calling them are read in turn.
    passing = set()

    def decoding(name):
        return name in DECODING_CALLS or name.startswith(DECODING_PREFIXES) or name in passing

    # Each object's functions as the allow-list names them (the demangled name without its
    # parameters): those it allows stand for opening the budget where they are called (their
    # decoding is no picture's), those it names "declares" decode for their callers.
    graphs, shorts, exempts = {}, {}, {}
    stops = {e[0] for e in allow if not e[1]}
    declares = {e[0] for e in allow if e[1]}
    while True:
        for path in objects:
            if path not in graphs and any(decoding(n) for n in undefined.get(path, ())):
                g = graphs[path] = ObjectGraph(path)
                names = demangle(g.defined)
                shorts[path] = {f: short_name(names.get(f, f)) for f in g.defined}
                exempts[path] = inlined_exemption(g, stops)
        grown = False
        for path, g in graphs.items():
            allowed = {f for f, n in shorts[path].items() if n in stops}
            for f in g.uncovered(decoding, allowed, exempts[path]):
                if g.entry(f) and f not in passing and shorts[path].get(f) in declares:
                    passing.add(f)
                    grown = True
        if not grown:
            break

    failures = []
    listing = []
    used = set()
    for path, g in sorted(graphs.items()):
        short = shorts[path]
        allowed = {f for f, n in short.items() if n in stops}
        ways = g.uncovered(decoding, allowed, exempts[path])
        reach = g.reaching(decoding)
        shown = os.path.relpath(path, args.source_root) if args.source_root else path
        for f in sorted(reach, key=lambda n: short.get(n, n)):
            if not g.entry(f):
                continue
            name = short.get(f, f)
            entries = [e for e in allow if e[0] == name]
            # An entry is in use while it names a decoding entry point, whether or not the way to
            # the decoder passes a function opening the budget in this build (inlining differs).
            used.update(e[3] for e in entries)
            if f in allowed or (f in ways and entries):
                kind = "declares for its callers" if entries[0][1] else "allowed"
                listing.append(f"  {name}  [{shown}]: {kind}, {entries[0][2]}")
                continue
            if f not in ways:
                how = "opens the budget" if f in g.opens else "every way to a decoder passes a function that opens the budget"
                listing.append(f"  {name}  [{shown}]: {how}")
                continue
            way = " -> ".join(short.get(n, n) for n in ways[f])
            failures.append(f"{shown}: {name} decodes without the read budget: {way}")
    for name, _, _, n in allow:
        if n not in used:
            errors.append(f"{args.allow_list}:{n}: \"{name}\" names no decoding entry point any more: remove it")
    if args.list:
        print("Decoding entry points:")
        print("\n".join(listing) if listing else "  (none)")
    for e in errors + failures:
        print(e)
    if errors or failures:
        print(f"headers.read_budget: {len(failures)} entry point(s) decode without the read budget, "
              f"{len(errors)} problem(s) with the allow-list")
        return 1
    print(f"headers.read_budget: {len(listing)} decoding entry points, each within the read budget or allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
