// Camera RAW reader around LibRaw (see rawfilt.h).
#include "imaging/codecs/rawfilt.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codecs/tiffilt.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iedefs.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/iestreams.h"
#include "imaging/core/ietransform.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/ieexif.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/iemetadata.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/byteorder.h"
#include "platform/rtl/dynlib.h"
#include "platform/rtl/streams.h"

namespace {

// LibRaw is opened at the first camera RAW file (or the first TIFF-based file, which it tells
// apart from a camera's) with dlopen, not linked: with the OpenMP runtime it stands on it was the
// largest part of the dynamic loader's work at the start of every program of ours, also of those
// that never read a camera file (a report exported to PDF). Its C interface is used: its
// functions can be looked up by name.
#define ORV_LIBRAW_FUNCTIONS(X)                                                                                  \
  X(libraw_init) X(libraw_open_buffer) X(libraw_unpack) X(libraw_unpack_thumb) X(libraw_dcraw_process) X(libraw_close) \
  X(libraw_strerror)

struct TLibRawApi {
#define X(name) decltype(&::name) name = nullptr;
  ORV_LIBRAW_FUNCTIONS(X)
#undef X
};

// The library's functions, resolved once; null when the library or any of its functions is
// missing (no camera file is then read: the read fails with RawLibraryMissing's text). The
// library stays mapped once loaded: its OpenMP runtime keeps threads in it.
struct TLibRawLoad {
  const TLibRawApi* Api = nullptr;
  std::string Why;  // the loader's reason when Api is null
};
const TLibRawLoad& LibRawLoad() {
  static const TLibRawLoad load = [] {
    static TLibRawApi loaded;
    TLibRawApi api;
    TLibRawLoad l;
    if (ORV_OPEN_LIBRARY_SAYING(CameraRawLibraryFile().c_str(), ORV_LIBRAW_FUNCTIONS, api, &l.Why) == nullptr) return l;
    loaded = api;
    l.Api = &loaded;
    return l;
  }();
  return load;
}
const TLibRawApi* LibRawApi() { return LibRawLoad().Api; }

// Why the last camera RAW read of this thread failed; empty after one that did not.
thread_local std::string RawLastError;

// Fails the read, saying why.
void RawFail(TIEProgressRec& Progress, const std::string& Why) {
  RawLastError = "Camera RAW: " + Why;
  Progress.Abort();
}

// One LibRaw processor (its data, as the C interface hands them out), closed with the scope.
class TLibRaw {
public:
  explicit TLibRaw(const TLibRawApi& Api) : FApi(Api), FData(Api.libraw_init(0)) {}
  ~TLibRaw() {
    if (FData != nullptr) FApi.libraw_close(FData);
  }
  TLibRaw(const TLibRaw&) = delete;
  TLibRaw& operator=(const TLibRaw&) = delete;

  bool Valid() const { return FData != nullptr; }
  libraw_data_t& Data() { return *FData; }
  int OpenBuffer(void* Bytes, size_t Size) { return FApi.libraw_open_buffer(FData, Bytes, Size); }
  int Unpack() { return FApi.libraw_unpack(FData); }
  int UnpackThumb() { return FApi.libraw_unpack_thumb(FData); }
  int Process() { return FApi.libraw_dcraw_process(FData); }

private:
  const TLibRawApi& FApi;
  libraw_data_t* FData;
};

// Heaps inside heaps are walked this deep at most (real files nest two or three levels).
constexpr int kCiffMaxDepth = 8;
constexpr int kCiffMaxRecords = 256;
// Files larger than this are not read into memory for identification or decoding.
constexpr int64_t kRawMaxFileBytes = int64_t(1) << 30;

void RawSay(TIEProgressRec& Progress, int Per) {
  if (Progress.Callback != nullptr) Progress.Callback(Progress.Data, Progress.Sender, Per);
}

// The rest of the stream from its position (position restored); false when too large.
bool RawReadRest(TStream* Stream, std::vector<uint8_t>& Data) {
  const int64_t at = Stream->Position();
  const int64_t left = Stream->Size() - at;
  if (left <= 0 || left > kRawMaxFileBytes) return false;
  Data.resize(static_cast<size_t>(left));
  const int64_t n = Stream->Read(Data.data(), left);
  Stream->SetPosition(at);
  if (n <= 0) return false;
  Data.resize(static_cast<size_t>(n));
  return true;
}

// ---- the heaps of "HEAPCCDR" files ----

struct TCiffWalk {
  const uint8_t* Data;
  size_t Size;
  bool BigEndian;
  TIOParamsVals* Params;
  std::vector<std::pair<uint16_t, std::vector<uint16_t>>> MakerTags;  // tag id, values
  int64_t BestJpeg = -1, BestJpegSize = 0;
  int BestW = 0, BestH = 0;
  std::set<std::pair<size_t, size_t>> Visited;  // heaps walked (start, length): each once

  // Values outside the data read as 0.
  uint16_t U16(size_t At) const { return TByteView(Data, Size, !BigEndian).U16(At); }
  uint32_t U32(size_t At) const { return TByteView(Data, Size, !BigEndian).U32(At); }
  std::string Text(size_t At, size_t Len) const {
    std::string s;
    for (size_t i = 0; i < Len && Data[At + i] != 0; ++i) s.push_back(static_cast<char>(Data[At + i]));
    return s;
  }

  void Jpeg(size_t At, size_t Len) {
    try {
      TIEMemStream ms(Data + At, static_cast<int64_t>(Len));
      TImageryIO io(nullptr);
      io.ParamsFromStreamFormat(&ms, ioJPEG);
      if (io.Aborting.load()) return;
      const int w = io.Params->Width, h = io.Params->Height;
      if (w <= 0 || h <= 0) return;
      if (BestJpeg < 0 || (w < BestW && h < BestH)) {
        BestJpeg = static_cast<int64_t>(At);
        BestJpegSize = static_cast<int64_t>(Len);
        BestW = w;
        BestH = h;
      }
    } catch (...) {
    }
  }

  // The heap at Start, Len bytes long; its record table is found through its last 4 bytes.
  void Heap(size_t Start, size_t Len, int Depth) {
    if (Depth > kCiffMaxDepth || Len < 4 || Start > Size || Len > Size - Start) return;
    if (!Visited.emplace(Start, Len).second) return;  // a heap that contains itself
    const size_t table = Start + U32(Start + Len - 4);
    if (table < Start || table + 2 > Start + Len) return;
    const int count = std::min<int>(U16(table), kCiffMaxRecords);
    for (int i = 0; i < count; ++i) {
      const size_t rec = table + 2 + size_t(i) * 10;
      if (rec + 10 > Start + Len) return;
      const uint16_t rawType = U16(rec);
      size_t at, len;
      if (rawType >= 0x4000) {  // the data live in the record itself
        at = rec + 2;
        len = 8;
      } else {
        len = U32(rec + 2);
        at = Start + U32(rec + 6);
        if (at < Start || at > Start + Len || len > Start + Len - at) continue;  // outside this heap
      }
      Record(rawType & 0x3FFF, at, len, Depth);
    }
  }

  void Record(uint16_t Type, size_t At, size_t Len, int Depth) {
    switch (Type) {
      case 0x0805: Params->EXIF_ImageDescription = Text(At, Len); break;
      case 0x080A: {
        Params->EXIF_Make = Text(At, Len);
        const size_t m = std::min(Len, Params->EXIF_Make.size() + 1);
        Params->EXIF_Model = Text(At + m, Len - m);
        break;
      }
      case 0x080B: Params->EXIF_Software = Text(At, Len); break;
      case 0x1810:
        if (Len >= 8) {
          Params->EXIF_ExifImageWidth = static_cast<int32_t>(U32(At));
          Params->EXIF_ExifImageHeight = static_cast<int32_t>(U32(At + 4));
        }
        break;
      case 0x102A:
      case 0x102D: {
        std::vector<uint16_t> v(Len / 2);
        for (size_t i = 0; i < v.size(); ++i) v[i] = U16(At + 2 * i);
        MakerTags.emplace_back(Type == 0x102A ? 4 : 1, std::move(v));
        break;
      }
      case 0x2007:
      case 0x2008: Jpeg(At, Len); break;
      case 0x2800: case 0x2807: case 0x3000: case 0x3002: case 0x3003: case 0x3004: case 0x300A: case 0x300B:
        Heap(At, Len, Depth + 1);
        break;
      default: break;
    }
  }
};

void CiffPut16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void CiffPut32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// The maker-note tags as a tag block: count, 12-byte entries, then the values tag after tag.
void CiffWriteMakerNote(const TCiffWalk& W, TIOParamsVals& P) {
  if (P.EXIF_MakerNote == nullptr) return;
  std::vector<uint8_t> b;
  CiffPut16(b, static_cast<uint32_t>(W.MakerTags.size()));
  uint32_t offset = 2 + 12 * static_cast<uint32_t>(W.MakerTags.size());
  for (const auto& t : W.MakerTags) {
    CiffPut16(b, t.first);
    CiffPut16(b, 3);
    CiffPut32(b, static_cast<uint32_t>(t.second.size()));
    CiffPut32(b, offset);
    offset += static_cast<uint32_t>(t.second.size() * 2);
  }
  for (const auto& t : W.MakerTags)
    for (uint16_t v : t.second) CiffPut16(b, v);
  TMemoryStream* d = P.EXIF_MakerNote->Data();
  d->Clear();
  d->Write(b.data(), static_cast<int64_t>(b.size()));
  P.EXIF_MakerNote->Update();
}

bool RawEmbeddedInfoFromBuffer(const uint8_t* Data, size_t Size, TIOParamsVals& P) {
  if (Size < 14) return false;
  const bool ii = Data[0] == 'I' && Data[1] == 'I', mm = Data[0] == 'M' && Data[1] == 'M';
  if (!ii && !mm && std::memcmp(Data + 6, "HEAPCCDR", 8) != 0) return false;
  TCiffWalk w{Data, Size, mm, &P, {}, -1, 0, 0, 0, {}};
  const uint32_t hlen = w.U32(2);
  if (hlen < Size) w.Heap(hlen, Size - hlen, 0);
  TIEBitmap* thumb = P.EnsureEXIFBitmap();
  if (w.BestJpeg >= 0) {
    TIEMemStream ms(Data + w.BestJpeg, w.BestJpegSize);
    TImageryIO io(nullptr);
    io.AttachBitmap(thumb);
    io.LoadFromStreamJpeg(&ms);
    if (io.Aborting.load()) thumb->FreeImage();
  }
  CiffWriteMakerNote(w, P);
  return false;
}

// LibRaw's own thumbnail when the file's structures gave none: JPEG data or 8-bit RGB.
void RawLibraryThumbnail(TLibRaw& Raw, TIOParamsVals& P) {
  if (Raw.UnpackThumb() != LIBRAW_SUCCESS) return;
  const libraw_thumbnail_t& t = Raw.Data().thumbnail;
  if (t.thumb == nullptr || t.tlength == 0) return;
  TIEBitmap* thumb = P.EnsureEXIFBitmap();
  if (t.tformat == LIBRAW_THUMBNAIL_JPEG) {
    TIEMemStream ms(t.thumb, t.tlength);
    TImageryIO io(nullptr);
    io.AttachBitmap(thumb);
    io.LoadFromStreamJpeg(&ms);
    if (io.Aborting.load()) thumb->FreeImage();
  } else if (t.tformat == LIBRAW_THUMBNAIL_BITMAP && t.tcolors == 3 && t.twidth > 0 && t.theight > 0 &&
             uint64_t(t.twidth) * t.theight * 3 <= t.tlength && thumb->Allocate(t.twidth, t.theight, ie24RGB)) {
    for (int y = 0; y < t.theight; ++y) {
      uint8_t* row = thumb->Scanline(y);
      const uint8_t* src = reinterpret_cast<const uint8_t*>(t.thumb) + size_t(y) * t.twidth * 3;
      for (int x = 0; x < t.twidth; ++x) {
        row[3 * x] = src[3 * x + 2];
        row[3 * x + 1] = src[3 * x + 1];
        row[3 * x + 2] = src[3 * x];
      }
    }
  }
}

std::string RawCameraName(TLibRaw& Raw) {
  auto field = [](const char* s) { return std::string(s, strnlen(s, 64)); };
  return field(Raw.Data().idata.make) + " " + field(Raw.Data().idata.model) + " " +
         field(Raw.Data().color.model2);
}

// The decoded image (four 16-bit values per pixel, red, green, blue first) into the bitmap
// through the white point and gamma table; the fourth value is the pixel's magnitude.
void RawOutput(TLibRaw& Raw, TIEBitmap* Bitmap, TIOParamsVals& P, int Trim, double Bright) {
  const int w = Raw.Data().sizes.iwidth, h = Raw.Data().sizes.iheight;
  ushort(*img)[4] = Raw.Data().image;
  const size_t n = size_t(w) * h;
  std::vector<uint32_t> hist(8192, 0);
  for (size_t i = 0; i < n; ++i) {
    const double m = std::sqrt(double(img[i][0]) * img[i][0] + double(img[i][1]) * img[i][1] +
                               double(img[i][2]) * img[i][2]);
    img[i][3] = static_cast<ushort>(std::min(m, 65535.0));
    ++hist[img[i][3] >> 4];
  }
  const std::string make = Raw.Data().idata.make;
  const int64_t perc = static_cast<int64_t>((make == "FUJIFILM" ? 0.005 : 0.01) * w * h);
  int64_t sum = 0;
  int val = 8191;
  for (; val > 0; --val)
    if ((sum += hist[val]) > perc) break;
  const double white = val * 16 > 0 ? val * 16 : 1;
  const double r = Bright * 442 / white;
  const double gamma = P.RAW_Gamma;
  const bool deep = P.IsNativePixelFormat;
  const double top = deep ? 65535 : 255;
  std::vector<double> table(65536);
  table[0] = 0;  // a black pixel stays black (the power of 0 below 1 is infinite)
  for (int i = 1; i < 65536; ++i) table[i] = std::pow(2.0 * i / white, gamma - 1) * r * (deep ? 65535.0 / 255 : 1);
  const int outW = std::max(0, w - 2 * Trim), outH = std::max(0, h - 2 * Trim);
  P.BitsPerSample = deep ? 16 : 8;
  P.SamplesPerPixel = 3;
  if (outW == 0 || outH == 0 || !Bitmap->Allocate(outW, outH, deep ? ieRGB48 : ie24RGB)) return;
  for (int y = 0; y < outH; ++y) {
    uint8_t* row = Bitmap->Scanline(y);
    for (int x = 0; x < outW; ++x) {
      const ushort* px = img[size_t(y + Trim) * w + x + Trim];
      const double f = table[px[3]];
      for (int c = 0; c < 3; ++c) {
        const double v = px[c] * f;
        const int out = !(v < top) ? static_cast<int>(top) : (v > 0 ? static_cast<int>(v) : 0);
        if (deep) reinterpret_cast<uint16_t*>(row)[3 * x + c] = static_cast<uint16_t>(out);
        else row[3 * x + 2 - c] = static_cast<uint8_t>(out);  // blue, green, red
      }
    }
  }
}

}  // namespace

bool RawEmbeddedInfoRead(TStream* Stream, TIOParamsVals& IOParams) {
  std::vector<uint8_t> data;
  if (!RawReadRest(Stream, data)) return false;
  return RawEmbeddedInfoFromBuffer(data.data(), data.size(), IOParams);
}

bool CameraRawDetect(TStream* Stream) {
  try {
    // A camera file built on TIFF (a DNG, by its tags) is one whether the library is there or not:
    // without it, the read fails saying so, never showing the file's preview or its sensor's
    // samples as a TIFF picture.
    if (CameraRawTiffDetect(Stream)) return true;
    std::vector<uint8_t> data;
    if (!RawReadRest(Stream, data)) return false;
    const TLibRawApi* api = LibRawApi();
    if (api == nullptr) return false;
    TLibRaw raw(*api);
    return raw.Valid() && raw.OpenBuffer(data.data(), data.size()) == LIBRAW_SUCCESS;
  } catch (...) {
    return false;
  }
}

void CameraRawReadImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIEProgressRec& Progress,
                        bool Preview) {
  RawLastError.clear();
  try {
    const TIEReadBudget::TScope budget;
    const int64_t start = Stream->Position();
    // Without the camera library no camera file is read, not even its thumbnail: the thumbnail
    // is handed out only when it has the shape of the sensor image the library reports.
    const TLibRawLoad& library = LibRawLoad();
    if (library.Api == nullptr) return RawFail(Progress, "the camera library cannot be loaded (" + library.Why + ")");
    if (IOParams.RAW_GetExifThumbnail) {
      IOParams.EnsureEXIFBitmap();
      IOParams.SetRAW_GetExifThumbnail(false);
      // The sensor's size comes from this file's read, not from an earlier one of the set.
      IOParams.OriginalWidth = IOParams.OriginalHeight = 0;
      CameraRawReadImage(Stream, Bitmap, IOParams, Progress, true);
      IOParams.SetRAW_GetExifThumbnail(true);
      // A thumbnail whose shape is not the sensor image's shows something else than the photo:
      // the photo is decoded instead. Neither is turned by the orientation here.
      if (IOParams.EXIF_Bitmap != nullptr && !IOParams.EXIF_Bitmap->IsEmpty() && !Progress.IsAborting() &&
          IEThumbnailFitsPhoto(IOParams.EXIF_Bitmap->Width(), IOParams.EXIF_Bitmap->Height(),
                               IOParams.OriginalWidth, IOParams.OriginalHeight)) {
        Bitmap->Assign(IOParams.EXIF_Bitmap);
        return;
      }
      if (Progress.IsAborting()) return;
      Stream->SetPosition(start);
    }
    std::vector<uint8_t> data;
    if (!RawReadRest(Stream, data)) return RawFail(Progress, "the file is empty or larger than 1 GB");
    const int64_t tiff = IEFindRawTIFFHeader(Stream);
    if (tiff >= 0) {
      Stream->SetPosition(start + tiff);
      IELoadRawEXIF(Stream, &IOParams);
      Stream->SetPosition(start);
    } else {
      RawEmbeddedInfoFromBuffer(data.data(), data.size(), IOParams);
    }

    TLibRaw raw(*library.Api);
    if (!raw.Valid()) return RawFail(Progress, "the camera library cannot start");
    const auto libraryFails = [&](int Code) { RawFail(Progress, library.Api->libraw_strerror(Code)); };
    libraw_output_params_t& o = raw.Data().params;
    o.bright = static_cast<float>(IOParams.RAW_Bright);
    o.four_color_rgb = IOParams.RAW_FourColorRGB ? 1 : 0;
    o.no_interpolation = 0;  // document mode off
    o.use_auto_wb = IOParams.RAW_UseAutoWB ? 1 : 0;
    o.use_camera_wb = IOParams.RAW_UseCameraWB ? 1 : 0;
    o.user_qual = 0;  // quick (bilinear) interpolation
    o.half_size = IOParams.RAW_HalfSize ? 1 : 0;
    o.output_bps = 16;
    o.gamm[0] = o.gamm[1] = 1;  // linear: the gamma table below shapes the output
    o.no_auto_bright = 1;
    o.output_color = 1;  // sRGB primaries
    o.user_flip = 0;
    if (const int e = raw.OpenBuffer(data.data(), data.size()); e != LIBRAW_SUCCESS) return libraryFails(e);
    if (IOParams.EXIF_Bitmap == nullptr || IOParams.EXIF_Bitmap->IsEmpty()) RawLibraryThumbnail(raw, IOParams);
    // With a thumbnail to follow, the colours are matched to it after a darker decoding.
    const bool thumbRef = IOParams.RAW_AutoAdjustColors && IOParams.EXIF_Bitmap != nullptr &&
                          !IOParams.EXIF_Bitmap->IsEmpty();
    if (thumbRef) o.bright = 0.5f;

    const libraw_image_sizes_t& sz = raw.Data().sizes;
    IOParams.RAW_Camera = RawCameraName(raw);
    IOParams.SetDpiX(IEDefaultDpiX);
    IOParams.SetDpiY(IEDefaultDpiY);
    IOParams.SetColorMap(nullptr, 0);
    IOParams.Width = IOParams.OriginalWidth = std::max(0, int(sz.width) - 2);
    IOParams.Height = IOParams.OriginalHeight = std::max(0, int(sz.height) - 2);
    if (!Preview) {
      const bool cfa = raw.Data().idata.filters != 0;
      const bool shrink = IOParams.RAW_HalfSize && cfa;
      if (IOParams.RAW_RedScale != 1.0 || IOParams.RAW_BlueScale != 1.0) {
        const float* pm = raw.Data().color.pre_mul;
        if (pm[0] > 0 && pm[1] > 0 && pm[2] > 0) {
          o.user_mul[0] = static_cast<float>(pm[0] * IOParams.RAW_RedScale);
          o.user_mul[1] = pm[1];
          o.user_mul[2] = static_cast<float>(pm[2] * IOParams.RAW_BlueScale);
          o.user_mul[3] = pm[3] > 0 ? pm[3] : pm[1];
        }
      }
      // Declared before the library allocates: the sensor's samples (two bytes a pixel behind a
      // colour filter, four 16-bit channels without one), the four-channel image processing makes,
      // its 16-bit output and the bitmap. The file's header states the sensor's size; no camera
      // coding gives more than 64 pixels per byte, so a few kilobytes claiming hundreds of
      // megapixels are refused before they cost anything.
      const double built = (cfa ? 2 : 8) + 8 + 6 + 3;
      if (!TIEReadBudget::Admit("camera RAW sensor pixels", sz.raw_width, sz.raw_height, built, start,
                                static_cast<int64_t>(data.size()), 64))
        return RawFail(Progress, TIEReadBudget::Refusal());
      if (const int e = raw.Unpack(); e != LIBRAW_SUCCESS) return libraryFails(e);
      RawSay(Progress, 70);
      if (const int e = raw.Process(); e != LIBRAW_SUCCESS) return libraryFails(e);
      if (raw.Data().image == nullptr) return RawFail(Progress, "the camera library made no picture");
      RawSay(Progress, 85);
      IOParams.SetImageCount(1);
      const int trim = cfa && !shrink ? 1 : 0;
      RawOutput(raw, Bitmap, IOParams, trim, o.bright);
      RawSay(Progress, 90);
    }
    if (thumbRef && !Preview && !Bitmap->IsEmpty()) {
      TIEBitmap ref;
      ref.Assign(IOParams.EXIF_Bitmap);
      if (ref.PixelFormat() != ie24RGB) ref.SetPixelFormat(ie24RGB);
      IEMatchHistogram(&ref, Bitmap);
    }
    RawSay(Progress, 100);
  } catch (const std::exception& e) {
    RawFail(Progress, e.what());
  } catch (...) {
    RawFail(Progress, "the file cannot be read");
  }
}

const std::string& CameraRawLastErrorText() { return RawLastError; }

const std::string& CameraRawLibraryFile() {
  static const std::string file = "libraw_r.so." + std::to_string(LIBRAW_SHLIB_CURRENT - LIBRAW_SHLIB_AGE);
  return file;
}

void IERegisterCameraRawCodec() {
  IECodecs.CameraRawReadImage = CameraRawReadImage;
  IECodecs.IsCameraRaw = CameraRawDetect;
}
