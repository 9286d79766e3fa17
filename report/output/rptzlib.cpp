// The deflate stream over zlib.
#include "report/output/rptzlib.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace rptzlib {

struct TCustomZStream::ZState {
  z_stream Rec{};
  bool Open = false;
  bool Finished = false;
};

namespace {

const char* ZErrorText(int Code) {
  switch (Code) {
    case Z_ERRNO: return "file error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "incompatible version";
    default: return "zlib error";
  }
}

int Check(int Code) {
  if (Code < 0) throw EZCompressionError(ZErrorText(Code));
  return Code;
}

// zlib initialises what it reads of its own state: zeroing a deflate state (a quarter of a
// megabyte at the strongest level) for every page's stream is wasted work.
voidpf ZAlloc(voidpf, uInt Items, uInt Size) { return std::malloc(static_cast<size_t>(Items) * Size); }
void ZFree(voidpf, voidpf Address) { std::free(Address); }

}  // namespace

TCustomZStream::TCustomZStream(TStream* Dest)
    : FStream(Dest), FStreamPos(Dest->Position()), FZ(std::make_unique<ZState>()) {}

TCustomZStream::~TCustomZStream() = default;

TZCompressionStream::TZCompressionStream(TStream* Dest, int LevelIndex) : TCustomZStream(Dest) {
  static const int kLevels[4] = {0, 1, Z_DEFAULT_COMPRESSION, 9};
  int level = kLevels[LevelIndex < 0 ? 0 : LevelIndex > 3 ? 3 : LevelIndex];
  FZ->Rec.zalloc = ZAlloc;
  FZ->Rec.zfree = ZFree;
  FZ->Rec.next_out = FBuffer;
  FZ->Rec.avail_out = kBufferSize;
  Check(deflateInit(&FZ->Rec, level));
  FZ->Open = true;
}

void TZCompressionStream::Flush(bool Reset) {
  int64_t used = kBufferSize - static_cast<int64_t>(FZ->Rec.avail_out);
  if (used > 0) FStream->WriteBuffer(FBuffer, used);
  if (Reset) {
    FZ->Rec.next_out = FBuffer;
    FZ->Rec.avail_out = kBufferSize;
  }
  FStreamPos = FStream->Position();
}

int64_t TZCompressionStream::Write(const void* Buffer, int64_t Count) {
  if (FZ->Finished) throw EZCompressionError("Invalid ZStream operation!");
  FZ->Rec.next_in = static_cast<Bytef*>(const_cast<void*>(Buffer));
  FZ->Rec.avail_in = static_cast<uInt>(Count);
  if (FStream->Position() != FStreamPos) FStream->SetPosition(FStreamPos);
  while (FZ->Rec.avail_in > 0) {
    Check(deflate(&FZ->Rec, Z_NO_FLUSH));
    if (FZ->Rec.avail_out == 0) {
      Flush(true);
      if (OnProgress) OnProgress(this);
    }
  }
  return Count;
}

int64_t TZCompressionStream::Read(void*, int64_t) { throw EZCompressionError("Invalid ZStream operation!"); }

int64_t TZCompressionStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (Offset == 0 && Origin == soCurrent) return static_cast<int64_t>(FZ->Rec.total_in);
  throw EZCompressionError("Invalid ZStream operation!");
}

void TZCompressionStream::Finish() {
  if (FZ->Finished || !FZ->Open) return;
  FZ->Finished = true;
  try {
    FZ->Rec.next_in = nullptr;
    FZ->Rec.avail_in = 0;
    if (FStream->Position() != FStreamPos) FStream->SetPosition(FStreamPos);
    while (Check(deflate(&FZ->Rec, Z_FINISH)) != Z_STREAM_END) Flush(true);
    Flush(false);
  } catch (...) {
    deflateEnd(&FZ->Rec);
    FZ->Open = false;
    throw;
  }
  deflateEnd(&FZ->Rec);
  FZ->Open = false;
}

TZCompressionStream::~TZCompressionStream() {
  try {
    Finish();
  } catch (...) {
  }
  if (FZ->Open) deflateEnd(&FZ->Rec);
}

}  // namespace rptzlib

void rptCompressStream(TStream* Source, TStream* Dest, int LevelIndex) {
  // The whole source is deflated in one piece by libdeflate, which writes the same zlib stream
  // format at the same level and, on the font files this is used for, in little more than half
  // of zlib's time (and a little smaller).
  static const int kLevels[4] = {0, 1, 6, 9};  // 6 is zlib's default level
  const int level = kLevels[LevelIndex < 0 ? 0 : LevelIndex > 3 ? 3 : LevelIndex];
  Source->SetPosition(0);
  std::string in;
  unsigned char buf[65536];
  for (;;) {
    const int64_t n = Source->Read(buf, sizeof buf);
    if (n <= 0) break;
    in.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  }
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  if (!c) throw rptzlib::EZCompressionError("insufficient memory");
  std::string out;
  try {
    out.resize(libdeflate_zlib_compress_bound(c, in.size()));
  } catch (...) {
    libdeflate_free_compressor(c);
    throw;
  }
  const size_t made = libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  if (made == 0) throw rptzlib::EZCompressionError("buffer error");
  Dest->WriteBuffer(out.data(), static_cast<int64_t>(made));
}

namespace {
constexpr int kPageWindowBits = 12;  // 4 KB
constexpr int kPageMemLevel = 7;     // a hash table of 16,384 entries, blocks of up to 8,191 symbols
}  // namespace

struct TrptDeflater::TState {
  z_stream Rec{};
  bool Open = false;
  std::string Scratch;  // the output area, kept from one call to the next
};

TrptDeflater::TrptDeflater(int LevelIndex) : F(std::make_unique<TState>()) {
  static const int kLevels[4] = {0, 1, Z_DEFAULT_COMPRESSION, 9};
  const int level = kLevels[LevelIndex < 0 ? 0 : LevelIndex > 3 ? 3 : LevelIndex];
  F->Rec.zalloc = rptzlib::ZAlloc;
  F->Rec.zfree = rptzlib::ZFree;
  // A window of 4 KB instead of 32 KB, at the same level: page contents repeat closely (the
  // lines of an object are much like those of the object before), so the matches worth having
  // lie within the last few objects, and the longest match is searched among far fewer earlier
  // places. On the picking sheet the contents deflate in a third of the time and come out 2%
  // smaller; on pages of running text they come out 1% larger. The stream's header names the
  // window, as every zlib stream does. (libdeflate, used for whole files, has a fixed 32 KB
  // window and takes twice zlib's time at level 9 on page contents.)
  // Memory level 7 instead of zlib's 8: every time the window moves on (each 4 KB of a page)
  // zlib moves every entry of its hash table, which holds half as many entries at 7. Both
  // picking sheets' pages come out the same to the byte in about nine tenths of the time; a page
  // of more than 8,191 symbols is cut into more blocks. (Memory level 6 or less makes other
  // streams at level 9, and 9 is slower again.)
  rptzlib::Check(deflateInit2(&F->Rec, level, Z_DEFLATED, kPageWindowBits, kPageMemLevel, Z_DEFAULT_STRATEGY));
  F->Open = true;
}

TrptDeflater::~TrptDeflater() {
  if (F->Open) deflateEnd(&F->Rec);
}

void TrptDeflater::Compress(const char* Data, size_t Size, std::string& Out) {
  rptzlib::Check(deflateReset(&F->Rec));
  // The output goes to the kept area first (grown, never cleared again), then Out gets exactly the
  // bytes made: no fresh zero-filled block of the bound's size for every call.
  std::string& area = F->Scratch;
  const size_t bound = deflateBound(&F->Rec, static_cast<uLong>(Size));
  if (area.size() < bound) area.resize(bound);
  F->Rec.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data));
  F->Rec.avail_in = static_cast<uInt>(Size);
  F->Rec.next_out = reinterpret_cast<Bytef*>(area.data());
  F->Rec.avail_out = static_cast<uInt>(area.size());
  int rc;
  while ((rc = deflate(&F->Rec, Z_FINISH)) == Z_OK) {
    // deflateBound is an upper bound; grow all the same should it ever be short.
    const size_t used = area.size() - F->Rec.avail_out;
    area.resize(area.size() * 2 + 64);
    F->Rec.next_out = reinterpret_cast<Bytef*>(area.data() + used);
    F->Rec.avail_out = static_cast<uInt>(area.size() - used);
  }
  if (rc != Z_STREAM_END) rptzlib::Check(rc < 0 ? rc : Z_STREAM_ERROR);
  Out.assign(area.data(), area.size() - F->Rec.avail_out);
}
