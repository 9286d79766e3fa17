#!/usr/bin/env python3
"""Run by CTest as "headers.file_writes_blind_spots": the check of in-place writes
(check_file_writes.py) over small trees made here under --work-dir. A common tree passes; each
case adds one file (and may replace the allow-list) and must fail with the words expected, or
pass. Both ways are tried: every way of opening a file for writing under its final name must be
refused when nothing allows it, and the same words where nothing writes (a comment, a string, a
read, an exclusive create, a replacement's temporary file) must pass. The allow-list itself must
name a reason on each entry (that no entry outlives its place is judged with the compiled code
read too: check_file_writes_compiled_trees.py).
"""

import argparse
import os
import shutil
import subprocess
import sys

BASE_FILES = {
    "lib/save.cpp": '#include "platform/rtl/filereplace.h"\n'
                    "bool Save(const std::string& Name) { return ReplaceFileContent(Name, \"x\"); }\n",
    "lib/log.cpp": "#include <fstream>\nvoid Log() { static std::ofstream log; log.open(\"x.log\", std::ios::app); }\n",
    "lib/temp.cpp": "void Temp(TFileReplacement& R) {\n  TFileStream f(R.TempName(), fmCreate);\n}\n",
}
BASE_ALLOW = "# the planted tree's list\nlib/log.cpp | static std::ofstream log | the debug log, appended to\n"
NEW = "writes a file under its final name"

# (name, words the failure must hold ("" : it passes), {file: text}, allow-list text or None)
CASES = [
    ("clean", "", {}, None),
    ("file stream created", "TFileStream fmCreate " + NEW,
     {"lib/w.cpp": "void W(const std::string& N) {\n  TFileStream f(N, fmCreate);\n}\n"}, None),
    ("file stream made in create mode", "TFileStream fmCreate " + NEW,
     {"lib/w.cpp": "void W(const std::string& N) { auto f = std::make_unique<TFileStream>(N, fmCreate); }\n"}, None),
    ("create mode chosen first", "fmCreate " + NEW,
     {"lib/w.cpp": "void W(const std::string& N) { uint16_t m = fmCreate; TFileStream f(N, m); }\n"}, None),
    ("imaging stream created", "TIEWideFileStream create " + NEW,
     {"lib/w.cpp": "void W(const std::string& N) { TIEWideFileStream f(N, 65535); }\n"}, None),
    ("ofstream", "ofstream " + NEW, {"lib/w.cpp": "void W() { std::ofstream out(\"a.rp3\", std::ios::binary); }\n"}, None),
    ("fstream", "ofstream " + NEW, {"lib/w.cpp": "void W() { std::fstream f(\"a.rp3\"); }\n"}, None),
    ("fopen w", "fopen for writing " + NEW, {"lib/w.cpp": "void W() { FILE* f = fopen(\"a.rp3\", \"w\"); }\n"}, None),
    ("fopen chosen mode", "fopen for writing " + NEW,
     {"lib/w.cpp": "void W(bool A) { FILE* f = std::fopen(\"a.txt\", A ? \"ab\" : \"wb\"); }\n"}, None),
    ("fopen r+", "fopen for writing " + NEW, {"lib/w.cpp": "void W() { FILE* f = fopen(\"a.rp3\", \"r+b\"); }\n"}, None),
    ("open truncating", "open creating or emptying " + NEW,
     {"lib/w.cpp": "void W() { int fd = ::open(\"a.rp3\", O_WRONLY | O_CREAT | O_TRUNC, 0644); }\n"}, None),
    ("open creating", "open creating or emptying " + NEW,
     {"lib/w.cpp": "void W() { int fd = open(\"a.rp3\",\n    O_WRONLY | O_CREAT, 0644); }\n"}, None),
    ("creat", "creat " + NEW, {"lib/w.cpp": "void W() { int fd = creat(\"a.rp3\", 0644); }\n"}, None),
    ("FileCreate", "FileCreate " + NEW, {"lib/w.cpp": "void W() { int h = FileCreate(\"a.rp3\"); }\n"}, None),
    ("video writer", "library writer by name " + NEW,
     {"lib/w.cpp": "void W(AVIOContext** pb) { avio_open(pb, \"a.avi\", AVIO_FLAG_WRITE); }\n"}, None),
    ("png by name", "library writer by name " + NEW,
     {"lib/w.cpp": "void W(cairo_surface_t* s) { cairo_surface_write_to_png(s, \"a.png\"); }\n"}, None),
    ("copy_file", "library writer by name " + NEW,
     {"lib/w.cpp": "void W() { std::filesystem::copy_file(\"a\", \"b\", std::filesystem::copy_options::overwrite_existing); }\n"}, None),
    ("database", "sqlite database written " + NEW,
     {"lib/w.cpp": "void W(sqlite3** db) { sqlite3_open_v2(\"a.db\", db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr); }\n"}, None),
    ("a header", "ofstream " + NEW, {"lib/w.h": "inline void W() { std::ofstream(\"a.ini\") << 1; }\n"}, None),
    # The same words where nothing writes a file under its name.
    ("reads", "", {"lib/r.cpp": "void R() {\n  std::ifstream in(\"a\");\n  FILE* f = fopen(\"a\", \"rb\");\n"
                                "  int fd = ::open(\"a\", O_RDONLY);\n  TFileStream s(\"a\", fmOpenRead);\n}\n"}, None),
    ("exclusive creates", "", {"lib/r.cpp": "void R() {\n  int fd = ::open(\"a\", O_WRONLY | O_CREAT | O_EXCL, 0600);\n"
                                            "  int t = open(\"/tmp\", O_TMPFILE | O_RDWR, 0600);\n}\n"}, None),
    ("comments and strings", "", {"lib/r.cpp": "// std::ofstream out(name); TFileStream f(n, fmCreate);\n"
                                               "/* fopen(n, \"w\") */\nconst char* s = \"std::ofstream f(n, fmCreate); creat(n)\";\n"
                                               "#include <fstream>\n"}, None),
    ("a replacement's temporary", "", {"lib/r.cpp": "void R(TFileReplacement& T) {\n"
                                                    "  auto f = std::make_unique<TFileStream>(T.TempName(),\n      fmCreate);\n"
                                                    "  std::ofstream(T.TempName(), std::ios::trunc) << 1;\n}\n"}, None),
    ("declarations", "", {"lib/r.h": "int FileCreate(const std::string& FileName);\n"}, None),
    # The allow-list.
    ("allowed with a reason", "",
     {"lib/w.cpp": "void W() { std::ofstream out(\"a.lock\"); }\n"},
     BASE_ALLOW + "lib/w.cpp | std::ofstream out(\"a.lock\") | a lock file, never a document\n"),
    ("a folder allowed", "",
     {"tests/t.cpp": "void T() { std::ofstream out(\"fixture.rp3\"); FILE* f = fopen(\"x\", \"w\"); }\n"},
     BASE_ALLOW + "tests/ | * | the tests' own fixtures in temporary folders\n"),
    ("allowed elsewhere only", "ofstream " + NEW,
     {"lib/w.cpp": "void W() { std::ofstream out(\"a.rp3\"); }\n"},
     BASE_ALLOW + "lib/other.cpp | std::ofstream out | another file\nlib/other.cpp | * | x\n"),
    ("no reason", "needs a path, a fragment and a reason",
     {"lib/w.cpp": "void W() { std::ofstream out(\"a.lock\"); }\n"},
     BASE_ALLOW + "lib/w.cpp | std::ofstream out |\n"),
    # A stale entry is judged only where the compiled code is read too (the compiled trees): the
    # source's words alone do not see every place an entry may serve.
    ("a stale entry unjudged by the words alone", "", {}, BASE_ALLOW + "lib/gone.cpp | std::ofstream | a file that went\n"),
    ("the log unlisted", "ofstream " + NEW, {}, "# nothing allowed\n"),
]


def run_case(work, check, name, words, files, allow):
    root = os.path.join(work, name.replace(" ", "_"))
    shutil.rmtree(root, ignore_errors=True)
    tree = dict(BASE_FILES)
    tree.update(files)
    for path, text in tree.items():
        full = os.path.join(root, "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
    allow_path = os.path.join(root, "allowed.txt")
    with open(allow_path, "w", encoding="utf-8") as f:
        f.write(BASE_ALLOW if allow is None else allow)
    r = subprocess.run([sys.executable, check, "--source-dir", os.path.join(root, "src"), "--allow-list", allow_path],
                       capture_output=True, text=True)
    out = r.stdout + r.stderr
    if words == "":
        if r.returncode != 0:
            return f"{name}: should pass, failed:\n{out}"
    elif r.returncode == 0:
        return f"{name}: should fail with \"{words}\", passed:\n{out}"
    elif words not in out:
        return f"{name}: failed without \"{words}\":\n{out}"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--check", required=True)
    args = parser.parse_args()
    os.makedirs(args.work_dir, exist_ok=True)
    failures = [f for f in (run_case(args.work_dir, args.check, *c) for c in CASES) if f]
    shutil.rmtree(args.work_dir, ignore_errors=True)
    print(f"{len(CASES)} planted trees, {len(failures)} wrong")
    if failures:
        print("\n".join(failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
