#!/usr/bin/env python3
"""What the compiled code calls: the call sites of chosen functions in the build's object files,
with the constant or string each argument register holds where the code sets it just before the
call, and the source line the call was compiled from.

A check that reads the source sees a call only as it is spelled: a flag held in a variable, a
call through another name, a library routine reached through a standard-library template, a
mode chosen by a helper. The compiled code names the routine it calls (a relocation against the
routine's symbol) whatever the spelling, so the checks built on this module (the file writers'
check among them) judge what the program really does. They read the object files of the
project's own libraries, as the build leaves them in their archives.

The reading is objdump's disassembly with its relocations (binutils, on every build machine).
An argument is known when the instructions before the call, back to the start of the block they
stand in (a jump's target) and short of a call that clobbers the register, set it from a
constant (`mov $0x241,%esi`, `xor %esi,%esi`), from another register that is itself so set, or
from the address of a string in the object (`lea .LC3(%rip),%rsi`). Anything else (a value
loaded from memory, computed, passed in) is unknown, and a check takes unknown for the worst.
Taking a routine's address (a reference that is no call) counts as a call with unknown
arguments: the routine may be called through the pointer anywhere.

The source line comes from the object's line table (addr2line on the member, the innermost
inlined location first), so a call written in a header and inlined is placed in that header.
"""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compiledcode  # noqa: E402

# Argument registers of the x86-64 System V calling convention, each with its narrower names.
ARG_REGISTERS = ["rdi", "rsi", "rdx", "rcx", "r8", "r9"]
_ALIASES = {
    "rdi": ("rdi", "edi", "di", "dil"), "rsi": ("rsi", "esi", "si", "sil"),
    "rdx": ("rdx", "edx", "dx", "dl"), "rcx": ("rcx", "ecx", "cx", "cl"),
    "r8": ("r8", "r8d", "r8w", "r8b"), "r9": ("r9", "r9d", "r9w", "r9b"),
    "rax": ("rax", "eax", "ax", "al"), "rbx": ("rbx", "ebx", "bx", "bl"),
    "rbp": ("rbp", "ebp", "bp", "bpl"), "r10": ("r10", "r10d", "r10w", "r10b"),
    "r11": ("r11", "r11d", "r11w", "r11b"), "r12": ("r12", "r12d", "r12w", "r12b"),
    "r13": ("r13", "r13d", "r13w", "r13b"), "r14": ("r14", "r14d", "r14w", "r14b"),
    "r15": ("r15", "r15d", "r15w", "r15b"),
}
_REGISTER_OF = {alias: reg for reg, names in _ALIASES.items() for alias in names}
# What a call leaves unset: the registers the callee may change.
_CLOBBERED = {"rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11"}
# Instructions that read their last operand without writing it.
_NO_WRITE = re.compile(r"^(cmp|test|bt|push|nop|prefetch|ud2|endbr|j|call|ret|leave|cs|ds|notrack|lock|rep)")

_MEMBER = re.compile(r"^(\S.*?):\s+file format ")
_SECTION = re.compile(r"^Disassembly of section (\S+):")
_FUNCTION = re.compile(r"^([0-9a-f]+) <(.+)>:$")
_INSN = re.compile(r"^\s*([0-9a-f]+):\t(\S+)(?:\s+([^\t]*?))?\s*(?:\t([0-9a-f]+): (R_X86_64_\w+)\t(.+))?$")
_TARGET = re.compile(r"^([0-9a-f]+) <")
_TARGET_NAME = re.compile(r"^[0-9a-f]+ <([^>+]+)>$")
_RELOC_SYMBOL = re.compile(r"^(.+?)([+-]0x[0-9a-f]+)?$")


class CallSite:
    """One call (or address taken) of a chosen routine."""

    def __init__(self, archive, member, section, offset, function, callee, args, taken):
        self.archive = archive
        self.member = member
        self.section = section
        self.offset = offset          # within the section, as addr2line wants it
        self.function = function      # the caller's symbol (mangled)
        self.callee = callee          # the called routine's symbol (mangled)
        self.args = args              # {register: ("int", value) | ("string", text) | ("symbol", name) | None}
        self.taken = taken            # the address was taken, not called
        self.source = None            # "path:line" once placed
        self.inlined_from = []        # the lines of the functions it was inlined into, innermost first
        self.via = None               # the chosen routine the callee stands for, when it passes an argument on
        self.arg_index = -1           # the argument the judgement rests on (-1: none)
        self.wrapper = False          # the judged argument is passed on: the callers are judged instead
        self.local = False            # the caller has internal linkage
        self.through = None           # the data the routine's pointer was read from (a table)

    def arg(self, index):
        return self.args.get(ARG_REGISTERS[index])

    def int_arg(self, index):
        a = self.arg(index)
        return a[1] if a and a[0] == "int" else None

    def string_arg(self, index):
        a = self.arg(index)
        return a[1] if a and a[0] == "string" else None


def _last_operand(operands):
    """The destination of an AT&T instruction: its last operand, outside parentheses."""
    depth = 0
    for i in range(len(operands) - 1, -1, -1):
        c = operands[i]
        if c == ")":
            depth += 1
        elif c == "(":
            depth -= 1
        elif c == "," and depth == 0:
            return operands[i + 1:].strip()
    return operands.strip()


def _first_operand(operands):
    depth = 0
    for i, c in enumerate(operands):
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif c == "," and depth == 0:
            return operands[:i].strip()
    return operands.strip()


def _register(operand):
    if operand.startswith("%"):
        return _REGISTER_OF.get(operand[1:])
    return None


class _Function:
    def __init__(self, name, section, start):
        self.name = name
        self.section = section
        self.start = start
        self.insns = []          # (address, mnemonic, operands, reloc type, reloc target)
        self.targets = set()     # addresses jumped to inside the function


def _value_of(fn, index, register, strings, depth=0):
    """What register holds just before instruction `index` of fn, or None when unknown."""
    i = index - 1
    while i >= 0:
        address, mnemonic, operands, rtype, rtarget = fn.insns[i]
        if mnemonic.startswith("call"):
            if register in _CLOBBERED:
                return None
        dest = _register(_last_operand(operands)) if operands else None
        if dest == register and not _NO_WRITE.match(mnemonic):
            src = _first_operand(operands)
            if mnemonic.startswith("xor") and _register(src) == register:
                return ("int", 0)
            if mnemonic.startswith("mov") and src.startswith("$"):
                try:
                    return ("int", int(src[1:], 16) if src[1:].startswith("0x") else int(src[1:]))
                except ValueError:
                    return None
            if mnemonic.startswith("mov") and _register(src) and depth < 4:
                return _value_of(fn, i, _register(src), strings, depth + 1)
            if mnemonic.startswith("lea") and rtarget:
                name, addend = _split_reloc(rtarget)
                text = strings(name, addend + 4) if strings else None
                return ("string", text) if text is not None else ("symbol", name)
            if mnemonic.startswith("lea") and "(" in src:
                return _stored_at(fn, i, src)
            return None
        if address in fn.targets:
            return None  # the start of a block other paths also reach
        i -= 1
    return ("param", register) if register in ARG_REGISTERS else None


def _stored_at(fn, index, place):
    """The constant last stored at a stack place ("0x20(%rbx)") before instruction `index`, in
    the same block, or the parameter stored there: what an argument passed by reference holds
    (std::make_unique's arguments)."""
    i = index - 1
    while i >= 0:
        address, mnemonic, operands, rtype, rtarget = fn.insns[i]
        if operands and _last_operand(operands) == place and mnemonic.startswith("mov"):
            src = _first_operand(operands)
            if src.startswith("$"):
                try:
                    return ("int", int(src[1:], 16) if src[1:].startswith("0x") else int(src[1:]))
                except ValueError:
                    return None
            if _register(src):
                return _value_of(fn, i, _register(src), None, 1)  # a parameter stored for a reference
            return None
        if address in fn.targets:
            return None
        i -= 1
    return None


def _split_reloc(target):
    m = _RELOC_SYMBOL.match(target.strip())
    name, addend = m.group(1), m.group(2)
    return name, int(addend, 16) if addend else 0


def _archive_members(path):
    """{member name: bytes} of an ar archive, or of a lone object file (compiledcode.py's names:
    a second member of one name is "name#offset")."""
    return dict(compiledcode.archive_members(path))


class _Elf(compiledcode.Elf):
    """compiledcode.Elf with what the call reading asks of it: where the object refers to a
    symbol, which function holds that place, and the string a symbol points at."""

    def __init__(self, data):
        super().__init__(data)
        self.section_names = self.names
        self.by_name = {}
        for name, _, _, shndx, value, _ in self.symbols:
            if name:
                self.by_name.setdefault(name, (shndx, value))

    def references(self, wanted):
        """[(section index, offset, symbol name)] of every relocation against a symbol that
        wanted(name) accepts."""
        chosen = {i: sym[0] for i, sym in enumerate(self.symbols) if sym[0] and wanted(sym[0])}
        if not chosen:
            return []
        return [(target, offset, chosen[symbol]) for target, offset, _, symbol, _ in self.relocations()
                if symbol in chosen]

    def is_local_function(self, name):
        return any(sym[0] == name and sym[1] == 2 and sym[2] == 0 for sym in self.symbols)  # STT_FUNC, LOCAL

    def section_of(self, name):
        for sym in self.symbols:
            if sym[0] == name and sym[3]:
                return sym[3]
        return None

    def function_at(self, section, offset):
        """(name, start, size) of the function symbol whose code holds offset in section."""
        best = None
        for name, stype, _, shndx, value, size in self.symbols:
            if shndx == section and stype == 2 and value <= offset < value + max(size, 1):  # STT_FUNC
                if best is None or value > best[1]:
                    best = (name, value, size)
        return best

    def string_at(self, symbol, addend):
        """The NUL-ended text at symbol + addend, when it lies in a section with contents."""
        if symbol in self.by_name:
            shndx, value = self.by_name[symbol]
        elif symbol in self.section_names:
            shndx, value = self.section_names.index(symbol), 0
        else:
            return None
        if shndx == 0 or shndx >= len(self.sections):
            return None
        _, stype, _, offset, size, _, _ = self.sections[shndx]
        pos = value + addend
        if stype == 8 or pos < 0 or pos >= size:  # SHT_NOBITS
            return None
        end = self.data.find(b"\0", offset + pos, offset + size)
        if end < 0:
            return None
        return self.data[offset + pos:end].decode("utf-8", "replace")


def call_sites(archives, wanted, objdump="objdump", addr2line="addr2line", root=None, cache_dir=None):
    """Every call of a routine chosen by `wanted`, in the given archives or object files, each
    placed at its source line. wanted(symbol) answers None for a routine not chosen, else the
    index of the argument the caller's judgement rests on (-1 for none); each site carries that
    index as `arg_index`.

    The relocations find the functions that refer to a chosen routine; only those functions are
    disassembled. Routines that pass the judged argument on are followed to their own callers,
    which are judged in their place (`site.via` names the routine they stand for, and the site
    inside such a routine is marked `wrapper`):
      - a function whose judged argument is its own parameter, unchanged (a stream class that
        opens the file in the mode it is given, a helper taking the flags);
      - with `root` (the source tree), a standard library template that makes an object from
        its arguments (std::make_unique<TFileStream> calling TFileStream's constructor), whose
        callers store the arguments it takes by reference.
    A routine of internal linkage is called within its section without a relocation; its calls
    are read from the section's disassembly."""
    found = []
    derived = {}     # name, or (archive, member, name) for a local one -> (routine, argument index)
    chosen = {}      # this pass's routines: the same keys -> argument index
    first = True
    with tempfile.TemporaryDirectory(prefix="objcalls-") as work:
        path = os.path.join(work, "member.o")
        while first or chosen:
            sites = []
            for archive in archives:
                for member, data in _archive_members(archive).items():
                    if not data.startswith(b"\x7fELF"):
                        continue
                    elf = _Elf(data)
                    if first:
                        indexes = {}
                        pick = lambda name: wanted(name) is not None
                    else:
                        indexes = {k if isinstance(k, str) else k[2]: v for k, v in chosen.items()
                                   if isinstance(k, str) or k[:2] == (archive, member)}
                        pick = indexes.__contains__
                    local = [k[2] for k in chosen if not isinstance(k, str) and k[:2] == (archive, member)]
                    refs = elf.references(pick)
                    if not refs and not local:
                        continue
                    with open(path, "wb") as f:
                        f.write(data)
                    refs += _direct_refs(elf, path, local, objdump)
                    if not refs:
                        continue
                    made = _sites_of(archive, member, elf, path, refs, objdump)
                    _place(made, path, addr2line)
                    for site in made:
                        key = (archive, member, site.callee) if (archive, member, site.callee) in derived else site.callee
                        routine, index = derived.get(key, (site.callee, wanted(site.callee)))
                        site.via = routine if routine != site.callee else None
                        site.arg_index = -1 if index is None else index
                        site.local = elf.is_local_function(site.function)
                    sites += made
            first = False
            chosen = {}
            for site in sites:
                routine = site.via or site.callee
                here = (site.archive, site.member, site.function) if site.local else site.function
                if site.taken:
                    continue
                if root is not None and _is_forwarder(site.function) and relative_source(site, root)[0] is None:
                    site.wrapper = True
                    index = site.arg_index
                elif site.arg_index >= 0 and (site.arg(site.arg_index) or ("",))[0] == "param":
                    site.wrapper = True
                    index = ARG_REGISTERS.index(site.arg(site.arg_index)[1])
                else:
                    continue
                if here not in derived:
                    derived[here] = chosen[here] = (routine, index)
            chosen = {k: v[1] for k, v in chosen.items()}
            found += sites
        found += _table_sites(archives, wanted, objdump, addr2line, work, cache_dir)
    return found


def _table_sites(archives, wanted, objdump, addr2line, work, cache_dir):
    """The functions that reach a chosen routine through a pointer stored in data (a table of
    functions, a struct of hooks, a table of tables), as compiledcode.py follows them: each counts
    as taking the routine's address where it reads the data (arguments unknown). A virtual call
    reaching an override that calls a chosen routine needs nothing here: the override's own call
    is a site."""
    code = compiledcode.Code(archives, objdump=objdump, addr2line=addr2line, cache_dir=cache_dir)
    routines = [n for n in set(c for steps in code.callees.values() for c, _, _, _ in steps) if wanted(n) is not None]
    found = []
    for routine in routines:
        for caller, kind, site, via in code.steps_into(routine):
            if kind != "data":
                continue
            path, member, sections = code.units[site.unit]
            s = CallSite(path, member, sections[site.section], site.offset, caller.split("@")[0], routine, {}, True)
            s.through = via
            s.local = "@" in caller
            s.arg_index = -1 if wanted(routine) is None else wanted(routine)
            data = dict(_archive_members(path)).get(member)
            obj = os.path.join(work, "table.o")
            with open(obj, "wb") as f:
                f.write(data or b"")
            _place([s], obj, addr2line)
            found.append(s)
    return found


# The standard library's templates that make an object from the arguments they are given: a call
# the compiler made inside one of them is judged where the template is called.
_FORWARDERS = re.compile(r"^_ZSt11make_unique|^_ZSt11make_shared|^_ZSt15allocate_shared|^_ZSt12construct_at|"
                         r"^_ZNSt8__detail9_MakeUniq|^_ZN9__gnu_cxx13new_allocator.*9construct|"
                         r"^_ZNSt16allocator_traits.*9construct|^_ZNSt15__new_allocator.*9construct")


def _is_forwarder(symbol):
    return bool(_FORWARDERS.match(symbol))


_DIRECT = re.compile(r"^\s*([0-9a-f]+):\t(?:call|jmp)\S*\s+[0-9a-f]+ <([^>+]+)>\s*$")


def _direct_refs(elf, path, names, objdump):
    """[(section index, offset, name)] of the calls of names made within their own section,
    which the assembler resolves without a relocation: read from the section's disassembly."""
    found = []
    by_section = {}
    for name in names:
        section = elf.section_of(name)
        if section:
            by_section.setdefault(section, set()).add(name)
    for section, wanted in by_section.items():
        run = subprocess.run([objdump, "-dw", "--no-show-raw-insn", "-j", elf.section_names[section], path],
                             capture_output=True, text=True, errors="replace")
        for line in run.stdout.splitlines():
            m = _DIRECT.match(line)
            if m and m.group(2) in wanted:
                found.append((section, int(m.group(1), 16), m.group(2)))
    return found


def _sites_of(archive, member, elf, path, refs, objdump):
    """The call sites of refs, each function holding one disassembled once."""
    by_function = {}
    for section, offset, name in refs:
        fn = elf.function_at(section, offset)
        if fn is None:
            continue  # a reference from data (a table of pointers): no call site to judge
        by_function.setdefault((section, fn), set()).add(name)
    found = []
    for (section, (fname, start, size)), names in by_function.items():
        secname = elf.section_names[section]
        run = subprocess.run([objdump, "-drw", "--no-show-raw-insn", "-j", secname, "--start-address=%#x" % start,
                              "--stop-address=%#x" % (start + size), path], capture_output=True, text=True,
                             errors="replace")
        fn = _Function(fname, secname, start)
        for line in run.stdout.splitlines():
            m = _INSN.match(line)
            if not m:
                continue
            address = int(m.group(1), 16)
            mnemonic, operands = m.group(2), (m.group(3) or "").split("#", 1)[0].strip()
            fn.insns.append((address, mnemonic, operands, m.group(5), m.group(6)))
            if mnemonic.startswith("j") and not m.group(5):
                t = _TARGET.match(operands)
                if t:
                    fn.targets.add(int(t.group(1), 16))
        strings = elf.string_at
        for index, (address, mnemonic, operands, rtype, rtarget) in enumerate(fn.insns):
            if rtarget:
                callee, _ = _split_reloc(rtarget)
            else:
                t = _TARGET_NAME.match(operands) if mnemonic.startswith(("call", "jmp")) else None
                callee = t.group(1) if t else None
            if callee not in names:
                continue
            taken = not (mnemonic.startswith("call") or mnemonic.startswith("jmp"))
            args = {} if taken else {r: _value_of(fn, index, r, strings) for r in ARG_REGISTERS}
            found.append(CallSite(archive, member, secname, address, fname, callee, args, taken))
    return found


def _place(sites, path, addr2line):
    """Sets each call site's source line from the object's line table."""
    by_section = {}
    for site in sites:
        by_section.setdefault(site.section, []).append(site)
    for section, group in by_section.items():
        run = subprocess.run([addr2line, "-e", path, "-j", section, "-i", "-a"] +
                             ["%x" % s.offset for s in group], capture_output=True, text=True, errors="replace")
        blocks = re.split(r"(?m)^0x[0-9a-f]+\n", run.stdout)[1:]
        for site, block in zip(group, blocks):
            lines = [re.sub(r" \(discriminator \d+\)$", "", b) for b in block.splitlines() if b.strip()]
            site.source = lines[0] if lines else "??:0"
            site.inlined_from = lines[1:]


def demangle(symbols, cxxfilt="c++filt"):
    """{symbol: demangled} for the symbols given."""
    symbols = list(dict.fromkeys(symbols))
    if not symbols:
        return {}
    run = subprocess.run([cxxfilt], input="\n".join(symbols) + "\n", capture_output=True, text=True)
    return dict(zip(symbols, run.stdout.splitlines()))


def relative_source(site, root):
    """Where a call site stands in the source tree: the innermost of its inlined locations that
    lies under the root, as (path relative to the root, line), or (None, 0) when none does (a
    call the compiler made from a system header alone)."""
    for source in [site.source or ""] + site.inlined_from:
        path, line = _under_root(source, root)
        if path:
            return path, line
    return None, 0


def _under_root(source, root):
    path, _, line = source.rpartition(":")
    path = os.path.normpath(path)
    root = os.path.normpath(os.path.abspath(root))
    if not path.startswith(root + os.sep):
        return None, 0
    try:
        return os.path.relpath(path, root).replace(os.sep, "/"), int(line)
    except ValueError:
        return os.path.relpath(path, root).replace(os.sep, "/"), 0
