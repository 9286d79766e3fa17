#!/usr/bin/env python3
"""Run by CTest as "headers.photo_writes_blind_spots": the check of the program's picture and file
writers (check_photo_writes.py) over small programs compiled here under --work-dir, against a
small library of the same names (a picture IO class with its savers, a view whose member saves
through it, an inline helper of a header that saves, a file replacement). The common program
writes a photo only through SavePhotoOver and passes. Each case adds one file to the program, or
changes the allow-list, and must fail naming the function that writes (or the entry at fault),
or pass: every way of reaching a writer however the source spells it (a plain call, a member
pointer, a table of functions, a macro, a lambda kept for later, a template, a library's inline
helper, a library member that saves, a helper of an anonymous namespace inlined into its caller,
a rename, a file replacement, a picture saved through a base pointer, a memory stream saved over
a photo), compiled without and with optimisation, is found; so is a connection to a catalog made
anywhere but the one opening (OpenCatalog, which gives the guard first): a second connection, one
through a table of member pointers, a guard taken away, the engine opened by the program itself.
The same words where nothing writes (a comment, a string, a load) pass.
"""

import argparse
import io
import os
import shutil
import subprocess
import sys

from checkrun import load_check, run_check

LIBRARY = {
    "lib/imaging.h": """#pragma once
#include <string>
class TImageryIO {
public:
  void SaveToFile(const std::string& Name);
  void SaveToFileJpeg(const std::string& Name);
  void LoadFromFile(const std::string& Name);
  int Saved = 0;
};
class TImageryView {
public:
  TImageryIO* IO();
  void ExportPicture(const std::string& Name);
  void ShowPicture(const std::string& Name);
private:
  TImageryIO FIO;
};
class TFileReplacement {
public:
  explicit TFileReplacement(const std::string& Target);
  bool Commit();
private:
  std::string FTarget;
};
// A picture class whose savers are virtual, and a stream of bytes saved under a name.
class TGraphic {
public:
  virtual ~TGraphic();
  virtual void SaveToFile(const std::string& Name);
  int Saved = 0;
};
class TBitmap : public TGraphic {
public:
  void SaveToFile(const std::string& Name) override;
};
TGraphic* MakeBitmap();
class TCustomMemoryStream {
public:
  void SaveToFile(const std::string& Name);
  int Size = 0;
};
// A database connection with its write guard, and the engine's own opening.
class TADOConnection {
public:
  void SetConnectionString(const std::string& Text);
  void SetWriteGuard(int Guard);
  std::string Text;
  int Guard = 0;
};
extern "C" int sqlite3_open_v2(const char* Name, void** Db, int Flags, const char* Vfs);
// A helper of the library's header that saves: inlined where it is used.
inline void QuickSave(TImageryIO& IO, const std::string& Name) { IO.SaveToFileJpeg(Name + ".jpg"); }
""",
    "lib/io.cpp": """#include "lib/imaging.h"
void TImageryIO::SaveToFile(const std::string& Name) { Saved += static_cast<int>(Name.size()); }
void TImageryIO::SaveToFileJpeg(const std::string& Name) { Saved += 2 * static_cast<int>(Name.size()); }
void TImageryIO::LoadFromFile(const std::string& Name) { Saved -= static_cast<int>(Name.size()); }
TFileReplacement::TFileReplacement(const std::string& Target) : FTarget(Target) {}
TGraphic::~TGraphic() = default;
void TGraphic::SaveToFile(const std::string& Name) { Saved += static_cast<int>(Name.size()); }
void TBitmap::SaveToFile(const std::string& Name) { Saved += 3 * static_cast<int>(Name.size()); }
TGraphic* MakeBitmap() { return new TBitmap; }
void TCustomMemoryStream::SaveToFile(const std::string& Name) { Size += static_cast<int>(Name.size()); }
bool TFileReplacement::Commit() { return !FTarget.empty(); }
void TADOConnection::SetConnectionString(const std::string& T) { Text = T; }
void TADOConnection::SetWriteGuard(int G) { Guard = G; }
extern "C" int sqlite3_open_v2(const char* Name, void** Db, int Flags, const char*) {
  *Db = nullptr;
  return Name && Name[0] ? Flags : -1;
}
""",
    "lib/view.cpp": """#include "lib/imaging.h"
TImageryIO* TImageryView::IO() { return &FIO; }
void TImageryView::ExportPicture(const std::string& Name) { IO()->SaveToFileJpeg(Name); }
void TImageryView::ShowPicture(const std::string& Name) { IO()->LoadFromFile(Name); }
""",
}

PROGRAM = {
    "app/photosave.cpp": """#include "lib/imaging.h"
// The one routine that writes a photo over.
void SavePhotoOver(TImageryIO* IO, const std::string& Path) {
  IO->SaveToFileJpeg(Path + ".part");
  TFileReplacement file(Path);
  file.Commit();
}
// The one opening of a folder's catalog: its guard first.
void OpenCatalog(TADOConnection* Connection, const std::string& Folder) {
  Connection->SetWriteGuard(1);
  Connection->SetConnectionString(Folder + "/catalog.db");
}
""",
}

ALLOW = """# the planted program's list
= writer TImageryIO::Save*
= writer TGraphic::SaveTo*
= writer TBitmap::SaveTo*
= writer TCustomMemoryStream::SaveToFile
= direct TFileReplacement::Commit
= direct rename
= direct TADOConnection::SetConnectionString
= direct TADOConnection::SetWriteGuard
= direct sqlite3_*
OpenCatalog | TADOConnection::Set* | the one opening of a catalog
SavePhotoOver | TImageryIO::SaveToFile* | the one routine
SavePhotoOver | TFileReplacement::Commit | the one routine
"""

CALLS = " calls "

# (name, words the failure must hold ("" : it passes), {file: text}, allow-list text or None)
CASES = [
    ("clean", "", {}, None),
    ("a window saving by name", "TFormCrop::SaveClick calls TImageryIO::SaveToFileJpeg",
     {"app/crop.cpp": '#include "lib/imaging.h"\nstruct TFormCrop { void SaveClick(TImageryIO* IO, const std::string& P); };\n'
                      "void TFormCrop::SaveClick(TImageryIO* IO, const std::string& P) { IO->SaveToFileJpeg(P); }\n"}, None),
    ("a member pointer", "ByPointer calls TImageryIO::SaveToFile",
     {"app/p.cpp": '#include "lib/imaging.h"\nvoid ByPointer(TImageryIO& IO, const std::string& P) {\n'
                   "  void (TImageryIO::*save)(const std::string&) = &TImageryIO::SaveToFile;\n  (IO.*save)(P);\n}\n"}, None),
    ("a table of functions", "kSavers calls TImageryIO::SaveToFileJpeg",
     {"app/t.cpp": '#include "lib/imaging.h"\nnamespace {\nusing TSave = void (TImageryIO::*)(const std::string&);\n'
                   "extern const TSave kSavers[] = {&TImageryIO::SaveToFileJpeg};\n}\n"
                   "void ByTable(TImageryIO& IO, int K, const std::string& P) { (IO.*kSavers[K])(P); }\n"}, None),
    ("a macro", "ByMacro calls TImageryIO::SaveToFile",
     {"app/m.cpp": '#include "lib/imaging.h"\n#define PUT_PICTURE(io, name) (io).SaveToFile(name)\n'
                   "void ByMacro(TImageryIO& IO) { PUT_PICTURE(IO, \"m.png\"); }\n"}, None),
    ("a lambda kept for later", "Later calls TImageryIO::SaveToFileJpeg",
     {"app/l.cpp": '#include <functional>\n#include "lib/imaging.h"\n'
                   "std::function<void()> Later(TImageryIO* IO, std::string P) { return [IO, P] { IO->SaveToFileJpeg(P); }; }\n"},
     None),
    ("a template", "Put<TImageryIO> calls TImageryIO::SaveToFileJpeg",
     {"app/tp.cpp": '#include "lib/imaging.h"\ntemplate <class T> void Put(T& IO, const std::string& P) { IO.SaveToFileJpeg(P); }\n'
                    "void UsesPut(TImageryIO& IO) { Put(IO, \"t.jpg\"); }\n"}, None),
    ("a library's inline helper", "Quick" + CALLS,
     {"app/q.cpp": '#include "lib/imaging.h"\nvoid Quick(TImageryIO& IO) { QuickSave(IO, "q"); }\n'}, None),
    ("a library member that saves", "Export calls TImageryView::ExportPicture",
     {"app/e.cpp": '#include "lib/imaging.h"\nvoid Export(TImageryView& V) { V.ExportPicture("e.jpg"); }\n'}, None),
    ("a helper inlined into its caller", "Helper calls TImageryIO::SaveToFile",
     {"app/h.cpp": '#include "lib/imaging.h"\nnamespace {\nvoid Helper(TImageryIO& IO) { IO.SaveToFile("h.png"); }\n}\n'
                   "void UsesHelper(TImageryIO& IO) { Helper(IO); }\n"}, None),
    ("a rename", "Move calls rename",
     {"app/r.cpp": "#include <cstdio>\nint Move(const char* A, const char* B) { return std::rename(A, B); }\n"}, None),
    ("a file replacement", "Replace calls TFileReplacement::Commit",
     {"app/f.cpp": '#include "lib/imaging.h"\nbool Replace() { TFileReplacement r("x.jpg"); return r.Commit(); }\n'}, None),
    ("a picture saved through a base pointer", "ByBase calls TBitmap::SaveToFile",
     {"app/b.cpp": '#include "lib/imaging.h"\nvoid ByBase(TGraphic* G, const std::string& P) { G->SaveToFile(P + ".bmp"); }\n'},
     None),
    ("a memory stream saved over a photo", "EditExif calls TCustomMemoryStream::SaveToFile",
     {"app/x.cpp": '#include "lib/imaging.h"\nvoid EditExif(TCustomMemoryStream& S, const std::string& P) { S.SaveToFile(P); }\n'},
     None),
    # Connections to a catalog opened anywhere but the one opening.
    ("a second connection to a catalog", "Peek calls TADOConnection::SetConnectionString",
     {"app/c.cpp": '#include "lib/imaging.h"\nvoid Peek(TADOConnection& C, const std::string& F) {\n'
                   '  C.SetConnectionString(F + "/catalog.db");\n}\n'}, None),
    ("a connection opened through a table", "kOpeners calls TADOConnection::SetConnectionString",
     {"app/ct.cpp": '#include "lib/imaging.h"\nnamespace {\nusing TOpen = void (TADOConnection::*)(const std::string&);\n'
                    "extern const TOpen kOpeners[] = {&TADOConnection::SetConnectionString};\n}\n"
                    "void OpenBy(TADOConnection& C, int K, const std::string& F) { (C.*kOpeners[K])(F); }\n"}, None),
    ("a connection's guard taken away", "Unguard calls TADOConnection::SetWriteGuard",
     {"app/g.cpp": '#include "lib/imaging.h"\nvoid Unguard(TADOConnection& C) { C.SetWriteGuard(0); }\n'}, None),
    ("the engine opened by the program itself", "RawOpen calls sqlite3_open_v2",
     {"app/o.cpp": '#include "lib/imaging.h"\nint RawOpen(const char* N, void** D) { return sqlite3_open_v2(N, D, 2, nullptr); }\n'},
     None),
    # The same words where nothing writes.
    ("loads, comments and strings", "",
     {"app/s.cpp": '#include "lib/imaging.h"\n// IO.SaveToFileJpeg(P); QuickSave(IO, P);\n'
                   'const char* kText = "SaveToFileJpeg ExportPicture rename";\n'
                   "void Show(TImageryIO& IO, TImageryView& V) { IO.LoadFromFile(\"a\"); V.ShowPicture(\"b\"); }\n"}, None),
    # The allow-list.
    ("a place allowed", "",
     {"app/crop.cpp": '#include "lib/imaging.h"\nvoid CropSave(TImageryIO* IO) { IO->SaveToFileJpeg("c.jpg"); }\n'},
     ALLOW + "CropSave | TImageryIO::SaveToFileJpeg | a planted place\n"),
    ("allowed another writer only", "CropSave calls TImageryIO::SaveToFileJpeg",
     {"app/crop.cpp": '#include "lib/imaging.h"\nvoid CropSave(TImageryIO* IO) { IO->SaveToFileJpeg("c.jpg"); }\n'},
     ALLOW + "CropSave | TImageryIO::SaveToFile | a planted place\n"),
    ("a stale entry", "matches no place any more", {}, ALLOW + "Gone | TImageryIO::SaveToFile | a place that went\n"),
    ("no reason", "not \"caller | writer glob | reason\"", {}, ALLOW + "SavePhotoOver | TImageryIO::SaveToFile |\n"),
    ("a writer glob of nothing", "matches no function of the libraries", {}, ALLOW + "= writer TGone::Save*\n"),
    ("the routine unlisted", "SavePhotoOver calls TImageryIO::SaveToFileJpeg", {}, "= writer TImageryIO::Save*\n"),
]


# The cases also compiled without optimisation: where inlining decides which function holds
# the call.
UNOPTIMISED = {"clean", "a second connection to a catalog", "a member pointer", "a picture saved through a base pointer", "a lambda kept for later", "a template", "a library's inline helper",
               "a helper inlined into its caller", "a table of functions"}


def common_root(common):
    """The tree a common object was compiled in (its sources' app/ folder is the program's)."""
    return os.path.dirname(os.path.dirname(common))


def compile_all(cxx, root, files, level, objects):
    for path in files:
        if not path.endswith(".cpp"):
            continue
        obj = os.path.join(objects, path.replace("/", "_") + ".o")
        subprocess.run([cxx, "-std=c++20", "-g", level, "-fno-pie", "-c", "-I", os.path.join(root, "src"),
                        os.path.join(root, "src", path), "-o", obj], check=True)
        yield obj


def run_case(work, check, cxx, symbolizer, library, common, level, name, words, files, allow):
    # The case's files go into the program's folder of the level's tree, under a folder of the
    # case's own; its objects and lists into a folder of the case.
    case = name.replace(" ", "_").replace("'", "")
    tree = common_root(common)
    root = os.path.join(work, case + level)
    shutil.rmtree(root, ignore_errors=True)
    objects = os.path.join(root, "obj")
    os.makedirs(objects)
    placed = []
    for path, text in files.items():
        placed.append(path.replace("app/", "app/" + case + "/", 1))
        full = os.path.join(tree, "src", placed[-1])
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
    # The program: the common object on its own, the case's in an archive.
    built = list(compile_all(cxx, tree, sorted(placed), level, objects))
    archive = os.path.join(root, "libprogram.a")
    subprocess.run(["ar", "rcs", archive] + built, check=True)
    allow_path = os.path.join(root, "allowed.txt")
    with open(allow_path, "w", encoding="utf-8") as f:
        f.write(ALLOW if allow is None else allow)
    code, out = run_check(check, ["--objects-of", archive, common, "--library", library,
                                  "--cache-dir", os.path.join(work, "cache"),
                                  "--program-dir", os.path.join(common_root(common), "src", "app"),
                                  "--allow-list", allow_path, "--cxx", cxx, "--symbolizer", symbolizer])
    # The case's own files go: shards side by side share the level's tree.
    shutil.rmtree(root, ignore_errors=True)
    shutil.rmtree(os.path.join(tree, "src", "app", case), ignore_errors=True)
    label = f"{name} ({level})"
    if words == "":
        if code != 0:
            return f"{label}: should pass, failed:\n{out}"
    elif code == 0:
        return f"{label}: should fail with \"{words}\", passed:\n{out}"
    elif words not in out:
        return f"{label}: failed without \"{words}\":\n{out}"
    return None


def build_common(work, cxx, level, compile_now):
    """(the library archive, the common object) of a level, compiled when compile_now."""
    lib_root = os.path.join(work, "library" + level)
    objects = os.path.join(lib_root, "obj")
    library = os.path.join(lib_root, "libimaging.a")
    common = os.path.join(objects, "app_photosave.cpp.o")
    if not compile_now:
        return library, common
    shutil.rmtree(lib_root, ignore_errors=True)
    for path, text in list(LIBRARY.items()) + list(PROGRAM.items()):
        full = os.path.join(lib_root, "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
    os.makedirs(objects)
    subprocess.run(["ar", "rcs", library] + list(compile_all(cxx, lib_root, sorted(LIBRARY), level, objects)), check=True)
    (made,) = compile_all(cxx, lib_root, sorted(PROGRAM), level, objects)
    assert made == common
    return library, common


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--check", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--symbolizer", default="llvm-symbolizer")
    parser.add_argument("--setup", action="store_true", help="compile the library and the common program only")
    parser.add_argument("--shard", type=int, default=0)
    parser.add_argument("--shards", type=int, default=1)
    args = parser.parse_args()
    alone = args.shards == 1 and not args.setup
    if alone or args.setup:
        shutil.rmtree(args.work_dir, ignore_errors=True)
        os.makedirs(args.work_dir)
    failures, count = [], 0
    check = None if args.setup else load_check(args.check, "check_photo_writes")
    try:
        for level in ("-O0", "-O2"):
            # The library and the program's common file (the one routine), once per level (by
            # --setup, for shards run side by side).
            library, common = build_common(args.work_dir, args.cxx, level, alone or args.setup)
            if args.setup:
                continue
            if not os.path.exists(library) or not os.path.exists(common):
                failures.append("the library of %s is not compiled (run with --setup first)" % level)
                continue
            for case in CASES[args.shard::args.shards]:
                # Without optimisation only the routes the optimiser changes (by inlining) are tried again.
                if level == "-O0" and case[0] not in UNOPTIMISED:
                    continue
                count += 1
                failure = run_case(args.work_dir, check, args.cxx, args.symbolizer, library, common, level, *case)
                if failure:
                    failures.append(failure)
    finally:
        if alone:
            shutil.rmtree(args.work_dir, ignore_errors=True)
    if args.setup:
        print("the planted library and common program compiled")
        return 0
    print(f"{count} planted programs, {len(failures)} wrong")
    if failures:
        print("\n".join(failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
