// JPEG 2000 codec around OpenJPEG (see jp2filt.h).
#include "imaging/codecs/jp2filt.h"

#include <openjpeg.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/codecs/iecodecutil.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iedefs.h"
#include "imaging/core/iegeom.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/ieutils.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieinit.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/dynlib.h"
#include "platform/rtl/streams.h"

namespace {

// OpenJPEG is opened at the first JPEG 2000 file read or written (dlopen), not linked: programs
// that never meet one (a report exported to PDF) do not load it at their start.
#define ORV_OPENJPEG_FUNCTIONS(X) \
  X(opj_stream_create) X(opj_stream_set_user_data) X(opj_stream_set_read_function) \
  X(opj_stream_set_user_data_length) X(opj_stream_set_write_function) \
  X(opj_stream_set_skip_function) X(opj_stream_set_seek_function) X(opj_stream_destroy) \
  X(opj_set_info_handler) X(opj_set_warning_handler) X(opj_set_error_handler) X(opj_image_create) \
  X(opj_image_destroy) X(opj_create_decompress) X(opj_set_default_decoder_parameters) \
  X(opj_setup_decoder) X(opj_read_header) X(opj_decode) X(opj_end_decompress) \
  X(opj_create_compress) X(opj_set_default_encoder_parameters) X(opj_setup_encoder) \
  X(opj_start_compress) X(opj_encode) X(opj_end_compress) X(opj_destroy_codec) \
  X(opj_set_decoded_resolution_factor)

struct TOpjApi {
#define X(name) decltype(&::name) name = nullptr;
  ORV_OPENJPEG_FUNCTIONS(X)
#undef X
};

TOpjApi Opj;

// Opens the library and resolves every function once; false when the library or any of its
// functions is missing (no JPEG 2000 file is then read or written). The library stays mapped.
bool OpjLoad() {
  static const bool loaded = [] {
    TOpjApi api;
    if (ORV_OPEN_LIBRARY("libopenjp2.so.7", ORV_OPENJPEG_FUNCTIONS, api) == nullptr) return false;
    Opj = api;
    return true;
  }();
  return loaded;
}

// The reader keeps at most this many components (the fixed table of the original design).
constexpr uint32_t kJp2MaxComponents = 11;
constexpr OPJ_SIZE_T kJp2ChunkSize = 65536;
// JPEG 2000 holds a flat picture in next to nothing: a packet of nothing is one bit, whatever the
// number of code blocks behind it, and the lowest band of a flat picture is coded arithmetically
// in a few bytes (a white 8000 x 8000 picture is 342 bytes). So neither pixels nor code blocks
// have a bound a byte that no genuine file passes; the read budget's memory limit bounds both.
// The decoder sets up every code block of the declared image, empty or not, a few microseconds
// each, the time it takes to decode some 250 pixels: each code block counts in the budget as the
// bytes those pixels would build (4 KB), so a few hundred bytes declaring hundreds of thousands of
// tiny code blocks (a narrow, tall image in blocks of 64 x 4 samples) cost what a picture of that
// work would. Blocks of 64 x 64 samples, the usual, add a byte for every 300 pixels or so.
constexpr double kJp2CodeBlockBytes = 4096;

// YCbCr-to-RGB tables, indexed by the 8-bit chroma value.
int32_t Jp2CrToRed[256], Jp2CbToBlue[256], Jp2CrToGreen[256], Jp2CbToGreen[256];
bool Jp2TablesBuilt = false;

void Jp2Say(TIEProgressRec& Progress, int Per) {
  if (Progress.Callback == nullptr) return;
  Progress.Callback(Progress.Data, Progress.Sender, Per);
}

// OpenJPEG's messages never reach the user.
void Jp2Quiet(const char*, void*) {}

// The caller's stream as OpenJPEG sees it: positions count from where the codec started.
struct TJp2StreamCtx {
  TStream* Stream;
  int64_t Base;
  bool Writing;
};

OPJ_SIZE_T Jp2ReadCb(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* c = static_cast<TJp2StreamCtx*>(User);
  try {
    const int64_t n = c->Stream->Read(Buffer, static_cast<int64_t>(Count));
    return n <= 0 ? static_cast<OPJ_SIZE_T>(-1) : static_cast<OPJ_SIZE_T>(n);
  } catch (...) {
    return static_cast<OPJ_SIZE_T>(-1);
  }
}

OPJ_SIZE_T Jp2WriteCb(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* c = static_cast<TJp2StreamCtx*>(User);
  try {
    const int64_t n = c->Stream->Write(Buffer, static_cast<int64_t>(Count));
    return n < 0 ? static_cast<OPJ_SIZE_T>(-1) : static_cast<OPJ_SIZE_T>(n);
  } catch (...) {
    return static_cast<OPJ_SIZE_T>(-1);
  }
}

// Moves to Base + Offset. A writer that moves past the end fills the gap with zeros, so the
// space OpenJPEG reserves for a box header exists before it comes back to fill it.
bool Jp2MoveTo(TJp2StreamCtx* c, int64_t Offset) {
  if (Offset < 0) return false;
  const int64_t target = c->Base + Offset;
  const int64_t size = c->Stream->Size();
  if (target <= size || !c->Writing) {
    if (!c->Writing && target > size) return false;
    c->Stream->SetPosition(target);
    return c->Stream->Position() == target;
  }
  c->Stream->SetPosition(size);
  static const uint8_t zeros[512] = {};
  for (int64_t left = target - size; left > 0;) {
    const int64_t n = std::min<int64_t>(left, sizeof(zeros));
    if (c->Stream->Write(zeros, n) != n) return false;
    left -= n;
  }
  return true;
}

OPJ_OFF_T Jp2SkipCb(OPJ_OFF_T Count, void* User) {
  auto* c = static_cast<TJp2StreamCtx*>(User);
  try {
    const int64_t at = c->Stream->Position() - c->Base;
    return Jp2MoveTo(c, at + Count) ? Count : -1;
  } catch (...) {
    return -1;
  }
}

OPJ_BOOL Jp2SeekCb(OPJ_OFF_T Offset, void* User) {
  try {
    return Jp2MoveTo(static_cast<TJp2StreamCtx*>(User), Offset) ? OPJ_TRUE : OPJ_FALSE;
  } catch (...) {
    return OPJ_FALSE;
  }
}

opj_stream_t* Jp2OpenStream(TJp2StreamCtx& Ctx, bool Input) {
  opj_stream_t* s = Opj.opj_stream_create(kJp2ChunkSize, Input ? OPJ_TRUE : OPJ_FALSE);
  if (s == nullptr) return nullptr;
  Opj.opj_stream_set_user_data(s, &Ctx, nullptr);
  if (Input) {
    Opj.opj_stream_set_read_function(s, Jp2ReadCb);
    const int64_t left = Ctx.Stream->Size() - Ctx.Base;
    Opj.opj_stream_set_user_data_length(s, static_cast<OPJ_UINT64>(std::max<int64_t>(left, 0)));
  } else {
    Opj.opj_stream_set_write_function(s, Jp2WriteCb);
  }
  Opj.opj_stream_set_skip_function(s, Jp2SkipCb);
  Opj.opj_stream_set_seek_function(s, Jp2SeekCb);
  return s;
}

void Jp2SilenceCodec(opj_codec_t* Codec) {
  Opj.opj_set_info_handler(Codec, Jp2Quiet, nullptr);
  Opj.opj_set_warning_handler(Codec, Jp2Quiet, nullptr);
  Opj.opj_set_error_handler(Codec, Jp2Quiet, nullptr);
}

// Owns what one read or write made of OpenJPEG.
struct TJp2Session {
  opj_codec_t* Codec = nullptr;
  opj_stream_t* Stream = nullptr;
  opj_image_t* Image = nullptr;
  ~TJp2Session() {
    if (Image != nullptr) Opj.opj_image_destroy(Image);
    if (Stream != nullptr) Opj.opj_stream_destroy(Stream);
    if (Codec != nullptr) Opj.opj_destroy_codec(Codec);
  }
};

enum class TJp2Mode { Grey, RGB, YCbCr, Unsupported };

TJp2Mode Jp2ModeOf(const opj_image_t* Image) {
  switch (Image->color_space) {
    case OPJ_CLRSPC_GRAY: return TJp2Mode::Grey;
    case OPJ_CLRSPC_SRGB: return TJp2Mode::RGB;
    case OPJ_CLRSPC_SYCC: return TJp2Mode::YCbCr;
    case OPJ_CLRSPC_UNKNOWN:
    case OPJ_CLRSPC_UNSPECIFIED:  // a bare code stream: the component count tells
      return Image->numcomps >= 3 ? TJp2Mode::RGB : TJp2Mode::Grey;
    default: return TJp2Mode::Unsupported;
  }
}

// The component holding colour channel N (the N-th component that is not opacity), else
// component N itself, else -1.
int Jp2ChannelComponent(const opj_image_t* Image, int N) {
  int seen = 0;
  for (uint32_t i = 0; i < Image->numcomps; ++i)
    if (Image->comps[i].alpha == 0 && seen++ == N) return static_cast<int>(i);
  return N < static_cast<int>(Image->numcomps) ? N : -1;
}

// Checks the geometry every later step relies on: a non-empty extent and at most 11 components of
// 1 to 32 bits. How many pixels the data may declare is the read budget's to judge.
bool Jp2GeometryOk(const opj_image_t* Image) {
  if (Image == nullptr || Image->x1 <= Image->x0 || Image->y1 <= Image->y0) return false;
  if (Image->numcomps == 0 || Image->numcomps > kJp2MaxComponents) return false;
  const int64_t w = int64_t(Image->x1) - Image->x0, h = int64_t(Image->y1) - Image->y0;
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF || !IERowLengthFits(static_cast<int>(w), 24)) return false;
  for (uint32_t i = 0; i < Image->numcomps; ++i) {
    const opj_image_comp_t& c = Image->comps[i];
    if (c.prec < 1 || c.prec > 32 || c.dx == 0 || c.dy == 0) return false;
  }
  return true;
}

// The code stream's coding style (a COD or COC marker segment): the number of decomposition
// levels, the code blocks' width and height exponents and each resolution's precinct exponents.
struct TJp2CodingStyle {
  uint32_t Levels = 0;
  uint32_t BlockW = 6, BlockH = 6;
  uint8_t PrecinctW[33], PrecinctH[33];
};

// Reads the coding style of SPcod / SPcoc at B (Bytes long); Precincts when Scod / Scoc says the
// precinct sizes follow. False when the segment is too short or its values are out of range.
bool Jp2ReadCodingStyle(const uint8_t* B, size_t Bytes, bool Precincts, TJp2CodingStyle& S) {
  if (Bytes < 5) return false;
  S.Levels = B[0];
  if (S.Levels > 32 || B[1] > 8 || B[2] > 8) return false;
  S.BlockW = B[1] + 2u;
  S.BlockH = B[2] + 2u;
  for (uint32_t r = 0; r <= S.Levels; ++r) {
    uint8_t pp = 0xFF;  // 2^15 x 2^15 when not given
    if (Precincts) {
      if (Bytes < 5 + r + 1) return false;
      pp = B[5 + r];
    }
    S.PrecinctW[r] = pp & 0x0F;
    S.PrecinctH[r] = pp >> 4;
  }
  return true;
}

// How many code blocks a component of W x H samples has under coding style S: its resolutions'
// bands (the lowest one band, each other three of half its size, rounded up) cut into blocks no
// larger than their precincts allow, rounded up. Saturates.
uint64_t Jp2CodeBlocks(uint64_t W, uint64_t H, const TJp2CodingStyle& S) {
  auto ceilShift = [](uint64_t v, uint32_t k) { return k >= 63 ? uint64_t(v > 0) : (v + (uint64_t(1) << k) - 1) >> k; };
  uint64_t blocks = 0;
  for (uint32_t r = 0; r <= S.Levels; ++r) {
    const uint32_t scale = S.Levels - r;
    uint64_t rw = ceilShift(W, scale), rh = ceilShift(H, scale);
    uint32_t bw = std::min<uint32_t>(S.BlockW, S.PrecinctW[r]), bh = std::min<uint32_t>(S.BlockH, S.PrecinctH[r]);
    uint64_t bands = 1;
    if (r > 0) {
      rw = ceilShift(rw, 1);
      rh = ceilShift(rh, 1);
      bw = bw > 0 ? std::min(bw, S.PrecinctW[r] - 1u) : 0;
      bh = bh > 0 ? std::min(bh, S.PrecinctH[r] - 1u) : 0;
      bands = 3;
    }
    const uint64_t per = ceilShift(rw, bw), down = ceilShift(rh, bh);
    if (per != 0 && down > UINT64_MAX / 4 / per) return UINT64_MAX;
    blocks += bands * per * down;
    if (blocks > UINT64_MAX / 4) return UINT64_MAX;
  }
  return blocks;
}

uint32_t Jp2Be16(const uint8_t* b) { return uint32_t(b[0]) << 8 | b[1]; }
uint32_t Jp2Be32(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }

// One walk over the markers of a code stream that ends at End (see Jp2WalkCodeStream): the size
// marker, then the main header and each tile-part, every step forward.
class TJp2CodeStreamWalk {
public:
  TJp2CodeStreamWalk(TStream* Stream, int64_t End) : FStream(Stream), FEnd(End) {}

  // Reads the size marker (SIZ) at Pos: the extent of the largest component (the one least
  // subsampled) and the number of components. False when it is not there or declares no picture.
  bool ReadSize(int64_t Pos) {
    uint32_t marker = 0, length = 0;
    if (!ReadSegment(Pos, marker, length) || marker != 0xFF51 || FSeg.size() < 36) return false;
    const uint8_t* seg = FSeg.data();
    const uint64_t xs = Jp2Be32(seg + 2), ys = Jp2Be32(seg + 6), xo = Jp2Be32(seg + 10), yo = Jp2Be32(seg + 14);
    FComps = Jp2Be16(seg + 34);
    uint64_t dx = 255, dy = 255;
    for (uint64_t c = 0; c < FComps && 36 + 3 * c + 2 < FSeg.size(); ++c) {
      dx = std::min<uint64_t>(dx, std::max<uint8_t>(FSeg[36 + 3 * c + 1], 1));
      dy = std::min<uint64_t>(dy, std::max<uint8_t>(FSeg[36 + 3 * c + 2], 1));
    }
    if (xs <= xo || ys <= yo || FComps == 0) return false;
    FCompW = (xs - xo + dx - 1) / dx;
    FCompH = (ys - yo + dy - 1) / dy;
    FPos = Pos + 2 + length;
    return true;
  }

  // The main header, then each tile-part: its header's segments up to SOD, then a jump to the
  // tile-part's end. Every step moves forward, so the walk is linear in the code stream.
  void WalkTileParts() {
    for (;;) {
      if (FInPart && PeekMarker(FPos) == 0xFF93) {  // SOD: the tile-part's data follow
        if (!TakeTileData()) return;
      } else if (!TakeSegment()) {
        return;
      }
    }
  }

  int64_t TileData() const { return FTileData; }
  // The most code blocks a component has under any coding style seen, for every component.
  uint64_t CodeBlocks() const { return FMost > UINT64_MAX / std::max<uint64_t>(FComps, 1) ? UINT64_MAX : FMost * FComps; }

private:
  // The marker at Pos; 0 when there is none.
  uint32_t PeekMarker(int64_t Pos) {
    uint8_t h[2];
    FStream->SetPosition(Pos);
    if (Pos + 2 > FEnd || FStream->Read(h, 2) != 2 || h[0] != 0xFF) return 0;
    return Jp2Be16(h);
  }

  // Reads the marker segment at Pos (marker, length and body); false at the data's end, at the
  // end of the code stream (what follows it in a JP2 file is not read as markers) and at bytes
  // that are no marker.
  bool ReadSegment(int64_t Pos, uint32_t& Marker, uint32_t& Length) {
    uint8_t h[4];
    FStream->SetPosition(Pos);
    if (Pos + 4 > FEnd || FStream->Read(h, 4) != 4) return false;
    Marker = Jp2Be16(h);
    Length = Jp2Be16(h + 2);
    if (h[0] != 0xFF || Marker == 0xFFD9) return false;
    if (Length < 2 || Pos + 2 + Length > FEnd) return false;
    FSeg.resize(Length - 2);
    return FSeg.empty() || FStream->Read(FSeg.data(), static_cast<int64_t>(FSeg.size())) == static_cast<int64_t>(FSeg.size());
  }

  // Where the code stream's EOC marker begins at or after From (End when there is none): packet
  // data never holds 0xFF followed by a byte above 0x8F.
  int64_t EndOfCodeStream(int64_t From) {
    uint8_t buf[4096];
    bool ff = false;
    for (int64_t p = From; p < FEnd;) {
      FStream->SetPosition(p);
      const int64_t got = FStream->Read(buf, std::min<int64_t>(int64_t(sizeof buf), FEnd - p));
      if (got <= 0) break;
      for (int64_t i = 0; i < got; ++i) {
        if (ff && buf[i] == 0xD9) return p + i - 1;
        ff = buf[i] == 0xFF;
      }
      p += got;
    }
    return FEnd;
  }

  // The tile-part's data after its SOD, to its end (Psot) or, for the last tile-part without
  // one, to the code stream's end; counted to the read budget. False when the walk ends there
  // (the last tile-part, or a broken length).
  bool TakeTileData() {
    const int64_t from = FPos + 2;
    const int64_t to = FPartEnd < 0 ? EndOfCodeStream(from) : std::min(FPartEnd, FEnd);
    if (to > from) {
      FTileData += to - from;
      TIEReadBudget::AddCoded(from, to - from);
    }
    if (FPartEnd < 0 || FPartEnd <= FPos) return false;
    FPos = FPartEnd;
    FInPart = false;
    return true;
  }

  // The segment at the walk's position: a tile-part's start (SOT, whose Psot is the whole
  // tile-part's length) or a coding style, counted. False when the walk ends there.
  bool TakeSegment() {
    uint32_t marker = 0, length = 0;
    if (!ReadSegment(FPos, marker, length)) return false;
    if (marker == 0xFF90) {
      if (FSeg.size() < 8) return false;
      const int64_t psot = Jp2Be32(FSeg.data() + 2);
      FPartEnd = psot < 14 ? -1 : FPos + psot;
      FInPart = true;
    } else {
      CountStyle(marker);
    }
    FPos += 2 + length;
    return true;
  }

  // A COD or COC segment's coding style, counted over the largest component.
  void CountStyle(uint32_t Marker) {
    if (Marker != 0xFF52 && Marker != 0xFF53) return;
    size_t off = 0;
    if (Marker == 0xFF53) off = FComps < 257 ? 1 : 2;  // the component index
    if (FSeg.size() < off + 1) return;
    const bool precincts = FSeg[off] & 1;
    off += 1 + (Marker == 0xFF52 ? 4 : 0);  // Scod and SGcod, or Scoc
    TJp2CodingStyle s;
    if (off < FSeg.size() && Jp2ReadCodingStyle(FSeg.data() + off, FSeg.size() - off, precincts, s))
      FMost = std::max(FMost, Jp2CodeBlocks(FCompW, FCompH, s));
  }

  TStream* FStream;
  const int64_t FEnd;
  std::vector<uint8_t> FSeg;  // the body of the last segment read
  uint64_t FCompW = 0, FCompH = 0, FComps = 0, FMost = 0;
  int64_t FPos = 0;
  int64_t FTileData = 0;
  int64_t FPartEnd = -1;  // the end of the tile-part whose header is being read; -1 outside one
  bool FInPart = false;
};

// The code blocks the code stream declares (CodeBlocks; 0 when its markers cannot be walked).
// Every coding style the stream states, in its main header and in each tile-part's header, is
// taken as if it held for every component of the whole image (the largest count of them): no
// setting of a later tile escapes the count. The stream position is kept.
// TileData is set to the bytes of coded tile data the walk found: from each tile-part's SOD to
// the tile-part's end (its Psot; the last tile-part without one ends at the end of the code
// stream's marker EOC), so comment segments and bytes after the code stream are not counted as
// data; -1 when the markers cannot be walked. Each range is counted to the read budget. The
// markers are walked once, front to back.
void Jp2WalkCodeStream(TStream* Stream, int64_t CodeStream, int64_t End, int64_t& TileData, uint64_t& CodeBlocks) {
  const int64_t at = Stream->Position();
  TileData = -1;
  CodeBlocks = 0;
  TJp2CodeStreamWalk walk(Stream, End);
  const bool walked = walk.ReadSize(CodeStream + 2);  // past SOC
  if (walked) walk.WalkTileParts();
  Stream->SetPosition(at);
  if (!walked) return;
  TileData = walk.TileData();
  CodeBlocks = walk.CodeBlocks();
}

// Where the code stream of a JP2 file whose boxes run from Pos to End begins: the content of the
// contiguous code stream box ("jp2c"); -1 when it is not found among the first 64 boxes.
int64_t Jp2FindCodeStream(TStream* Stream, int64_t Pos, int64_t End) {
  for (int boxes = 0; boxes < 64 && Pos + 8 <= End; ++boxes) {
    uint8_t h[16];
    Stream->SetPosition(Pos);
    if (Stream->Read(h, 8) != 8) break;
    uint64_t len = Jp2Be32(h);
    int64_t head = 8;
    if (len == 1) {
      if (Stream->Read(h + 8, 8) != 8) break;
      len = uint64_t(Jp2Be32(h + 8)) << 32 | Jp2Be32(h + 12);
      head = 16;
    }
    if (std::memcmp(h + 4, "jp2c", 4) == 0) return Pos + head;
    if (len == 0 || len < static_cast<uint64_t>(head) || len > static_cast<uint64_t>(End - Pos)) break;
    Pos += static_cast<int64_t>(len);
  }
  return -1;
}

// The decoder divides the grid's extent by the tile size as signed 32-bit numbers, so an extent
// or a tile size of 2^31 or more gives it another count than the true one (a grid 2^32 - 22,528
// rows high in tiles of 2^32 - 1 rows is 22,530 tiles to it, each set up while the main header
// is read): its count of tiles across Extent.
uint64_t Jp2DecoderTiles(uint64_t Extent, uint64_t Size) {
  const int64_t a = static_cast<int32_t>(static_cast<uint32_t>(Extent));
  const int64_t b = static_cast<int32_t>(static_cast<uint32_t>(Size));
  return b == 0 ? 0 : static_cast<uint32_t>((a + b - 1) / b);
}

// Whether the tile grid of the size marker Siz (its first 40 bytes, SOC included) is at most
// Most tiles, counted both truly and as the decoder counts.
bool Jp2GridFits(const uint8_t* Siz, uint64_t Most) {
  const uint64_t xs = Jp2Be32(Siz + 8), ys = Jp2Be32(Siz + 12), xt = Jp2Be32(Siz + 24), yt = Jp2Be32(Siz + 28),
                 xto = Jp2Be32(Siz + 32), yto = Jp2Be32(Siz + 36);
  bool fits = true;
  if (xt > 0 && yt > 0 && xs > xto && ys > yto) {
    const uint64_t tiles = ((xs - xto + xt - 1) / xt) * ((ys - yto + yt - 1) / yt);
    fits = tiles <= Most;
  }
  if (xt > 0 && yt > 0 && fits) {
    const uint64_t across = Jp2DecoderTiles(xs - xto, xt), down = Jp2DecoderTiles(ys - yto, yt);
    // The decoder refuses a grid of no tiles or more than 65,535 itself, before setting any up.
    if (across > 0 && down > 0 && across <= 65535 / down) fits = across * down <= Most;
  }
  return fits;
}

// Whether the tile grid of the code stream's size marker can be in DataBytes: every tile has at
// least one tile-part (a 12-byte SOT marker segment and the 2-byte SOD), and the decoder sets up
// every tile while it reads the main header, so a few bytes must not declare tens of thousands of
// tiles. The code stream's tile data and code blocks are counted on the way (Jp2WalkCodeStream).
// The stream position is kept. A stream whose size marker cannot be found is left to the
// decoder, which refuses it.
bool Jp2TileGridFits(TStream* Stream, bool Jp2, int64_t DataBytes, int64_t& TileData, uint64_t& CodeBlocks) {
  TileData = -1;
  CodeBlocks = 0;
  const int64_t at = Stream->Position();
  const int64_t end = at + DataBytes;
  const int64_t pos = Jp2 ? Jp2FindCodeStream(Stream, at, end) : at;
  bool fits = true;
  uint8_t siz[40];
  if (pos >= 0) Stream->SetPosition(pos);
  if (pos >= 0 && Stream->Read(siz, 40) == 40 && siz[0] == 0xFF && siz[1] == 0x4F && siz[2] == 0xFF && siz[3] == 0x51) {
    fits = Jp2GridFits(siz, static_cast<uint64_t>(std::max<int64_t>(0, end - pos)) / 14);
    if (fits) Jp2WalkCodeStream(Stream, pos, end, TileData, CodeBlocks);
  }
  Stream->SetPosition(at);
  return fits;
}

// Column (or row) of a component for each image column (row): the reference-grid position
// divided by the component's spacing, less the component's own origin; outside entries are 0.
std::vector<uint32_t> Jp2IndexTable(uint32_t Count, uint32_t ImageOrigin, uint32_t Spacing, uint32_t CompOrigin,
                                    uint32_t CompSize) {
  std::vector<uint32_t> t(Count);
  for (uint32_t i = 0; i < Count; ++i) {
    const int64_t v = static_cast<int64_t>((uint64_t(ImageOrigin) + i) / Spacing) - CompOrigin;
    t[i] = v < 0 || v >= CompSize ? 0 : static_cast<uint32_t>(v);
  }
  return t;
}

struct TJp2Plane {
  const opj_image_comp_t* Comp = nullptr;
  std::vector<uint32_t> Cols, Rows;
  int Sample(uint32_t x, uint32_t y) const {
    return Jpeg2000Sample8(Comp->data[size_t(Rows[y]) * Comp->w + Cols[x]], static_cast<int>(Comp->prec));
  }
};

uint8_t Jp2Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

uint32_t Jp2CeilShift(uint64_t V, uint32_t R) { return static_cast<uint32_t>((V + (uint64_t(1) << R) - 1) >> R); }
uint32_t Jp2CeilDiv(uint64_t V, uint32_t D) { return static_cast<uint32_t>((V + D - 1) / D); }

// The resolution levels a load that asks for a box (IEReadBoxOf) has the picture decoded at: the
// most halvings that keep it at least as large as the picture fitted into the box on both sides
// (so that the fitting that follows only reduces), and that the code stream has (the decoder
// refuses more than its fewest decomposition levels). Sets them on the codec; 0 when none.
uint32_t Jp2ReduceFor(opj_codec_t* Codec, const opj_image_t* Image, const TIEReadBox& Box) {
  const uint32_t w = Image->x1 - Image->x0, h = Image->y1 - Image->y0;
  if (Box.Width <= 0 || Box.Height <= 0 || w == 0 || h == 0) return 0;
  int fw = Box.Width, fh = Box.Height;
  IEFitSize(static_cast<int>(w), static_cast<int>(h), Box.Width, Box.Height, fw, fh);
  uint32_t r = 0;
  while (r < 31 && Jp2CeilShift(Image->x1, r + 1) - Jp2CeilShift(Image->x0, r + 1) >= uint32_t(fw) &&
         Jp2CeilShift(Image->y1, r + 1) - Jp2CeilShift(Image->y0, r + 1) >= uint32_t(fh))
    ++r;
  for (; r > 0; --r)
    if (Opj.opj_set_decoded_resolution_factor(Codec, r)) return r;
  return 0;
}

// The rate and progression options of the option string, as OpenJPEG takes them. A rate below 1
// is the fraction of the uncompressed size to keep (OpenJPEG wants its inverse, a ratio); a rate
// of 1 or more, or none, codes losslessly.
void Jp2ApplyOptions(const std::string& Options, opj_cparameters_t& P) {
  size_t at = 0;
  while (at < Options.size()) {
    while (at < Options.size() && Options[at] == ' ') ++at;
    size_t end = Options.find(' ', at);
    if (end == std::string::npos) end = Options.size();
    const std::string tok = Options.substr(at, end - at);
    at = end;
    if (tok.rfind("rate=", 0) == 0) {
      std::string v = tok.substr(5);
      std::replace(v.begin(), v.end(), ',', '.');
      double rate = 0;
      auto r = std::from_chars(v.data(), v.data() + v.size(), rate);
      if (r.ec == std::errc() && std::isfinite(rate) && rate > 0 && rate < 1) P.tcp_rates[0] = static_cast<float>(1.0 / rate);
    } else if (tok.rfind("prg=", 0) == 0) {
      const std::string v = tok.substr(4);
      if (v == "lrcp") P.prog_order = OPJ_LRCP;
      else if (v == "rlcp") P.prog_order = OPJ_RLCP;
      else if (v == "rpcl") P.prog_order = OPJ_RPCL;
      else if (v == "pcrl") P.prog_order = OPJ_PCRL;
      else if (v == "cprl") P.prog_order = OPJ_CPRL;
    }
  }
}

}  // namespace

int Jpeg2000Sample8(int32_t Value, int Precision) {
  if (Precision < 1 || Precision > 32) return 0;
  uint32_t u = static_cast<uint32_t>(Value);
  if (Precision < 32) u <<= (32 - Precision);
  return static_cast<int>(u >> 24);
}

bool Jp2Detect(TStream* Stream) {
  static const uint8_t sig[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  uint8_t h[12];
  const int64_t at = Stream->Position();
  const bool r = Stream->Read(h, 12) == 12 && std::memcmp(h, sig, 12) == 0;
  Stream->SetPosition(at);
  return r;
}

bool J2kDetect(TStream* Stream) {
  uint8_t h[4];
  const int64_t at = Stream->Position();
  const bool r = Stream->Read(h, 4) == 4 && h[0] == 0xFF && h[1] == 0x4F && h[2] == 0xFF && h[3] == 0x51;
  Stream->SetPosition(at);
  return r;
}

void IEJ2000Init() {
  const float kr = 0.299f, kg = 0.587f, kb = 0.114f;
  const float crr = 2 * (1 - kr), cbb = 2 * (1 - kb);
  const float crg = kr * 2 * (1 - kr) / kg, cbg = kb * 2 * (1 - kb) / kg;
  for (int i = 0; i < 256; ++i) {
    const float d = static_cast<float>(i - 128);
    Jp2CrToRed[i] = static_cast<int32_t>(std::nearbyint(crr * d));
    Jp2CbToBlue[i] = static_cast<int32_t>(std::nearbyint(cbb * d));
    Jp2CrToGreen[i] = -static_cast<int32_t>(std::nearbyint(crg * d));
    Jp2CbToGreen[i] = -static_cast<int32_t>(std::nearbyint(cbg * d));
  }
  Jp2TablesBuilt = true;
}

void IEJ2000Free() {}

void Jpeg2000ReadImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIEProgressRec& Progress,
                       bool Preview) {
  try {
    const TIEReadBudget::TScope budget;
    const TIEReadBox box = IEReadBoxOf(IOParams);
    const bool jp2 = Jp2Detect(Stream);
    if (!jp2 && !J2kDetect(Stream)) return Progress.Abort();
    if (!OpjLoad()) return Progress.Abort();
    if (!Jp2TablesBuilt) IEJ2000Init();
    TJp2StreamCtx ctx{Stream, Stream->Position(), false};
    const int64_t dataBytes = Stream->Size() - ctx.Base;
    TJp2Session s;
    s.Codec = Opj.opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (s.Codec == nullptr) return Progress.Abort();
    Jp2SilenceCodec(s.Codec);
    opj_dparameters_t dp;
    Opj.opj_set_default_decoder_parameters(&dp);
    if (!Opj.opj_setup_decoder(s.Codec, &dp)) return Progress.Abort();
    // The tile data are the bytes the markers hold where they can be walked (not comments, nor
    // bytes after the code stream), else the whole stream.
    int64_t tileData = -1;
    uint64_t codeBlocks = 0;
    if (!Jp2TileGridFits(Stream, jp2, dataBytes, tileData, codeBlocks)) return Progress.Abort();
    const int64_t codedBytes = tileData >= 0 ? tileData : dataBytes;
    s.Stream = Jp2OpenStream(ctx, true);
    if (s.Stream == nullptr || !Opj.opj_read_header(s.Stream, s.Codec, &s.Image) || !Jp2GeometryOk(s.Image))
      return Progress.Abort();
    // Built: the decoder's 32-bit samples of every component, the bitmap, and the code blocks'
    // set-up (kJp2CodeBlockBytes each). No bound a byte: only the memory limit (see above). A load
    // that asks for a box has the picture decoded at the resolution level that fits it: samples
    // and bitmap of that level alone.
    uint32_t reduce = 0;
    if (!Preview) {
      const int64_t w = int64_t(s.Image->x1) - s.Image->x0, h = int64_t(s.Image->y1) - s.Image->y0;
      reduce = Jp2ReduceFor(s.Codec, s.Image, box);
      const double kept = double(Jp2CeilShift(s.Image->x1, reduce) - Jp2CeilShift(s.Image->x0, reduce)) *
                          double(Jp2CeilShift(s.Image->y1, reduce) - Jp2CeilShift(s.Image->y0, reduce));
      const double blocks = static_cast<double>(codeBlocks) * kJp2CodeBlockBytes / (double(w) * double(h));
      const double samples = (4.0 * s.Image->numcomps + 3) * kept / (double(w) * double(h));
      if (!TIEReadBudget::Admit("JPEG 2000 samples", w, h, samples + blocks, -1, codedBytes,
                                std::numeric_limits<double>::infinity()))
        return Progress.Abort();
      if (!Opj.opj_decode(s.Codec, s.Stream, s.Image) || !Opj.opj_end_decompress(s.Codec, s.Stream) ||
          !Jp2GeometryOk(s.Image))
        return Progress.Abort();
    }
    opj_image_t* img = s.Image;
    // The picture's size on its reference grid, and the size decoded (its resolution level's).
    const uint32_t fullWidth = img->x1 - img->x0, fullHeight = img->y1 - img->y0;
    const uint32_t x0 = Jp2CeilShift(img->x0, reduce), y0 = Jp2CeilShift(img->y0, reduce);
    const uint32_t width = Jp2CeilShift(img->x1, reduce) - x0, height = Jp2CeilShift(img->y1, reduce) - y0;
    IOParams.SetImageCount(1);
    const TJp2Mode mode = Jp2ModeOf(img);
    if (mode == TJp2Mode::Unsupported) return Progress.Abort();
    int used[3] = {-1, -1, -1};
    const int nUsed = mode == TJp2Mode::Grey ? 1 : 3;
    for (int n = 0; n < nUsed; ++n) {
      used[n] = Jp2ChannelComponent(img, n);
      if (used[n] < 0 && mode == TJp2Mode::YCbCr) used[n] = 0;
      if (used[n] < 0) return Progress.Abort();  // an RGB image needs three components
    }
    IOParams.BitsPerSample = static_cast<int32_t>(img->comps[used[0]].prec);
    IOParams.SamplesPerPixel = mode == TJp2Mode::Grey ? 1 : 3;
    IOParams.SetDpiX(IEDefaultDpiX);
    IOParams.SetDpiY(IEDefaultDpiY);
    IOParams.SetColorMap(nullptr, 0);
    IOParams.Width = static_cast<int32_t>(width);
    IOParams.Height = static_cast<int32_t>(height);
    IOParams.OriginalWidth = static_cast<int32_t>(fullWidth);
    IOParams.OriginalHeight = static_cast<int32_t>(fullHeight);
    if (Preview) return;

    TJp2Plane planes[3];
    for (int n = 0; n < nUsed; ++n) {
      const opj_image_comp_t& c = img->comps[used[n]];
      if (c.data == nullptr || c.w == 0 || c.h == 0) return Progress.Abort();
      planes[n].Comp = &c;
      // At a resolution level the component's grid is halved as the reference grid is.
      const uint32_t cx0 = reduce == 0 ? c.x0 : Jp2CeilShift(Jp2CeilDiv(img->x0, c.dx), reduce);
      const uint32_t cy0 = reduce == 0 ? c.y0 : Jp2CeilShift(Jp2CeilDiv(img->y0, c.dy), reduce);
      planes[n].Cols = Jp2IndexTable(width, x0, c.dx, cx0, c.w);
      planes[n].Rows = Jp2IndexTable(height, y0, c.dy, cy0, c.h);
    }
    const bool bilevel = IOParams.BitsPerSample == 1 && IOParams.SamplesPerPixel == 1;
    if (!Bitmap->Allocate(static_cast<int>(width), static_cast<int>(height), bilevel ? ie1g : ie24RGB))
      return Progress.Abort();
    const double per = 100.0 / height;
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = Bitmap->Scanline(static_cast<int>(y));
      if (bilevel) std::memset(row, 0, (width + 7) / 8);
      for (uint32_t x = 0; x < width; ++x) {
        if (mode == TJp2Mode::Grey) {
          const int v = planes[0].Sample(x, y);
          if (bilevel) {
            if (v != 0) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
          } else {
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = static_cast<uint8_t>(v);
          }
        } else if (mode == TJp2Mode::RGB) {
          row[3 * x] = static_cast<uint8_t>(planes[2].Sample(x, y));
          row[3 * x + 1] = static_cast<uint8_t>(planes[1].Sample(x, y));
          row[3 * x + 2] = static_cast<uint8_t>(planes[0].Sample(x, y));
        } else {
          const int Y = planes[0].Sample(x, y), cb = planes[1].Sample(x, y), cr = planes[2].Sample(x, y);
          row[3 * x] = Jp2Clamp(Y + Jp2CbToBlue[cb]);
          row[3 * x + 1] = Jp2Clamp(Y + Jp2CbToGreen[cb] + Jp2CrToGreen[cr]);
          row[3 * x + 2] = Jp2Clamp(Y + Jp2CrToRed[cr]);
        }
      }
      Jp2Say(Progress, static_cast<int>(y * per));
      if (Progress.IsAborting()) break;
    }
  } catch (...) {
    Progress.Abort();
  }
}

std::string Jpeg2000OptionString(const TIOParamsVals& IOParams) {
  std::string rate;
  IEFloatToStrDot(rate, IOParams.J2000_Rate);
  std::string s = "rate=" + rate;
  if (IOParams.J2000_Progression == 0) s += " prg=lrcp";
  else if (IOParams.J2000_Progression == 1) s += " prg=rlcp";
  return s;
}

void Jpeg2000WriteImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, int Kind,
                        TIEProgressRec& Progress) {
  try {
    if (Bitmap == nullptr || Bitmap->IsEmpty() || (Kind != 0 && Kind != 1)) return Progress.Abort();
    const TIEPixelFormat pf = Bitmap->PixelFormat();
    if (pf != ie1g && pf != ie24RGB) return Progress.Abort();
    if (!OpjLoad()) return Progress.Abort();
    if (pf == ie1g) {
      IOParams.BitsPerSample = 1;
      IOParams.J2000_ColorSpace = 0;
    }
    const int bits = IOParams.BitsPerSample;
    if (bits < 1 || bits > 16 || IOParams.J2000_ColorSpace > 2) return Progress.Abort();
    const uint32_t width = static_cast<uint32_t>(Bitmap->Width()), height = static_cast<uint32_t>(Bitmap->Height());
    const bool grey = IOParams.J2000_ColorSpace == 0;
    TIEBitmap* alpha = nullptr;
    if (!grey && pf == ie24RGB && Bitmap->HasAlphaChannel()) {
      alpha = Bitmap->GetAlphaChannel();
      if (alpha != nullptr && (alpha->Full || alpha->Width() != Bitmap->Width() || alpha->Height() != Bitmap->Height()))
        alpha = nullptr;
    }
    const uint32_t ncomp = grey ? 1 : (alpha != nullptr ? 4 : 3);
    opj_image_cmptparm_t cp[4];
    std::memset(cp, 0, sizeof(cp));
    for (uint32_t i = 0; i < ncomp; ++i) {
      cp[i].dx = cp[i].dy = 1;
      cp[i].w = width;
      cp[i].h = height;
      cp[i].prec = static_cast<OPJ_UINT32>(bits);
      cp[i].sgnd = 0;
    }
    TJp2Session s;
    s.Image = Opj.opj_image_create(ncomp, cp, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    if (s.Image == nullptr) return Progress.Abort();
    s.Image->x0 = s.Image->y0 = 0;
    s.Image->x1 = width;
    s.Image->y1 = height;
    if (alpha != nullptr) s.Image->comps[3].alpha = 1;
    for (uint32_t i = 0; i < ncomp; ++i)
      if (s.Image->comps[i].data == nullptr) return Progress.Abort();
      else std::memset(s.Image->comps[i].data, 0, sizeof(OPJ_INT32) * width * height);

    const double maxval = static_cast<double>((1u << bits) - 1);
    auto scale = [maxval](int v) { return static_cast<OPJ_INT32>(v / 255.0 * maxval); };
    const double per = height > 0 ? 100.0 / height : 0;
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = Bitmap->Scanline(static_cast<int>(y));
      const size_t base = size_t(y) * width;
      for (uint32_t x = 0; x < width; ++x) {
        if (pf == ie1g) {
          s.Image->comps[0].data[base + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;  // always grey
          continue;
        }
        const int b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
        if (grey) {
          const int lum = (r * IEGrayWeightRed + g * IEGrayWeightGreen + b * IEGrayWeightBlue) / 100;
          s.Image->comps[0].data[base + x] = scale(lum);
        } else {
          s.Image->comps[0].data[base + x] = scale(r);
          s.Image->comps[1].data[base + x] = scale(g);
          s.Image->comps[2].data[base + x] = scale(b);
        }
      }
      if (alpha != nullptr) {
        const uint8_t* a = alpha->Scanline(static_cast<int>(y));
        for (uint32_t x = 0; x < width; ++x) s.Image->comps[3].data[base + x] = scale(a[x]);
      }
      Jp2Say(Progress, static_cast<int>(y * per));
      if (Progress.IsAborting()) break;  // the rows transferred so far are still written
    }

    opj_cparameters_t p;
    Opj.opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    p.cp_disto_alloc = 1;
    p.tcp_rates[0] = 0;  // lossless unless the rate asks for less
    p.prog_order = OPJ_LRCP;
    Jp2ApplyOptions(Jpeg2000OptionString(IOParams), p);
    p.tcp_mct = ncomp >= 3 ? 1 : 0;
    // Every resolution level needs at least one sample per side.
    int res = 1;
    for (uint32_t side = std::min(width, height); side > 1 && res < 6; side >>= 1) ++res;
    p.numresolution = res;
    s.Codec = Opj.opj_create_compress(Kind == 0 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (s.Codec == nullptr) return Progress.Abort();
    Jp2SilenceCodec(s.Codec);
    TJp2StreamCtx ctx{Stream, Stream->Position(), true};
    s.Stream = Jp2OpenStream(ctx, false);
    if (s.Stream == nullptr || !Opj.opj_setup_encoder(s.Codec, &p, s.Image) ||
        !Opj.opj_start_compress(s.Codec, s.Image, s.Stream) || !Opj.opj_encode(s.Codec, s.Stream) ||
        !Opj.opj_end_compress(s.Codec, s.Stream))
      Progress.Abort();  // an encoder failure is reported, never passed off as a file
  } catch (...) {
    Progress.Abort();
  }
}

void IERegisterJpeg2000Codec() {
  IECodecs.Jpeg2000ReadImage = Jpeg2000ReadImage;
  IECodecs.Jpeg2000WriteImage = Jpeg2000WriteImage;
  IESetLibraryStep(lsJ2000, &IEJ2000Init, &IEJ2000Free);
}
