// The class library's JPEG picture: a TGraphic holding compressed JPEG data and, on demand,
// the decoded bitmap; registered with TPicture for ".jpg" and ".jpeg".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "platform/vcl/graphics.h"

// "JPEG error #%d" with libjpeg's message number.
ORV_EXCEPTION(EJPEG, EInvalidGraphic)

enum TJPEGPixelFormat { jf24Bit, jf8Bit };
enum TJPEGPerformance { jpBestQuality, jpBestSpeed };
enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };
using TJPEGQualityRange = int;  // 1..100

class TJPEGImage : public TGraphic {
  ORV_CLASS(TJPEGImage, TGraphic)
public:
  TJPEGImage();
  ~TJPEGImage() override;
  // From another JPEG image (the data is shared by copying) or from a bitmap (compressed when
  // the data is next needed, with CompressionQuality).
  void Assign(TPersistent* Source) override;

  bool Empty() const override;
  int Width() const override;
  int Height() const override;
  void SetWidth(int) override;   // EInvalidGraphicOperation: the size comes from the data
  void SetHeight(int) override;
  TJPEGQualityRange CompressionQuality() const { return FQuality; }
  void SetCompressionQuality(TJPEGQualityRange Value);
  bool Grayscale() const { return FGrayscale; }
  void SetGrayscale(bool Value);
  bool ProgressiveEncoding() const { return FProgressive; }
  void SetProgressiveEncoding(bool Value) { FProgressive = Value; }
  TJPEGPerformance Performance = jpBestQuality;
  TJPEGScale Scale() const { return FScale; }
  void SetScale(TJPEGScale Value);
  TJPEGPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TJPEGPixelFormat Value);
  bool Smoothing = true;

  // Makes the compressed data from the bitmap (after an Assign from a bitmap).
  void Compress();
  void JPEGNeeded();
  // Decodes the data into the bitmap.
  void DIBNeeded();
  // The decoded picture (owned by the image).
  TBitmap* Bitmap();
  // The coded data the image is drawn from, or null: drawing decodes it (at Scale, in grey where
  // Grayscale or an 8-bit PixelFormat asks; into a rectangle smaller than it, at the smallest
  // of a half, a quarter and an eighth of that that still covers the rectangle, kept for the
  // next draws) while no bitmap is held yet. Once a bitmap is held
  // (decoded, given by Assign, or handed out by Bitmap() to be drawn on) the image is drawn from
  // it and this is null.
  const std::vector<uint8_t>* CodedSource() const { return FBitmap || FData.empty() ? nullptr : &FData; }
  // The coded data as the image writes it (WriteData, SaveToStream); empty while the image holds
  // only a bitmap it was given and has not compressed it.
  const std::vector<uint8_t>& CodedData() const { return FData; }

  // The stream holds JPEG data from its position to its end. EJPEG on data libjpeg refuses.
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream) override;
  void Draw(TCanvas* ACanvas, const RECT& Rect) override;
  // In a picture's Data record: a 32-bit byte count, then the JPEG data.
  void ReadData(TStream* Stream) override;
  void WriteData(TStream* Stream) override;

protected:
  // Into a bitmap: the decoded picture (the common way to decode a JPEG file).
  void AssignTo(TPersistent* Dest) override;

private:
  void ReadHeader();
  // The picture decoded at 1 / Denominator of its size (1, 2, 4, 8).
  std::unique_ptr<TBitmap> DecodedAt(int Denominator) const;
  // The scale denominator a draw into a Width x Height rectangle decodes at (1: the bitmap).
  int DrawScaleFor(int Width, int Height) const;
  std::vector<uint8_t> FData;
  std::unique_ptr<TBitmap> FBitmap;
  // What drawing smaller than the picture decoded, and at which scale (no bitmap held).
  std::unique_ptr<TBitmap> FDrawn;
  int FDrawnDenominator = 0;
  int FWidth = 0, FHeight = 0;
  TJPEGQualityRange FQuality = 90;
  bool FGrayscale = false;
  bool FProgressive = false;
  TJPEGScale FScale = jsFullSize;
  TJPEGPixelFormat FPixelFormat = jf24Bit;
};

struct jpeg_decompress_struct;

// Counts the work of a decompression in the read budget open on the thread (TReadBudget::Spend):
// as the library begins each scan, the blocks of the components it passes over. A progressive
// file of a thousand scans of a few bytes each over a large frame costs a thousand passes over
// its blocks. Past the budget the decompression fails through the library's error exit (with
// JERR_IMAGE_TOO_BIG, and JpegScansRefused true). Call it after jpeg_create_decompress and
// before jpeg_start_decompress; What names the picture in the budget's refusal.
void JpegCountScans(jpeg_decompress_struct* Info, const char* What);
// Whether the last failure of Info's decompression was the budget's refusal of its scans
// (TReadBudget::Refusal() says why).
bool JpegScansRefused(const jpeg_decompress_struct* Info);

// The bytes of coded JPEG data from From on: up to and with the end-of-image marker (inside the
// coded data a 0xFF byte is followed by 0 or a marker of the stream, never that one), or all
// Count bytes where they hold none (a file cut short). Bytes after the marker, junk or a second
// file, hold no pixels: a bound on the pixels a header states counts only these.
int64_t JpegCodedBytes(const uint8_t* From, size_t Count);
