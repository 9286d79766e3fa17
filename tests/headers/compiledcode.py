#!/usr/bin/env python3
"""The one reading of compiled code for the checks: which functions can reach a call.

Every check that judges what the compiled code does (the file writers', the photo writers', the
catalog's, the read budget's, the installation folder's) asks the same question: from which
functions of the build can a given routine be reached, and where is the first step taken. This
module answers it once, over the object files of the build (lone objects or archives), so that the
checks agree on what counts as a route:

  - a call or a tail call (a relocation against the routine, or a call the assembler resolved
    within a section: a local function's);
  - an address taken in code (`lea fn(%rip)`, a callback handed over, a lambda's invoker stored in
    a std::function): the taker may call it, or pass it to one that does;
  - a pointer stored in data (a table of functions, a struct of hooks, a table of tables): the code
    that reads the data reaches every function its pointers name, followed through data that
    points to data;
  - a virtual call: the call through a class's table of virtual functions reaches every function
    of the same name at that place of any class's table (every override). The compiled code does
    not say which member it calls; the name comes from the source line the call was compiled from
    (the innermost of its inlined locations), and the slot from the call's displacement where the
    code shows it (`call *0x20(%rax)`). A class's table itself is no route: the constructors that
    store it call nothing through it.

Each object is read once per build: its symbols and relocations from the ELF file itself, its
calls from objdump's disassembly (only the call and jump lines are kept). What was read is cached
under the cache folder, one file per object keyed by its bytes (a library's archive holds the very
objects the read budget's check reads as files: read once for both), and a list of those per file
read, keyed by the file's path, size and time, so the checks running side by side split the
objects between them and the next run reads only what was rebuilt.

Names: a global function is its symbol; a local one is "symbol@N" where N numbers its object (two
objects may each have a static function of one name). Clones the compiler makes (.cold, .part,
.isra, .constprop) count as the function itself.
"""

import bisect
import fcntl
import hashlib
import pickle
import os
import random
import re
import struct
import subprocess
import tempfile
from collections import defaultdict

CACHE_VERSION = 10
CLONE_SUFFIX = re.compile(r"(\.(?:cold|part|isra|constprop|localalias|lto_priv|clone|llvm)(?:\.\d+)*)+$")
# Data the code stores for the language's machinery, not to call through: the tables of virtual
# functions are followed at the virtual calls instead; type information calls nothing.
_MACHINERY = re.compile(r"^_ZT[VCTIS]")
_CALL_LINE = re.compile(r"^\s*([0-9a-f]+):\t(call|jmp|notrack jmp|notrack call|bnd jmp)\S*\s+(.*?)\s*$")
_DIRECT_TARGET = re.compile(r"^[0-9a-f]+ <([^>+]+)(\+0x[0-9a-f]+)?>$")
_TAKEN = re.compile(r"^\s*([0-9a-f]+):\t.*\(%rip\).*# ([0-9a-f]+) <[^>+]+>$")
_SLOT = re.compile(r"^\*(0x[0-9a-f]+)?\(%r[a-z0-9]+\)$")
_NAME_CALLED = re.compile(r"([A-Za-z_~][A-Za-z0-9_]*)\s*(?:<[^;()]*>)?\s*\(")

SHT_SYMTAB, SHT_RELA, SHT_NOBITS = 2, 4, 8
SHF_EXECINSTR = 4
STT_OBJECT, STT_FUNC, STT_SECTION = 1, 2, 3
R_PC = {2, 4}          # R_X86_64_PC32, R_X86_64_PLT32: four bytes short of their place
R_ABS = {1, 10, 11}    # R_X86_64_64, _32, _32S


def base_name(symbol):
    return CLONE_SUFFIX.sub("", symbol)


def archive_members(path):
    """[(member name, bytes)] of an ar archive (GNU long names), or [(name, bytes)] of an object."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"!<arch>\n"):
        return [(os.path.basename(path), data)]
    members, names, pos, seen = [], b"", 8, set()
    while pos + 60 <= len(data):
        header = data[pos:pos + 60]
        name = header[:16].decode("latin-1").strip()
        size = int(header[48:58].decode("latin-1").strip())
        body = data[pos + 60:pos + 60 + size]
        if name == "//":
            names = body
        elif name not in ("/", "/SYM64/"):
            if name.startswith("/") and name[1:].isdigit():
                start = int(name[1:])
                name = names[start:names.index(b"/\n", start)].decode("latin-1")
            elif name.endswith("/"):
                name = name[:-1]
            if name in seen:
                name = "%s#%d" % (name, pos)
            seen.add(name)
            members.append((name, body))
        pos += 60 + size + (size & 1)
    return members


class Elf:
    """Sections, symbols and relocations of a relocatable x86-64 ELF object."""

    def __init__(self, data):
        self.data = data
        shoff, = struct.unpack_from("<Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
        self.sections = []   # (name offset, type, flags, file offset, size, link, info)
        for i in range(shnum):
            name, stype, flags, _, offset, size, link, info, _, _ = \
                struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)
            self.sections.append((name, stype, flags, offset, size, link, info))
        strtab = self.sections[shstrndx][3]
        self.names = [self.cstr(strtab + s[0]) for s in self.sections]
        self.symbols = []    # (name, type, binding, section index, value, size)
        for _, stype, _, offset, size, link, _ in self.sections:
            if stype != SHT_SYMTAB:
                continue
            strings = self.sections[link][3]
            for st_name, st_info, _, st_shndx, st_value, st_size in \
                    struct.iter_unpack("<IBBHQQ", data[offset:offset + size]):
                self.symbols.append((self.cstr(strings + st_name) if st_name else "", st_info & 15, st_info >> 4,
                                     st_shndx, st_value, st_size))
            break

    def cstr(self, pos):
        return self.data[pos:self.data.index(b"\0", pos)].decode("utf-8", "replace")

    def relocations(self):
        """(target section index, offset, type, symbol index, addend) of every RELA section."""
        for _, stype, _, offset, size, _, target in self.sections:
            if stype != SHT_RELA:
                continue
            for r_offset, r_info, addend in struct.iter_unpack("<QQq", self.data[offset:offset + size]):
                yield target, r_offset, r_info & 0xffffffff, r_info >> 32, addend

    def executable(self, index):
        return 0 < index < len(self.sections) and bool(self.sections[index][2] & SHF_EXECINSTR)

    def section_bytes(self, index):
        _, stype, _, offset, size, _, _ = self.sections[index]
        return b"" if stype == SHT_NOBITS else self.data[offset:offset + size]


class _Spans:
    """Symbols of one kind per section, found by an offset inside or at their start."""

    def __init__(self):
        self.by_section = defaultdict(list)
        self.starts = {}
        self.reach = {}

    def add(self, section, start, size, name):
        self.by_section[section].append((start, start + max(size, 1), name))

    def finish(self):
        # Per section, the spans' starts (to find those starting at or before an offset by
        # halving, not by a walk from the first: a unity object's section holds thousands of
        # functions, each call looked up) and the furthest end of the spans up to each.
        for section, spans in self.by_section.items():
            spans.sort()
            self.starts[section] = [s for s, _, _ in spans]
            furthest, reach = 0, []
            for _, end, _ in spans:
                furthest = max(furthest, end)
                reach.append(furthest)
            self.reach[section] = reach

    def at(self, section, offset, exact=False):
        """The name of the last span (in the order of their starts, ends and names) starting at
        or before offset that holds it (that starts there, when exact)."""
        spans = self.by_section.get(section)
        if not spans:
            return None
        reach = self.reach[section]
        i = bisect.bisect_right(self.starts[section], offset) - 1
        while i >= 0 and reach[i] > offset:
            start, end, name = spans[i]
            if exact and start < offset:
                return None
            if offset < end and (not exact or start == offset):
                return name
            i -= 1
        return None


def read_object(data, objdump):
    """What one object holds, as plain lists (cached as JSON):
    functions: [name, local, global]   (local: internal linkage; global: callable from elsewhere)
    calls:     [caller, callee, kind, section, offset]   kind: call, jump or taken; callee a
               function's or an outside symbol's name, or a data node's
    data:      [holder, target]   a pointer stored in data: holder (a data node) names target
    virtual:   [caller, slot or -1, section, offset]   a call through a pointer read from memory
    vtables:   [table, slot, function]
    sections:  {index: name}
    Local names carry "@" (completed with the object's number when the graph is made)."""
    elf = Elf(data)
    funcs, objs = _Spans(), _Spans()
    functions = {}
    local_names = set()
    globals_ = {n for n, t, b, x, _, _ in elf.symbols if n and t == STT_FUNC and b != 0 and x and x < 0xff00}

    def function_key(name, binding):
        """A function's name in the graph: a local clone of a global function is the function."""
        base = base_name(name)
        return base if binding != 0 or base in globals_ else base + "@"

    for name, stype, binding, shndx, value, size in elf.symbols:
        if not name or shndx == 0 or shndx >= 0xff00:
            continue
        if stype == STT_FUNC:
            key = function_key(name, binding)
            funcs.add(shndx, value, size, key)
            glob = binding != 0 and not CLONE_SUFFIX.search(name)
            if key not in functions or glob:
                functions[key] = glob
            if binding == 0:
                local_names.add(name)
        elif stype == STT_OBJECT:
            objs.add(shndx, value, size, name + ("@" if binding == 0 else ""))
    funcs.finish()
    objs.finish()

    def section_node(shndx):
        return "%s@" % elf.names[shndx]

    def resolve(sym_index, addend, pc_relative, exact):
        """A relocation's target as a function's or data node's name, or None."""
        name, stype, binding, shndx, value, _ = elf.symbols[sym_index]
        if stype == STT_SECTION or (stype == 0 and not name and shndx):
            offset = addend + (4 if pc_relative else 0)
            if elf.executable(shndx):
                return funcs.at(shndx, offset, exact=exact)
            if shndx == 0 or shndx >= len(elf.sections):
                return None
            return objs.at(shndx, offset) or section_node(shndx)
        if shndx == 0:
            return base_name(name) if name else None   # an outside symbol
        if stype == STT_FUNC:
            return function_key(name, binding)
        if stype == STT_OBJECT:
            return name + ("@" if binding == 0 else "")
        if elf.executable(shndx):
            return funcs.at(shndx, value + addend, exact=True)
        return None

    calls, holds, vtables = [], [], []
    relocated = set()   # (section, offset) of code bytes a relocation fills
    code_cache = {}
    for target, offset, rtype, sym, addend in elf.relocations():
        if target >= len(elf.sections):
            continue
        tname = elf.names[target]
        if elf.executable(target):
            relocated.add((target, offset))
            caller = funcs.at(target, offset)
            if caller is None:
                continue
            code = code_cache.get(target)
            if code is None:
                code = code_cache[target] = elf.section_bytes(target)
            op = code[offset - 1] if offset >= 1 else 0
            kind = "taken"
            if rtype in R_PC and op == 0xe8:
                kind = "call"
            elif rtype in R_PC and (op == 0xe9 or (offset >= 2 and code[offset - 2] == 0x0f and 0x80 <= op <= 0x8f)):
                kind = "jump"
            callee = resolve(sym, addend, rtype in R_PC, exact=kind == "taken")
            if callee is None or callee == caller:
                continue
            calls.append([caller, callee, kind, target, offset])
            continue
        if tname.startswith((".debug", ".eh_frame", ".gcc_except_table", ".note", ".comment", ".stack_sizes",
                             ".init_array", ".fini_array", ".ctors", ".dtors", ".group")):
            continue
        if rtype not in R_ABS and rtype not in R_PC:
            continue
        holder = objs.at(target, offset) or section_node(target)
        pointee = resolve(sym, addend, False, exact=True)
        if pointee is None or pointee == holder:
            continue
        if _MACHINERY.match(holder) and holder.startswith(("_ZTV", "_ZTC")):
            # The table of virtual functions: after the offset and the type information, one
            # function a slot.
            start = next((s for s, e, n in objs.by_section.get(target, ()) if n == holder), None)
            if start is not None and offset - start >= 16:
                vtables.append([holder, (offset - start - 16) // 8, pointee])
            continue
        if _MACHINERY.match(holder):
            continue
        holds.append([holder, pointee])

    # The disassembly: calls within a section (no relocation) and calls through memory.
    virtual = []
    code_sections = [i for i in range(len(elf.sections)) if elf.executable(i) and elf.sections[i][4]]
    if code_sections:
        with tempfile.NamedTemporaryFile(prefix="compiledcode-", suffix=".o") as f:
            f.write(data)
            f.flush()
            out = subprocess.run([objdump, "-dw", "--no-show-raw-insn", f.name],
                                 capture_output=True, text=True, errors="replace").stdout
        section = None
        index_of = {elf.names[i]: i for i in code_sections}
        relocated_offsets = defaultdict(list)
        for sec, off in relocated:
            relocated_offsets[sec].append(off)
        for offsets in relocated_offsets.values():
            offsets.sort()
        for line in out.splitlines():
            if line.startswith("Disassembly of section "):
                section = index_of.get(line[len("Disassembly of section "):].rstrip(":"))
                continue
            if section is None:
                continue
            if "(%rip)" in line and "# " in line and "\tcall" not in line and "\tjmp" not in line:
                # An address of the section taken without a relocation ("lea -0x4b(%rip),%rdx # 0
                # <fn>"): a function's, where it names a function's start.
                t = _TAKEN.match(line)
                if t:
                    address = int(t.group(1), 16)
                    k = bisect.bisect_right(relocated_offsets[section], address)
                    if k < len(relocated_offsets[section]) and relocated_offsets[section][k] < address + 12:
                        continue   # the relocation names it
                    caller = funcs.at(section, address)
                    callee = funcs.at(section, int(t.group(2), 16), exact=True)
                    if caller is not None and callee is not None and callee != caller:
                        calls.append([caller, callee, "taken", section, address])
                continue
            if "\tcall" not in line and "\tjmp" not in line and "\tnotrack" not in line and "\tbnd" not in line:
                continue
            m = _CALL_LINE.match(line)
            if not m:
                continue
            address, mnemonic, operand = int(m.group(1), 16), m.group(2), m.group(3)
            caller = funcs.at(section, address)
            if caller is None:
                continue
            if operand.startswith("*"):
                if "(%rip)" in operand or "," in operand:
                    continue   # a pointer in the object's data, or a table indexed: its relocation tells
                slot = _SLOT.match(operand)
                virtual.append([caller, int(slot.group(1) or "0", 16) // 8 if slot else -1, section, address])
                continue
            if (section, address + 1) in relocated or (section, address + 2) in relocated:
                continue   # the relocation names it
            t = _DIRECT_TARGET.match(operand)
            if not t:
                continue
            target_offset = int(operand.split()[0], 16)
            callee = funcs.at(section, target_offset, exact=True)
            if callee is None or callee == caller:
                continue
            calls.append([caller, callee, "call" if "call" in mnemonic else "jump", section, address])
    # The names each call through memory may call: those called on its source line.
    if virtual:
        rows = line_rows(elf)
        for site in virtual:
            path, line = line_at(rows, site[2], site[3])
            site.append(sorted(_names_on_line(path, line)))
    return {
        "version": CACHE_VERSION,
        "functions": [[n, n.endswith("@"), g] for n, g in functions.items()],
        "calls": calls,
        "data": holds,
        "virtual": virtual,
        "vtables": vtables,
        "sections": {str(i): elf.names[i] for i in range(len(elf.sections))},
    }


def _cache_path(cache_dir, path, member):
    key = hashlib.sha1((os.path.realpath(path) + "\0" + member).encode()).hexdigest()
    return os.path.join(cache_dir, key[:2], key + ".pickle")


def _stamp(path):
    st = os.stat(path)
    return "%d:%d" % (st.st_size, st.st_mtime_ns)


def _load(place, field, check=lambda cached: True):
    """The field kept at place when it is of this version and passes check, else None."""
    try:
        with open(place, "rb") as f:
            cached = pickle.load(f)
    except (OSError, ValueError, EOFError, pickle.UnpicklingError):
        return None
    if cached.get("version") == CACHE_VERSION and check(cached):
        return cached[field]
    return None


def _keep(place, value):
    """Writes value at place whole (a temporary file renamed), for the processes side by side."""
    fd, temp = tempfile.mkstemp(dir=os.path.dirname(place), prefix=".part-")
    with os.fdopen(fd, "wb") as f:
        pickle.dump(value, f, protocol=5)
    os.replace(temp, place)


def _content_path(cache_dir, data):
    key = hashlib.sha1(data).hexdigest()
    return os.path.join(cache_dir, "objects", key[:2], key + ".pickle")


def _read_members(members, objdump, cache_dir):
    """The readings of the ELF members, each kept under the cache by its bytes: a library's
    archive holds its object files byte for byte, and the checks read both (the read budget the
    objects, the others the archives), so the same code is read once. A member another process is
    reading is taken up after the others, when it is mostly read."""
    members = [(m, d) for m, d in members if d.startswith(b"\x7fELF")]
    places = [_content_path(cache_dir, d) for _, d in members]
    readings = [None] * len(members)
    pending = list(range(len(members)))
    for wait in (False, True):
        later = []
        for i in pending:
            place = places[i]
            readings[i] = _load(place, "reading")
            if readings[i] is not None:
                continue
            os.makedirs(os.path.dirname(place), exist_ok=True)
            with open(place + ".lock", "a") as lock:
                try:
                    fcntl.flock(lock, fcntl.LOCK_EX | (0 if wait else fcntl.LOCK_NB))
                except BlockingIOError:
                    later.append(i)
                    continue
                # Another process may have read it while this one waited.
                readings[i] = _load(place, "reading")
                if readings[i] is None:
                    readings[i] = read_object(members[i][1], objdump)
                    _keep(place, {"version": CACHE_VERSION, "reading": readings[i]})
        pending = later
    return [(m, r) for (m, _), r in zip(members, readings)]


def _cached_members(index, stamp):
    """The members kept at index when they were read from the file as it is now, else None."""
    keys = _load(index, "members", lambda cached: cached.get("stamp") == stamp)
    if keys is None:
        return None
    members = []
    for member, place in keys:
        reading = _load(place, "reading")
        if reading is None:
            return None
        members.append((member, reading))
    return members


def read_file(path, objdump="objdump", cache_dir=None):
    """[(member, reading)] of an archive's members or of one object, through the cache."""
    stamp = _stamp(path)
    if cache_dir:
        index = _cache_path(cache_dir, path, "")
        members = _cached_members(index, stamp)
        if members is not None:
            return members
        os.makedirs(os.path.dirname(index), exist_ok=True)
        with open(index + ".lock", "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            # Another check may have read it while this one waited.
            members = _cached_members(index, stamp)
            if members is not None:
                return members
            contents = archive_members(path)
            members = _read_members(contents, objdump, cache_dir)
            keys = [(m, _content_path(cache_dir, d)) for m, d in contents if d.startswith(b"\x7fELF")]
            _keep(index, {"stamp": stamp, "version": CACHE_VERSION, "members": keys})
            return members
    return [(m, read_object(d, objdump)) for m, d in archive_members(path) if d.startswith(b"\x7fELF")]


class Site:
    """Where a step of a route is taken: the object (file and member), section and offset."""
    __slots__ = ("path", "member", "section", "offset", "unit")

    def __init__(self, path, member, section, offset, unit):
        self.path, self.member, self.section, self.offset, self.unit = path, member, section, offset, unit

    def __repr__(self):
        return "%s(%s) %s+%#x" % (os.path.basename(self.path), self.member, self.section, self.offset)


class Code:
    """The compiled code of a set of objects and archives, as a graph of routes.

    `callees[f]` holds (g, kind, site) for every step from function f: kind "call", "jump" (a
    tail call), "taken" (its address taken in code), "data" (read from a table, through the data
    node named in the site's place) or "virtual" (a virtual call reaching an override)."""

    def __init__(self, paths, objdump="objdump", addr2line="addr2line", cache_dir=None):
        self.objdump, self.addr2line = objdump, addr2line
        self.units = []                         # (path, member, sections)
        self.functions = {}                     # name -> global
        self.defined_in = defaultdict(set)      # name -> unit numbers
        self.callees = defaultdict(list)
        self.callers = defaultdict(list)
        self.data = defaultdict(set)            # data node -> what its pointers name
        self.code_reads = defaultdict(list)     # data node -> (function, site) that refer to it
        self.vtables = defaultdict(set)         # function -> {(table, slot)}
        self.virtual_sites = []                 # (caller, slot, site)
        self.stored = set()                     # functions whose address some data holds
        self._pending = []
        self._methods = None
        self._virtual_done = set()
        paths = list(paths)
        order = paths[:]
        random.Random(os.getpid()).shuffle(order)   # checks run side by side fill the cache apart
        readings = {p: read_file(p, objdump, cache_dir) for p in order}
        for path in paths:
            for member, reading in readings[path]:
                self._add(path, member, reading)
        self._link()

    def _add(self, path, member, r):
        unit = len(self.units)
        self.units.append((path, member, {int(k): v for k, v in r["sections"].items()}))

        def name(n):
            return n + str(unit) if n.endswith("@") else n
        for n, local, glob in r["functions"]:
            n = name(n)
            self.functions[n] = self.functions.get(n, False) or glob
            self.defined_in[n].add(unit)
        for caller, callee, kind, section, offset in r["calls"]:
            self._pending.append((name(caller), name(callee), kind, Site(path, member, section, offset, unit)))
        for holder, target in r["data"]:
            self.data[name(holder)].add(name(target))
            self.stored.add(name(target))
        for caller, slot, section, offset, names in r["virtual"]:
            self.virtual_sites.append((name(caller), slot, Site(path, member, section, offset, unit), names))
        for table, slot, function in r["vtables"]:
            self.vtables[name(function)].add((name(table), slot))

    def _link(self):
        for caller, callee, kind, site in self._pending:
            if callee in self.functions or callee not in self.data:
                self._edge(caller, callee, kind, site)
            else:
                self.code_reads[callee].append((caller, site))
        self._pending = []
        # Code that reads data reaches what the data's pointers name, through data naming data.
        for node, readers in self.code_reads.items():
            seen, todo, reached = {node}, [node], set()
            while todo:
                d = todo.pop()
                for t in self.data.get(d, ()):
                    if t in self.data and t not in self.functions:
                        if t not in seen:
                            seen.add(t)
                            todo.append(t)
                    else:
                        reached.add(t)
            for caller, site in readers:
                for t in reached:
                    if t != caller:
                        self._edge(caller, t, "data", site, node)

    def _edge(self, caller, callee, kind, site, via=None):
        step = (callee, kind, site, via)
        self.callees[caller].append(step)
        self.callers[callee].append((caller, kind, site, via))

    # ---- virtual calls ----

    def _virtual_callers(self, function):
        """[(caller, site)] of the virtual calls that may reach function (an override)."""
        tables = self.vtables.get(function)
        if not tables:
            return []
        if self._methods is None:
            names = demangle(self.vtables)
            self._methods = {f: short_member(n) for f, n in names.items()}
        method = self._methods.get(function, function)
        slots = {slot for _, slot in tables}
        return [(c, s) for c, slot, s, names in self.virtual_sites
                if (slot in slots or slot < 0) and method in names]

    def lines(self, sites):
        """[(path, line)] of each site: the innermost of its inlined locations."""
        return [chain[0] if chain else ("", 0) for chain in self.inline_chains(sites)]

    def inline_functions(self, sites):
        """[[function (demangled), ...]] of each site: the functions whose code lies there, the
        innermost (one inlined into the next) first."""
        return [[f for f, _, _ in chain] for chain in self._addr2line(sites)]

    def inline_chains(self, sites):
        """[[(path, line), ...]] of each site, the innermost location first."""
        return [[(p, n) for _, p, n in chain] for chain in self._addr2line(sites)]

    def _addr2line(self, sites):
        """[[(function, path, line), ...]] of each site, innermost first (addr2line -i)."""
        by_unit = defaultdict(list)
        for k, s in enumerate(sites):
            by_unit[(s.unit, s.section)].append(k)
        found = [[] for _ in sites]
        members = {}
        with tempfile.TemporaryDirectory(prefix="compiledcode-") as work:
            for (unit, section), ks in by_unit.items():
                path, member, sections = self.units[unit]
                if (path, member) not in members:
                    data = dict(archive_members(path)).get(member)
                    obj = os.path.join(work, "%d.o" % unit)
                    with open(obj, "wb") as f:
                        f.write(data or b"")
                    members[(path, member)] = obj
                run = subprocess.run([self.addr2line, "-e", members[(path, member)], "-j", sections[section], "-i",
                                      "-a", "-f", "-C"] + ["%x" % sites[k].offset for k in ks],
                                     capture_output=True, text=True, errors="replace")
                blocks = re.split(r"(?m)^0x[0-9a-f]+\n", run.stdout)[1:]
                for k, block in zip(ks, blocks):
                    chain = []
                    lines = block.splitlines()
                    for function, place in zip(lines[0::2], lines[1::2]):
                        place = re.sub(r" \(discriminator \d+\)$", "", place.strip())
                        p, _, ln = place.rpartition(":")
                        chain.append((function.strip(), p if p != "??" else "", int(ln) if ln.isdigit() else 0))
                    found[k] = chain
        return found

    # ---- the questions ----

    def steps_into(self, function):
        """[(caller, kind, site, via)] of every step that reaches function directly."""
        steps = list(self.callers.get(function, ()))
        if function not in self._virtual_done:
            self._virtual_done.add(function)
            for caller, site in self._virtual_callers(function):
                self._edge(caller, function, "virtual", site)
            steps = list(self.callers.get(function, ()))
        return steps

    def reaching(self, targets, stops=frozenset(), through=lambda caller, callee, kind: True):
        """{function: [function, ..., target]} of every function from which one of targets is
        reached without passing a function of stops (a stop is reached itself, and goes no
        further). through(caller, callee, kind) may refuse a step."""
        ways = {t: [t] for t in targets}
        todo = list(targets)
        while todo:
            f = todo.pop()
            if f in stops and f not in targets:
                continue
            for caller, kind, site, via in self.steps_into(f):
                if caller in ways or not through(caller, f, kind):
                    continue
                ways[caller] = [caller] + ways[f]
                todo.append(caller)
        return ways

    def is_global(self, function):
        return self.functions.get(function, False)

    def is_defined(self, function):
        return function in self.functions

    def address_taken(self, function):
        """Whether code or data other than the function's own holds its address."""
        for caller, kind, _, _ in self.callers.get(function, ()):
            if kind in ("taken", "data") and caller != function:
                return True
        return function in self.vtables or function in self.stored


_SOURCES = {}


def _names_on_line(path, line):
    """The names written before "(" on a source line."""
    if path not in _SOURCES:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                _SOURCES[path] = f.read().split("\n")
        except OSError:
            _SOURCES[path] = []
    text = _SOURCES[path]
    if not 0 < line <= len(text):
        return set()
    return set(_NAME_CALLED.findall(text[line - 1]))


def allow_list_rows(path):
    """[(line number, [fields split at "|", stripped], the line)] of a check's allow-list, its
    blank and comment lines left out; none when no list is given."""
    rows = []
    if not path:
        return rows
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.strip()
            if line and not line.startswith("#"):
                rows.append((n, [p.strip() for p in line.split("|")], line))
    return rows


def demangle(symbols, cxxfilt="c++filt"):
    """{symbol: demangled} (local names keep their "@N" off the demangled text)."""
    symbols = list(dict.fromkeys(symbols))
    if not symbols:
        return {}
    plain = [s.split("@")[0] for s in symbols]
    run = subprocess.run([cxxfilt], input="\n".join(plain) + "\n", capture_output=True, text=True)
    return dict(zip(symbols, run.stdout.splitlines()))


def strip_parameters(name):
    """A demangled function name without its parameters, qualifiers, clone marks and return type;
    a lambda or a local class's member becomes the function it is written in; the anonymous
    namespace is left out."""
    name = re.sub(r"\s*\[clone [^\]]*\]", "", name).strip()
    name = re.sub(r"\[abi:[^\]]*\]", "", name)
    name = name.replace("(anonymous namespace)::", "")
    for marker in ("::{lambda", "::{unnamed", "::'lambda", "::'unnamed"):
        if marker in name:
            name = name[:name.index(marker)]
    name = re.sub(r"\s+(const|volatile|&&|&|noexcept)$", "", name)
    while name.endswith(")"):
        depth = 0
        for i in range(len(name) - 1, -1, -1):
            if name[i] == ")":
                depth += 1
            elif name[i] == "(":
                depth -= 1
                if depth == 0:
                    break
        if name[:i].endswith("operator"):
            break
        name = name[:i].rstrip()
        name = re.sub(r"\s+(const|volatile)$", "", name)
    depth = 0
    for i in range(len(name) - 1, -1, -1):
        c = name[i]
        if c == ">":
            depth += 1
        elif c == "<":
            depth -= 1
        elif c == " " and depth == 0:
            name = name[i + 1:]
            break
    return name


def short_member(demangled):
    """The member's own name of a demangled function ("TBitmap::SaveToFile(...)" -> SaveToFile)."""
    name = strip_parameters(demangled)
    depth, last = 0, 0
    for i, c in enumerate(name):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == ":" and depth == 0 and i + 1 < len(name) and name[i + 1] == ":":
            last = i + 2
    member = name[last:]
    return re.sub(r"<.*$", "", member)


# ---- the line table, read from the object itself ----

def _leb(data, pos, signed):
    """A LEB128 number at pos, and the position after it."""
    result = shift = 0
    while True:
        b = data[pos]
        pos += 1
        result |= (b & 0x7f) << shift
        shift += 7
        if b < 0x80:
            if signed and b & 0x40:
                result -= 1 << shift
            return result, pos


def _uleb(data, pos):
    return _leb(data, pos, False)


def _sleb(data, pos):
    return _leb(data, pos, True)


def line_rows(elf):
    """{section index: sorted [(offset, path, line)]} from the object's .debug_line (DWARF 4 and
    5), with the relocations of a relocatable object applied: the rows give the innermost source
    location of each instruction, an inlined function's own line where it was inlined."""
    names = elf.names
    if ".debug_line" not in names:
        return {}
    index = names.index(".debug_line")
    data = elf.section_bytes(index)
    line_str = elf.section_bytes(names.index(".debug_line_str")) if ".debug_line_str" in names else b""
    debug_str = elf.section_bytes(names.index(".debug_str")) if ".debug_str" in names else b""
    relocs = {}
    for target, offset, rtype, sym, addend in elf.relocations():
        if target == index:
            relocs[offset] = (elf.symbols[sym][3], elf.symbols[sym][4] + addend)

    def cstr(blob, pos):
        end = blob.index(b"\0", pos)
        return blob[pos:end].decode("utf-8", "replace")

    def value(form, pos, size_of_offset):
        """(value, next position) of an attribute of the file and folder tables."""
        if form == 0x08:   # string
            end = data.index(b"\0", pos)
            return data[pos:end].decode("utf-8", "replace"), end + 1
        if form in (0x1f, 0x0e):   # line_strp, strp
            off = int.from_bytes(data[pos:pos + size_of_offset], "little")
            if pos in relocs:
                off = relocs[pos][1]
            return cstr(line_str if form == 0x1f else debug_str, off), pos + size_of_offset
        if form == 0x0f:
            return _uleb(data, pos)
        sizes = {0x0b: 1, 0x05: 2, 0x06: 4, 0x07: 8, 0x1e: 16}
        if form in sizes:
            return int.from_bytes(data[pos:pos + sizes[form]], "little"), pos + sizes[form]
        if form == 0x09:
            n, pos = _uleb(data, pos)
            return None, pos + n
        raise ValueError("form %#x" % form)

    rows = defaultdict(list)
    pos = 0
    while pos + 4 <= len(data):
        unit_length = int.from_bytes(data[pos:pos + 4], "little")
        size_of_offset = 4
        pos += 4
        if unit_length == 0xffffffff:
            unit_length = int.from_bytes(data[pos:pos + 8], "little")
            size_of_offset = 8
            pos += 8
        end = pos + unit_length
        version = int.from_bytes(data[pos:pos + 2], "little")
        pos += 2
        address_size = 8
        if version >= 5:
            address_size = data[pos]
            pos += 2
        header_length = int.from_bytes(data[pos:pos + size_of_offset], "little")
        pos += size_of_offset
        program = pos + header_length
        min_len = data[pos]
        pos += 1
        if version >= 4:
            pos += 1
        default_stmt = data[pos]
        line_base = data[pos + 1] - 256 if data[pos + 1] > 127 else data[pos + 1]
        line_range = data[pos + 2]
        opcode_base = data[pos + 3]
        lengths = list(data[pos + 4:pos + 4 + opcode_base - 1])
        pos += 4 + opcode_base - 1
        dirs, files = [], []
        if version >= 5:
            for table in (dirs, files):
                count = data[pos]
                pos += 1
                formats = []
                for _ in range(count):
                    kind, pos = _uleb(data, pos)
                    form, pos = _uleb(data, pos)
                    formats.append((kind, form))
                n, pos = _uleb(data, pos)
                for _ in range(n):
                    entry = {}
                    for kind, form in formats:
                        entry[kind], pos = value(form, pos, size_of_offset)
                    table.append(entry)
            dirs = [d.get(1, "") for d in dirs]
            files = [os.path.join(dirs[f.get(2, 0)] if f.get(2, 0) < len(dirs) else "", f.get(1, "")) for f in files]
        else:
            dirs = [""]
            while data[pos]:
                end_name = data.index(b"\0", pos)
                dirs.append(data[pos:end_name].decode("utf-8", "replace"))
                pos = end_name + 1
            pos += 1
            files = [""]
            while data[pos]:
                end_name = data.index(b"\0", pos)
                name = data[pos:end_name].decode("utf-8", "replace")
                pos = end_name + 1
                d, pos = _uleb(data, pos)
                _, pos = _uleb(data, pos)
                _, pos = _uleb(data, pos)
                files.append(os.path.join(dirs[d] if d < len(dirs) else "", name))
        pos = program
        section, address, file_index, line = 0, 0, 1, 1
        seq = rows[section]
        while pos < end:
            op = data[pos]
            pos += 1
            if op >= opcode_base:
                adjusted = op - opcode_base
                address += (adjusted // line_range) * min_len
                line += line_base + adjusted % line_range
                seq.append((address, file_index, line))
            elif op == 0:
                n, pos = _uleb(data, pos)
                sub = data[pos]
                if sub == 1:
                    section, address, file_index, line = 0, 0, 1, 1
                elif sub == 2:
                    if pos + 1 in relocs:
                        section, address = relocs[pos + 1]
                    else:
                        address = int.from_bytes(data[pos + 1:pos + 1 + address_size], "little")
                    seq = rows[section]
                pos += n
            elif op == 1:
                seq.append((address, file_index, line))
            elif op == 2:
                n, pos = _uleb(data, pos)
                address += n * min_len
            elif op == 3:
                n, pos = _sleb(data, pos)
                line += n
            elif op == 4:
                file_index, pos = _uleb(data, pos)
            elif op == 8:
                address += ((255 - opcode_base) // line_range) * min_len
            elif op == 9:
                address += int.from_bytes(data[pos:pos + 2], "little")
                pos += 2
            else:
                for _ in range(lengths[op - 1]):
                    _, pos = _uleb(data, pos)
        rows_files = files
        for s in list(rows):
            if rows[s] and not isinstance(rows[s][-1][1], str):
                rows[s] = [(a, rows_files[f] if f < len(rows_files) else "", ln) if not isinstance(f, str) else (a, f, ln)
                           for a, f, ln in rows[s]]
        pos = end
    for s in rows:
        rows[s].sort(key=lambda r: r[0])
    return rows


def line_at(rows, section, offset):
    """(path, line) of the last row at or before offset in section, or ("", 0)."""
    seq = rows.get(section)
    if not seq:
        return "", 0

    i = bisect.bisect_right(seq, (offset, "\uffff", 1 << 62)) - 1
    if i < 0:
        return "", 0
    return seq[i][1], seq[i][2]


# ---- the shared libraries the build links, read from their own symbols ----

LIBRARY_DIRS = ("/usr/local/lib", "/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib", "/lib")
# The C and C++ runtime: no decoder of outside data among them for these checks (their read and
# fread read bytes; the checks watch the file's name where a file is opened).
RUNTIME = re.compile(r"^lib(c|m|dl|rt|pthread|stdc\+\+|gcc_s|atomic|asan|ubsan|lsan|tsan)\.so")
SHT_DYNSYM = 11


def exported_functions(path):
    """The names of the functions a shared library exports (its .dynsym, defined FUNC or IFUNC)."""
    with open(path, "rb") as f:
        head = f.read(64)
        if not head.startswith(b"\x7fELF") or head[4] != 2:
            return set()
        shoff, = struct.unpack_from("<Q", head, 0x28)
        shentsize, shnum, _ = struct.unpack_from("<HHH", head, 0x3A)
        f.seek(shoff)
        table = f.read(shentsize * shnum)
        sections = [struct.unpack_from("<IIQQQQIIQQ", table, i * shentsize) for i in range(shnum)]
        found = set()
        for _, stype, _, _, offset, size, link, _, _, _ in sections:
            if stype != SHT_DYNSYM:
                continue
            f.seek(offset)
            symbols = f.read(size)
            f.seek(sections[link][4])
            strings = f.read(sections[link][5])
            for st_name, st_info, _, st_shndx, _, _ in struct.iter_unpack("<IBBHQQ", symbols):
                if st_shndx and st_info & 15 in (STT_FUNC, 10) and st_info >> 4 in (1, 2):
                    found.add(strings[st_name:strings.index(b"\0", st_name)].decode("latin-1"))
        return found


# The readings of libraries this process has made or loaded already, by their place in the cache:
# (stamp, value). A check run again and again in one process (over the planted sets of its blind
# spots) loads each library's reading once, not once a run.
_LOADED = {}


def _cached(cache_dir, key_path, stamp, make, kind):
    """make() once per stamp of key_path, kept under cache_dir (when given) as its reading of
    that kind."""
    if not cache_dir:
        return make()
    place = _cache_path(cache_dir, key_path, "library:" + kind)
    loaded = _LOADED.get(place)
    if loaded is not None and loaded[0] == stamp:
        return loaded[1]
    try:
        with open(place, "rb") as f:
            cached = pickle.load(f)
        if cached.get("stamp") == stamp and cached.get("version") == CACHE_VERSION:
            _LOADED[place] = (stamp, cached["value"])
            return cached["value"]
    except (OSError, ValueError, EOFError, pickle.UnpicklingError):
        pass
    value = make()
    _LOADED[place] = (stamp, value)
    os.makedirs(os.path.dirname(place), exist_ok=True)
    fd, temp = tempfile.mkstemp(dir=os.path.dirname(place), prefix=".part-")
    with os.fdopen(fd, "wb") as f:
        pickle.dump({"stamp": stamp, "version": CACHE_VERSION, "value": value}, f, protocol=5)
    os.replace(temp, place)
    return value


def linkable_libraries(cache_dir=None, dirs=LIBRARY_DIRS):
    """{library path: exported function names} of the libraries a build can link by name (the
    lib*.so of the system's library folders, the C and C++ runtime left out)."""
    found = {}
    for d in dirs:
        try:
            names = sorted(os.listdir(d))
        except OSError:
            continue
        for n in names:
            if not (n.startswith("lib") and n.endswith(".so")) or RUNTIME.match(n):
                continue
            path = os.path.realpath(os.path.join(d, n))
            if path in found or not os.path.isfile(path):
                continue
            try:
                found[path] = _cached(cache_dir, path, _stamp(path), lambda: exported_functions(path), "exports")
            except (OSError, struct.error, ValueError):
                continue
    return found


_PLT = re.compile(r"<([^@>+-]+)@plt>")


def library_calls(path, objdump="objdump"):
    """{exported function: set of names it calls} of a shared library, from its disassembly: a
    function's code runs from its symbol to the next start (a symbol or a call's target), and the
    calls of its unnamed helpers count as its own where only it calls them."""
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", "-w", path], capture_output=True, text=True,
                         errors="replace").stdout
    starts = {}
    calls = []   # (address, target address or None, target name)
    for line in out.splitlines():
        if line.endswith(">:") and line[:1] in "0123456789abcdef":
            address, _, label = line.partition(" ")
            name = label[1:-2].split("@")[0]
            if not name.startswith(".") and "+" not in label and "@plt" not in label:
                starts[int(address, 16)] = name
            continue
        if "\tcall" not in line and "\tjmp" not in line:
            continue
        m = _CALL_LINE.match(line)
        if not m or m.group(3).startswith("*"):
            continue
        operand = m.group(3)
        t = _PLT.search(operand)
        try:
            target = int(operand.split()[0], 16)
        except ValueError:
            continue
        name = t.group(1) if t else None
        calls.append((int(m.group(1), 16), target, name, "call" in m.group(2)))
    for address, target, name, is_call in calls:
        if name is None and is_call and target not in starts:
            starts[target] = "@%x" % target
    order = sorted(starts)
    graph = defaultdict(set)
    for address, target, name, is_call in calls:
        i = bisect.bisect_right(order, address) - 1
        if i < 0:
            continue
        caller = starts[order[i]]
        callee = name or starts.get(target)
        j = bisect.bisect_right(order, target) - 1
        if callee is None and j >= 0 and starts[order[j]] != caller:
            callee = starts[order[j]]   # a tail call into another function
        if callee and callee != caller:
            graph[caller].add(callee)
    return {k: sorted(v) for k, v in graph.items()}


# A library's own names for decoding outside data: an exported function whose name holds one of
# these words reads a picture's or a stream's content, unless it also holds a word of set-up,
# headers or bookkeeping. Words are the name's parts between underscores and case changes.
DECODING_WORDS = {"read", "decode", "decompress", "inflate", "uncompress", "unpack", "gzread", "gzfread",
                  "gzgets", "gzgetc"}
# Words that decode together only ("process data": a progressive reader fed a file's bytes).
DECODING_PAIRS = [{"process", "data"}]
NOT_DECODING_WORDS = {"header", "info", "init", "init2", "end", "reset", "reset2", "get", "set", "destroy", "free",
                      "copy", "sync", "prime", "mark", "validate", "version", "error", "warning", "struct", "fn",
                      "ptr", "create", "write", "undermine", "point", "pause", "skip", "bound", "dictionary", "codes",
                      "abort", "done", "only", "alloc", "callback", "callbacks", "func", "proc", "handler"}
_WORD = re.compile(r"[A-Z]+(?![a-z])|[A-Z]?[a-z0-9]+")


def name_words(name):
    return {w.lower() for part in name.split("_") for w in _WORD.findall(part)}


# What a decoding name decodes: a picture (its rows, tiles, scans, raster) or a compressed stream.
PICTURE_WORDS = {"png", "jpeg", "jpg", "tiff", "image", "scanlines", "rows", "row", "raw", "tile", "strip", "raster",
                 "rgba", "pixels", "coefficients", "opj", "gif", "webp", "bmp"}
STREAM_WORDS = {"inflate", "decompress", "uncompress", "gzread", "gzfread", "gzgets", "gzgetc"}


def decodes_by_name(name):
    """Whether a library's exported name says it decodes: "picture" for a picture's content,
    "stream" for a compressed stream's, None for neither."""
    words = name_words(name)
    if not (words & DECODING_WORDS or any(p <= words for p in DECODING_PAIRS)) or words & NOT_DECODING_WORDS:
        return None
    if words & PICTURE_WORDS:
        return "picture"
    if words & STREAM_WORDS:
        return "stream"
    return None


def decoding_entries(used, objdump="objdump", cache_dir=None, libraries=None):
    """{function: (library, [function, ..., the decoding call])} of every exported function of a
    linked library that decodes: one named for decoding (decodes_by_name), or one whose own code
    reaches such a function of its library or of another library it calls. The libraries read are
    those exporting a name of `used` (what the build's objects call), and those they call in turn
    that export decoding names. The entries are the libraries' own, read from their symbols and
    code, not a list kept by hand."""
    libraries = libraries if libraries is not None else linkable_libraries(cache_dir)
    exporter = {}
    for path, names in libraries.items():
        for n in names:
            exporter.setdefault(n, path)
    wanted = {exporter[n] for n in used if n in exporter}
    graphs = {}
    ways = {}
    pictures = set()   # entries that decode a picture: reaching one makes another library's decoder
    while True:
        for path in sorted(wanted - set(graphs)):
            graphs[path] = _cached(cache_dir, path, _stamp(path), lambda: library_calls(path, objdump), "calls")
        grown = False
        for path, graph in graphs.items():
            exported = libraries.get(path, set())
            for n in exported:
                kind = decodes_by_name(n)
                if n not in ways and kind:
                    ways[n] = (path, [n])
                    if kind == "picture":
                        pictures.add(n)
                    grown = True
            # Within the library: a function reaching a decoding one of its own, or a picture
            # decoder of another library (a compressed stream's inflation elsewhere is the
            # library's own business: a font's, a profile's).
            changed = True
            reach = {n: [n] for n in ways if n in exported or n in pictures}
            while changed:
                changed = False
                for f, callees in graph.items():
                    if f in reach:
                        continue
                    for c in callees:
                        if c in reach:
                            reach[f] = [f] + reach[c]
                            changed = True
                            break
            for f, way in reach.items():
                if f in exported and f not in ways:
                    ways[f] = (path, way)
                    if any(w in pictures for w in way):
                        pictures.add(f)
                    grown = True
            # The libraries this one calls that export decoding names.
            for callees in graph.values():
                for c in callees:
                    lib = exporter.get(c)
                    if lib and lib not in wanted and decodes_by_name(c):
                        wanted.add(lib)
                        grown = True
        if not grown and wanted <= set(graphs):
            break
    return {n: (p, [w for w in way if not w.startswith("@")]) for n, (p, way) in ways.items()}


def main():
    """Run by CTest as "headers.compiled_code_read.<n>", before the checks that read compiled code:
    reads a share of the build's objects and archives into the cache (every --shards-th of them
    by size, from --shard on), so that the shares are read side by side and each check finds
    them read."""
    import argparse
    ap = argparse.ArgumentParser(description=main.__doc__.split(":")[0])
    ap.add_argument("--cache-dir", required=True)
    ap.add_argument("--list", action="append", default=[], help="a file naming objects or archives (one a line or ';'-separated)")
    ap.add_argument("--shard", type=int, default=0)
    ap.add_argument("--shards", type=int, default=1)
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("paths", nargs="*")
    a = ap.parse_args()
    paths = set(a.paths)
    for name in a.list:
        if os.path.exists(name):
            with open(name, encoding="utf-8") as f:
                paths.update(p for line in f for p in line.strip().split(";") if p)
    paths = sorted((p for p in paths if os.path.exists(p)), key=lambda p: (-os.path.getsize(p), p))
    mine = paths[a.shard::a.shards]
    for p in mine:
        read_file(p, a.objdump, a.cache_dir)
    print("%d of %d objects and archives read into %s" % (len(mine), len(paths), a.cache_dir))
    return 0


if __name__ == "__main__":
    import sys
    sys.exit(main())
