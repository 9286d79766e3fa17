// Pixel helpers the codecs share: converted copies (through the container's conversion) and
// the resampling of icons. (The EXIF orientation fix and the
// two-colour conversion to ie1g live with the processing code, in imaging/core/iesmall.h and
// imaging/core/iecolor.h.)
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/core/iedefs.h"

class TIEBitmap;
class TIEFitRows;
class TIEMask;
class TIOParamsVals;
class TStream;
struct TIEProgressRec;

// A new copy of Source (alpha channel included) converted to Format by the container's own
// conversion (TIEBitmap::SetPixelFormat: ie1g by the average-grey threshold, palettes through the
// colour reducer). Source is left as it is.
TIEBitmap* IEConvertedCopy(TIEBitmap* Source, TIEPixelFormat Format);
// The pixels a writer encodes: the caller's bitmap, or a converted copy the holder owns. Each
// conversion starts from the current pixels and replaces them; the caller's bitmap is never changed.
class TIEWorkingBitmap {
public:
  explicit TIEWorkingBitmap(TIEBitmap* Source);
  ~TIEWorkingBitmap();
  TIEWorkingBitmap(const TIEWorkingBitmap&) = delete;
  TIEWorkingBitmap& operator=(const TIEWorkingBitmap&) = delete;
  TIEBitmap* Get() const { return FBitmap; }
  // ie24RGB pixels: a converted copy unless they already are. Returns the pixels.
  TIEBitmap* To24();
  // ie1g pixels unless they already are: an image of exactly two colours becomes a copy whose
  // indexes 0 and 1 are those colours (the darker one 0; Colors, when given, receives the two),
  // any other is thresholded by the container (Colors untouched). Returns the pixels.
  TIEBitmap* To1Bit(TIERGBPixel* Colors = nullptr);
  // The converted copy, which the caller now owns (nil when no conversion was made).
  std::unique_ptr<TIEBitmap> Release();

private:
  void Replace(TIEBitmap* Copy);
  TIEBitmap* FBitmap;
  std::unique_ptr<TIEBitmap> FOwned;
};
// Copies the Width pixels of a 1-bit row (most significant bit first) into Dest: the bits after
// the last pixel in its byte are cleared, and nothing past that byte is read, so a file's row
// padding never holds whatever the source row kept beyond its pixels. Dest must be zero past
// those bytes (the writers clear their row buffers).
void IECopyBilevelRow(uint8_t* Dest, const uint8_t* Source, int Width);
// The same copy with every pixel's bit inverted (formats where 1 is white, or black is 0): the
// bits after the last pixel are still cleared, never set by the inversion.
void IECopyBilevelRowInverted(uint8_t* Dest, const uint8_t* Source, int Width);
// A new copy of Source at Width x Height, alpha channel included, made as the icon writer wants
// it: ie1g by nearest pixel, every other format as ie24RGB with the fast linear filter.
TIEBitmap* IEResampleCopy(TIEBitmap* Source, int Width, int Height);
// Writes Count bytes of a file being written; a short or failed write sets Failed and the
// progress record's abort flag (a writer then stops at its next check).
void IECodecWrite(TStream* Stream, const void* Data, int64_t Count, bool& Failed, TIEProgressRec& Progress);
// Dots per inch from a header's pixels per metre, rounded to the nearest whole number.
// Reports Per percent to the progress callback, once per distinct value.
void IECodecSay(TIEProgressRec& Progress, int Per);
int IEDpiFromPpm(int64_t PixelsPerMetre);
// Pixels per metre for a header from dots per inch, rounded to the nearest whole number.
int64_t IEPpmFromDpi(int64_t Dpi);
// False for image sizes no reader should allocate: above 2^30 pixels, or more than 65,536 pixels
// per byte of the data that remain: a bound for the codings that give far fewer (run-length
// packets, deflate, rows as they are), so that a forged header cannot make a reader allocate
// gigabytes for a few bytes of data. Codings that hold a flat picture in next to nothing (JPEG
// 2000, arithmetic-coded JPEG, fax) must not use it.
bool IEPlausibleImageSize(int64_t Width, int64_t Height, int64_t DataBytes);
// False, and the refusal text (IECodecRefusalText) set, when a header declares more pixels than
// its coded data could hold: Width x Height above PixelsPerByte per byte of DataBytes, the most
// the format's coding can give (zlib's 1,032 bytes per byte spread over a row's bytes, a JPEG
// block's one bit, a run-length packet's run), with a kilobyte of data allowed for a file cut
// short; or above 2^30 pixels; or, with the picture's BytesPerPixel (what the reader allocates
// for it), beyond the read budget's memory limit for the file. Readers call it with the bytes of
// coded data the file holds before they allocate the picture, so that a few kilobytes never make
// a reader allocate gigabytes and decode for seconds, while a real picture of any size (which is
// never beyond its coding's limit) loads. What names the picture in the refusal.
bool IECodingCanHold(int64_t Width, int64_t Height, int64_t DataBytes, double PixelsPerByte, double BytesPerPixel = 0,
                     const std::string& What = std::string());
// Why the last IECodingCanHold of this thread refused ("The header declares 32768 x 32768 pixels,
// more than its 17,749 bytes of data can hold"); empty before any refusal.
const std::string& IECodecRefusalText();

// Buffered reading of a file being decoded: bytes come from a block refilled from the stream, so
// byte-by-byte parsers make one stream call per block. Position() is the logical position; Sync()
// moves the stream there (the stream runs ahead by up to one block otherwise).
class TIECodecReader {
public:
  explicit TIECodecReader(TStream* Stream, int BufferSize = 8192);
  // The next byte, or -1 at the end of the stream.
  int Get() { return FAt < FLen ? FBuf[FAt++] : Refill(); }
  // Up to Count bytes; returns how many were read.
  int64_t Read(void* Dest, int64_t Count);
  // Skips up to Count bytes; returns how many were skipped.
  int64_t Skip(int64_t Count);
  // Reads up to and including the next byte equal to Byte (found with memchr, a block at a
  // time); returns it, or -1 when the stream ends first.
  int SkipPast(unsigned char Byte);
  int64_t Position() const { return FBase + FAt; }
  void Sync();

private:
  int Refill();
  TStream* FStream;
  unsigned char* FBuf;
  int FSize, FLen = 0, FAt = 0;
  int64_t FBase;  // stream position of FBuf[0]
  bool FEnd = false;
public:
  ~TIECodecReader();
  TIECodecReader(const TIECodecReader&) = delete;
  TIECodecReader& operator=(const TIECodecReader&) = delete;
};

// A reading of a stream from a place of its own: several of them read one stream at different
// places at once (the channels of a planar picture, the passes of an interlaced one), each
// moving the stream where it reads before it reads its next block; a memory stream's bytes are
// read where they are.
class TIEStreamCursor {
public:
  // From Position (of the stream) up to End.
  TIEStreamCursor(TStream* Stream, int64_t Position, int64_t End);
  // Up to Count bytes; returns how many were read.
  int64_t Read(void* Dest, int64_t Count);
  // Where the next byte comes from, in the stream.
  int64_t Position() const { return FPos; }
  // What it holds besides its stream: a block.
  static constexpr int BlockSize = 64 * 1024;

private:
  TStream* FStream;
  const uint8_t* FMem = nullptr;  // the memory stream's bytes
  int64_t FPos, FEnd;
  std::unique_ptr<uint8_t[]> FBuf;
  int64_t FBufAt = 0;  // the stream position of FBuf[0]
  int FLen = 0;
};

// The box a load asks its picture to be fitted into: the thumbnail grid's loads (and any view
// that shows a picture smaller than it is) set JPEG_Scale 0, automatic, and the box in Width x
// Height. A reader takes it before it writes the picture's own size into those fields; 0 x 0
// when the load asks for the picture as it is.
struct TIEReadBox {
  int Width = 0, Height = 0;
};
TIEReadBox IEReadBoxOf(const TIOParamsVals& Params);

// Where a reader puts the rows of the picture it decodes: the bitmap's rows, or, when its load
// asked for a box the picture is larger than (and the picture reduces row by row:
// IEFitReducesByRows), a row of its own that is reduced into the box as soon as the reader has
// written it, so that the whole picture is never held: the bitmap then receives the picture
// fitted into the box as the thumbnail grid would fit the whole picture (TIEFitRows), the same
// pixels, and the parameters' Width and Height its size (OriginalWidth and OriginalHeight stay
// the picture's). Rows come in order, top first, or bottom first with BottomUp; a row the reader
// never gives is a row of zero bytes (its alpha 0), as the readers clear rows a file does not
// reach.
class TIEReadRows {
public:
  TIEReadRows(const TIEReadBox& Box, int Width, int Height, TIEPixelFormat Format, bool Alpha, bool BottomUp = false,
              bool MayReduce = true);
  ~TIEReadRows();
  TIEReadRows(const TIEReadRows&) = delete;
  TIEReadRows& operator=(const TIEReadRows&) = delete;
  bool Reduced() const { return FReduced; }
  // The picture's pixel format (its rows').
  TIEPixelFormat Format() const { return FFormat; }
  // What a pixel of the Width x Height picture costs the read budget: FullBytesPerPixel (what the
  // reader holds for the whole picture), or, reduced, what the fitting holds and HeldBeside (the
  // reader's own rows and buffers), spread over the picture's pixels.
  double BytesPerPixel(double FullBytesPerPixel, double HeldBeside = 0) const;
  // Allocates Bitmap: the whole picture (left unfilled with Unfilled: the reader writes or clears
  // every row), or the picture in the box. False when it cannot be allocated.
  bool Allocate(TIEBitmap* Bitmap, bool Unfilled = false);
  // Where row Y goes: the bitmap's row, or the row being reduced (zero bytes at first).
  uint8_t* Row(int Y);
  // Where row Y's alpha goes when reduced (255 at first), else nil: a reader that builds alpha
  // keeps its own mask or channel for the whole picture.
  uint8_t* AlphaRow(int Y);
  // The row a reader's rows start as and rows it never writes are (zero bytes unless set): Blank
  // holds a row of the picture's format, copied.
  void SetBlank(const uint8_t* Blank);
  // For a reader whose alpha counts only when the whole picture is read (called before
  // Allocate): a picture whose alpha values are all zero is opaque (its colours as they are),
  // and with WhenFull, also one whose values are all 255 (no alpha channel). Reduced, the
  // picture is then fitted both ways as its rows come, and the way its alpha says is kept.
  void AlphaUnlessAllZero(bool WhenFull = false);
  // Row Y is written: reduced, it is taken into the box (the rows before it that were never
  // written as blank rows).
  void Done(int Y);
  // Every row is given: the rows not given are blank rows; reduced, the parameters' Width and
  // Height become the box picture's size.
  void Finish(TIOParamsVals& Params);

private:
  int FWidth, FHeight;
  TIEPixelFormat FFormat;
  bool FAlpha, FBottomUp, FReduced = false, FFinished = false;
  // AlphaUnlessAllZero: the picture fitted without its alpha beside it, and what the alpha held.
  bool FAlphaUnsure = false, FOpaqueWhenFull = false, FAlphaNonZero = false, FAlphaNotFull = false;
  std::unique_ptr<TIEBitmap> FOpaque;
  std::unique_ptr<TIEFitRows> FOpaqueFit;
  TIEReadBox FBox;
  TIEBitmap* FBitmap = nullptr;
  std::unique_ptr<TIEFitRows> FFit;
  std::unique_ptr<uint8_t[]> FRow, FAlphaRow, FBlank;
  size_t FRowBytes = 0;
  int FNext = 0;  // the next row the fitting takes
};
