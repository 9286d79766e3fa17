// The layer file: a view's layers with their settings and images in one stream ("IMAGERYLAYERS"
// header, one record per layer, then the images at the absolute stream positions the records
// name). Images are raw bitmaps (deflated or plain) or files of a format of the IO companion.
//
// Loading reads and checks the whole file into layers of its own before the view is touched:
// counts, lengths and image offsets are checked against the stream, inflated images are bounded
// by what their header promises (and by what deflate can expand to), so a damaged or hostile file
// is refused with the view left as it was and allocates nothing it could not fill. Every layer
// is declared to one read budget open over the whole file, which counts what is held: first the
// pictures every layer's header declares, together, so a file whose layers could never be held
// at once is refused before any is decoded; then each layer as one part of the file, whose
// decoding holds only its picture afterwards (a raw image is read straight from the file, or
// from its inflation, into its bitmap). A refusal names the layer and why. So a document the
// library held and saved is read back within the memory its layers take.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codecs/iezlib.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/ieutils.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/imageryio.h"
#include "imaging/views/imageryview.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr char kLyrMagic[13] = {'I', 'M', 'A', 'G', 'E', 'R', 'Y', 'L', 'A', 'Y', 'E', 'R', 'S'};
constexpr int kLyrHeaderSize = 25;
constexpr int32_t kLyrVersion = 6;
constexpr int32_t kLyrRawDeflated = -1;
constexpr int32_t kLyrRawPlain = -2;
// The smallest layer record (the fields every version has).
constexpr int64_t kLyrMinRecord = 43;
// Deflate's largest expansion: a match of 258 bytes coded in two one-bit codes, 1,032 bytes a
// byte (the read budget allows a kilobyte besides, for the stream's header and first literals).
constexpr double kLyrInflatePerByte = 1032;

// A layer file that cannot be loaded; caught inside the loader, which then answers false.
struct TLyrDamaged {};

int32_t LyrGetInt(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void LyrPutInt(TStream* s, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                        static_cast<uint8_t>(u >> 24)};
  s->WriteBuffer(b, 4);
}

void LyrPutByte(TStream* s, uint8_t v) { s->WriteBuffer(&v, 1); }

void LyrPutDouble(TStream* s, double v) {
  uint64_t u = 0;
  std::memcpy(&u, &v, 8);
  LyrPutInt(s, static_cast<int32_t>(static_cast<uint32_t>(u)));
  LyrPutInt(s, static_cast<int32_t>(static_cast<uint32_t>(u >> 32)));
}

// Reads of a record: every short read is damage.
struct TLyrReader {
  TStream* S;
  int64_t Size;
  void Bytes(void* p, int64_t n) {
    if (n < 0 || n > Size - S->Position() || S->Read(p, n) != n) throw TLyrDamaged{};
  }
  uint8_t Byte() {
    uint8_t b = 0;
    Bytes(&b, 1);
    return b;
  }
  bool Bool() { return Byte() != 0; }
  int32_t Int() {
    uint8_t b[4];
    Bytes(b, 4);
    return LyrGetInt(b);
  }
  double Double() {
    const uint64_t lo = static_cast<uint32_t>(Int());
    const uint64_t hi = static_cast<uint32_t>(Int());
    const uint64_t u = lo | hi << 32;
    double v = 0;
    std::memcpy(&v, &u, 8);
    return v;
  }
  int64_t Left() { return Size - S->Position(); }
};

// What a raw bitmap's header promises: its size, the bytes of its rows as written (the writer's
// row alignment), and the bytes of the alpha channel when it has one.
struct TLyrRawLayout {
  int32_t Width = 0, Height = 0;
  int64_t RowBytes = 0;    // one row as stored
  int64_t Mandatory = 0;   // header, rows and the byte telling whether alpha follows
  int64_t AlphaBytes = 0;  // the alpha rows and their flag, when the byte says so
};

// The layout of the raw bitmap whose header is Head (magic, version, palette count, palette and
// the fixed fields); false when the header is not a valid raw bitmap.
bool LyrRawLayout(const std::vector<uint8_t>& Head, int32_t PaletteCount, TLyrRawLayout& L) {
  const size_t at = 20 + static_cast<size_t>(PaletteCount) * 3;
  const int32_t w = LyrGetInt(&Head[at]), h = LyrGetInt(&Head[at + 4]);
  const uint8_t pf = Head[at + 8];
  const int32_t alignment = LyrGetInt(&Head[at + 51]);
  if (pf == 0 || pf >= IEPixelFormatCount || w < 0 || h < 0 || !IERowLengthFits(w, IEBitsPerPixel[pf]) ||
      !IERowLengthFits(w, 8))
    return false;
  L.Width = w;
  L.Height = h;
  // as the raw loader reads them: rows of the writer's alignment, 32 bits when it names no other
  L.RowBytes = IERowLength(w, IEBitsPerPixel[pf],
                           alignment == 8 || alignment == 16 || alignment == 32 || alignment == 64 ? alignment : 32);
  L.Mandatory = static_cast<int64_t>(Head.size()) + L.RowBytes * h + 1;
  L.AlphaBytes = IERowLength(w, 8) * int64_t{h} + 1;
  return true;
}

// Declares raw layer Index (1-based) to the read budget: its rows, stored in the Coded bytes of
// the file at CodedAt at most PerByte bytes of rows a byte, built once (the bitmap).
void LyrAdmitRaw(int Index, const TLyrRawLayout& L, int64_t CodedAt, int64_t Coded, double PerByte, const char* What) {
  if (L.Width == 0 || L.Height == 0) return;
  const double pixels = double(L.Width) * double(L.Height);
  const double built = double(L.RowBytes) * L.Height / pixels;
  if (!TIEReadBudget::Admit(What + std::to_string(Index), L.Width, L.Height, built, CodedAt, Coded,
                            PerByte * L.Width / double(std::max<int64_t>(L.RowBytes, 1))))
    throw TLyrDamaged{};
}

// The bytes [From, From + Count) of Source (not owned) as a stream of their own, read only.
class TLyrWindowStream : public TStream {
public:
  TLyrWindowStream(TStream* Source, int64_t From, int64_t Count) : FSource(Source), FFrom(From), FCount(Count) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::clamp<int64_t>(Count, 0, FCount - FPosition);
    if (n == 0) return 0;
    FSource->SetPosition(FFrom + FPosition);
    const int64_t got = FSource->Read(Buffer, n);
    FPosition += std::max<int64_t>(got, 0);
    return got;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : FCount;
    FPosition = std::clamp<int64_t>(base + Offset, 0, FCount);
    return FPosition;
  }
  int64_t Size() override { return FCount; }

private:
  TStream* FSource;
  int64_t FFrom, FCount;
  int64_t FPosition = 0;
};

// A raw bitmap's bytes as the bitmap's reader takes them from Source (a window of the file, or the
// inflation of one), read forward only, with the Size its header promises: the reader checks its
// rows against the size before it allocates, and raises when the bytes end sooner. As the byte
// telling whether an alpha channel follows (at FlagAt) is read, a set one is declared
// (OnAlpha) before the reader allocates the channel.
class TLyrRawSource : public TStream {
public:
  TLyrRawSource(TStream* Source, int64_t Size, int64_t FlagAt, std::function<void()> OnAlpha)
      : FSource(Source), FSize(Size), FFlagAt(FlagAt), FOnAlpha(std::move(OnAlpha)) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t got = FSource->Read(Buffer, std::clamp<int64_t>(Count, 0, FSize - FPosition));
    if (got <= 0) return 0;
    const bool flagHere = FFlagAt >= FPosition && FFlagAt < FPosition + got;
    if (flagHere && static_cast<const uint8_t*>(Buffer)[FFlagAt - FPosition] != 0) FOnAlpha();
    FPosition += got;
    return got;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (Origin == soCurrent && Offset == 0) return FPosition;
    throw TLyrDamaged{};  // the bitmap's reader reads forward only
  }
  int64_t Size() override { return FSize; }

private:
  TStream* FSource;
  int64_t FSize, FFlagAt;
  std::function<void()> FOnAlpha;
  int64_t FPosition = 0;
};

// The header of a raw bitmap (the magic, the palette and the fixed fields) from the start of
// Source, and its layout; damage when it is no raw bitmap's.
TLyrRawLayout LyrReadRawHeader(TStream& Source) {
  std::vector<uint8_t> head(20);
  if (Source.Read(head.data(), 20) != 20 || std::memcmp(head.data(), "TIEBITMAPRAW", 12) != 0) throw TLyrDamaged{};
  const int32_t palette = LyrGetInt(&head[16]);
  if (palette < 0 || palette > 65536) throw TLyrDamaged{};
  const int64_t rest = static_cast<int64_t>(palette) * 3 + 55;
  head.resize(static_cast<size_t>(20 + rest));
  if (Source.Read(head.data() + 20, rest) != rest) throw TLyrDamaged{};
  TLyrRawLayout layout;
  if (!LyrRawLayout(head, palette, layout)) throw TLyrDamaged{};
  return layout;
}

// Reads the raw bitmap of layer Index, the N bytes of the file at the reader's position (deflated
// or plain), into Bitmap, no further than its header promises, declaring it to the read budget:
// the rows first (deflate holds at most 1,032 bytes of them a byte), the alpha channel once the
// rows say it follows. Nothing is copied on the way: the bitmap is the only thing built.
void LyrReadRaw(TLyrReader& R, bool Deflated, int Index, TIEBitmap* Bitmap) {
  const int32_t n = R.Int();
  if (n < 0 || n > R.Left()) throw TLyrDamaged{};
  const int64_t at = R.S->Position();
  TLyrWindowStream window(R.S, at, n);
  std::unique_ptr<TZDecompressionStream> z;
  TStream* raw = &window;
  if (Deflated) {
    z = std::make_unique<TZDecompressionStream>(&window);
    raw = z.get();
  }
  const TLyrRawLayout layout = LyrReadRawHeader(*raw);
  const double perByte = Deflated ? kLyrInflatePerByte : 1;
  LyrAdmitRaw(Index, layout, at, n, perByte, "layer ");
  raw->Seek(0, soBeginning);  // the bitmap's reader reads the header again (an inflation restarts)
  TLyrRawLayout alpha = layout;
  alpha.RowBytes = IERowLength(layout.Width, 8);
  // (called back from inside the bitmap's reader, the declaration joins the file's budget itself)
  TLyrRawSource source(raw, Deflated ? layout.Mandatory + layout.AlphaBytes : n, layout.Mandatory - 1, [&] {
    const TIEReadBudget::TScope budget;
    LyrAdmitRaw(Index, alpha, at, n, perByte, "alpha channel of layer ");
  });
  if (!Bitmap->LoadRaw(&source)) throw TLyrDamaged{};
}

// One layer as read from the file, before it joins the view.
struct TLyrStaged {
  std::unique_ptr<TIELayer> Layer;
  int64_t Offset = 0;
};

// The file formats a layer image may be stored in: those of the IO front end, less the layer and
// vector-object files themselves.
bool LyrImageFormatAllowed(int32_t Format) {
  if (Format == kLyrRawDeflated || Format == kLyrRawPlain) return true;
  if (Format <= 0 || Format == ioIEV || Format == ioLYR || Format == ioALL) return false;
  return IEFindFileFormatInfo(Format) != nullptr;
}

void LyrReadRecord(TLyrReader& R, int32_t Version, TIELayer* L) {
  L->Visible = R.Bool();
  L->ShowBox = R.Bool();
  L->Opacity = R.Int();
  L->Left = R.Int();
  L->Top = R.Int();
  L->ClipToImage = R.Bool();
  L->Locked = R.Bool();
  L->MagnifyEnabled = R.Bool();
  L->MagnifyRate = R.Double();
  L->MagnifyShape = R.Byte();
  if (Version >= 3) L->MagnifySource = R.Byte();
  L->BlendMode = R.Byte();
  L->Width = R.Int();
  L->Height = R.Int();
  // Positions and display sizes beyond the largest zoomed extent are no picture's: they would
  // only overflow the layer arithmetic or ask the renderer for gigantic bitmaps.
  if (L->Width < 0 || L->Height < 0 || L->Width > IEMaxZoomedExtent || L->Height > IEMaxZoomedExtent ||
      L->Left < -IEMaxZoomedExtent || L->Left > IEMaxZoomedExtent || L->Top < -IEMaxZoomedExtent ||
      L->Top > IEMaxZoomedExtent)
    throw TLyrDamaged{};
  if (Version >= 3) {
    const uint8_t filter = R.Byte();
    if (filter > rfProjectWB) throw TLyrDamaged{};
    L->ResampleFilter = static_cast<TResampleFilter>(filter);
    L->UseResampleFilter = R.Bool();
    const int32_t n = R.Int();
    if (n < 0 || n > R.Left()) throw TLyrDamaged{};
    L->Name.assign(static_cast<size_t>(n), '\0');
    if (n > 0) R.Bytes(L->Name.data(), n);
    const int32_t user = R.Int();
    if (user < 0 || user > R.Left()) throw TLyrDamaged{};
    if (user > 0) {
      L->UserData = std::malloc(static_cast<size_t>(user));
      if (L->UserData == nullptr) throw TLyrDamaged{};
      L->UserDataSize = user;
      R.Bytes(L->UserData, user);
    }
    L->IsMask = R.Bool();
  }
  if (Version >= 4) L->Selectable = R.Bool();
  if (Version >= 6) L->DimOutside = R.Bool();
}

// Reads the image of layer Index (1-based), L, at the reader's position, as one part of the
// file's read budget: what its reading built on the way is given back, its picture stays counted.
void LyrReadImage(TLyrReader& R, int32_t Format, int Index, TIELayer* L, bool NativePixelFormat) {
  TIEReadBudget::TPart part;
  if (Format == kLyrRawDeflated || Format == kLyrRawPlain) {
    LyrReadRaw(R, Format == kLyrRawDeflated, Index, L->Bitmap);
  } else {
    TImageryIO io(nullptr);
    io.AttachBitmap(L->Bitmap);
    io.SetNativePixelFormat(NativePixelFormat || L->IsMask);
    io.LoadFromStreamFormat(R.S, Format);
    if (io.Aborting.load() || L->Bitmap->Width() <= 0 || L->Bitmap->Height() <= 0) throw TLyrDamaged{};
  }
  if (!part.Keep("layer " + std::to_string(Index), IEBitmapHeldBytes(*L->Bitmap))) throw TLyrDamaged{};
}

// The most bytes a pixel of a layer holds once read: 24-bit colour and alpha, or with the native
// pixel format 48-bit colour and alpha (the read budget's declarations may count a reader's
// passing buffers besides).
constexpr double kLyrMostPerPixel = 4, kLyrMostPerPixelNative = 8;

// What the picture of the layer image at the reader's position will hold once read, as its
// header declares it, learnt without decoding: Pixels and the bytes. A raw image's header is read
// (its alpha channel counts where the file's bytes say so without inflating); an image of a
// format is surveyed by its own reader, which notes what it would declare and stops. Damage
// when the reader would refuse it whatever else is held.
double LyrForeseeImage(TLyrReader& R, int32_t Format, bool Native, double& Pixels) {
  Pixels = 0;
  if (Format == kLyrRawDeflated || Format == kLyrRawPlain) {
    const int32_t n = R.Int();
    if (n < 0 || n > R.Left()) throw TLyrDamaged{};
    const int64_t at = R.S->Position();
    TLyrWindowStream window(R.S, at, n);
    TLyrRawLayout layout;
    if (Format == kLyrRawDeflated) {
      TZDecompressionStream z(&window);
      layout = LyrReadRawHeader(z);
    } else {
      layout = LyrReadRawHeader(window);
    }
    Pixels = double(layout.Width) * layout.Height;
    double bytes = double(layout.RowBytes) * layout.Height;
    uint8_t flag = 0;
    if (Format == kLyrRawPlain && layout.Mandatory <= n) {
      window.SetPosition(layout.Mandatory - 1);
      if (window.Read(&flag, 1) == 1 && flag != 0) bytes += double(IERowLength(layout.Width, 8)) * layout.Height;
    }
    return bytes;
  }
  const TIEReadBudget::TSurvey survey;
  try {
    TIEBitmap scratch;
    TImageryIO io(nullptr);
    io.AttachBitmap(&scratch);
    io.SetNativePixelFormat(Native);
    io.LoadFromStreamFormat(R.S, Format);
    io.AttachBitmap(nullptr);
  } catch (const Exception&) {
    // a reader that cannot read its header is the layer's damage, found when it is read
  }
  if (survey.Refused()) throw TLyrDamaged{};
  if (!survey.Declared()) return 0;
  Pixels = survey.Pixels();
  return std::min(survey.Bytes(), Pixels * (Native ? kLyrMostPerPixelNative : kLyrMostPerPixel));
}

// Moves the staged fields of From into the view's layer To (the image, the settings the file
// holds; the user block changes hands).
void LyrTakeFields(TIELayer* From, TIELayer* To) {
  To->Bitmap->Assign(From->Bitmap);
  To->Visible = From->Visible;
  To->ShowBox = From->ShowBox;
  To->Opacity = From->Opacity;
  To->Left = From->Left;
  To->Top = From->Top;
  To->ClipToImage = From->ClipToImage;
  To->Locked = From->Locked;
  To->MagnifyEnabled = From->MagnifyEnabled;
  To->MagnifyRate = From->MagnifyRate;
  To->MagnifyShape = From->MagnifyShape;
  To->MagnifySource = From->MagnifySource;
  To->BlendMode = From->BlendMode;
  To->Width = From->Width;
  To->Height = From->Height;
  To->ResampleFilter = From->ResampleFilter;
  To->UseResampleFilter = From->UseResampleFilter;
  To->Name = From->Name;
  if (To->UserDataSize > 0) std::free(To->UserData);
  To->UserData = From->UserData;
  To->UserDataSize = From->UserDataSize;
  From->UserData = nullptr;
  From->UserDataSize = 0;
  To->IsMask = From->IsMask;
  To->Selectable = From->Selectable;
  To->DimOutside = From->DimOutside;
  To->ClientRect = RECT{0, 0, 0, 0};
}

}  // namespace

bool LyrDetect(TStream* Stream) {
  if (Stream == nullptr) return false;
  const int64_t start = Stream->Position();
  bool found = false;
  try {
    uint8_t h[kLyrHeaderSize];
    found = Stream->Read(h, kLyrHeaderSize) == kLyrHeaderSize && std::memcmp(h, kLyrMagic, 13) == 0 &&
            LyrGetInt(h + 21) > 0;
  } catch (const Exception&) {
    found = false;
  }
  Stream->SetPosition(start);
  return found;
}

void TImageryView::SaveLayersToStream(TStream* Stream, int32_t Format) {
  SyncLayers();
  if (Format == ioTIFF) Format = ioPNG;
  const int current = FLayersCurrent;
  const bool honour = HonourSelectable;
  HonourSelectable = false;
  try {
    const int count = GetLayersCount();
    Stream->WriteBuffer(kLyrMagic, 13);
    LyrPutInt(Stream, kLyrVersion);
    LyrPutInt(Stream, Format);
    LyrPutInt(Stream, count);
    std::vector<int64_t> placeholders(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      TIELayer* L = GetLayer(i);
      LyrPutByte(Stream, L->Visible);
      LyrPutByte(Stream, L->ShowBox);
      LyrPutInt(Stream, L->Opacity);
      LyrPutInt(Stream, L->Left);
      LyrPutInt(Stream, L->Top);
      LyrPutByte(Stream, L->ClipToImage);
      LyrPutByte(Stream, L->Locked);
      LyrPutByte(Stream, L->MagnifyEnabled);
      LyrPutDouble(Stream, L->MagnifyRate);
      LyrPutByte(Stream, L->MagnifyShape);
      LyrPutByte(Stream, L->MagnifySource);
      LyrPutByte(Stream, L->BlendMode);
      LyrPutInt(Stream, L->Width);
      LyrPutInt(Stream, L->Height);
      LyrPutByte(Stream, static_cast<uint8_t>(L->ResampleFilter));
      LyrPutByte(Stream, L->UseResampleFilter);
      LyrPutInt(Stream, static_cast<int32_t>(L->Name.size()));
      if (!L->Name.empty()) Stream->WriteBuffer(L->Name.data(), static_cast<int64_t>(L->Name.size()));
      const int32_t user = L->UserData != nullptr ? std::max(L->UserDataSize, 0) : 0;
      LyrPutInt(Stream, user);
      if (user > 0) Stream->WriteBuffer(L->UserData, user);
      LyrPutByte(Stream, L->IsMask);
      LyrPutByte(Stream, L->Selectable);
      LyrPutByte(Stream, L->DimOutside);
      placeholders[static_cast<size_t>(i)] = Stream->Position();
      LyrPutInt(Stream, 0);
      LyrPutInt(Stream, 0);
    }
    for (int i = 0; i < count; ++i) {
      const int64_t offset = Stream->Position();
      Stream->SetPosition(placeholders[static_cast<size_t>(i)]);
      LyrPutInt(Stream, static_cast<int32_t>(static_cast<uint32_t>(offset)));
      LyrPutInt(Stream, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(offset) >> 32)));
      Stream->SetPosition(offset);
      SetLayersCurrent(i);
      TIEBitmap* image = FIEBitmap;
      if (Format == kLyrRawDeflated || Format == kLyrRawPlain) {
        // The raw image goes straight into the stream (no copy of it is made in memory), after
        // its length, written once the image is.
        const int64_t lengthAt = Stream->Position();
        LyrPutInt(Stream, 0);
        if (Format == kLyrRawDeflated) {
          TZCompressionStream z(Stream, 2);
          image->SaveRaw(&z);
          z.Finish();
        } else {
          image->SaveRaw(Stream);
        }
        const int64_t end = Stream->Seek(0, soEnd), length = end - lengthAt - 4;
        if (length > 0x7FFFFFFF) throw EWriteError("Layer image too large for a layer file");
        Stream->SetPosition(lengthAt);
        LyrPutInt(Stream, static_cast<int32_t>(length));
        Stream->SetPosition(end);
      } else {
        TImageryIO* io = GetIO();
        const TIEPixelFormat pf = image->PixelFormat();
        io->Params->BitsPerSample = pf == ie1g ? 1 : 8;
        io->Params->SamplesPerPixel = (pf == ie1g || pf == ie8g) ? 1 : 3;
        io->Aborting.store(false);
        io->SaveToStream(Stream, Format);
        // A layer image the format could not take would make a file that cannot be read back.
        if (io->Aborting.load()) throw EWriteError("Cannot write layer image " + std::to_string(i));
      }
      Stream->Seek(0, soEnd);
    }
  } catch (...) {
    SetLayersCurrent(current);
    HonourSelectable = honour;
    throw;
  }
  SetLayersCurrent(current);
  HonourSelectable = honour;
}

bool TImageryView::LoadLayersFromStream(TStream* Stream) {
  if (Stream == nullptr) return false;
  const int64_t start = Stream->Position();
  const int64_t size = Stream->Size();
  uint8_t h[kLyrHeaderSize];
  if (size - start < kLyrHeaderSize || Stream->Read(h, kLyrHeaderSize) != kLyrHeaderSize ||
      std::memcmp(h, kLyrMagic, 13) != 0) {
    Stream->SetPosition(start);
    return false;
  }
  const int32_t version = LyrGetInt(h + 13), format = LyrGetInt(h + 17), count = LyrGetInt(h + 21);
  bool loaded = false;
  if (version > 0) {
    {
      // One budget for the whole file: every layer, whatever its format, counts in it (a reader's
      // own budget joins this one), so the layers together are held to the memory limit once. It
      // closes before the view's listeners hear of the change and the view is painted.
      const TIEReadBudget::TScope budget;
      std::vector<TLyrStaged> staged;
      // Everything is read into layers of our own first; the view changes only once all was read.
      const bool native = FIO != nullptr && FIO->NativePixelFormat();
      try {
        TLyrReader R{Stream, size};
        if (count < 0 || count > R.Left() / kLyrMinRecord) throw TLyrDamaged{};
        if (count > 0 && !LyrImageFormatAllowed(format)) throw TLyrDamaged{};
        staged.resize(static_cast<size_t>(count));
        for (TLyrStaged& st : staged) {
          st.Layer = std::make_unique<TIELayer>(this, false, nullptr);
          LyrReadRecord(R, version, st.Layer.get());
          const uint64_t lo = static_cast<uint32_t>(R.Int());
          const uint64_t hi = static_cast<uint32_t>(R.Int());
          st.Offset = static_cast<int64_t>(lo | hi << 32);
        }
        // The images follow the records, one after the other in layer order. What their headers
        // declare is held to the memory limit together, with the view's copy of the first, before
        // any is decoded (one layer alone is refused by its own reader before it is decoded).
        int64_t previous = Stream->Position() - 1;
        double pixels = 0, bytes = 0;
        for (TLyrStaged& st : staged) {
          if (st.Offset <= previous || st.Offset >= size) throw TLyrDamaged{};
          previous = st.Offset;
          if (count < 2) continue;
          Stream->SetPosition(st.Offset);
          double p = 0;
          const double b = LyrForeseeImage(R, format, native || st.Layer->IsMask, p);
          pixels += p;
          bytes += b * (&st == &staged.front() ? 2 : 1);
        }
        if (count > 1 && !TIEReadBudget::Foresee(std::to_string(count) + " layers", pixels, bytes))
          throw TLyrDamaged{};
        int index = 0;
        for (TLyrStaged& st : staged) {
          Stream->SetPosition(st.Offset);
          LyrReadImage(R, format, ++index, st.Layer.get(), native);
        }
        // The view's first layer takes a copy of the first layer read.
        if (!staged.empty() && !IEAdmitCopyOf("the view's copy of layer 1", *staged[0].Layer->Bitmap))
          throw TLyrDamaged{};
        loaded = true;
      } catch (const TLyrDamaged&) {
        loaded = false;
      } catch (const Exception&) {
        loaded = false;  // a read, inflate or decoding failure of a damaged file
      }
      if (!loaded) {
        Stream->SetPosition(start);
        return false;
      }
      // Swap in: layer 0 keeps its object (it holds the view's image), the others are replaced.
      const bool honour = HonourSelectable;
      HonourSelectable = false;
      SetLayersCurrent(0);
      SyncLayers();
      while (GetLayersCount() > 1) {
        delete FLayers.back();
        FLayers.pop_back();
      }
      if (!staged.empty()) {
        LyrTakeFields(staged[0].Layer.get(), GetLayer(0));
        for (size_t i = 1; i < staged.size(); ++i) FLayers.push_back(staged[i].Layer.release());
      }
      FIEBitmap = GetLayer(0)->Bitmap;
      FBitmap = FIEBitmap->Location() == ieTBitmap ? FIEBitmap->GetTBitmap() : nullptr;
      FLayersCurrent = 0;
      SetLayersCurrent(GetLayersCount() - 1);
      HonourSelectable = honour;
    }
    CallListeners();
  }
  if (FIO != nullptr) {
    TIEBitmap* b0 = GetLayer(0)->Bitmap;
    FIO->Params->Width = b0->Width();
    FIO->Params->Height = b0->Height();
    FIO->Params->OriginalWidth = b0->Width();
    FIO->Params->OriginalHeight = b0->Height();
  }
  Update();
  return loaded;
}

bool TImageryView::LoadLayersFromFile(const std::string& FileName) {
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  return LoadLayersFromStream(&fs);
}

namespace {

// The flattened picture (the union of the layers, as the view renders it) must fit in the file's
// read budget beside its layers: the picture and the view's copy of it.
bool LyrFlatSizePlausible(TImageryView& View) {
  TIELayer* l0 = View.GetLayer(0);
  int64_t right = l0->GetWidth(), bottom = l0->GetHeight(), mx = 0, my = 0;
  for (int i = 1; i < View.GetLayersCount(); ++i) {
    TIELayer* l = View.GetLayer(i);
    if (l->ClipToImage) continue;
    right = std::max<int64_t>(right, int64_t{l->Left} + l->GetWidth());
    bottom = std::max<int64_t>(bottom, int64_t{l->Top} + l->GetHeight());
    mx = std::max<int64_t>(mx, -int64_t{l->Left});
    my = std::max<int64_t>(my, -int64_t{l->Top});
  }
  const int64_t w = right + mx, h = bottom + my;
  if (w > IEMaxZoomedExtent || h > IEMaxZoomedExtent) return false;
  return TIEReadBudget::Admit("flattened layers", w, h, 6, -1, 0, std::numeric_limits<double>::infinity());
}

bool LyrLoadHook(TIEView* View, TStream* Stream, TIEBitmap* Bitmap, bool& IntoView) {
  if (auto* view = dynamic_cast<TImageryView*>(View)) {
    IntoView = true;
    return view->LoadLayersFromStream(Stream);
  }
  IntoView = false;
  if (Bitmap == nullptr) return false;
  // A temporary view loads the layers and flattens them; the target takes the result. The layers
  // and the picture they make share the file's read budget.
  const TIEReadBudget::TScope budget;
  TImageryView temp(nullptr);
  if (!temp.LoadLayersFromStream(Stream)) return false;
  if (!LyrFlatSizePlausible(temp)) return false;
  temp.FlattenLayers();
  Bitmap->Assign(temp.GetIEBitmap());
  return true;
}

}  // namespace

void IEInstallLayerFileHooks(bool Install) {
  IECodecs.IsLayersFile = Install ? &LyrDetect : nullptr;
  IECodecs.LoadLayersFile = Install ? &LyrLoadHook : nullptr;
}
