#!/usr/bin/env python3
"""Run by CTest as "headers.file_writes": lists every place of the source tree that opens a file
for writing under its final name, and fails on one that is neither the replacement routine nor
named, with its reason, in the allow-list.

A user's file is written whole or not at all: through TFileReplacement (platform/rtl/filereplace.h)
or what stands on it (TFileReplaceStream, ReplaceFileContent, the SaveToFile members of lists,
streams, pictures and documents). A place that opens a file under its final name and writes it
there cuts the old file when the write fails halfway, so each such place is either routed through
the routine or listed in the allow-list with the reason it may write in place (a temporary file,
a log, a lock, a file the program makes fresh under a name nobody has, a database that keeps its
own journal, the routine itself).

What counts as such a place (comments are left out; a string literal counts only as the mode of
fopen):
  - a TFileStream or TIEWideFileStream made with fmCreate (65535, kCreate), and any other use of
    fmCreate (a mode chosen first and given to a stream later);
  - std::ofstream, std::fstream (and their basic_ forms), made or opened;
  - fopen/freopen/fdopen with a mode other than reading ("r", "rb");
  - open/openat/creat making a file (O_CREAT without O_EXCL) or emptying one (O_TRUNC);
  - FileCreate and IEWideFileCreate (they create or empty a file by name);
  - a library writer given a file name: avio_open, cairo_surface_write_to_png,
    cairo_pdf/ps/svg_surface_create, TIFFOpen, SDL_SaveBMP, sqlite3_open* with SQLITE_OPEN_CREATE
    or READWRITE, std::filesystem::copy_file.

What the compiled code calls is read too, when the build's libraries are given (--archives, a file
listing them; objcalls.py reads their object files): a place is also every call the compiled code
makes of a routine that can write a file under a name, whatever the source's spelling, judged by
the arguments the code passes where it sets them just before the call (flags, modes, mode
strings) and taken for the worst where it does not (a flag held in a variable):
  - the system's open, openat (writing, creating or emptying, unless O_EXCL or O_TMPFILE),
    creat, truncate, rename, renameat, link, linkat, fopen and freopen (a mode other than
    reading);
  - the standard library's ofstream (made or opened), fstream and filebuf opened for output,
    std::filesystem's copy, copy_file, rename, resize_file and the links it makes;
  - zlib's gzopen and TIFFOpen (a mode other than reading), libxlsxwriter's workbook_new,
    cairo's PNG writer and its PDF, PostScript and SVG surfaces given a name, libpng's
    png_image_write_to_file, lcms2's cmsSaveProfileToFile;
  - the project's own primitives: TFileStream and TIEWideFileStream made in a writing or the
    create mode, FileOpen in a writing mode, FileCreate, IEWideFileCreate, IECreateFileW with
    write access or a disposition that creates or empties, RenameFile.
A routine that passes the mode it is given on to one of these (a stream class of its own, a
helper taking flags, std::make_unique<TFileStream>) is judged at its callers instead. Taking one
of these routines' address counts as a call, and so does reading a table of pointers that holds
it (compiledcode.py follows pointers stored in data): the place is where the table is read. The libraries opened at run time with dlopen
(FFmpeg, SQLite, SDL2) are called through pointers the compiled code does not name: their
writers (avio_open, sqlite3_open_v2, SDL_SaveBMP) are found by the source's words only.
Where both readings are made, an allow-list entry must match a place of either, and a place is
reported once.

A write to a replacement's temporary file (the expression names TempName()) is the routine's own
way and passes. The allow-list (one entry a line: "path | fragment | reason"; a path ending in "/"
covers a folder, a fragment "*" every place of the path) must have a reason on every entry, and
every entry must still match a place (a stale entry fails too, so the list stays true).
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import objcalls  # noqa: E402

SOURCE_SUFFIXES = (".cpp", ".cc", ".h", ".hpp", ".inc", ".inl")
SKIPPED_DIRS = {".git", "build"}

_COMMENT_OR_STRING = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'', re.S)


def strip_comments(text):
    """The text with comments blanked (newlines kept, so line numbers stay); strings kept."""
    def blank(m):
        s = m.group(0)
        if s.startswith("/"):
            return re.sub(r"[^\n]", " ", s)
        return s
    return _COMMENT_OR_STRING.sub(blank, text)


def blank_strings(text):
    """The text with the insides of string and character literals blanked."""
    def blank(m):
        s = m.group(0)
        if s[0] in "\"'":
            return s[0] + " " * (len(s) - 2) + s[-1]
        return s
    return _COMMENT_OR_STRING.sub(blank, text)


def call_args(text, open_paren):
    """The text between the parenthesis at open_paren and its match."""
    depth = 0
    for i in range(open_paren, len(text)):
        c = text[i]
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return text[open_paren + 1:i]
    return text[open_paren + 1:]


def statement_at(text, pos):
    """The statement around pos: from it to the next ';' or '{'."""
    end = len(text)
    for ch in ";{":
        e = text.find(ch, pos)
        if e != -1:
            end = min(end, e)
    return text[pos:end]


def enclosing_statement(text, pos):
    """The whole statement that holds pos: from the end of the one before to its own end."""
    start = max(text.rfind(ch, 0, pos) for ch in ";{}") + 1
    return text[start:pos] + statement_at(text, pos)


WRITE_MODE = re.compile(r'"([^"]*)"')


def opens_for_writing(code, raw, open_paren):
    """Whether an fopen's mode (its second argument) may be other than reading: a mode that is
    not a literal "r"/"rb", or a choice among literals of which one is not."""
    args = call_args(code, open_paren)
    depth, comma = 0, -1
    for i, c in enumerate(args):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            comma = i
            break
    if comma < 0:
        return True
    start = open_paren + 1 + comma + 1
    mode = raw[start:open_paren + 1 + len(args)]
    end = mode.find(",")  # freopen's third argument
    modes = WRITE_MODE.findall(mode if end < 0 else mode[:end])
    return not modes or any(not re.fullmatch(r"rb?", m) for m in modes)

PATTERNS = [
    ("TFileStream fmCreate", re.compile(r"\bTFileStream\b\s*>?\s*(?:\w+\s*)?[({]"),
     lambda code, raw, m: re.search(r"\bfmCreate\b|\b65535\b|0xFF00", statement_at(code, m.start()))),
    ("TIEWideFileStream create", re.compile(r"\bTIEWideFileStream\b\s*>?\s*(?:\w+\s*)?[({]"),
     lambda code, raw, m: re.search(r"\bfmCreate\b|\b65535\b|\bkCreate\b", statement_at(code, m.start()))),
    ("ofstream", re.compile(r"\b(?:basic_)?o?fstream\b(?!\s*::)"), None),
    ("fopen for writing", re.compile(r"\b(?:fopen|freopen|fdopen|fopen64)\s*\("),
     lambda code, raw, m: opens_for_writing(code, raw, code.index("(", m.start()))),
    ("open creating or emptying", re.compile(r"(?<![\w.>])(?:::)?(?:open|openat|open64)\s*\("),
     lambda code, raw, m: re.search(r"\bO_TRUNC\b", call_args(code, code.index("(", m.start())))
     or (re.search(r"\bO_CREAT\b", call_args(code, code.index("(", m.start())))
         and not re.search(r"\bO_EXCL\b|\bO_TMPFILE\b", call_args(code, code.index("(", m.start()))))),
    ("creat", re.compile(r"(?<![\w.>])(?:::)?creat\s*\("), None),
    ("FileCreate", re.compile(r"(?<![\w.>])(?:IEWide)?FileCreate\s*\("), None),
    ("library writer by name",
     re.compile(r"\b(?:avio_open2?|cairo_surface_write_to_png|cairo_(?:pdf|ps|svg)_surface_create|TIFFOpen|"
                r"SDL_SaveBMP|copy_file|png_image_write_to_file|cmsSaveProfileToFile)\s*\("), None),
    # Any other use of the create mode: a stream made in it elsewhere (the scripts' streams).
    ("fmCreate", re.compile(r"\bfmCreate\b"), None),
    ("sqlite database written", re.compile(r"\bsqlite3_open(?:_v2)?\s*\("),
     lambda code, raw, m: re.search(r"SQLITE_OPEN_CREATE|SQLITE_OPEN_READWRITE", call_args(code, code.index("(", m.start())))
     or "_v2" not in m.group(0)),
]


# Words one of which each pattern's match holds.
KEYWORDS = {
    "TFileStream fmCreate": ("TFileStream",),
    "TIEWideFileStream create": ("TIEWideFileStream",),
    "ofstream": ("fstream",),
    "fopen for writing": ("fopen", "freopen", "fdopen"),
    "open creating or emptying": ("O_TRUNC", "O_CREAT"),
    "creat": ("creat",),
    "FileCreate": ("FileCreate",),
    "library writer by name": ("avio_open", "cairo_", "TIFFOpen", "SDL_SaveBMP", "copy_file", "png_image_write_to_file",
                               "cmsSaveProfileToFile"),
    "fmCreate": ("fmCreate",),
    "sqlite database written": ("sqlite3_open",),
}


def scan_file(path, text):
    """The places of one file: (line number, kind, the line's text)."""
    # Preprocessor lines (an #include <fstream>) are no writes.
    raw = re.sub(r"(?m)^[ \t]*#[^\n]*", lambda m: " " * len(m.group(0)), strip_comments(text))
    code = blank_strings(raw)
    found = []
    seen = set()
    for kind, pattern, confirm in PATTERNS:
        # A cheap look for the pattern's words first: most files hold none of them.
        if not any(word in code for word in KEYWORDS[kind]):
            continue
        for m in pattern.finditer(code):
            if confirm is not None and not confirm(code, raw, m):
                continue
            line = code.count("\n", 0, m.start()) + 1
            # A function that is declared or defined here, not called ("int FileCreate(...)
            # {" or ";" after a type), is not a write.
            before = code[code.rfind("\n", 0, m.start()) + 1:m.start()]
            if kind in ("FileCreate", "creat") and re.search(r"\b(?:int|bool|void)\s*$", before):
                continue
            # The routine's own way: a write to a replacement's temporary file.
            if "TempName()" in enclosing_statement(code, m.start()):
                continue
            if line in seen:
                continue
            seen.add(line)
            found.append((line, kind, text.splitlines()[line - 1].strip()))
    return found


def read_allow_list(path):
    entries, errors = [], []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            stripped = line.strip()
            if not stripped or stripped.startswith("#"):
                continue
            parts = [p.strip() for p in stripped.split("|", 2)]
            if len(parts) < 3 or not parts[0] or not parts[1] or not parts[2]:
                errors.append(f"{os.path.basename(path)}:{number}: an entry needs a path, a fragment and a reason: {stripped}")
                continue
            entries.append({"path": parts[0], "fragment": parts[1], "reason": parts[2], "line": number, "used": 0})
    return entries, errors


def allowed_by(entries, path, text):
    for e in entries:
        inside = path.startswith(e["path"]) if e["path"].endswith("/") else path == e["path"]
        if inside and (e["fragment"] == "*" or e["fragment"] in text):
            e["used"] += 1
            return e
    return None


# Open flags of the system's calls (Linux, x86-64).
O_ACCMODE, O_CREAT, O_EXCL, O_TRUNC, O_APPEND, O_TMPFILE = 3, 0x40, 0x80, 0x200, 0x400, 0x410000
# The stream library's openmode bits: app, out and trunc ask for writing.
IOS_WRITING = 0x1 | 0x10 | 0x20
# The file streams' modes: fmCreate, and the access of fmOpenWrite and fmOpenReadWrite.
FM_CREATE, FM_WIDE_CREATE = 0xFF00, 0xFFFF
# IECreateFileW's write access and the dispositions that create or empty a file by name.
IE_GENERIC_WRITE = 0x40000000
IE_CREATE_ALWAYS, IE_OPEN_ALWAYS, IE_TRUNCATE_EXISTING = 2, 4, 5


def _int(value):
    return value[1] if value and value[0] == "int" else None


def _open_writes(value):
    flags = _int(value)
    if flags is None:
        return True
    if flags & O_TMPFILE == O_TMPFILE or (flags & O_CREAT and flags & O_EXCL):
        return False
    return bool(flags & O_ACCMODE or flags & (O_CREAT | O_TRUNC | O_APPEND))


def _mode_string_writes(value):
    mode = value[1] if value and value[0] == "string" else None
    return mode is None or any(c in mode for c in "wa+")


def _ios_writes(value):
    mode = _int(value)
    return mode is None or bool(mode & IOS_WRITING)


def _stream_writes(value):
    mode = _int(value)
    return mode is None or mode & 0xFF00 == FM_CREATE or (mode & 3) in (1, 2)


def _wide_stream_writes(value):
    mode = _int(value)
    return mode is None or mode == FM_WIDE_CREATE or _stream_writes(value)


def _always(value):
    return True


# (symbol pattern, kind, the argument judged (-1: none), whether that value writes)
COMPILED = [
    (r"(?:__)?open(?:64)?(?:_2)?$", "open writing, creating or emptying", 1, _open_writes),
    (r"(?:__)?openat(?:64)?(?:_2)?$", "open writing, creating or emptying", 2, _open_writes),
    (r"(?:creat|creat64|truncate|truncate64)$", "creat or truncate", -1, _always),
    (r"(?:rename|renameat|renameat2|link|linkat)$", "a file put under a name", -1, _always),
    (r"(?:fopen|fopen64|freopen|freopen64)$", "fopen for writing", 1, _mode_string_writes),
    (r"(?:gzopen|gzopen64|TIFFOpen)$", "library writer by name", 1, _mode_string_writes),
    (r"(?:workbook_new|workbook_new_opt|cairo_surface_write_to_png|cairo_(?:pdf|ps|svg)_surface_create|"
     r"png_image_write_to_file|cmsSaveProfileToFile)$",
     "library writer by name", -1, _always),
    (r"_ZNSt10filesystem(?:7__cxx11)?(?:4copy|9copy_file|11resize_file|6rename|12copy_symlink|14create_symlink|"
     r"16create_hard_link|24create_directory_symlink)E", "std::filesystem writer", -1, _always),
    (r"_ZNSt14basic_ofstreamI[cw]St11char_traitsI[cw]EE(?:C[12]E(?!v)|4open)", "ofstream", -1, _always),
    (r"_ZNSt13basic_(?:fstream|filebuf)I[cw]St11char_traitsI[cw]EE(?:C[12]E(?!v)|4open)", "ofstream", 2,
     _ios_writes),
    (r"_ZN11TFileStreamC[12]ERKNSt7__cxx1112basic_string.*Et", "TFileStream for writing", 2, _stream_writes),
    (r"_ZN17TIEWideFileStreamC[12]E", "TIEWideFileStream for writing", 2, _wide_stream_writes),
    (r"_Z8FileOpenRKNSt7__cxx1112basic_string", "FileOpen for writing", 1, _stream_writes),
    (r"_Z14IEWideFileOpenRKNSt7__cxx1112basic_string", "FileOpen for writing", 1, _stream_writes),
    (r"_Z(?:10FileCreate|16IEWideFileCreate)", "FileCreate", -1, _always),
    (r"_Z10RenameFileRKNSt7__cxx1112basic_string", "a file put under a name", -1, _always),
    (r"_Z13IECreateFileW", "IECreateFileW writing", 1, None),
]
_COMPILED = [(re.compile(p), kind, index, writes) for p, kind, index, writes in COMPILED]


def compiled_rule(symbol):
    for pattern, kind, index, writes in _COMPILED:
        if pattern.match(symbol):
            return kind, index, writes
    return None


def _create_file_writes(site):
    """IECreateFileW(name, access, sharing, template, flags, disposition, security)."""
    access, disposition = site.int_arg(1), site.int_arg(5)
    if access is None or disposition is None:
        return True
    return bool(access & IE_GENERIC_WRITE) or disposition in (IE_CREATE_ALWAYS, IE_OPEN_ALWAYS,
                                                             IE_TRUNCATE_EXISTING)


def compiled_places(archives, source_dir, objdump, addr2line, cache_dir=None):
    """(path, line, kind, text of the line) of every call the compiled code makes that writes a
    file under a name; a call whose place is outside the tree is named by its function."""
    def wanted(symbol):
        rule = compiled_rule(symbol)
        return None if rule is None else rule[1]

    sites = objcalls.call_sites(archives, wanted, objdump=objdump, addr2line=addr2line, root=source_dir,
                                cache_dir=cache_dir)
    names = objcalls.demangle([s.function for s in sites])
    found = []
    for site in sites:
        if site.wrapper:
            continue  # it passes the mode on: its callers are judged
        kind, index, writes = compiled_rule(site.via or site.callee)
        if site.taken:
            kind += " (through a table of pointers)" if site.through else " (its address taken)"
        elif writes is None:
            if not _create_file_writes(site):
                continue
        elif not writes(site.arg(site.arg_index) if site.arg_index >= 0 else None):
            continue
        path, line = objcalls.relative_source(site, source_dir)
        if path is None:
            found.append((None, 0, kind, "in %s" % names.get(site.function, site.function)))
            continue
        found.append((path, line, kind, _statement_of(source_dir, path, line)))
    return found


_TEXTS = {}


def _statement_of(source_dir, path, line):
    """The source statement that holds a line, comments out, in one line of text."""
    if path not in _TEXTS:
        try:
            with open(os.path.join(source_dir, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            text = ""
        code = re.sub(r"(?m)^[ \t]*#[^\n]*", lambda m: " " * len(m.group(0)), strip_comments(text))
        _TEXTS[path] = code
    code = _TEXTS[path]
    lines = code.split("\n")
    if not 0 < line <= len(lines):
        return ""
    pos = sum(len(x) + 1 for x in lines[:line - 1])
    start = max(code.rfind(ch, 0, pos) for ch in ";{}") + 1
    end = min([e for e in (code.find(ch, pos) for ch in ";{") if e != -1] or [len(code)])
    return " ".join(code[start:end + 1].split())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--allow-list", required=True)
    parser.add_argument("--routine", default="platform/rtl/filereplace.cpp",
                        help="the replacement routine's file, whose writes are the routine itself")
    parser.add_argument("--archives", help="a file listing the libraries (archives or objects) whose compiled "
                        "code is read too, one a line")
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--addr2line", default="addr2line")
    parser.add_argument("--cache-dir", help="where the reading of each object is kept for the next check (per build)")
    parser.add_argument("--compiled-only", action="store_true",
                        help="read only the compiled code (the planted trees check that reading alone)")
    parser.add_argument("--quiet", action="store_true", help="list only what fails")
    args = parser.parse_args()

    entries, errors = read_allow_list(args.allow_list)
    places = []
    for root, dirs, files in os.walk(args.source_dir) if not args.compiled_only else []:
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            full = os.path.join(root, name)
            rel = os.path.relpath(full, args.source_dir).replace(os.sep, "/")
            with open(full, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for line, kind, shown in scan_file(rel, text):
                places.append((rel, line, kind, shown))
    compiled = args.archives is not None
    if compiled:
        with open(args.archives, encoding="utf-8") as f:
            archives = [a.strip() for a in f if a.strip()]
        missing = [a for a in archives if not os.path.isfile(a)]
        if missing:
            errors.append("the libraries to read are not built: %s" % ", ".join(missing))
        seen = {(p[0], p[1]) for p in places}
        for rel, line, kind, shown in compiled_places([a for a in archives if a not in missing],
                                                      args.source_dir, args.objdump, args.addr2line,
                                                      args.cache_dir):
            if rel is not None and ((rel, line) in seen or "TempName()" in shown):
                continue
            seen.add((rel, line))
            places.append((rel, line, kind + " (compiled)", shown))

    failures = list(errors)
    for rel, line, kind, shown in places:
        if rel is None:
            failures.append(f"{kind} writes a file under its final name from the system's headers, {shown}: "
                            "call the routine from the tree's own code")
            continue
        if rel == args.routine:
            verdict = "the routine"
        else:
            e = allowed_by(entries, rel, shown)
            if e is None:
                verdict = None
                failures.append(f"{rel}:{line}: {kind} writes a file under its final name: {shown}\n"
                                "  route it through TFileReplacement (TFileReplaceStream, ReplaceFileContent), "
                                "or name it with its reason in the allow-list")
            else:
                verdict = "allowed: " + e["reason"]
        if verdict is not None and not args.quiet:
            print(f"{rel}:{line}: {kind}: {verdict}")
    # An entry is stale when it matches no place. Only a reading of the compiled code too sees
    # every place: without it, the entries that only compiled calls need would look stale.
    for e in entries if compiled else []:
        if e["used"] == 0:
            failures.append(f"{os.path.basename(args.allow_list)}:{e['line']}: the entry matches no place any more "
                            f"(remove it): {e['path']} | {e['fragment']}")
    print(f"{len(places)} places write a file under its final name")
    if failures:
        print("\n".join(failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
