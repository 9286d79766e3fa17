// TJPEGImage over libjpeg: decoding into a 24-bit (or 8-bit grey) bitmap, encoding with the
// chosen quality.
//
// libjpeg reports fatal errors through longjmp, so the calls into it live in small functions
// with plain locals only; they hand back an error code that the class turns into EJPEG.
#include "platform/vcl/graphics_jpeg.h"

#include <algorithm>
#include <cstdint>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/rtl/readbudget.h"
#include "platform/rtl/streams.h"

namespace {

// The progress monitor JpegCountScans installs: the scan counted last and the budget's name for
// the picture. Made in the decompressor's permanent pool, so it lives as long as the decompressor.
struct TJpegScanCount {
  jpeg_progress_mgr Pub;
  int LastScan;
  bool Refused;
  const char* What;
};

void JpegScanCountMonitor(j_common_ptr Info) {
  if (Info->is_decompressor == 0) return;
  auto* ci = reinterpret_cast<j_decompress_ptr>(Info);
  auto* c = reinterpret_cast<TJpegScanCount*>(ci->progress);
  if (ci->input_scan_number == c->LastScan || ci->comps_in_scan <= 0) return;
  c->LastScan = ci->input_scan_number;
  double blocks = 0;
  for (int i = 0; i < ci->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i)
    if (const jpeg_component_info* comp = ci->cur_comp_info[i]) blocks += double(comp->width_in_blocks) * comp->height_in_blocks;
  if (TReadBudget::Spend(c->What, blocks)) return;
  c->Refused = true;
  ERREXIT(Info, JERR_IMAGE_TOO_BIG);
}

struct TJpegError {
  jpeg_error_mgr Mgr;
  jmp_buf Jump;
  int Code;
};

void OnError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<TJpegError*>(cinfo->err);
  e->Code = e->Mgr.msg_code ? e->Mgr.msg_code : 1;
  longjmp(e->Jump, 1);
}
void OnMessage(j_common_ptr) {}  // warnings (a truncated file, say) are not shown

[[noreturn]] void Raise(int code) { throw EJPEG("JPEG error #" + std::to_string(code)); }

struct TDecoded {
  int Width = 0, Height = 0, Components = 0;
  std::vector<uint8_t> Pixels;  // rows of BGR (3) or grey (1), top first
  std::string Refusal;          // why a header was refused before decoding, when it was
};

// Returns 0 or libjpeg's error number. Scale is 1, 2, 4 or 8; headerOnly stops after the size.
// The decoding is bounded by the read budget, opened here whoever asks for the picture (a form's
// or a report's picture, a prepared page, a bitmap assigned from it): the picture and what the
// library builds for it are declared against the coded data, and each scan's pass over its blocks
// is counted.
int Decode(const std::vector<uint8_t>& data, int scale, bool grey, bool headerOnly, TDecoded& out) {
  jpeg_decompress_struct cinfo;
  TJpegError err;
  std::vector<uint8_t> line;  // made before setjmp: a longjmp must not skip a destructor
  const TReadBudget::TScope budget;
  cinfo.err = jpeg_std_error(&err.Mgr);
  err.Mgr.error_exit = OnError;
  err.Mgr.output_message = OnMessage;
  err.Code = 0;
  if (setjmp(err.Jump)) {
    if (JpegScansRefused(&cinfo)) out.Refusal = TReadBudget::Refusal();
    jpeg_destroy_decompress(&cinfo);
    return err.Code;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (cmyk) cinfo.out_color_space = JCS_CMYK;
  else if (grey || cinfo.num_components == 1) cinfo.out_color_space = JCS_GRAYSCALE;
  else cinfo.out_color_space = JCS_EXT_BGR;
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(scale);
  jpeg_calc_output_dimensions(&cinfo);
  out.Width = static_cast<int>(cinfo.output_width);
  out.Height = static_cast<int>(cinfo.output_height);
  if (headerOnly) {
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  // The pixels a header states are bounded by the coded data after it (the library has read up
  // to the first scan) before room is made for them and rows are decoded: a header of a few
  // bytes may state gigabytes. Every 8 x 8 block of the finest component costs a Huffman code
  // of at least one bit, 512 pixels a byte at most. Arithmetic coding has no such floor (its
  // estimate of a flat picture's decisions grows so sure that thousands of blocks take a bit):
  // only the read budget's memory limit, below, bounds it. A kilobyte is allowed for a file cut
  // short.
  // The coded data end at the end-of-image marker (inside them a 0xFF byte is followed by 0 or a
  // marker of the stream, never that one): bytes after it, junk or a second file, hold no pixels.
  // Built: the rows decoded and the bitmap made of them, and for a multi-scan file the library's
  // coefficients of the whole frame (two bytes a sample of each component).
  const int64_t at = cinfo.src->next_input_byte - data.data();
  const int64_t coded = JpegCodedBytes(cinfo.src->next_input_byte, cinfo.src->bytes_in_buffer);
  const double stated = double(cinfo.image_width) * cinfo.image_height;
  double coefficients = 0;
  if (jpeg_has_multiple_scans(&cinfo))
    for (int c = 0; c < cinfo.num_components; ++c)
      coefficients += double(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks * DCTSIZE2 * 2;
  // (rows decoded at a scale are that scale's pixels)
  const double built = (2.0 * cinfo.out_color_components * double(cinfo.output_width) * cinfo.output_height + coefficients) /
                       std::max(stated, 1.0);
  if (!TReadBudget::Admit("JPEG picture", cinfo.image_width, cinfo.image_height, built, at, coded,
                          cinfo.arith_code ? std::numeric_limits<double>::infinity() : 512)) {
    out.Refusal = TReadBudget::Refusal();
    jpeg_destroy_decompress(&cinfo);
    return JERR_IMAGE_TOO_BIG;
  }
  JpegCountScans(&cinfo, "JPEG picture");
  jpeg_start_decompress(&cinfo);
  int comps = static_cast<int>(cinfo.output_components);
  out.Components = cmyk ? 3 : comps;
  out.Pixels.assign(static_cast<size_t>(out.Width) * out.Height * out.Components, 0);
  line.resize(static_cast<size_t>(out.Width) * comps);
  while (cinfo.output_scanline < cinfo.output_height) {
    size_t row = cinfo.output_scanline;
    JSAMPROW p = line.data();
    jpeg_read_scanlines(&cinfo, &p, 1);
    uint8_t* dst = &out.Pixels[row * out.Width * out.Components];
    if (cmyk) {
      // Adobe writes CMYK inverted: the values are the amount of paper left.
      for (int x = 0; x < out.Width; ++x) {
        const uint8_t* c = &line[static_cast<size_t>(x) * 4];
        dst[x * 3 + 0] = static_cast<uint8_t>(c[2] * c[3] / 255);
        dst[x * 3 + 1] = static_cast<uint8_t>(c[1] * c[3] / 255);
        dst[x * 3 + 2] = static_cast<uint8_t>(c[0] * c[3] / 255);
      }
    } else {
      std::memcpy(dst, line.data(), line.size());
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

// Rows of BGR (or grey) top first into JPEG data; returns 0 or libjpeg's error number.
int Encode(const uint8_t* pixels, int w, int h, int comps, int quality, bool progressive, std::vector<uint8_t>& out) {
  jpeg_compress_struct cinfo;
  TJpegError err;
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  cinfo.err = jpeg_std_error(&err.Mgr);
  err.Mgr.error_exit = OnError;
  err.Mgr.output_message = OnMessage;
  err.Code = 0;
  if (setjmp(err.Jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return err.Code;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = comps;
  cinfo.in_color_space = comps == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW p = const_cast<uint8_t*>(pixels) + static_cast<size_t>(cinfo.next_scanline) * w * comps;
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  out.assign(mem, mem + size);
  jpeg_destroy_compress(&cinfo);
  std::free(mem);
  return 0;
}

}  // namespace

ORV_CLASS_IMPL(TJPEGImage, TGraphic)

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

bool TJPEGImage::Empty() const { return FData.empty() && (!FBitmap || FBitmap->Empty()); }
int TJPEGImage::Width() const { return FData.empty() && FBitmap ? FBitmap->Width() : FWidth; }
int TJPEGImage::Height() const { return FData.empty() && FBitmap ? FBitmap->Height() : FHeight; }
void TJPEGImage::SetWidth(int) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }
void TJPEGImage::SetHeight(int) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }

void TJPEGImage::SetCompressionQuality(TJPEGQualityRange Value) { FQuality = std::clamp(Value, 1, 100); }

void TJPEGImage::SetGrayscale(bool Value) {
  if (FGrayscale == Value) return;
  FGrayscale = Value;
  FDrawn.reset();
  if (!FData.empty()) FBitmap.reset();  // decoded again in the new colour mode
  Changed();
}

void TJPEGImage::SetScale(TJPEGScale Value) {
  if (FScale == Value) return;
  FScale = Value;
  FDrawn.reset();
  if (!FData.empty()) {
    FBitmap.reset();
    ReadHeader();
  }
  Changed();
}

void TJPEGImage::SetPixelFormat(TJPEGPixelFormat Value) {
  if (FPixelFormat == Value) return;
  FPixelFormat = Value;
  FDrawn.reset();
  if (!FData.empty()) FBitmap.reset();
  Changed();
}

void TJPEGImage::ReadHeader() {
  TDecoded d;
  int code = Decode(FData, 1 << FScale, FGrayscale, true, d);
  if (code) Raise(code);
  if (d.Width <= 0 || d.Height <= 0) Raise(JERR_EMPTY_IMAGE);
  FWidth = d.Width;
  FHeight = d.Height;
}

void TJPEGImage::Assign(TPersistent* Source) {
  if (auto* j = dynamic_cast<TJPEGImage*>(Source)) {
    FData = j->FData;
    FWidth = j->FWidth;
    FHeight = j->FHeight;
    FQuality = j->FQuality;
    FGrayscale = j->FGrayscale;
    FProgressive = j->FProgressive;
    FScale = j->FScale;
    FPixelFormat = j->FPixelFormat;
    Performance = j->Performance;
    Smoothing = j->Smoothing;
    FTransparent = j->FTransparent;
    FBitmap.reset();
    FDrawn.reset();
    if (FData.empty() && j->FBitmap) {
      FBitmap = std::make_unique<TBitmap>();
      FBitmap->Assign(j->FBitmap.get());
    }
    Changed();
    return;
  }
  if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    FData.clear();
    FDrawn.reset();
    FBitmap = std::make_unique<TBitmap>();
    FBitmap->Assign(b);
    FWidth = b->Width();
    FHeight = b->Height();
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

void TJPEGImage::Compress() {
  if (!FBitmap || FBitmap->Empty()) return;
  TBitmap src;
  src.Assign(FBitmap.get());
  src.SetPixelFormat(pf24bit);
  int w = src.Width(), h = src.Height();
  int comps = FGrayscale ? 1 : 3;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * comps);
  for (int y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(src.ScanLine(y));
    uint8_t* o = &px[static_cast<size_t>(y) * w * comps];
    if (comps == 3) {
      std::memcpy(o, row, static_cast<size_t>(w) * 3);
    } else {
      for (int x = 0; x < w; ++x) o[x] = static_cast<uint8_t>((row[x * 3 + 2] * 77 + row[x * 3 + 1] * 150 + row[x * 3] * 29) >> 8);
    }
  }
  std::vector<uint8_t> data;
  int code = Encode(px.data(), w, h, comps, FQuality, FProgressive, data);
  if (code) Raise(code);
  FData = std::move(data);
  FWidth = w;
  FHeight = h;
}

void TJPEGImage::JPEGNeeded() {
  if (FData.empty()) Compress();
}

void TJPEGImage::DIBNeeded() {
  if (FBitmap || FData.empty()) return;
  FBitmap = DecodedAt(1 << FScale);
}

std::unique_ptr<TBitmap> TJPEGImage::DecodedAt(int Denominator) const {
  TDecoded d;
  int code = Decode(FData, Denominator, FGrayscale || FPixelFormat == jf8Bit, false, d);
  if (code && !d.Refusal.empty()) throw EJPEG(d.Refusal);
  if (code) Raise(code);
  auto b = std::make_unique<TBitmap>();
  if (d.Components == 1) {
    b->SetPixelFormat(pf8bit);
    b->SetSize(d.Width, d.Height);
    struct {
      WORD version, count;
      PALETTEENTRY e[256];
    } lp{0x300, 256, {}};
    for (int i = 0; i < 256; ++i) lp.e[i] = PALETTEENTRY{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    b->SetPalette(CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp)));
  } else {
    b->SetPixelFormat(pf24bit);
    b->SetSize(d.Width, d.Height);
  }
  size_t rowBytes = static_cast<size_t>(d.Width) * d.Components;
  for (int y = 0; y < d.Height; ++y) std::memcpy(b->ScanLine(y), &d.Pixels[y * rowBytes], rowBytes);
  b->SetModified(false);
  return b;
}

TBitmap* TJPEGImage::Bitmap() {
  DIBNeeded();
  if (!FBitmap) FBitmap = std::make_unique<TBitmap>();
  return FBitmap.get();
}

void TJPEGImage::LoadFromStream(TStream* Stream) {
  int64_t n = Stream->Size() - Stream->Position();
  if (n <= 0 || n > (int64_t(1) << 30)) throw EJPEG("JPEG error #" + std::to_string(JERR_INPUT_EMPTY));
  std::vector<uint8_t> data(static_cast<size_t>(n));
  Stream->ReadBuffer(data.data(), n);
  std::swap(FData, data);
  try {
    ReadHeader();
  } catch (...) {
    std::swap(FData, data);  // keep the previous picture
    throw;
  }
  FBitmap.reset();
  FDrawn.reset();
  FModified = false;
  if (OnChange) OnChange(this);
}

void TJPEGImage::SaveToStream(TStream* Stream) {
  JPEGNeeded();
  if (!FData.empty()) Stream->WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TJPEGImage::Draw(TCanvas* ACanvas, const RECT& Rect) {
  // A picture drawn smaller than it is decodes at the smallest of libjpeg's scales (a half, a
  // quarter, an eighth of its Scale's size) that still covers the rectangle, and keeps that for
  // the next draws: a report's or a form's photo of 40 megapixels drawn on a page of a preview
  // is not decoded whole for it. Once a bitmap is held it is drawn.
  const int rw = std::abs(Rect.right - Rect.left), rh = std::abs(Rect.bottom - Rect.top);
  const int denom = FBitmap || FData.empty() ? 1 : DrawScaleFor(rw, rh);
  if (denom == 1) {
    TBitmap* b = Bitmap();
    if (b && !b->Empty()) b->Draw(ACanvas, Rect);
    return;
  }
  if (!FDrawn || FDrawnDenominator != denom) {
    FDrawn = DecodedAt(denom);
    FDrawnDenominator = denom;
  }
  if (!FDrawn->Empty()) FDrawn->Draw(ACanvas, Rect);
}

int TJPEGImage::DrawScaleFor(int Width, int Height) const {
  const int base = 1 << FScale;
  int best = base;
  for (int d = base * 2; d <= 8; d *= 2) {
    // libjpeg's output at 1/d: the size rounded up
    const int64_t ow = (int64_t(FWidth) * base + d - 1) / d, oh = (int64_t(FHeight) * base + d - 1) / d;
    if (ow < Width || oh < Height) break;
    best = d;
  }
  return best / base == 1 ? 1 : best;
}

void TJPEGImage::ReadData(TStream* Stream) {
  int32_t size = 0;
  Stream->ReadBuffer(&size, 4);
  if (size <= 0 || size > Stream->Size() - Stream->Position()) throw EJPEG("JPEG error #" + std::to_string(JERR_INPUT_EOF));
  TMemoryStream m;
  m.CopyFrom(Stream, size);
  m.SetPosition(0);
  LoadFromStream(&m);
}

void TJPEGImage::WriteData(TStream* Stream) {
  JPEGNeeded();
  int32_t size = static_cast<int32_t>(FData.size());
  Stream->WriteBuffer(&size, 4);
  if (size) Stream->WriteBuffer(FData.data(), size);
}

void TJPEGImage::AssignTo(TPersistent* Dest) {
  if (auto* b = dynamic_cast<TBitmap*>(Dest)) {
    b->Assign(Bitmap());
    return;
  }
  TGraphic::AssignTo(Dest);
}

void JpegCountScans(jpeg_decompress_struct* Info, const char* What) {
  auto* c = static_cast<TJpegScanCount*>(
      (*Info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(Info), JPOOL_PERMANENT, sizeof(TJpegScanCount)));
  *c = TJpegScanCount{};
  c->Pub.progress_monitor = &JpegScanCountMonitor;
  c->What = What;
  Info->progress = &c->Pub;
}

bool JpegScansRefused(const jpeg_decompress_struct* Info) {
  return Info->progress != nullptr && Info->progress->progress_monitor == &JpegScanCountMonitor &&
         reinterpret_cast<const TJpegScanCount*>(Info->progress)->Refused;
}

int64_t JpegCodedBytes(const uint8_t* From, size_t Count) {
  const uint8_t* end = From + Count;
  for (const uint8_t* q = From; q < end;) {
    q = static_cast<const uint8_t*>(std::memchr(q, 0xFF, static_cast<size_t>(end - q)));
    if (q == nullptr || q + 1 >= end) break;
    if (q[1] == 0xD9) return q + 2 - From;
    ++q;
  }
  return static_cast<int64_t>(Count);
}
