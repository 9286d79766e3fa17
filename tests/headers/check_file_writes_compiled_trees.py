#!/usr/bin/env python3
"""Run by CTest as "headers.file_writes_compiled_blind_spots": the compiled reading of the check of
in-place writes (check_file_writes.py --archives) over a planted tree compiled here with the
libraries' own compiler and options. Each planted file writes a file under its final name in a
way the source's words may hide (a mode other than the create mode, flags in a variable, a
standard-library routine, a library writer, a stream class or helper passing the mode on, a
routine's address taken): the compiled reading alone must name every one of them, with its kind,
and none of the files beside them that only read, create exclusively or write a replacement's
temporary file. Then the allow-list: an entry lets its place pass, an entry matching no place
fails.
"""

import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys

PRELUDE = ('#include "platform/rtl/streams.h"\n#include "platform/rtl/fileutils.h"\n'
           '#include "platform/rtl/filereplace.h"\n#include "imaging/io/iecreatefile.h"\n'
           "#include <cstdio>\n#include <cstdint>\n#include <fcntl.h>\n#include <filesystem>\n#include <fstream>\n"
           "#include <memory>\n#include <string>\n#include <unistd.h>\n#include <xlsxwriter.h>\n#include <zlib.h>\n"
           "#include <png.h>\n#include <lcms2.h>\n")

# (file, the kind the compiled reading must name ("" : the file must not be named), its code)
PLANTS = [
    ("lib/stream_write.cpp", "TFileStream for writing",
     "void StreamWrite(const std::string& N) { TFileStream f(N, fmOpenWrite); }\n"),
    ("lib/stream_create.cpp", "TFileStream for writing",
     "void StreamCreate(const std::string& N) { TFileStream f(N, fmCreate); }\n"),
    ("lib/make_unique.cpp", "TFileStream for writing",
     "void MadeUnique(const std::string& N) {\n  auto f = std::make_unique<TFileStream>(N, fmOpenReadWrite);\n}\n"),
    ("lib/stream_class.cpp", "TFileStream for writing",
     "namespace {\nstruct TPlantStream : TFileStream {\n"
     "  TPlantStream(const std::string& N, uint16_t M) : TFileStream(N, M) {}\n};\n}\n"
     "void OwnStream(const std::string& N) {\n  TPlantStream s(N, fmOpenWrite);\n}\n"),
    ("lib/fileopen.cpp", "FileOpen for writing",
     "int OpenedForWriting(const std::string& N) { return FileOpen(N, fmOpenReadWrite); }\n"),
    ("lib/open_wronly.cpp", "open writing, creating or emptying",
     "int OpenWriteOnly(const char* P) { return ::open(P, O_WRONLY); }\n"),
    ("lib/open_variable.cpp", "open writing, creating or emptying",
     "int OpenChosen(const char* P, bool W) {\n  int flags = O_RDONLY;\n  if (W) flags = O_WRONLY | O_CREAT;\n"
     "  return ::open(P, flags, 0644);\n}\n"),
    ("lib/open_helper.cpp", "open writing, creating or emptying",
     "namespace {\n__attribute__((noinline)) int PlantOpen(const char* P, int Flags) { return ::open(P, Flags, 0644); }\n}\n"
     "int HelperOpen(const char* P) { return PlantOpen(P, O_RDWR | O_CREAT); }\n"),
    ("lib/openat.cpp", "open writing, creating or emptying",
     "int OpenAtDir(int D, const char* P) { return ::openat(D, P, O_RDWR); }\n"),
    ("lib/open_pointer.cpp", "open writing, creating or emptying (its address taken)",
     "int (*PlantOpener())(const char*, int, ...) { return &::open; }\n"),
    ("lib/filebuf.cpp", "ofstream",
     "void BufferOpened(const std::string& P) { std::filebuf b; b.open(P, std::ios::out); }\n"),
    ("lib/ofstream.cpp", "ofstream", "void StreamedOut(const std::string& P) { std::ofstream o(P); o << 1; }\n"),
    ("lib/fopen.cpp", "fopen for writing", "FILE* UpdatedInPlace(const char* P) { return std::fopen(P, \"r+\"); }\n"),
    ("lib/fs_copy.cpp", "std::filesystem writer",
     "void CopiedOver(const std::string& A, const std::string& B) { std::filesystem::copy(A, B); }\n"),
    ("lib/fs_resize.cpp", "std::filesystem writer",
     "void Resized(const std::string& P) { std::filesystem::resize_file(P, 0); }\n"),
    ("lib/createfile.cpp", "IECreateFileW writing",
     "intptr_t CreatedWide(const std::u16string& N) {\n"
     "  return IECreateFileW(N, IEGenericWrite, 0, 0, 0, IECreateAlways, nullptr);\n}\n"),
    ("lib/workbook.cpp", "library writer by name",
     "lxw_workbook* BookByName(const char* N) { return workbook_new(N); }\n"),
    ("lib/gzopen.cpp", "library writer by name", "gzFile PackedByName(const char* N) { return gzopen(N, \"wb\"); }\n"),
    ("lib/rename.cpp", "a file put under a name",
     "int MovedOver(const char* A, const char* B) { return std::rename(A, B); }\n"),
    ("lib/png_write.cpp", "library writer by name",
     "int PngByName(png_image* I, const void* B) { return png_image_write_to_file(I, \"x.png\", 0, B, 0, nullptr); }\n"),
    ("lib/profile_save.cpp", "library writer by name",
     "cmsBool ProfileByName(cmsHPROFILE P, const char* N) { return cmsSaveProfileToFile(P, N); }\n"),
    ("lib/fopen_table.cpp", "fopen for writing (through a table of pointers)",
     "namespace {\nFILE* OpenLogged(const char* P, const char* M) { std::puts(P); return std::fopen(P, \"rb\") ? nullptr : (FILE*)M; }\n"
     "FILE* (*const kPlantOpeners[])(const char*, const char*) = {&std::fopen, &OpenLogged};\n}\n"
     "FILE* ByTable(int K, const char* P) { return kPlantOpeners[K](P, \"wb\"); }\n"),
    ("lib/open_virtual.cpp", "open writing, creating or emptying",
     "namespace {\nstruct TPlantSink {\n  virtual ~TPlantSink() = default;\n  virtual int Open(const char* P);\n};\n"
     "int TPlantSink::Open(const char* P) { return ::open(P, O_WRONLY | O_CREAT | O_TRUNC, 0644); }\n}\n"
     "int ThroughSink(const char* P) { TPlantSink* s = new TPlantSink; int fd = s->Open(P); delete s; return fd; }\n"
     "void* MakePlantSink() { return new TPlantSink; }\n"),
    ("lib/truncate.cpp", "creat or truncate", "int Emptied(const char* P) { return ::truncate(P, 0); }\n"),
    ("lib/creat.cpp", "creat or truncate", "int MadeAnew(const char* P) { return ::creat(P, 0644); }\n"),
    # The same routines where nothing is written under a final name.
    ("lib/reads.cpp", "",
     "namespace {\nstruct TPlantReader : TFileStream {\n"
     "  TPlantReader(const std::string& N, uint16_t M) : TFileStream(N, M) {}\n};\n}\n"
     "void Reads(const std::string& N, const char* P, const std::u16string& W) {\n"
     "  TFileStream a(N, fmOpenRead | fmShareDenyWrite);\n  TPlantReader b(N, fmOpenRead);\n"
     "  auto c = std::make_unique<TFileStream>(N, fmOpenRead);\n  FileClose(FileOpen(N, fmOpenRead));\n"
     "  ::close(::open(P, O_RDONLY));\n  std::fclose(std::fopen(P, \"rb\"));\n  std::ifstream in(N);\n"
     "  std::filebuf f; f.open(N, std::ios::in);\n  gzclose(gzopen(P, \"rb\"));\n"
     "  ::close(static_cast<int>(IECreateFileW(W, IEGenericRead, IEFileShareRead, 0, 0, IEOpenExisting, nullptr)));\n}\n"),
    ("lib/exclusive.cpp", "",
     "void Fresh(const char* P, const char* D) {\n  ::close(::open(P, O_WRONLY | O_CREAT | O_EXCL, 0600));\n"
     "  ::close(::open(D, O_TMPFILE | O_RDWR, 0600));\n}\n"),
    ("lib/temporary.cpp", "",
     "void IntoTheTemporary(TFileReplacement& R) {\n  TFileStream f(R.TempName(), fmCreate);\n}\n"),
]
NEW = "writes a file under its final name"


def compile_flags(compile_db, source_dir):
    """The options a library file of the build is compiled with, without its input, output and
    precompiled header, and without warnings as errors (the planted files are no model code)."""
    with open(compile_db, encoding="utf-8") as f:
        entries = json.load(f)
    for e in entries:
        if "/platform/rtl/" in e["file"] or "orv_rtl.dir" in e.get("command", ""):
            args = shlex.split(e["command"])
            break
    else:
        raise SystemExit("no library file of platform/rtl in " + compile_db)
    out, skip = [], False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ("-o", "-c", "-include", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a.startswith("-Werror") or a in ("-MD", "-MMD", "-Winvalid-pch") or a == e["file"]:
            continue
        out.append(a)
    return args[0], out + ["-w", "-I" + source_dir]


def run_check(check, tree, obj, allow, compiled_only=True):
    archives = os.path.join(tree, "archives.txt")
    with open(archives, "w", encoding="utf-8") as f:
        f.write(obj + "\n")
    cmd = [sys.executable, check, "--source-dir", tree, "--allow-list", allow, "--archives", archives]
    if compiled_only:
        cmd.append("--compiled-only")
    r = subprocess.run(cmd, capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--check", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--compile-db", required=True)
    args = parser.parse_args()
    tree = os.path.abspath(args.work_dir)
    shutil.rmtree(tree, ignore_errors=True)
    os.makedirs(os.path.join(tree, "lib"))
    unity = PRELUDE
    for path, _, code in PLANTS:
        with open(os.path.join(tree, path), "w", encoding="utf-8") as f:
            f.write(code)
        unity += '#include "%s"\n' % path
    with open(os.path.join(tree, "plants.cpp"), "w", encoding="utf-8") as f:
        f.write(unity)
    cxx, flags = compile_flags(args.compile_db, os.path.abspath(args.source_dir))
    obj = os.path.join(tree, "plants.o")
    r = subprocess.run([cxx] + flags + ["-I" + tree, "-c", os.path.join(tree, "plants.cpp"), "-o", obj],
                       capture_output=True, text=True)
    if r.returncode != 0:
        print("the planted files did not compile:\n" + r.stdout + r.stderr, file=sys.stderr)
        return 1
    failures = []
    empty = os.path.join(tree, "nothing_allowed.txt")
    with open(empty, "w", encoding="utf-8") as f:
        f.write("# nothing allowed\n")
    code, out = run_check(args.check, tree, obj, empty)
    if code == 0:
        failures.append("the planted writers passed:\n" + out)
    lines = out.splitlines()
    for path, kind, _ in PLANTS:
        named = [l for l in lines if l.startswith(path + ":") and NEW in l]
        if kind and not any((kind + " (compiled) " + NEW) in l for l in named):
            failures.append("%s: not named as \"%s\":\n%s" % (path, kind, "\n".join(named) or "(not named at all)"))
        elif not kind and named:
            failures.append("%s: named, though it writes nothing under a final name:\n%s" % (path, "\n".join(named)))
    # An entry lets its place pass; one that matches no place fails.
    allowed = os.path.join(tree, "allowed.txt")
    with open(allowed, "w", encoding="utf-8") as f:
        f.write("".join("%s | * | planted\n" % p for p, kind, _ in PLANTS if kind))
    code, out = run_check(args.check, tree, obj, allowed)
    if code != 0:
        failures.append("every planted writer allowed, the check still failed:\n" + out)
    with open(allowed, "a", encoding="utf-8") as f:
        f.write("lib/gone.cpp | std::ofstream | a file that went\n")
    code, out = run_check(args.check, tree, obj, allowed)
    if code == 0 or "matches no place any more" not in out:
        failures.append("a stale entry was not named:\n" + out)
    shutil.rmtree(tree, ignore_errors=True)
    print("%d planted files, %d wrong" % (len(PLANTS), len(failures)))
    if failures:
        print("\n".join(failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
