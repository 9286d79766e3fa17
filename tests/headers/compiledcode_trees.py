#!/usr/bin/env python3
"""Run by CTest as "headers.compiled_code_routes": the one reading of compiled code
(compiledcode.py) over small programs compiled here under --work-dir, without and with
optimisation. Each planted function reaches a watched routine (fopen, or a member of a class that
calls it) by one route: a call, a tail call, a static helper called within its section, a table of
function pointers (in its object and in another, a table of tables, a struct of hooks), a virtual
call through a base pointer (and through a base's own member calling a virtual one), a lambda kept
in a std::function, a callback handed over. The reading must name each as reaching it, and must
not name the functions that only look alike: a constructor that stores a class's table of virtual
functions, a virtual call of another name at the same place of another class's table, a table
that holds only other functions.
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compiledcode  # noqa: E402

FILES = {
    "saver.h": """#pragma once
#include <cstdio>
struct TSaver {
  virtual ~TSaver();
  virtual void Load(const char* Name);
  virtual void Save(const char* Name) = 0;
  void SaveAll();
};
struct TLoader {
  virtual ~TLoader();
  virtual void Open(const char* Name);
  virtual void Read(const char* Name);
};
struct THooks {
  int Version;
  FILE* (*Opener)(const char*, const char*);
};
extern const THooks kHooks;
TSaver* MakeFileSaver();
""",
    "saver.cpp": """#include "saver.h"
#include <functional>
TSaver::~TSaver() = default;
void TSaver::Load(const char* Name) { std::printf("%s\\n", Name); }
void TSaver::SaveAll() { Save("all"); }
TLoader::~TLoader() = default;
void TLoader::Open(const char* Name) { std::printf("open %s\\n", Name); }
void TLoader::Read(const char* Name) { std::printf("read %s\\n", Name); }
namespace {
struct TFileSaver : TSaver {
  void Save(const char* Name) override { if (FILE* f = std::fopen(Name, "wb")) std::fclose(f); }
};
__attribute__((noinline)) FILE* HelperOpen(const char* Name) { return std::fopen(Name, "ab"); }
FILE* (*const kOpeners[])(const char*, const char*) = {&std::fopen};
FILE* (*const kInner[])(const char*, const char*) = {&std::fopen};
FILE* (*const* const kOuter[])(const char*, const char*) = {kInner};
int (*const kOthers[])(const char*) = {&std::puts};
}
TSaver* MakeFileSaver() { return new TFileSaver; }
const THooks kHooks = {1, &std::fopen};
FILE* Direct(const char* Name) { FILE* f = std::fopen(Name, "w"); std::fputs("x", f); return f; }
FILE* TailCall(const char* Name) { return std::fopen(Name, "r+"); }
FILE* ViaHelper(const char* Name) { FILE* f = HelperOpen(Name); std::fputs(Name, f); return f; }
FILE* ByTable(int K, const char* Name) { return kOpeners[K](Name, "w"); }
FILE* ByTableOfTables(int K, const char* Name) { return kOuter[K][0](Name, "w"); }
int ByOtherTable(int K, const char* Name) { return kOthers[K](Name); }
std::function<FILE*(const char*)> KeptForLater() { return [](const char* Name) { return std::fopen(Name, "w"); }; }
void Visit(const char* Name, FILE* (*Callback)(const char*, const char*));
void HandsOver(const char* Name) { Visit(Name, &std::fopen); }
""",
    "user.cpp": """#include "saver.h"
FILE* ByHooks(const char* Name) { return kHooks.Opener(Name, "w"); }
void ThroughBase(TSaver* Saver) { Saver->Save("base.txt"); }
void SavesAll(TSaver* Saver) { Saver->SaveAll(); }
void LoadsOnly(TSaver* Saver) { Saver->Load("load.txt"); }
void ReadsOnly(TLoader* Loader) { Loader->Read("read.txt"); }
int Count(int N) { return N * 3; }
""",
}

# Functions (demangled, without parameters) that must reach fopen, and those that must not.
REACH = {"Direct", "TailCall", "ViaHelper", "ByTable", "ByTableOfTables", "ByHooks", "KeptForLater",
         "HandsOver", "ThroughBase", "SavesAll", "TSaver::SaveAll", "TFileSaver::Save"}
NOT_REACH = {"ByOtherTable", "LoadsOnly", "ReadsOnly", "Count", "MakeFileSaver", "TFileSaver::TFileSaver",
             "TSaver::Load", "TLoader::Read"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work-dir", required=True)
    ap.add_argument("--cxx", required=True)
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("--addr2line", default="addr2line")
    a = ap.parse_args()
    shutil.rmtree(a.work_dir, ignore_errors=True)
    failures = []
    try:
        src = os.path.join(a.work_dir, "src")
        os.makedirs(src)
        for name, text in FILES.items():
            with open(os.path.join(src, name), "w", encoding="utf-8") as f:
                f.write(text)
        for level in ("-O0", "-O2"):
            objects = []
            for name in FILES:
                if name.endswith(".cpp"):
                    obj = os.path.join(a.work_dir, name + level + ".o")
                    subprocess.run([a.cxx, "-std=c++20", "-g", level, "-c", os.path.join(src, name), "-o", obj],
                                   check=True)
                    objects.append(obj)
            # One object alone, the other in an archive: both are read alike.
            archive = os.path.join(a.work_dir, "libuser%s.a" % level)
            subprocess.run(["ar", "rcs", archive, objects[1]], check=True)
            code = compiledcode.Code([objects[0], archive], objdump=a.objdump, addr2line=a.addr2line,
                                     cache_dir=os.path.join(a.work_dir, "cache"))
            ways = code.reaching(["fopen"])
            names = compiledcode.demangle(ways)
            reached = {}
            for f, way in ways.items():
                reached.setdefault(compiledcode.strip_parameters(names.get(f, f)), way)
            for name in sorted(REACH - set(reached)):
                failures.append("%s: %s reaches fopen, not found" % (level, name))
            for name in sorted(NOT_REACH & set(reached)):
                way = " -> ".join(compiledcode.strip_parameters(n) for n in
                                  compiledcode.demangle(reached[name]).values())
                failures.append("%s: %s does not reach fopen, found: %s" % (level, name, way))
            # The cache gives the same reading again.
            again = compiledcode.Code([objects[0], archive], objdump=a.objdump, addr2line=a.addr2line,
                                      cache_dir=os.path.join(a.work_dir, "cache"))
            if set(again.reaching(["fopen"])) != set(ways):
                failures.append("%s: the cached reading differs from the first" % level)
    finally:
        shutil.rmtree(a.work_dir, ignore_errors=True)
    if failures:
        print("The reading of compiled code missed or invented routes:\n" + "\n".join(failures))
        return 1
    print("Every planted route to fopen found, at -O0 and -O2, and none invented")
    return 0


if __name__ == "__main__":
    sys.exit(main())
