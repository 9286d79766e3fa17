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

A write to a replacement's temporary file (the expression names TempName()) is the routine's own
way and passes. The allow-list (one entry a line: "path | fragment | reason"; a path ending in "/"
covers a folder, a fragment "*" every place of the path) must have a reason on every entry, and
every entry must still match a place (a stale entry fails too, so the list stays true).
"""

import argparse
import os
import re
import sys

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
                r"SDL_SaveBMP|copy_file)\s*\("), None),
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
    "library writer by name": ("avio_open", "cairo_", "TIFFOpen", "SDL_SaveBMP", "copy_file"),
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--allow-list", required=True)
    parser.add_argument("--routine", default="platform/rtl/filereplace.cpp",
                        help="the replacement routine's file, whose writes are the routine itself")
    parser.add_argument("--quiet", action="store_true", help="list only what fails")
    args = parser.parse_args()

    entries, errors = read_allow_list(args.allow_list)
    places = []
    for root, dirs, files in os.walk(args.source_dir):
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

    failures = list(errors)
    for rel, line, kind, shown in places:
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
    for e in entries:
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
