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

A reader of our own shows in the compiled code by what it does, whether or not it declares:
it reads outside bytes (OUTSIDE_READS: a stream's Read or ReadBuffer, a virtual call of either,
the codecs' buffered reader, fread, read) and allocates pixels (PIXEL_ALLOCATIONS: the imaging
library's bitmaps and masks, the class library's bitmap) in its own code, its inlined helpers'
included. Such a function must declare them: it calls TReadBudget::Admit (or a helper the
allow-list says declares) itself, or calls directly (or by a virtual call) a function from which
one that does is reached (a decoder that declared the picture it hands back, whose copy it
allocates); a stream's read or a pixel allocation is no such function, whatever lies under it. An entry point from which a reader that does
not is reached within its object, without passing a function that declares, fails with the way;
the allow-list's "name | reason" entries pass it too.

The object files are read with objdump (calls, the addresses taken in code) and readelf (the
addresses taken in data). Clones the compiler makes of a function (.cold, .part, .isra,
.constprop) count as the function itself. --list prints every decoding entry point found, with
the way it is covered.
"""

import argparse
import fnmatch
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compiledcode  # noqa: E402

# The budget's declaration of a picture a reader is about to build (and of the work it does), by
# the start of their names, whatever their parameters.
DECODING_PREFIXES = ("_ZN11TReadBudget5Admit", "_ZN11TReadBudget5Spend")
OPENING_CALLS = {"_ZN11TReadBudget6TScopeC1Ev", "_ZN11TReadBudget6TScopeC2Ev"}


# Our own pixel containers' allocations, and the reads of outside bytes, by the demangled name
# without parameters (shell patterns).
PIXEL_ALLOCATIONS = ("TIEBitmap::Allocate", "TIEBitmap::AllocateUnfilled", "TIEDibBitmap::Allocate",
                     "TIEDibBitmap::AllocateDib", "TIEDib::Allocate", "TIEMask::AllocateBits", "TIEMask::Resize",
                     "TBitmap::SetSize")
OUTSIDE_READS = ("TStream::Read", "TStream::ReadBuffer", "*Stream::Read", "TIECodecReader::*", "fread", "read",
                 "pread", "pread64")
# A virtual call written with one of these names reads a stream (whatever class it reaches).
READ_CALL_NAMES = {"Read", "ReadBuffer"}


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


class Budget:
    """The build's functions as the rule sees them, over the one reading of compiled code
    (compiledcode.py): which call a decoder, which open the budget, which another object may
    call."""

    def __init__(self, code, entries):
        self.code = code
        self.entries = entries          # the libraries' decoding entries: name -> (library, way)
        self.passing = set()            # helpers that declare pictures for their callers
        self.opens = {f for f, steps in code.callees.items()
                      if any(c in OPENING_CALLS and k in ("call", "jump") for c, k, _, _ in steps)}

    def decoding(self, name):
        return name.startswith(DECODING_PREFIXES) or (name in self.entries and not self.code.is_defined(name)) \
            or name in self.passing

    def targets(self):
        """The decoding calls the build makes."""
        called = set()
        for steps in self.code.callees.values():
            called.update(c for c, _, _, _ in steps)
        return {c for c in called if self.decoding(c)}

    def uncovered(self, covered, exempt):
        """function -> a way (names) from it to a decoding call that passes no function opening
        the budget nor one of covered; a step exempt(caller, callee, site) tells is none."""
        ways = {}
        for t in self.targets():
            for caller, kind, site, via in self.code.steps_into(t):
                if caller in self.opens or caller in covered or caller in ways or exempt(caller, t, site):
                    continue
                ways[caller] = [caller, t]
        # Followed by calls within an object: a function another object may call is judged on
        # its own (a global function, an override, a hook in a table, a callback), so past the
        # decoding call itself (reached by any route: a call, a table of pointers, a pointer
        # handed over) a step counts where it is a call and the caller shares an object with the
        # function it calls.
        todo = list(ways)
        while todo:
            f = todo.pop()
            units = self.code.defined_in.get(f, set())
            for caller, kind, site, via in self.code.steps_into(f):
                if caller in ways or caller in self.opens or caller in covered or site.unit not in units \
                        or kind not in ("call", "jump"):
                    continue
                ways[caller] = [caller] + ways[f]
                todo.append(caller)
        return ways

    def reaching(self):
        """Every function from which a decoding call is reached at all."""
        targets = self.targets()
        reach = {f for f in targets if self.code.is_defined(f)}
        for t in targets:
            for caller, _, _, _ in self.code.steps_into(t):
                reach.add(caller)
        todo = list(reach)
        while todo:
            f = todo.pop()
            units = self.code.defined_in.get(f, set())
            for caller, kind, site, via in self.code.steps_into(f):
                if caller not in reach and site.unit in units and kind in ("call", "jump"):
                    reach.add(caller)
                    todo.append(caller)
        return reach

    def entry(self, f):
        return self.code.is_global(f) or self.code.address_taken(f)


def undeclared_allocations(code, short, declares, stops):
    """{entry point: way} of the readers of our own that allocate pixels without declaring them
    (see the rule above): each way runs from an entry point (or a function stops names, whose
    callers are not followed) down, within the reader's object, to the function that reads and
    allocates."""
    def matches(f, patterns):
        return any(fnmatch.fnmatchcase(short.get(f, f), p) for p in patterns)

    called = {c for steps in code.callees.values() for c, _, _, _ in steps}
    allocations = {f for f in called | set(code.functions) if matches(f, PIXEL_ALLOCATIONS)}
    reads = {f for f in called | set(code.functions) if matches(f, OUTSIDE_READS)}
    for f in allocations | reads:
        code.steps_into(f)   # the virtual calls reaching them join the graph
    reads_virtually = {caller for caller, _, _, names in code.virtual_sites if READ_CALL_NAMES & set(names)}
    declaring = {f for f, steps in code.callees.items()
                 if any(c.startswith(DECODING_PREFIXES[:1]) or short.get(c) in declares for c, _, _, _ in steps)}
    # Those from which a declaring function is reached by calls (not by virtual calls, which reach
    # every override of a name): a reader that declares.
    reaching_declaring = set(declaring)
    todo = list(declaring)
    while todo:
        f = todo.pop()
        for caller, kind, _, _ in code.steps_into(f):
            if kind in ("call", "jump") and caller not in reaching_declaring:
                reaching_declaring.add(caller)
                todo.append(caller)

    def covered(f):
        return f in declaring or \
            any(k in ("call", "jump", "virtual") and c in reaching_declaring and c not in reads and c not in allocations
                for c, k, _, _ in code.callees.get(f, ()))

    readers = []
    inlined = set()   # the allowed functions found inlined where they allocate
    for f, steps in list(code.callees.items()):
        if covered(f):
            continue
        sites = [site for c, k, site, _ in steps if c in allocations and k in ("call", "jump", "virtual")]
        if sites and (f in reads_virtually or any(c in reads and k in ("call", "jump", "virtual")
                                                  for c, k, _, _ in steps)):
            readers.append((f, sites))
    # An allocation written in a function the allow-list passes, inlined into another, is none
    # there either.
    if stops and readers:
        # An inlined function's frame may name it unqualified ("ReadFlaggedBitmap"): the entry
        # it stands for.
        entry_of = {}
        for n in stops:
            bare = n.replace("(anonymous namespace)::", "")
            entry_of.setdefault(n, n)
            entry_of.setdefault(bare, n)
            entry_of.setdefault(bare.rsplit("::", 1)[-1], n)

        def passed(n):
            n = short_name(n)
            return entry_of.get(n) or entry_of.get(n.replace("(anonymous namespace)::", ""))

        flat = [site for _, sites in readers for site in sites]
        # Each site's inlined functions, the function holding them (the outermost) left out.
        chains = dict(zip(map(id, flat), (chain[:-1] for chain in code.inline_functions(flat))))
        kept = []
        for f, sites in readers:
            if all(any(passed(n) for n in chains[id(site)]) for site in sites):
                inlined.update(passed(n) for site in sites for n in chains[id(site)] if passed(n))
            else:
                kept.append((f, sites))
        readers = kept
    ways = {}
    for f, _ in readers:
        todo, seen = [(f, [f])], {f}
        while todo:
            g, way = todo.pop()
            allowed = short.get(g) in stops
            if allowed or code.is_global(g) or code.address_taken(g):
                ways.setdefault(g, way[::-1])
            if allowed:
                continue   # the allow-list passes it, and its callers with it
            units = code.defined_in.get(g, set())
            for caller, kind, site, _ in code.steps_into(g):
                if caller in seen or site.unit not in units or kind not in ("call", "jump") or covered(caller):
                    continue
                seen.add(caller)
                todo.append((caller, way + [caller]))
    # The allowed functions inlined where they allocate: their entries are in use.
    for n in inlined:
        ways.setdefault(n, [n])
    return ways


def inlined_exemption(code, budget, stops):
    """exempt(function, callee, site): a decoding call written in a function the allow-list
    allows, inlined into another, is no decoding call there either."""
    sites = [site for f, steps in code.callees.items() for c, k, site, _ in steps
             if k in ("call", "jump") and budget.decoding(c) and c not in budget.passing]
    chains = {}
    if stops and sites:
        for site, names in zip(sites, code.inline_functions(sites)):
            chains[id(site)] = names

    def exempt(f, callee, site):
        return any(short_name(n) in stops for n in chains.get(id(site), ()))
    return exempt


def read_allow_list(path):
    """[(name, passes, reason, line)]: passes when the entry says "declares" (a helper that
    declares pictures for the reader calling it, which is then checked in its place)."""
    entries, errors = [], []
    for n, parts, line in compiledcode.allow_list_rows(path):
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
    ap.add_argument("--cache-dir", help="where the reading of each object is kept for the next check (per build)")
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
    code = compiledcode.Code(objects, cache_dir=args.cache_dir)
    called = set()
    for steps in code.callees.values():
        called.update(c for c, _, _, _ in steps if not code.is_defined(c))
    entries = compiledcode.decoding_entries(called, cache_dir=args.cache_dir)
    budget = Budget(code, entries)
    names = compiledcode.demangle(set(code.functions) | called)
    short = {f: short_name(names.get(f, f)) for f in set(code.functions) | called}

    # The allow-list: those it allows stand for opening the budget where they are called (their
    # decoding is no picture's); those it names "declares" decode for their callers.
    stops = {e[0] for e in allow if not e[1]}
    declares = {e[0] for e in allow if e[1]}
    allowed = {f for f, n in short.items() if n in stops}
    exempt = inlined_exemption(code, budget, stops)
    while True:
        grown = False
        for f in budget.uncovered(allowed, exempt):
            if budget.entry(f) and f not in budget.passing and short.get(f) in declares:
                budget.passing.add(f)
                grown = True
        if not grown:
            break

    failures = []
    listing = []
    used = set()
    ways = budget.uncovered(allowed, exempt)
    reach = budget.reaching()

    def shown(f):
        units = sorted(code.defined_in.get(f, ()))
        if not units:
            return "?"
        path, member, _ = code.units[units[0]]
        return os.path.relpath(path, args.source_root) if args.source_root else path

    for f in sorted(reach, key=lambda n: (short.get(n, n), n)):
        if not code.is_defined(f) or not budget.entry(f):
            continue
        name = short.get(f, f)
        entries_of = [e for e in allow if e[0] == name]
        # An entry is in use while it names a decoding entry point, whether or not the way to
        # the decoder passes a function opening the budget in this build (inlining differs).
        used.update(e[3] for e in entries_of)
        where = shown(f)
        if f in allowed or (f in ways and entries_of):
            kind = "declares for its callers" if entries_of[0][1] else "allowed"
            listing.append(f"  {name}  [{where}]: {kind}, {entries_of[0][2]}")
            continue
        if f not in ways:
            how = "opens the budget" if f in budget.opens else "every way to a decoder passes a function that opens the budget"
            listing.append(f"  {name}  [{where}]: {how}")
            continue
        way = " -> ".join(short.get(n, n) for n in ways[f])
        failures.append(f"{where}: {name} decodes without the read budget: {way}")
    # Readers of our own that allocate pixels without declaring them.
    for f, way in sorted(undeclared_allocations(code, short, declares, stops).items(),
                         key=lambda x: (short.get(x[0], x[0]), x[0])):
        name = short.get(f, f)
        entries_of = [e for e in allow if e[0] == name]
        if entries_of:
            used.update(e[3] for e in entries_of)
            continue
        failures.append(f"{shown(f)}: {name} allocates pixels it reads without declaring them to the read budget: "
                        + " -> ".join(short.get(n, n) for n in way))
    for name, _, _, n in allow:
        if n not in used:
            errors.append(f"{args.allow_list}:{n}: \"{name}\" names no decoding entry point any more: remove it")
    if args.list:
        print("The libraries' decoding entries the build calls (read from their own symbols and code):")
        for n in sorted(called & set(entries)):
            library, way = entries[n]
            print(f"  {n}  [{os.path.basename(library)}]" + (f": {' -> '.join(way)}" if len(way) > 1 else ""))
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
