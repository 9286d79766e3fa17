// Pixel helpers the codecs share (see iecodecutil.h).
#include "imaging/codecs/iecodecutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iecolor.h"
#include "imaging/core/iefilebuffer.h"
#include "imaging/core/iemask.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/ieresample.h"
#include "imaging/core/ieutils.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/streams.h"

// Gives image readers and writers their common steps: converted or resampled copies, 1-bit rows
// with zeroed padding, size checks before allocation, buffered reading and delivery of decoded
// rows. A reader checks the header's size against its data, allocates through TIEReadRows, then
// fills Row (and AlphaRow) and calls Done for each row, and Finish once at the end. When the
// picture is reduced, one buffer serves every row, so a row must be complete before its Done.
// TIECodecReader runs ahead of its stream and needs Sync before other code reads on, while
// TIEStreamCursor positions the stream itself before each block.
TIEBitmap* IEConvertedCopy(TIEBitmap* Source, TIEPixelFormat Format) {
  auto out = std::make_unique<TIEBitmap>();
  out->Assign(Source);
  out->SetPixelFormat(Format);
  return out.release();
}

TIEWorkingBitmap::TIEWorkingBitmap(TIEBitmap* Source) : FBitmap(Source) {}
TIEWorkingBitmap::~TIEWorkingBitmap() = default;

// Copy must already be complete: the reset frees the copy held before, which may be the very
// source Copy was made from. The caller's bitmap never enters FOwned, so it is not freed here.
void TIEWorkingBitmap::Replace(TIEBitmap* Copy) {
  FOwned.reset(Copy);  // the copy was made from the pixels it replaces
  FBitmap = Copy;
}

TIEBitmap* TIEWorkingBitmap::To24() {
  if (FBitmap->PixelFormat() != ie24RGB) Replace(IEConvertedCopy(FBitmap, ie24RGB));
  return FBitmap;
}

TIEBitmap* TIEWorkingBitmap::To1Bit(TIERGBPixel* Colors) {
  // Colors stays untouched on this path too, so a caller that passes it must give it usable values
  // beforehand.
  if (FBitmap->PixelFormat() == ie1g) return FBitmap;
  TIERGBPixel c1{}, c2{};
  TIEBitmap* mono = IETwoColorTo1Bit(FBitmap, c1, c2);
  if (mono != nullptr && Colors != nullptr) {
    Colors[0] = c1;
    Colors[1] = c2;
  }
  Replace(mono != nullptr ? mono : IEConvertedCopy(FBitmap, ie1g));
  return FBitmap;
}

// After a successful release Get returns null, so the holder is finished with. Without a
// conversion it returns null and the holder still points at the caller's bitmap.
std::unique_ptr<TIEBitmap> TIEWorkingBitmap::Release() {
  if (FOwned == nullptr) return nullptr;
  FBitmap = nullptr;
  return std::move(FOwned);
}

void IECopyBilevelRow(uint8_t* Dest, const uint8_t* Source, int Width) {
  if (Width <= 0) return;
  // For Width 10, bytes is 2 and rest is 2: 0xFF00 >> 2 is 0x3FC0, whose low byte 0xC0 keeps the
  // two top bits of the last byte and clears the other six.
  const int bytes = (Width + 7) / 8, rest = Width % 8;
  std::memcpy(Dest, Source, static_cast<size_t>(bytes));
  if (rest) Dest[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> rest);
}

void IECopyBilevelRowInverted(uint8_t* Dest, const uint8_t* Source, int Width) {
  if (Width <= 0) return;
  const int bytes = (Width + 7) / 8, rest = Width % 8;
  // Inverting turns zero padding bits into ones, so the mask below has to come after this loop.
  for (int i = 0; i < bytes; ++i) Dest[i] = static_cast<uint8_t>(~Source[i]);
  if (rest) Dest[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> rest);
}

TIEBitmap* IEResampleCopy(TIEBitmap* Source, int Width, int Height) {
  auto out = std::make_unique<TIEBitmap>();
  // An impossible size or an empty source gives an empty bitmap, not null; the caller owns the
  // result in either case.
  if (Width <= 0 || Height <= 0 || Source->IsEmpty()) return out.release();
  // The resampler fills the transparent pixels of its source: it works on a copy.
  const TIEPixelFormat pf = Source->PixelFormat() == ie1g ? ie1g : ie24RGB;
  std::unique_ptr<TIEBitmap> work(IEConvertedCopy(Source, pf));
  out->Allocate(Width, Height, pf);
  // One-bit pixels have no values in between for a linear filter to produce, so they are resampled
  // without one.
  IEResample(work.get(), out.get(), pf == ie1g ? rfNone : rfFastLinear, nullptr, TIEProgressEvent());
  return out.release();
}

void IECodecWrite(TStream* Stream, const void* Data, int64_t Count, bool& Failed, TIEProgressRec& Progress) {
  // A separate flag for this write: Failed is only ever raised here, so a later good write cannot
  // hide an earlier bad one.
  bool a = false;
  IEStreamWrite(Stream, a, Data, Count);
  if (!a) return;
  Failed = true;
  Progress.Abort();
}

void IECodecSay(TIEProgressRec& Progress, int Per) {
  // LastPer is stored before the callback runs, so a repeated percentage costs nothing and reaches
  // the callback once.
  if (Progress.Callback == nullptr || Per == Progress.LastPer) return;
  Progress.LastPer = Per;
  Progress.Callback(Progress.Data, Progress.Sender, Per);
}

// Example: 2835 pixels per metre is 28.35 per centimetre, times 2.54 is 72.009, which rounds to
// 72.
int IEDpiFromPpm(int64_t PixelsPerMetre) { return static_cast<int>(std::nearbyint(PixelsPerMetre / 100.0 * 2.54)); }

// Example: 72 / 2.54 * 100 is 2834.6, which rounds to 2835, and IEDpiFromPpm turns that back into
// 72.
int64_t IEPpmFromDpi(int64_t Dpi) { return static_cast<int64_t>(std::nearbyint(Dpi / 2.54 * 100)); }

bool IEPlausibleImageSize(int64_t Width, int64_t Height, int64_t DataBytes) {
  return TIEReadBudget::Admit("", Width, Height, 0, -1, DataBytes, 65536);
}

bool IECodingCanHold(int64_t Width, int64_t Height, int64_t DataBytes, double PixelsPerByte, double BytesPerPixel,
                     const std::string& What) {
  return TIEReadBudget::Admit(What, Width, Height, BytesPerPixel, -1, DataBytes, PixelsPerByte);
}

const std::string& IECodecRefusalText() { return TIEReadBudget::Refusal(); }

// Positions count from where the stream stands now, not from zero. The buffer has at least 16
// bytes, whatever size is asked for.
TIECodecReader::TIECodecReader(TStream* Stream, int BufferSize)
    : FStream(Stream), FBuf(new unsigned char[std::max(16, BufferSize)]), FSize(std::max(16, BufferSize)),
      FBase(Stream->Position()) {}

TIECodecReader::~TIECodecReader() { delete[] FBuf; }

// Call it only when the block is used up (FAt >= FLen). Adding the old FLen keeps FBase the stream
// position of FBuf[0]: after a full first block of 8192 bytes from position 0, FBase becomes 8192.
// It hands out the first new byte, so callers that want the whole block step FAt back by one.
int TIECodecReader::Refill() {
  // Once the end has been seen the stream is not asked again and FBase stays put, so Position()
  // keeps giving the end.
  if (FEnd) return -1;
  FBase += FLen;
  FAt = 0;
  const int64_t got = FStream->Read(FBuf, FSize);
  FLen = got > 0 ? static_cast<int>(got) : 0;
  if (FLen == 0) {
    FEnd = true;
    return -1;
  }
  return FBuf[FAt++];
}

int64_t TIECodecReader::Read(void* Dest, int64_t Count) {
  auto* out = static_cast<unsigned char*>(Dest);
  int64_t done = 0;
  while (done < Count) {
    if (FAt >= FLen) {
      const int c = Refill();
      if (c < 0) break;
      --FAt;  // Refill consumed one byte; give it back to the copy below
    }
    const int64_t n = std::min<int64_t>(Count - done, FLen - FAt);
    std::memcpy(out + done, FBuf + FAt, static_cast<size_t>(n));
    FAt += static_cast<int>(n);
    done += n;
  }
  return done;
}

int64_t TIECodecReader::Skip(int64_t Count) {
  int64_t done = 0;
  while (done < Count) {
    if (FAt >= FLen) {
      // A long skip moves the stream instead of reading through it.
      const int64_t left = Count - done;
      // The block is used up here, so the stream stands at FBase + FLen. Example: with 8192 bytes
      // consumed, 100000 left to skip and a stream of 50000, the target is 50000 and done grows by
      // 41808. FEnd is then set, and the next turn leaves the loop through Refill.
      if (left > FSize && !FEnd) {
        const int64_t size = FStream->Size();
        const int64_t to = std::min(size, FBase + FLen + left);
        done += to - (FBase + FLen);
        FBase = to;
        FLen = FAt = 0;
        FStream->SetPosition(to);
        if (to >= size) FEnd = true;
        continue;
      }
      if (Refill() < 0) break;
      --FAt;
    }
    const int64_t n = std::min<int64_t>(Count - done, FLen - FAt);
    FAt += static_cast<int>(n);
    done += n;
  }
  return done;
}

int TIECodecReader::SkipPast(unsigned char Byte) {
  for (;;) {
    if (FAt < FLen) {
      const void* hit = std::memchr(FBuf + FAt, Byte, static_cast<size_t>(FLen - FAt));
      if (hit != nullptr) {
        // The position moves just past the byte found, so the next Get returns what follows it.
        FAt = static_cast<int>(static_cast<const unsigned char*>(hit) - FBuf) + 1;
        return Byte;
      }
      FAt = FLen;
    }
    if (Refill() < 0) return -1;
    --FAt;  // Refill consumed one byte; the search above looks at it
  }
}

// Meant for the end of buffered reading: Refill takes the stream to stand at FBase + FLen, so
// reading on through this object past its block after a Sync would mix up positions.
void TIECodecReader::Sync() { FStream->SetPosition(Position()); }

TIEStreamCursor::TIEStreamCursor(TStream* Stream, int64_t Position, int64_t End)
    : FStream(Stream), FPos(Position), FEnd(End) {
  auto* memory = dynamic_cast<TCustomMemoryStream*>(Stream);
  if (memory != nullptr && memory->Memory() != nullptr) {
    FMem = static_cast<const uint8_t*>(memory->Memory());
    // Reads from memory are bounded by FEnd alone, so it may not pass the stream's size. The
    // pointer is kept, so the memory must stay in place while the cursor is in use.
    FEnd = std::min(FEnd, memory->Size());
  }
}

int64_t TIEStreamCursor::Read(void* Dest, int64_t Count) {
  auto* d = static_cast<uint8_t*>(Dest);
  int64_t done = 0;
  while (done < Count && FPos < FEnd) {
    int64_t n = 0;
    if (FMem != nullptr) {
      n = std::min(Count - done, FEnd - FPos);
      std::memcpy(d + done, FMem + FPos, static_cast<size_t>(n));
    } else {
      // The block covers FBufAt up to FBufAt + FLen. The position is set before every block read
      // because other cursors on the same stream may have moved it.
      if (FPos < FBufAt || FPos >= FBufAt + FLen) {
        if (!FBuf) FBuf.reset(new uint8_t[BlockSize]);
        FStream->SetPosition(FPos);
        const int64_t got = FStream->Read(FBuf.get(), std::min<int64_t>(BlockSize, FEnd - FPos));
        if (got <= 0) break;
        FBufAt = FPos;
        FLen = static_cast<int>(got);
      }
      n = std::min(Count - done, FBufAt + FLen - FPos);
      std::memcpy(d + done, FBuf.get() + (FPos - FBufAt), static_cast<size_t>(n));
    }
    FPos += n;
    done += n;
  }
  return done;
}

TIEReadBox IEReadBoxOf(const TIOParamsVals& Params) {
  if (Params.JPEG_Scale != 0 || Params.Width <= 0 || Params.Height <= 0) return {};
  return {Params.Width, Params.Height};
}

TIEReadRows::TIEReadRows(const TIEReadBox& Box, int Width, int Height, TIEPixelFormat Format, bool Alpha, bool BottomUp,
                         bool MayReduce)
    : FWidth(Width), FHeight(Height), FFormat(Format), FAlpha(Alpha), FBottomUp(BottomUp), FBox(Box) {
  FReduced = MayReduce && IEFitReducesByRows(Width, Height, Format, Box.Width, Box.Height);
  FNext = BottomUp ? Height - 1 : 0;
}

TIEReadRows::~TIEReadRows() = default;

double TIEReadRows::BytesPerPixel(double FullBytesPerPixel, double HeldBeside) const {
  if (!FReduced) return FullBytesPerPixel;
  // The fitting's memory counts twice when the alpha is still in doubt, as Allocate then builds a
  // second fitting; AlphaUnlessAllZero therefore has to come before this call. Added to it are one
  // colour row and one alpha row: 4000 bytes for a 1000 pixel wide ie24RGB picture with alpha.
  const double held = double(TIEFitRows::MostHeldBytes(FWidth, FHeight, FAlpha, FBox.Width, FBox.Height)) *
                          (FAlphaUnsure ? 2 : 1) +
                      HeldBeside +
                      double(FWidth) * (FFormat == ie1g ? 0.125 : 3) + (FAlpha ? FWidth : 0);
  return held / (double(FWidth) * double(FHeight));
}

bool TIEReadRows::Allocate(TIEBitmap* Bitmap, bool Unfilled) {
  FBitmap = Bitmap;
  if (!FReduced) return Unfilled ? Bitmap->AllocateUnfilled(FWidth, FHeight, FFormat) : Bitmap->Allocate(FWidth, FHeight, FFormat);
  FFit = std::make_unique<TIEFitRows>(FWidth, FHeight, FFormat, FAlpha, FBox.Width, FBox.Height, Bitmap, FBottomUp);
  if (!FFit->Ready()) return false;
  if (FAlphaUnsure) {
    // The second fitting ignores alpha and keeps its result here until Finish knows which of the
    // two to use.
    FOpaque = std::make_unique<TIEBitmap>();
    FOpaque->SetLocation(ieMemory);
    FOpaqueFit =
        std::make_unique<TIEFitRows>(FWidth, FHeight, FFormat, false, FBox.Width, FBox.Height, FOpaque.get(), FBottomUp);
    if (!FOpaqueFit->Ready()) return false;
  }
  FRowBytes = FFormat == ie1g ? (static_cast<size_t>(FWidth) + 7) / 8 : static_cast<size_t>(FWidth) * 3;
  // Room past the row for readers that write a pixel's four bytes at once.
  FRow.reset(new uint8_t[FRowBytes + 16]());
  if (FAlpha) {
    FAlphaRow.reset(new uint8_t[static_cast<size_t>(FWidth) + 16]);
    std::memset(FAlphaRow.get(), 255, static_cast<size_t>(FWidth) + 16);
  }
  return true;
}

// Reduced, every Y gives the same buffer, so the pointer's contents last only until Done.
uint8_t* TIEReadRows::Row(int Y) {
  if (!FReduced) return FBitmap->Scanline(Y);
  return FRow.get();
}

uint8_t* TIEReadRows::AlphaRow(int) { return FReduced ? FAlphaRow.get() : nullptr; }

void TIEReadRows::SetBlank(const uint8_t* Blank) {
  // Call it after Allocate: before that there is no row to fill and the blank is not kept.
  if (!FReduced || !FRow) return;
  FBlank.reset(new uint8_t[FRowBytes + 16]());
  std::memcpy(FBlank.get(), Blank, FRowBytes);
  std::memcpy(FRow.get(), FBlank.get(), FRowBytes);
}

void TIEReadRows::AlphaUnlessAllZero(bool WhenFull) {
  FAlphaUnsure = FAlpha;
  FOpaqueWhenFull = WhenFull;
}

void TIEReadRows::Done(int Y) {
  if (!FReduced || !FFit || Y < 0 || Y >= FHeight) return;
  if (FBottomUp ? Y > FNext : Y < FNext) return;  // taken already
  // Skipped rows are pushed as blanks so that the fitting sees every row in order. Bottom-up with
  // FNext 9, Done(7) pushes blanks for 9 and 8, then row 7, and leaves FNext at 6.
  for (; FNext != Y; FNext += FBottomUp ? -1 : 1) {
    FFit->PushBlank(FBlank.get());
    if (FOpaqueFit) FOpaqueFit->PushBlank(FBlank.get());
  }
  if (FOpaqueFit) {
    // first, while the row's colours are as read (the fitting with alpha greys transparent ones)
    FOpaqueFit->Push(FRow.get(), nullptr);
    // The scan ends as soon as one value other than 0 and one other than 255 are known, since
    // nothing later can change the outcome.
    for (int x = 0; x < FWidth && !(FAlphaNonZero && FAlphaNotFull); ++x) {
      FAlphaNonZero = FAlphaNonZero || FAlphaRow[x] != 0;
      FAlphaNotFull = FAlphaNotFull || FAlphaRow[x] != 255;
    }
  }
  FFit->Push(FRow.get(), FAlphaRow.get());
  FNext += FBottomUp ? -1 : 1;
  // The buffer goes back to its starting state, or a reader that skips pixels in the next row
  // would show those of this one.
  if (FBlank)
    std::memcpy(FRow.get(), FBlank.get(), FRowBytes + 16);
  else
    std::memset(FRow.get(), 0, FRowBytes + 16);
  if (FAlphaRow) std::memset(FAlphaRow.get(), 255, static_cast<size_t>(FWidth) + 16);
}

void TIEReadRows::Finish(TIOParamsVals& Params) {
  if (!FReduced || !FFit || FFinished) return;
  FFinished = true;
  FFit->Finish(FBlank.get());
  if (FOpaqueFit) {
    FOpaqueFit->Finish(FBlank.get());
    // Rows never given are transparent: the alpha is not all 255 then.
    if (FNext != (FBottomUp ? -1 : FHeight)) FAlphaNotFull = true;
    // The alpha turned out not to count, so the channel goes and the colours come from the fitting
    // made without it; both fittings use the same box, so their rows match.
    if (!FAlphaNonZero || (FOpaqueWhenFull && !FAlphaNotFull)) {
      FBitmap->RemoveAlphaChannel(false);
      const size_t bytes = static_cast<size_t>(FOpaque->Width()) * 3;
      for (int y = 0; y < FOpaque->Height(); ++y) std::memcpy(FBitmap->Scanline(y), FOpaque->Scanline(y), bytes);
    }
    FOpaqueFit.reset();
    FOpaque.reset();
  }
  // The caller sees the fitted size as the picture's size and finds the decoded size in the
  // Original fields.
  Params.Width = FBitmap->Width();
  Params.Height = FBitmap->Height();
  Params.OriginalWidth = FWidth;
  Params.OriginalHeight = FHeight;
}
