#!/usr/bin/env python3
"""Run by CTest as "headers.read_budget_blind_spots": the check of decoders opening the read
budget (check_read_budget.py) over small sets of object files compiled here under --work-dir,
each at -O0 and at -O2 (inlining, clones and tail calls move calls between functions). A common
set passes; each case adds one file (and may replace the allow-list) and must fail with the words
expected, or pass. Every way a decoder can be reached from elsewhere without the budget open (a
global function, a helper of one, a function whose address a table or a std::function holds, a
virtual member, a tail call, a declaration of pictures) must be refused; a decoder that opens it,
helpers reached only from such a decoder, and calls that decode nothing must pass. A reader of our
own that reads a stream and allocates a bitmap must declare it (itself, or through the decoder it
calls before it copies what that gave); pixels allocated from nothing read pass. The allow-list
itself must name a reason on each entry, and no entry may outlive its entry point.
"""

import argparse
import os
import shutil
import subprocess
import sys

from checkrun import load_check, run_check

HEAD = ('#include <cstddef>\n#include <cstdio>\n#include <jpeglib.h>\n#include <zlib.h>\n'
        '#include "platform/rtl/readbudget.h"\n')
# The include folders of the libraries the planted files use (cairo's, libpng's), as pkg-config
# gives them.
INCLUDES = subprocess.run(["pkg-config", "--cflags-only-I", "cairo", "libpng"], capture_output=True,
                          text=True).stdout.split()

BASE_FILES = {
    # A decoder that opens the budget, with a helper reached only from it.
    "reader.cpp": HEAD + "namespace { __attribute__((noinline)) int ReaderRows(z_stream* Z) { return inflate(Z, 0); } }\n"
                         "int ReadPicture(z_stream* Z) {\n  const TReadBudget::TScope budget;\n"
                         "  if (!TReadBudget::Admit(\"p\", 8, 8, 3, 0, 64, 1)) return -1;\n  return ReaderRows(Z);\n}\n",
    # A zlib stream of bytes, allowed: its inflation is no picture's.
    "stream.cpp": HEAD + "int StreamRead(z_stream* Z) { return inflate(Z, Z_NO_FLUSH); }\n"
                         "int StreamUser(z_stream* Z) { return StreamRead(Z) + 1; }\n",
    # A helper declaring pictures for its callers, and a caller that opens the budget.
    "declare.cpp": HEAD + "bool CodingCanHold(long W, long H) { return TReadBudget::Admit(\"c\", W, H, 1, -1, 0, 8); }\n",
    "user.cpp": HEAD + "bool CodingCanHold(long W, long H);\n"
                       "bool ReadOwnCoding(long W) {\n  const TReadBudget::TScope budget;\n  return CodingCanHold(W, W);\n}\n",
    # Calls that decode nothing: headers, set-up, the end of a stream.
    "header.cpp": HEAD + "int Header(j_decompress_ptr D, z_stream* Z) {\n  inflateInit(Z);\n"
                         "  const int r = jpeg_read_header(D, TRUE);\n  inflateEnd(Z);\n  return r;\n}\n",
}
BASE_ALLOW = ("# the planted set's list\nStreamRead | a zlib stream's bytes, not a picture\n"
              "CodingCanHold | declares | the readers calling it declare their pictures through it\n")
NEW = "decodes without the read budget"
ALLOCATES = "allocates pixels it reads without declaring them to the read budget"
# A stream and a bitmap of the names the check knows (declared only: the calls are what counts).
OWN = ("struct TStream {\n  virtual ~TStream();\n  virtual long Read(void* B, long N) = 0;\n"
       "  void ReadBuffer(void* B, long N);\n};\nstruct TIEBitmap {\n  bool Allocate(int W, int H, int F);\n};\n")

# (name, words the failure must hold ("": it passes), {file: text}, allow-list text or None)
CASES = [
    ("clean", "", {}, None),
    ("a global decoder", "JpegDecode " + NEW,
     {"w.cpp": HEAD + "bool JpegDecode(j_decompress_ptr D) { return jpeg_start_decompress(D); }\n"}, None),
    ("a tail call", "RowsOf " + NEW,
     {"w.cpp": HEAD + "int RowsOf(z_stream* Z) { return inflate(Z, Z_SYNC_FLUSH); }\n"}, None),
    ("a helper of a global", "Entry " + NEW,
     {"w.cpp": HEAD + "namespace { __attribute__((noinline)) bool Start(j_decompress_ptr D) { return jpeg_start_decompress(D); } }\n"
                      "bool Entry(j_decompress_ptr D) { return Start(D); }\n"}, None),
    ("the budget opened by the caller only", "Pixels " + NEW,
     {"w.cpp": HEAD + "int Pixels(z_stream* Z) { return inflate(Z, 0); }\n"
                      "int Caller(z_stream* Z) {\n  const TReadBudget::TScope budget;\n  return Pixels(Z);\n}\n"}, None),
    ("a hook in a table", "Hook " + NEW,
     {"w.cpp": HEAD + "namespace { int Hook(z_stream* Z) { return inflate(Z, 0) * 3; } }\n"
                      "int (*Hooks[])(z_stream*) = {&Hook};\n"}, None),
    ("a virtual member", "TDecoder::Decode " + NEW,
     {"w.cpp": HEAD + "struct TDecoder {\n  virtual ~TDecoder();\n  virtual int Decode(z_stream* Z);\n};\n"
                      "TDecoder::~TDecoder() = default;\nint TDecoder::Decode(z_stream* Z) { return inflate(Z, 0) + 2; }\n"
                      "TDecoder* MakeDecoder() { return new TDecoder; }\n"}, None),
    ("a lambda given to a std::function", NEW,
     {"w.cpp": HEAD + "#include <functional>\nstd::function<int(z_stream*)> Later() { return [](z_stream* Z) { return inflate(Z, 0) + 1; }; }\n"}, None),
    ("pictures declared without the budget", "Declare " + NEW,
     {"w.cpp": HEAD + "bool Declare(long W) { return TReadBudget::Admit(\"x\", W, W, 3, 0, 10, 1) && W > 3; }\n"}, None),
    ("work counted without the budget", "Count " + NEW,
     {"w.cpp": HEAD + "bool Count(double N) { return TReadBudget::Spend(\"x\", N) && N > 3; }\n"}, None),
    ("a declaring helper's caller", "ReadOther " + NEW,
     {"w.cpp": HEAD + "bool CodingCanHold(long W, long H);\nbool ReadOther(long W) { return CodingCanHold(W, 2 * W) && W > 1; }\n"},
     None),
    ("a helper's jump table under the budget", "",
     {"w.cpp": HEAD + "namespace { __attribute__((noinline)) int Rows(z_stream* Z, int K) {\n  switch (K) {\n"
                      "    case 0: return inflate(Z, 0);\n    case 1: return inflate(Z, 1) + 1;\n"
                      "    case 2: return inflate(Z, 2) + 2;\n    case 3: return inflate(Z, 3) * 3;\n"
                      "    case 4: return inflate(Z, 4) - 4;\n    case 5: return inflate(Z, 5) ^ 5;\n"
                      "    case 6: return inflate(Z, 0) * 7;\n    default: return -1;\n  }\n} }\n"
                      "int Opened2(z_stream* Z, int K) {\n  const TReadBudget::TScope budget;\n  return Rows(Z, K);\n}\n"}, None),
    ("the budget opened", "",
     {"w.cpp": HEAD + "int Opened(z_stream* Z) {\n  const TReadBudget::TScope budget;\n"
                      "  auto rows = [&] { return inflate(Z, 0); };\n  return rows() + rows();\n}\n"}, None),
    # The libraries' decoding entries are read from their own symbols: the simplified PNG reader,
    # cairo's PNG surface, libtiff's whole-picture reader, none on a hand list; a PNG row reader
    # reached through a table of pointers.
    ("libpng's simplified reader", "ReadSimple " + NEW,
     {"w.cpp": HEAD + "#include <png.h>\nint ReadSimple(png_image* I, void* Out) {\n"
                      "  if (!png_image_begin_read_from_file(I, \"x.png\")) return 0;\n"
                      "  return png_image_finish_read(I, nullptr, Out, 0, nullptr);\n}\n"}, None),
    ("libpng's simplified reader, its header alone", "BeginSimple " + NEW,
     {"w.cpp": HEAD + "#include <png.h>\nint BeginSimple(png_image* I, const void* M, size_t N) {\n"
                      "  return png_image_begin_read_from_memory(I, M, N) * 2;\n}\n"}, None),
    ("cairo's PNG surface", "SurfaceOf " + NEW,
     {"w.cpp": HEAD + "#include <cairo.h>\ncairo_surface_t* SurfaceOf(const char* Name) {\n"
                      "  cairo_surface_t* s = cairo_image_surface_create_from_png(Name);\n  cairo_surface_flush(s);\n  return s;\n}\n"},
     None),
    ("libtiff's whole-picture reader", "ReadTiffWhole " + NEW,
     {"w.cpp": HEAD + "extern \"C\" int TIFFReadRGBAImage(void* T, unsigned W, unsigned H, unsigned* Raster, int Stop);\n"
                      "int ReadTiffWhole(void* T, unsigned* R) { return TIFFReadRGBAImage(T, 4, 4, R, 0) + 1; }\n"}, None),
    ("PNG rows through a table of pointers", "RowsByTable " + NEW,
     {"w.cpp": HEAD + "#include <png.h>\nnamespace {\nusing TRows = void (*)(png_structp, png_bytepp, png_bytepp, png_uint_32);\n"
                      "TRows const kRowReaders[] = {&png_read_rows, nullptr};\n}\n"
                      "void RowsByTable(png_structp P, png_bytepp R, int K) { kRowReaders[K](P, R, nullptr, 1); }\n"}, None),
    ("PNG rows through a table of pointers under the budget", "",
     {"w.cpp": HEAD + "#include <png.h>\nnamespace {\nusing TRows = void (*)(png_structp, png_bytepp, png_bytepp, png_uint_32);\n"
                      "TRows const kRowReaders[] = {&png_read_rows, nullptr};\n}\n"
                      "void RowsOpened(png_structp P, png_bytepp R, int K) {\n  const TReadBudget::TScope budget;\n"
                      "  kRowReaders[K](P, R, nullptr, 1);\n}\n"}, None),
    ("a decoder behind a virtual call", "TInflating::Pull " + NEW,
     {"w.cpp": HEAD + "struct TSource {\n  virtual ~TSource();\n  virtual int Pull(z_stream* Z) = 0;\n};\n"
                      "TSource::~TSource() = default;\nint Caller(TSource* S, z_stream* Z) { return S->Pull(Z) + 1; }\n"
                      "namespace { struct TInflating : TSource { int Pull(z_stream* Z) override { return inflate(Z, 0); } }; }\n"
                      "TSource* MakeSource() { return new TInflating; }\n"}, None),
    # Readers of our own: reading a stream and allocating pixels, each must declare them.
    ("a reader of our own allocating a bitmap without Admit", "ReadOwn " + ALLOCATES,
     {"w.cpp": HEAD + OWN + "bool ReadOwn(TStream* S, TIEBitmap* B) {\n  int wh[2];\n  S->ReadBuffer(wh, 8);\n"
                            "  return B->Allocate(wh[0], wh[1], 3);\n}\n"}, None),
    ("the budget opened but nothing declared", "ReadOpened " + ALLOCATES,
     {"w.cpp": HEAD + OWN + "bool ReadOpened(TStream* S, TIEBitmap* B) {\n  const TReadBudget::TScope budget;\n"
                            "  int wh[2];\n  if (S->Read(wh, 8) != 8) return false;\n  return B->Allocate(wh[0], wh[1], 3);\n}\n"},
     None),
    ("a helper allocating for a reader that declares nothing", "ReadThroughHelper " + ALLOCATES,
     {"w.cpp": HEAD + OWN + "namespace { __attribute__((noinline)) bool Make(TStream* S, TIEBitmap* B) {\n"
                            "  int wh[2];\n  S->ReadBuffer(wh, 8);\n  return B->Allocate(wh[0], wh[1], 3);\n} }\n"
                            "bool ReadThroughHelper(TStream* S, TIEBitmap* B) { return Make(S, B) && S != nullptr; }\n"}, None),
    ("a reader declaring before it allocates", "",
     {"w.cpp": HEAD + OWN + "bool ReadDeclared(TStream* S, TIEBitmap* B) {\n  const TReadBudget::TScope budget;\n"
                            "  int wh[2];\n  S->ReadBuffer(wh, 8);\n"
                            "  if (!TReadBudget::Admit(\"own\", wh[0], wh[1], 3, 8, 1 << 20, 1)) return false;\n"
                            "  return B->Allocate(wh[0], wh[1], 3);\n}\n"}, None),
    ("a copy of what a declaring decoder gave", "",
     {"w.cpp": HEAD + OWN + "bool ReadDeclared2(TStream* S, int* W, int* H);\n"
                            "bool ReadCopy(TStream* S, TIEBitmap* B) {\n  int w = 0, h = 0;\n  S->ReadBuffer(&w, 1);\n"
                            "  return ReadDeclared2(S, &w, &h) && B->Allocate(w, h, 3);\n}\n"
                            "bool ReadDeclared2(TStream* S, int* W, int* H) {\n  const TReadBudget::TScope budget;\n"
                            "  S->ReadBuffer(W, 4);\n  return TReadBudget::Admit(\"d\", *W, *H, 3, 0, 1 << 20, 1);\n}\n"}, None),
    ("pixels allocated from nothing read", "",
     {"w.cpp": HEAD + OWN + "bool Blank(TIEBitmap* B, int W) { return B->Allocate(W, W, 3); }\n"}, None),
    ("a reader of our own allowed", "",
     {"w.cpp": HEAD + OWN + "bool ReadOwn(TStream* S, TIEBitmap* B) {\n  int wh[2];\n  S->ReadBuffer(wh, 8);\n"
                            "  return B->Allocate(wh[0], wh[1], 3);\n}\n"},
     BASE_ALLOW + "ReadOwn | a planted reader whose pixels are bounded elsewhere\n"),
    # The allow-list.
    ("the stream unlisted", "StreamRead " + NEW, {}, "# nothing allowed\n"
     "CodingCanHold | declares | the readers calling it declare their pictures through it\n"),
    ("no reason", "with a reason", {}, BASE_ALLOW + "StreamUser |\n"),
    ("a stale entry", "names no decoding entry point any more", {}, BASE_ALLOW + "GoneDecoder | a decoder that went\n"),
]


def compile_set(root, cxx, source_dir, files, level):
    objects = []
    for name, text in files.items():
        src = os.path.join(root, "src", name)
        os.makedirs(os.path.dirname(src), exist_ok=True)
        with open(src, "w", encoding="utf-8") as f:
            f.write(text)
        obj = os.path.join(root, level, name + ".o")
        os.makedirs(os.path.dirname(obj), exist_ok=True)
        r = subprocess.run([cxx, "-std=c++20", "-" + level, "-g", "-c", src, "-o", obj, "-I", source_dir] + INCLUDES,
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError(f"{name} does not compile:\n{r.stderr}")
        objects.append(obj)
    return objects


def run_case(work, check, cxx, source_dir, base, name, words, files, allow):
    root = os.path.join(work, name.replace(" ", "_"))
    shutil.rmtree(root, ignore_errors=True)
    allow_path = os.path.join(root, "allowed.txt")
    os.makedirs(root, exist_ok=True)
    with open(allow_path, "w", encoding="utf-8") as f:
        f.write(BASE_ALLOW if allow is None else allow)
    problems = []
    for level in ("O0", "O2"):
        objects = base[level] + compile_set(root, cxx, source_dir, files, level)
        code, out = run_check(check, ["--allow-list", allow_path,
                                      "--cache-dir", os.path.join(os.path.dirname(work), "cache")] + objects)
        if words == "":
            if code != 0:
                problems.append(f"{name} (-{level}): should pass, failed:\n{out}")
        elif code == 0:
            problems.append(f"{name} (-{level}): should fail with \"{words}\", passed:\n{out}")
        elif words not in out:
            problems.append(f"{name} (-{level}): failed without \"{words}\":\n{out}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--check", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--setup", action="store_true", help="compile the common set only (for the shards)")
    parser.add_argument("--shard", type=int, default=0)
    parser.add_argument("--shards", type=int, default=1)
    args = parser.parse_args()
    os.makedirs(args.work_dir, exist_ok=True)
    # The common set is compiled once at each level (by --setup, for shards run side by side);
    # each case adds its own file.
    base_root = os.path.join(args.work_dir, "base")
    if args.setup or args.shards == 1:
        base = {level: compile_set(base_root, args.cxx, args.source_dir, BASE_FILES, level) for level in ("O0", "O2")}
        if args.setup:
            print("the common set compiled")
            return 0
    else:
        base = {level: [os.path.join(base_root, level, name + ".o") for name in BASE_FILES] for level in ("O0", "O2")}
        missing = [o for objects in base.values() for o in objects if not os.path.exists(o)]
        if missing:
            print("the common set is not compiled (run with --setup first): " + " ".join(missing))
            return 1
    work = os.path.join(args.work_dir, "shard%d" % args.shard)
    failures = []
    cases = CASES[args.shard::args.shards]
    check = load_check(args.check, "check_read_budget")
    for c in cases:
        failures += run_case(work, check, args.cxx, args.source_dir, base, *c)
    shutil.rmtree(work, ignore_errors=True)
    print(f"{len(cases)} planted sets at two optimisation levels, {len(failures)} wrong")
    if failures:
        print("\n".join(failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
