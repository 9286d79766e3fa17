#!/usr/bin/env python3
"""Run by CTest as "app.installation_folder_blind_spots": the installation folder's check
(check_installation_folder.py) over small programs compiled here under --work-dir, at -O0 and -O2,
beside a small library of the same names (ParamStr, a string list saved by name). The common
program asks where it is in programfiles.cpp alone and writes only where WritableFile points; it
passes. Each case adds one file (or an allow-list) and must fail with the words given, or pass:
a list saved under an installed name, the installation folder joined to a name and opened for
writing, a helper handing an installed path to the function that writes it, readlink of
/proc/self/exe and ParamStr in another file are caught; an installed file read and a writable
file written pass, as does a function the allow-list names, while an entry naming nothing, or
without a reason, fails.
"""

import argparse
import os
import shutil
import subprocess
import sys

LIBRARY = {
    "rtl.h": "#pragma once\n#include <string>\nstd::string ParamStr(int Index);\n"
             "struct TStrings {\n  void SaveToFile(const std::string& Name);\n  std::string Text;\n};\n",
    "rtl.cpp": '#include "rtl.h"\n#include <fstream>\n#include <unistd.h>\n'
               "std::string ParamStr(int Index) {\n  char b[4096];\n"
               "  const ssize_t n = Index == 0 ? readlink(\"/proc/self/exe\", b, sizeof b) : -1;\n"
               "  return n > 0 ? std::string(b, static_cast<size_t>(n)) : std::string();\n}\n"
               "void TStrings::SaveToFile(const std::string& Name) { std::ofstream o(Name); o << Text; }\n",
}
PROGRAM = {
    "programfiles.h": "#pragma once\n#include <string>\nstd::string ProgramFolder();\n"
                      "std::string InstalledFile(const std::string& Name);\nstd::string WritableFile(const std::string& Name);\n",
    "programfiles.cpp": '#include "programfiles.h"\n#include "rtl.h"\n'
                        "std::string ProgramFolder() {\n  const std::string exe = ParamStr(0);\n"
                        "  return exe.substr(0, exe.rfind('/') + 1);\n}\n"
                        "std::string InstalledFile(const std::string& Name) { return ProgramFolder() + Name; }\n"
                        "std::string WritableFile(const std::string& Name) { return \"/tmp/orv-work/\" + Name; }\n",
    "main.cpp": '#include <fstream>\n#include "programfiles.h"\n'
                "void SaveSettings(int V) { std::ofstream o(WritableFile(\"set.dat\")); o << V; }\n",
}
ALLOW = "# the planted program's list\n"
INCLUDE = '#include <cstdio>\n#include <fstream>\n#include "programfiles.h"\n#include "rtl.h"\n'
OBTAINS = "obtains an installation path"
ASKS = "asks where the executable is"

# (name, words the failure must hold ("": it passes), {file: text}, allow-list text or None)
CASES = [
    ("clean", "", {}, None),
    ("a list saved under an installed name", "SaveNotes " + OBTAINS,
     {"notes.cpp": INCLUDE + "void SaveNotes(TStrings& L) { L.SaveToFile(InstalledFile(\"notes.txt\")); }\n"}, None),
    ("the folder joined to a name and opened for writing", "WriteNotes " + OBTAINS,
     {"notes.cpp": INCLUDE + "bool WriteNotes(const char* Text) {\n  const std::string p = ProgramFolder() + \"/notes.txt\";\n"
                             "  FILE* f = std::fopen(p.c_str(), \"w\");\n  if (!f) return false;\n"
                             "  std::fputs(Text, f);\n  return std::fclose(f) == 0;\n}\n"}, None),
    ("a helper handing the path back", "SaveThroughHelper " + OBTAINS,
     {"notes.cpp": INCLUDE + "__attribute__((noinline)) std::string NotesPath() { return InstalledFile(\"notes.txt\"); }\n"
                             "void SaveThroughHelper(int V) { std::ofstream o(NotesPath()); o << V; }\n"}, None),
    ("readlink of /proc/self/exe", "where.cpp.o " + ASKS,
     {"where.cpp": "#include <string>\n#include <unistd.h>\nstd::string Exe() {\n  char b[256];\n"
                   "  const ssize_t n = readlink(\"/proc/self/exe\", b, sizeof b);\n"
                   "  return std::string(b, n > 0 ? static_cast<size_t>(n) : 0);\n}\n"}, None),
    ("ParamStr in another file", "me.cpp.o " + ASKS,
     {"me.cpp": INCLUDE + "std::string Me() { return ParamStr(0) + \"!\"; }\n"}, None),
    # The same names where nothing is written into the installation.
    ("an installed file read", "",
     {"read.cpp": INCLUDE + "int ReadTemplate() {\n  FILE* f = std::fopen(InstalledFile(\"t.dat\").c_str(), \"rb\");\n"
                            "  if (!f) return -1;\n  const int c = std::fgetc(f);\n  std::fclose(f);\n  return c;\n}\n"}, None),
    ("a writable file written", "",
     {"write.cpp": INCLUDE + "void SaveList(TStrings& L) { L.SaveToFile(WritableFile(\"list.txt\")); }\n"}, None),
    # The allow-list.
    ("a function allowed", "",
     {"notes.cpp": INCLUDE + "void SaveNotes(TStrings& L) { L.SaveToFile(InstalledFile(\"notes.txt\")); }\n"},
     ALLOW + "SaveNotes | a planted function allowed\n"),
    ("a stale entry", "names no function", {}, ALLOW + "GoneSaver | a function that went\n"),
    ("no reason", "with a reason", {}, ALLOW + "SaveNotes |\n"),
]
# The cases also compiled without optimisation (where inlining moves calls between functions).
UNOPTIMISED = {"clean", "a helper handing the path back", "the folder joined to a name and opened for writing"}


def compile_files(cxx, src, files, level, out):
    objects = []
    for name in sorted(files):
        if not name.endswith(".cpp"):
            continue
        obj = os.path.join(out, name + ".o")
        subprocess.run([cxx, "-std=c++20", "-g", level, "-c", "-I", src, os.path.join(src, name), "-o", obj], check=True)
        objects.append(obj)
    return objects


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work-dir", required=True)
    ap.add_argument("--check", required=True)
    ap.add_argument("--cxx", required=True)
    a = ap.parse_args()
    shutil.rmtree(a.work_dir, ignore_errors=True)
    failures, count = [], 0
    try:
        for level in ("-O0", "-O2"):
            root = os.path.join(a.work_dir, level)
            src = os.path.join(root, "src")
            os.makedirs(src)
            for name, text in list(LIBRARY.items()) + list(PROGRAM.items()):
                with open(os.path.join(src, name), "w", encoding="utf-8") as f:
                    f.write(text)
            library = os.path.join(root, "librtl.a")
            subprocess.run(["ar", "rcs", library] + compile_files(a.cxx, src, LIBRARY, level, root), check=True)
            common = compile_files(a.cxx, src, PROGRAM, level, root)
            for name, words, files, allow in CASES:
                if level == "-O0" and name not in UNOPTIMISED:
                    continue
                count += 1
                case = os.path.join(root, name.replace(" ", "_").replace("/", "_"))
                os.makedirs(case)
                for file, text in files.items():
                    with open(os.path.join(src, file), "w", encoding="utf-8") as f:
                        f.write(text)
                objects = compile_files(a.cxx, src, files, level, case)
                for file in files:
                    os.remove(os.path.join(src, file))
                archive = os.path.join(case, "libprogram.a")
                subprocess.run(["ar", "rcs", archive] + common + objects, check=True)
                allow_path = os.path.join(case, "allowed.txt")
                with open(allow_path, "w", encoding="utf-8") as f:
                    f.write(ALLOW if allow is None else allow)
                r = subprocess.run([sys.executable, a.check, "--cache-dir", os.path.join(a.work_dir, "cache"),
                                    "--allow-list", allow_path, "--library", library, "--allowed", "programfiles.cpp.o",
                                    archive], capture_output=True, text=True)
                out = r.stdout + r.stderr
                label = "%s (%s)" % (name, level)
                if words == "" and r.returncode != 0:
                    failures.append("%s: should pass, failed:\n%s" % (label, out))
                elif words and r.returncode == 0:
                    failures.append("%s: should fail with \"%s\", passed:\n%s" % (label, words, out))
                elif words and words not in out:
                    failures.append("%s: failed without \"%s\":\n%s" % (label, words, out))
    finally:
        shutil.rmtree(a.work_dir, ignore_errors=True)
    print("%d planted programs, %d wrong" % (count, len(failures)))
    if failures:
        print("\n\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
