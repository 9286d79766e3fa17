// DICOM reader (see dicomfilt.h).
#include "imaging/codecs/dicomfilt.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/codecs/iecodecutil.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/iestreams.h"
#include "imaging/io/iebytes.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/iemetadata.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/streams.h"

#include <zlib.h>

namespace {

// Reads a DICOM stream into a bitmap and a list of tags. DicomReadImage sets up one TDICOMContext,
// and DicomWalk goes through the data elements in file order, recording tags and gathering the
// image layout in that context. The pixel data element at the top level ends the walk and hands
// over to DicomDecodePixels, which finds the wanted frame and picks the native, RLE or JPEG
// decoder. The decoders rely on the layout elements having come before the pixels. Failures go
// through DicomFail, which raises the caller's abort flag; the first reason ends up in a
// per-thread text.
constexpr uint32_t kDicomUndefined = 0xFFFFFFFFu;
// Deepest nesting of undefined-length sequences and items a file may use.
constexpr int kDicomMaxNesting = 32;
// Meeting this transfer syntax makes DicomWalk read everything outside group 0002 with the high
// byte first.
const char kDicomBigEndianUid[] = "1.2.840.10008.1.2.2";
// Explicit VR little endian with everything after the file meta group deflated.
const char kDicomDeflatedUid[] = "1.2.840.10008.1.2.1.99";
// The most a deflated data set may inflate to.
constexpr int64_t kDicomMaxInflated = int64_t(1) << 30;

// Why the last read on this thread failed (empty after a good read).
thread_local std::string DicomLastError;

// The reader's state for one stream.
struct TDICOMContext {
  // The four raw pointers are borrowed; the context owns nothing but the Inflated stream. Progress
  // must be set before anything can call DicomFail, which uses it unchecked.
  TIOParamsVals* Params = nullptr;
  // Null when the caller wants just the tags. It may also be a temporary bitmap that
  // DicomReadImage assigns to the caller's one afterwards.
  TIEBitmap* Bitmap = nullptr;
  TIEProgressRec* Progress = nullptr;
  TStream* Stream = nullptr;  // the buffered stream
  // Size of the stream that Stream points to now. The bounds checks compare positions with it, so
  // the two must change together, as DicomInflate does.
  int64_t Size = 0;
  bool NoPreamble = false;
  // Byte order of the data set. Group 0002 is little endian whatever this says, since it is the
  // group that announces the order.
  bool LittleEndian = true;
  // Decides how pixel fragments are decoded; stays empty when the file has no file meta group.
  std::string TransferSyntax;
  int SamplesPerPixel = 1;
  std::string Photometric;
  // 1 means that native colour pixels come as three whole planes; any other value is read as
  // interleaved samples.
  int PlanarConfiguration = 0;
  int Frames = 1;
  int PixelRepresentation = 0;
  // Zero until their elements are met, so an image with no rows or columns is caught by the
  // decoders' size checks. BitsStored and BitsAllocated fill in for each other when one of them is
  // absent.
  int Columns = 0, Rows = 0, BitsAllocated = 0, BitsStored = 0;
  std::string PixelVR;  // the pixel data's value representation
  // -1 in either window value means that there is no window. The rescale defaults leave a sample
  // as it is: s * 1 + 0.
  double WindowCentre = -1.0, WindowWidth = -1.0, RescaleIntercept = 0.0, RescaleSlope = 1.0;
  bool PixelData = false;  // the pixel data element was reached
  bool Decoded = false;    // a frame was decoded into the bitmap
  std::string Error;       // the first reason the read failed
  std::unique_ptr<TStream> Inflated;  // the data set of a deflated file, once inflated
};

// Sets the abort flag with the reason (the first one given is kept).
void DicomFail(TDICOMContext& C, const std::string& Why) {
  if (C.Error.empty()) C.Error = "DICOM: " + Why;
  C.Progress->Abort();
}

// Words the layout for the "not supported" messages, such as "3 samples of 16 bits".
std::string DicomLayoutText(const TDICOMContext& C) {
  return std::to_string(C.SamplesPerPixel) + (C.SamplesPerPixel == 1 ? " sample" : " samples") + " of " +
         std::to_string(C.BitsStored) + " bits";
}

// Plain ASCII test that does not depend on the locale. DicomWalk uses it to tell a two-letter
// value representation from the first bytes of a length.
bool DicomUpper(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// These representations are followed by two reserved bytes and a 32-bit length; the others have a
// 16-bit length straight after the two letters. A wrong answer here would put the walk out of step
// for the rest of the stream.
bool DicomLongLengthVR(const char* vr) {
  static const char* const kLong[] = {"OB", "UN", "OW", "SQ", "UT", "OF", "OD", "OL", "OV", "UC", "UR", "SV", "UV"};
  for (const char* l : kLong)
    if (vr[0] == l[0] && vr[1] == l[1]) return true;
  return false;
}

// Size of one binary value. Text and unknown representations give 1, and the 8 of FD keeps it out
// of the walk's integer path, which takes sizes 1, 2 and 4.
int DicomElementSize(const std::string& vr) {
  if (vr == "SS" || vr == "US") return 2;
  if (vr == "UL" || vr == "SL" || vr == "FL") return 4;
  if (vr == "FD") return 8;
  return 1;
}

// Strips control characters as well as spaces, so zero padding goes too. The unsigned casts keep
// bytes from 0x80 up from comparing as negative and being stripped.
std::string DicomTrim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (static_cast<unsigned char>(s[a]) <= ' ')) ++a;
  while (b > a && (static_cast<unsigned char>(s[b - 1]) <= ' ')) --b;
  return s.substr(a, b - a);
}

// The text up to the first backslash as a number ("." or "," as decimal separator); -1 when it is
// not one (or not a finite number of sensible size).
double DicomNumber(const std::string& text) {
  // Multi-valued text keeps its first value: "40\80" gives 40. Without a backslash, find returns
  // npos and the whole text is taken.
  std::string t = DicomTrim(text.substr(0, text.find('\\')));
  std::replace(t.begin(), t.end(), ',', '.');
  if (t.empty()) return -1.0;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // Text left over after the number, as in "12abc", makes the whole value unusable rather than
  // giving 12.
  if (end == t.c_str() || *end != '\0' || !std::isfinite(v) || std::fabs(v) > 1e9) return -1.0;
  return v;
}

// Reads exactly Count bytes; false when the stream ends first.
bool DicomRead(TStream* S, void* Dest, int64_t Count) { return Count <= 0 || S->Read(Dest, Count) == Count; }

// Window and stretch over Count samples (16 bits: Words, else Bytes with Max 255).
template <class T>
void DicomWindowStretch(TDICOMContext& C, T* Samples, int64_t Count, int Max) {
  // Both values are needed; with just one of them the samples are rescaled but not windowed.
  const bool windowed = C.WindowCentre != -1.0 && C.WindowWidth != -1.0;
  // A centre of 40 and a width of 400 give centre 39.5 and span 399, so low is -160 and high is
  // 239. With Max 255, a value of 40 then becomes (0.5 / 399 + 0.5) * 255, which is stored as 127.
  const double centre = C.WindowCentre - 0.5, span = C.WindowWidth - 1.0;
  const double low = std::trunc(centre - span / 2), high = std::trunc(centre + span / 2);
  double offset = 0;
  // Start at the opposite ends, so the first stored sample sets both. The first pass collects the
  // range of the stored results, not of the input, because the second pass stretches those
  // results.
  int mn = Max, mx = 0;
  for (int64_t i = 0; i < Count; ++i) {
    double s;
    // Signed samples arrive as raw bits in an unsigned type. The cast restores the sign before
    // rescaling, so 0xFFFF counts as -1 and not as 65535.
    if (C.PixelRepresentation == 1)
      s = sizeof(T) == 2 ? static_cast<int16_t>(Samples[i]) : static_cast<int8_t>(Samples[i]);
    else
      s = Samples[i];
    const double v = s * C.RescaleSlope + C.RescaleIntercept;
    double w = v;
    if (windowed) {
      if (v <= low) w = 0;
      else if (v >= high) w = Max;
      else if (span <= 0) w = v < centre ? 0 : Max;  // a width of 1 or less is a threshold
      else w = ((v - centre) / span + 0.5) * Max;
    }
    if (w < 0) offset = std::max(offset, -w);
    // The clamp comes before the cast because converting a double that does not fit the integer
    // type is undefined, and a large slope can produce such values.
    const double r = std::clamp(std::trunc(w + offset), -2147483648.0, 2147483647.0);
    const T stored = static_cast<T>(static_cast<int64_t>(r) & Max);
    Samples[i] = stored;
    mn = std::min<int>(mn, stored);
    mx = std::max<int>(mx, stored);
  }
  // Every sample equal: nothing to stretch (the samples stay as they are).
  if (mx <= mn) return;
  // Maps the smallest stored value to 0 and the largest to Max. With Max 255 and a range of 50 to
  // 101 the scale is 5, so 50 gives 0, 60 gives 50 and 101 gives 255. The test above has already
  // ruled out a division by zero.
  const double scale = static_cast<double>(Max) / (mx - mn);
  for (int64_t i = 0; i < Count; ++i) Samples[i] = static_cast<T>(std::trunc((Samples[i] - mn) * scale));
}

// True for the photometric interpretation in which low values are bright. Padding and letter case
// in the element do not matter.
bool DicomMonochrome1(const TDICOMContext& C) {
  std::string p = DicomTrim(C.Photometric);
  for (char& ch : p) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return p == "MONOCHROME1";
}

// Window, stretch and inversion of a grey (or, for 8 bits, any) bitmap, row by row.
void DicomFinishGrey(TDICOMContext& C, TIEBitmap* B, bool Window) {
  const bool invert = DicomMonochrome1(C);
  const bool wide = B->PixelFormat() == ie16g;
  // Counts samples, not bytes: a 16-bit row has Width of them and a 24-bit row three times Width.
  // The 16-bit copies below therefore multiply by 2 for memcpy.
  const int64_t perRow = wide ? B->Width() : static_cast<int64_t>(B->Width()) * (B->PixelFormat() == ie24RGB ? 3 : 1);
  if (Window) {
    // The stretch needs the minimum and maximum of the whole image: copy it out and back.
    if (wide) {
      // One block holds all rows without gaps, so the stretch sees a single run of samples however
      // the bitmap stores its rows.
      std::vector<uint16_t> all(static_cast<size_t>(perRow) * B->Height());
      for (int y = 0; y < B->Height(); ++y) std::memcpy(&all[static_cast<size_t>(y) * perRow], B->Scanline(y), perRow * 2);
      DicomWindowStretch<uint16_t>(C, all.data(), static_cast<int64_t>(all.size()), 65535);
      for (int y = 0; y < B->Height(); ++y) std::memcpy(B->Scanline(y), &all[static_cast<size_t>(y) * perRow], perRow * 2);
    } else {
      std::vector<uint8_t> all(static_cast<size_t>(perRow) * B->Height());
      for (int y = 0; y < B->Height(); ++y) std::memcpy(&all[static_cast<size_t>(y) * perRow], B->Scanline(y), perRow);
      DicomWindowStretch<uint8_t>(C, all.data(), static_cast<int64_t>(all.size()), 255);
      for (int y = 0; y < B->Height(); ++y) std::memcpy(B->Scanline(y), &all[static_cast<size_t>(y) * perRow], perRow);
    }
  }
  // Comes after the stretch, so the inversion works on the final range. Colour bitmaps are left
  // alone.
  if (invert && B->PixelFormat() != ie24RGB) {
    const int64_t n = wide ? perRow * 2 : perRow;
    for (int y = 0; y < B->Height(); ++y) {
      uint8_t* r = B->Scanline(y);
      // Flipping every bit equals maximum minus value, for 16-bit samples as well, so going byte
      // by byte is enough: 0x0102 becomes 0xFEFD, which is 65535 - 258.
      for (int64_t i = 0; i < n; ++i) r[i] = static_cast<uint8_t>(~r[i]);
    }
  }
}

// PackBits decoding from the stream until Wanted bytes are produced or Limit is reached.
void DicomRleSegment(TStream* S, int64_t Limit, uint8_t* Out, int64_t Wanted) {
  int64_t o = 0;
  // A literal packet holds at most 128 bytes, so it fits.
  uint8_t buf[129];
  while (o < Wanted && S->Position() < Limit) {
    uint8_t h;
    if (!DicomRead(S, &h, 1)) break;
    // The header byte is signed. 0 to 127 means that n + 1 literal bytes follow, -1 to -127
    // repeats the next byte 1 - n times, and -128 does nothing. So 0x02 copies three bytes and
    // 0xFE (-2) repeats one byte three times.
    const int n = static_cast<int8_t>(h);
    if (n >= 0) {
      const int k = n + 1;
      if (!DicomRead(S, buf, k)) break;
      // The whole packet has been read from the stream, but no more is stored than Out still has
      // room for.
      const int64_t c = std::min<int64_t>(k, Wanted - o);
      std::memcpy(Out + o, buf, static_cast<size_t>(c));
      o += c;
    } else if (n != -128) {
      uint8_t v;
      if (!DicomRead(S, &v, 1)) break;
      // Cuts a run that would go past the end of the plane.
      const int64_t c = std::min<int64_t>(1 - n, Wanted - o);
      std::memset(Out + o, v, static_cast<size_t>(c));
      o += c;
    }
  }
}

// Decodes one RLE frame, with the stream at the first byte of its fragment. A 64-byte header gives
// the segment count and up to 15 offsets. Each segment used unpacks into a byte plane of its own,
// and the planes are then merged into pixels.
void DicomDecodeRle(TDICOMContext& C, int64_t FragmentEnd) {
  TStream* S = C.Stream;
  const int64_t start = S->Position();
  uint8_t hdr[64];
  if (!DicomRead(S, hdr, 64)) {
    DicomFail(C, "the RLE header is cut short");
    return;
  }
  // Header numbers are read as little endian whatever byte order the data set has.
  const uint32_t segs = IELE32(hdr);
  const int w = C.Columns, h = C.Rows;
  const int64_t plane = static_cast<int64_t>(w) * h;
  const bool grey8 = C.SamplesPerPixel == 1 && C.BitsStored <= 8;
  const bool grey16 = C.SamplesPerPixel == 1 && C.BitsStored > 8 && C.BitsStored <= 16;
  const bool rgb = C.SamplesPerPixel == 3 && C.BitsStored <= 8;
  // One segment per byte of a pixel: one for 8-bit grey, two for 16-bit grey, three for colour.
  // Zero marks a layout that is refused.
  const uint32_t need = grey8 ? 1 : grey16 ? 2 : rgb ? 3 : 0;
  if (need == 0) {
    DicomFail(C, "RLE pixels of " + DicomLayoutText(C) + " are not supported");
    return;
  }
  // A run-length packet of two bytes gives at most 128 bytes, and each sample byte of the image
  // comes from a segment of its own: at most 64 / need pixels per byte of the fragment. Built: the
  // planes, the bitmap and the window's copy of it.
  if (w <= 0 || h <= 0 ||
      !TIEReadBudget::Admit("RLE pixels", w, h, 3.0 * need, start, FragmentEnd - start, 64.0 / need)) {
    DicomFail(C, "the RLE data cannot hold an image of " + std::to_string(w) + " x " + std::to_string(h) + " (" +
                     TIEReadBudget::Refusal() + ")");
    return;
  }
  // The header has room for (64 - 4) / 4 = 15 offsets. Surplus segments are accepted and ignored.
  if (segs < need || segs > 15) {
    DicomFail(C, "the RLE data has " + std::to_string(segs) + " segments where " + std::to_string(need) + " are needed");
    return;
  }
  // Zero-filled, so a segment that is skipped or ends early leaves zeros in the rest of its plane.
  std::vector<std::vector<uint8_t>> planes(need, std::vector<uint8_t>(static_cast<size_t>(plane), 0));
  for (uint32_t i = 0; i < need; ++i) {
    // Offsets count from the start of the header, so the first possible segment begins at 64.
    const int64_t at = start + IELE32(hdr + 4 + 4 * i);
    // An offset inside the header or past the fragment costs just this plane; the others are still
    // decoded.
    if (at < start + 64 || at >= FragmentEnd) continue;
    // A segment ends where the next one begins (when that lies after it), else at the fragment end.
    int64_t limit = FragmentEnd;
    if (i + 1 < segs) {
      // The entry after this segment's own: offset i is at 4 + 4 * i, the next one at 8 + 4 * i.
      const int64_t next = start + IELE32(hdr + 8 + 4 * i);
      if (next > at && next < FragmentEnd) limit = next;
    }
    S->SetPosition(at);
    DicomRleSegment(S, limit, planes[i].data(), plane);
  }
  TIEBitmap* B = C.Bitmap;
  if (!B->Allocate(w, h, grey8 ? ie8g : grey16 ? ie16g : ie24RGB)) {
    DicomFail(C, "no memory for an image of " + std::to_string(w) + " x " + std::to_string(h));
    return;
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* r = B->Scanline(y);
    const size_t o = static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      if (grey8) {
        r[x] = planes[0][o + x];
      } else if (grey16) {
        // The first segment holds the high bytes: 0x12 from plane 0 and 0x34 from plane 1 make
        // 0x1234.
        reinterpret_cast<uint16_t*>(r)[x] = static_cast<uint16_t>(planes[0][o + x] << 8 | planes[1][o + x]);
      } else {
        // Bitmap rows hold blue, green, red, while the planes come as red, green, blue.
        r[3 * x + 2] = planes[0][o + x];
        r[3 * x + 1] = planes[1][o + x];
        r[3 * x] = planes[2][o + x];
      }
    }
  }
  DicomFinishGrey(C, B, true);
  // Set last. DicomReadImage takes a context without this flag as a failed load.
  C.Decoded = true;
}

// Decodes one lossless JPEG frame. The coded bytes are read into memory whole, since
// LosslessJpegDecode works on a buffer. Its samples come back in bytes or words depending on the
// precision, and the frame has to agree with the layout from the elements before a bitmap is
// allocated.
void DicomDecodeLossless(TDICOMContext& C, int64_t Length) {
  TStream* S = C.Stream;
  const bool grey8 = C.SamplesPerPixel == 1 && C.BitsStored <= 8;
  const bool grey16 = C.SamplesPerPixel == 1 && C.BitsStored > 8 && C.BitsStored <= 16;
  const bool rgb = C.SamplesPerPixel == 3 && C.BitsStored <= 8;
  if (!grey8 && !grey16 && !rgb) {
    DicomFail(C, "JPEG lossless pixels of " + DicomLayoutText(C) + " are not supported");
    return;
  }
  Length = std::min(Length, C.Size - S->Position());
  if (Length <= 0) {
    DicomFail(C, "the JPEG lossless frame is empty");
    return;
  }
  TIEReadBudget::AddCoded(S->Position(), Length);
  std::vector<uint8_t> data(static_cast<size_t>(Length));
  if (!DicomRead(S, data.data(), Length)) {
    DicomFail(C, "the JPEG lossless frame is cut short");
    return;
  }
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> words;
  int w, h, nc, p;
  if (!LosslessJpegDecode(data.data(), Length, bytes, words, w, h, nc, p)) {
    DicomFail(C, "the JPEG lossless frame cannot be decoded");
    return;
  }
  // Any other precision counts as 16-bit grey here, with its samples taken from words.
  const bool eight = p == 8;
  // The frame must match what the elements announce.
  if ((grey8 && (!eight || nc != 1)) || (grey16 && (eight || nc != 1)) || (rgb && (!eight || nc != 3))) {
    DicomFail(C, "the JPEG lossless frame does not match the image's samples and bits");
    return;
  }
  TIEBitmap* B = C.Bitmap;
  // The size comes from the JPEG frame itself, not from Columns and Rows.
  if (!B->Allocate(w, h, grey8 ? ie8g : grey16 ? ie16g : ie24RGB)) {
    DicomFail(C, "no memory for an image of " + std::to_string(w) + " x " + std::to_string(h));
    return;
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* r = B->Scanline(y);
    const size_t o = static_cast<size_t>(y) * w;
    if (grey8) {
      std::memcpy(r, &bytes[o], static_cast<size_t>(w));
    } else if (grey16) {
      std::memcpy(r, &words[o], static_cast<size_t>(w) * 2);
    } else {
      for (int x = 0; x < w; ++x) {
        // The decoder's pixels are interleaved with red first; the bitmap wants blue first.
        r[3 * x + 2] = bytes[(o + x) * 3];
        r[3 * x + 1] = bytes[(o + x) * 3 + 1];
        r[3 * x] = bytes[(o + x) * 3 + 2];
      }
    }
  }
  if (!rgb) DicomFinishGrey(C, B, true);
  C.Decoded = true;
}

// The sample precision of the JPEG frame in Data (its first SOF segment); 0 when none is found.
int DicomJpegPrecision(const uint8_t* Data, size_t Size) {
  // Each pass of the loop starts at a marker. The loop condition guarantees four readable bytes:
  // the marker pair and the two length bytes.
  size_t i = 2;  // after SOI
  while (i + 4 <= Size && Data[i] == 0xFF) {
    const uint8_t m = Data[i + 1];
    // Extra 0xFF bytes may pad the space before a marker; step over one at a time.
    if (m == 0xFF) {
      ++i;
      continue;
    }
    // These markers stand alone, without a length field, so the bytes after them must not be read
    // as one.
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;
      continue;
    }
    const size_t len = static_cast<size_t>(Data[i + 2]) << 8 | Data[i + 3];
    // C4, C8 and CC lie in the range of the frame markers but do not start a frame.
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    // The precision is the first byte after the length.
    if (sof) return i + 4 < Size ? Data[i + 4] : 0;
    // Coded image data follow a start of scan, so no more segments can be walked from there. A
    // length below 2 is invalid, as the length includes its own two bytes.
    if (m == 0xDA || len < 2) return 0;
    // Adds the marker's two bytes to the length. A segment at 2 with length 16 is followed by the
    // next marker at 20.
    i += 2 + len;
  }
  return 0;
}

// Checks the sample precision, then lets the JPEG reader decode from the stream straight into the
// context's bitmap.
void DicomDecodeBaseline(TDICOMContext& C, int64_t FragmentEnd) {
  // The JPEG decoder here takes 8-bit samples only; a frame of 12 bits (extended JPEG) is named
  // as such rather than left to the decoder's generic complaint.
  {
    TStream* S = C.Stream;
    const int64_t at = S->Position();
    // The first 64 KiB at most are searched. If the frame header lies further on, the precision
    // comes back as 0 and the decoder is left to judge.
    std::vector<uint8_t> head(static_cast<size_t>(std::clamp<int64_t>(FragmentEnd - at, 0, 65536)));
    if (!head.empty() && DicomRead(S, head.data(), static_cast<int64_t>(head.size()))) {
      const int precision = DicomJpegPrecision(head.data(), head.size());
      if (precision != 0 && precision != 8) {
        DicomFail(C, "JPEG frames of " + std::to_string(precision) + "-bit samples are not supported");
        return;
      }
    }
    // The search moved the stream, and JpegReadImage has to start at the first byte of the frame.
    S->SetPosition(at);
  }
  // Separate parameters, so that what the JPEG reader records does not overwrite the values
  // gathered from the DICOM elements.
  TIOParamsVals tp;
  TIEProgressRec rec;
  // The abort flag itself is shared: the caller can stop the JPEG reader, and a failure there
  // already shows in the caller's progress record.
  rec.Aborting = C.Progress->Aborting;
  JpegReadImage(C.Stream, nullptr, C.Bitmap, tp, rec, false, false, false, false, false, false, -1, true);
  if (rec.IsAborting()) {
    const std::string why = JpegLastErrorText();
    DicomFail(C, "the JPEG frame cannot be decoded" + (why.empty() ? std::string() : ": " + why));
    return;
  }
  if (C.Bitmap->IsEmpty()) {
    DicomFail(C, "the JPEG frame holds no image");
    return;
  }
  // Needs both the elements and the decoded bitmap to say 8-bit grey; colour frames are kept as
  // decoded.
  if (C.SamplesPerPixel == 1 && C.Bitmap->PixelFormat() == ie8g) DicomFinishGrey(C, C.Bitmap, true);
  C.Decoded = true;
}

// Copies uncompressed pixels into the bitmap, with the stream at the first sample. The samples are
// read in one block, then converted row by row for bit depth, byte order and plane layout. Native
// data start with the first frame, and that is the one decoded.
void DicomDecodeNative(TDICOMContext& C) {
  TStream* S = C.Stream;
  const int w = C.Columns, h = C.Rows, spp = C.SamplesPerPixel, bits = C.BitsStored;
  const bool grey8 = spp == 1 && bits >= 1 && bits <= 8;
  const bool grey16 = spp == 1 && bits > 8 && bits <= 16;
  const bool rgb = spp == 3 && bits >= 1 && bits <= 8;
  if (!grey8 && !grey16 && !rgb) {
    DicomFail(C, "native pixels of " + DicomLayoutText(C) + " are not supported");
    return;
  }
  const int64_t sampleBytes = grey16 ? 2 : 1;
  const int64_t need = static_cast<int64_t>(w) * h * spp * sampleBytes;
  // Tested before the buffer is allocated, so a large size announced by a short file is refused
  // without claiming the memory.
  if (w <= 0 || h <= 0 || need > C.Size - S->Position()) {
    DicomFail(C, w <= 0 || h <= 0 ? std::string("the image has no size") : "the pixel data are shorter than the image");
    return;
  }
  // 8-bit samples held in 16-bit words (VR OW) of a big-endian file come in swapped pairs: the
  // words are read whole (an odd count has its pad byte) and their bytes swapped back.
  const bool swapPairs = sampleBytes == 1 && !C.LittleEndian && C.PixelVR == "OW";
  // Three pixels 1, 2, 3 are stored as 2, 1, pad, 3. Reading four bytes and swapping gives 1, 2,
  // 3, pad; reading just three would lose the last pixel.
  const int64_t readBytes = swapPairs && (need & 1) && need < C.Size - S->Position() ? need + 1 : need;
  std::vector<uint8_t> data(static_cast<size_t>(readBytes));
  if (!DicomRead(S, data.data(), readBytes)) {
    DicomFail(C, "the pixel data are cut short");
    return;
  }
  if (swapPairs)
    for (size_t i = 0; i + 1 < data.size(); i += 2) std::swap(data[i], data[i + 1]);
  TIEBitmap* B = C.Bitmap;
  if (!B->Allocate(w, h, grey8 ? ie8g : grey16 ? ie16g : ie24RGB)) {
    DicomFail(C, "no memory for an image of " + std::to_string(w) + " x " + std::to_string(h));
    return;
  }
  // Moves samples of fewer than 8 bits up to the top of the byte: with 6 bits the shift is 2, so
  // 63 becomes 252. The min keeps the shift from going negative for 16-bit images, which do not
  // use it.
  const int shift = 8 - std::min(bits, 8);
  const int64_t planeSize = static_cast<int64_t>(w) * h;
  for (int y = 0; y < h; ++y) {
    uint8_t* r = B->Scanline(y);
    const int64_t o = static_cast<int64_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      if (grey8) {
        r[x] = static_cast<uint8_t>(data[o + x] << shift);
      } else if (grey16) {
        // Converts from the file's byte order to the machine's own, which the later passes over
        // the row expect.
        reinterpret_cast<uint16_t*>(r)[x] = IEGet16(&data[(o + x) * 2], C.LittleEndian);
      } else if (C.PlanarConfiguration == 1) {
        // The green plane starts w * h bytes after the red one, and the blue plane w * h bytes
        // after that.
        r[3 * x + 2] = static_cast<uint8_t>(data[o + x] << shift);
        r[3 * x + 1] = static_cast<uint8_t>(data[planeSize + o + x] << shift);
        r[3 * x] = static_cast<uint8_t>(data[2 * planeSize + o + x] << shift);
      } else {
        r[3 * x + 2] = static_cast<uint8_t>(data[(o + x) * 3] << shift);
        r[3 * x + 1] = static_cast<uint8_t>(data[(o + x) * 3 + 1] << shift);
        r[3 * x] = static_cast<uint8_t>(data[(o + x) * 3 + 2] << shift);
      }
    }
  }
  // 8-bit grey skips the window and stretch here and is at most inverted; 16-bit grey goes through
  // all the steps.
  if (grey8) DicomFinishGrey(C, B, false);
  if (grey16) DicomFinishGrey(C, B, true);
  C.Decoded = true;
}

// A transfer syntax for messages: its UID, with the name of the well-known compressed ones.
std::string DicomTransferSyntaxText(const std::string& Uid) {
  static const struct { const char* Uid; const char* Name; } kNames[] = {
      {"1.2.840.10008.1.2.4.51", "JPEG extended"},
      {"1.2.840.10008.1.2.4.80", "JPEG-LS lossless"},
      {"1.2.840.10008.1.2.4.81", "JPEG-LS near-lossless"},
      {"1.2.840.10008.1.2.4.90", "JPEG 2000 lossless"},
      {"1.2.840.10008.1.2.4.91", "JPEG 2000"},
      {"1.2.840.10008.1.2.4.100", "MPEG-2"},
      {"1.2.840.10008.1.2.4.102", "MPEG-4"},
      {"1.2.840.10008.1.2.4.103", "MPEG-4"},
  };
  const std::string uid = Uid.empty() ? std::string("(none)") : Uid;
  for (const auto& n : kNames)
    if (Uid == n.Uid) return uid + " (" + n.Name + ")";
  return uid;
}

// These two read in the data set's byte order, so they do not suit group 0002 in a big-endian
// file.
uint16_t DicomGet16(const uint8_t* p, const TDICOMContext& C) { return IEGet16(p, C.LittleEndian); }
uint32_t DicomGet32(const uint8_t* p, const TDICOMContext& C) { return IEGet32(p, C.LittleEndian); }

// The pixel data element: encapsulated frames or native data.
void DicomDecodePixels(TDICOMContext& C) {
  TStream* S = C.Stream;
  const int64_t start = S->Position();
  uint8_t t[8];
  if (!DicomRead(S, t, 4)) {
    DicomFail(C, "the pixel data are cut short");
    return;
  }
  // Encapsulated pixel data open with an item tag. Anything else is taken as the first native
  // samples, and the stream is put back so that none are lost.
  const bool item = DicomGet16(t, C) == 0xFFFE && DicomGet16(t + 2, C) == 0xE000;
  if (!item) {
    S->SetPosition(start);
    DicomDecodeNative(C);
    return;
  }
  TIOParamsVals& P = *C.Params;
  if (!DicomRead(S, t, 4)) {
    DicomFail(C, "the pixel data are cut short");
    return;
  }
  // The first item is the offset table, which may be empty. It has 4 bytes per frame.
  const uint32_t tableLen = DicomGet32(t, C);
  const int frames = std::max(C.Frames, 1);
  // A frame number out of range picks the nearest existing frame, and the number used is written
  // back for the caller.
  const int index = std::clamp(P.ImageIndex, 0, frames - 1);
  P.SetImageIndex(index);
  if (tableLen != 0) {
    const int64_t tableStart = S->Position();
    // The entry wanted must lie inside the table: frame 2 needs at least 2 * 4 + 4 = 12 bytes.
    if (tableLen > C.Size - tableStart || static_cast<int64_t>(index) * 4 + 4 > tableLen) {
      DicomFail(C, "the offset table of the frames is damaged");
      return;
    }
    S->SetPosition(tableStart + static_cast<int64_t>(index) * 4);
    if (!DicomRead(S, t, 4)) {
      DicomFail(C, "the offset table of the frames is cut short");
      return;
    }
    // Entries count from the first byte after the table, so an entry of 0 points at the item tag
    // of the first fragment.
    const int64_t at = tableStart + tableLen + DicomGet32(t, C);
    if (at > C.Size) {
      DicomFail(C, "the offset table points past the end of the file");
      return;
    }
    S->SetPosition(at);
  } else {
    // No offset table: each fragment holds one frame; pass over those before the frame wanted.
    for (int f = 0; f < index; ++f) {
      if (!DicomRead(S, t, 8) || DicomGet16(t, C) != 0xFFFE || DicomGet16(t + 2, C) != 0xE000) {
        DicomFail(C, "the fragments of the frames are damaged");
        return;
      }
      // Held in 64 bits, so an undefined length (0xFFFFFFFF) stays a large positive number and
      // normally fails the test below.
      const int64_t len = DicomGet32(t + 4, C);
      if (len > C.Size - S->Position()) {
        DicomFail(C, "a fragment runs past the end of the file");
        return;
      }
      S->SetPosition(S->Position() + len);
    }
  }
  // Both ways of finding the frame leave the stream at an item header: tag and length, 8 bytes.
  if (!DicomRead(S, t, 8) || DicomGet16(t, C) != 0xFFFE || DicomGet16(t + 2, C) != 0xE000) {
    DicomFail(C, "the fragment of the frame wanted is missing");
    return;
  }
  // A length beyond the end, the undefined one included, is cut to what the stream still has.
  const int64_t fragLen = std::min<int64_t>(DicomGet32(t + 4, C), C.Size - S->Position());
  const int64_t fragEnd = S->Position() + fragLen;
  const std::string& ts = C.TransferSyntax;
  // Extended JPEG goes to the same decoder: its 8-bit frames decode, 12-bit ones fail with the
  // decoder's reason.
  if (ts == "1.2.840.10008.1.2.4.50" || ts == "1.2.840.10008.1.2.4.51") DicomDecodeBaseline(C, fragEnd);
  else if (ts == "1.2.840.10008.1.2.4.70" || ts == "1.2.840.10008.1.2.4.57") DicomDecodeLossless(C, fragLen);
  else if (ts == "1.2.840.10008.1.2.5") DicomDecodeRle(C, fragEnd);
  else DicomFail(C, "compressed pixel data of the transfer syntax " + DicomTransferSyntaxText(ts) + " are not supported");
}

// Updates the context from an element of group 0028.
void DicomContextElement(TDICOMContext& C, uint16_t Element, const std::string& Text, bool HasInt, int64_t Int) {
  // Clamped before the cast, so a large 32-bit value cannot turn into a negative int.
  const int v = HasInt ? static_cast<int>(std::clamp<int64_t>(Int, 0, 0x7FFFFFFF)) : 0;
  switch (Element) {
    case 0x0002: if (HasInt) C.SamplesPerPixel = v; break;
    case 0x0004: C.Photometric = Text; break;
    case 0x0006: if (HasInt) C.PlanarConfiguration = v; break;
    case 0x0008: {
      // The frame count is stored as decimal text. Empty text, trailing characters or a number out
      // of range count as one frame.
      const std::string t = DicomTrim(Text);
      char* end = nullptr;
      const long n = std::strtol(t.c_str(), &end, 10);
      C.Frames = !t.empty() && *end == '\0' && n >= 0 && n <= 0x7FFFFFFF ? static_cast<int>(n) : 1;
      break;
    }
    case 0x0010: if (HasInt) C.Rows = v; break;
    case 0x0011: if (HasInt) C.Columns = v; break;
    case 0x0100:
      if (HasInt) {
        C.BitsAllocated = v;
        // Stands in until the stored bits arrive. That element overwrites it, so the order of the
        // two does not matter.
        if (C.BitsStored == 0) C.BitsStored = v;
      }
      break;
    case 0x0101:
      if (HasInt) {
        C.BitsStored = v;
        if (C.BitsAllocated == 0) C.BitsAllocated = v;
      }
      break;
    case 0x0103: if (HasInt) C.PixelRepresentation = v; break;
    // The window and rescale values are decimal text and may list several values; DicomNumber
    // takes the first.
    case 0x1050: C.WindowCentre = DicomNumber(Text); if (C.WindowCentre == 0) C.WindowCentre = -1.0; break;
    case 0x1051: C.WindowWidth = DicomNumber(Text); break;
    case 0x1052: C.RescaleIntercept = DicomNumber(Text); break;
    case 0x1053: C.RescaleSlope = DicomNumber(Text); break;
    default: break;
  }
}

// Inflates the data set of a deflated file, from At to the end of the stream, and makes the
// inflated bytes the stream read from here on. False (with the reason) when they do not inflate.
bool DicomInflate(TDICOMContext& C, int64_t At) {
  TStream* S = C.Stream;
  const int64_t n = C.Size - At;
  if (n <= 0) {
    DicomFail(C, "the deflated data set is empty");
    return false;
  }
  std::vector<uint8_t> in(static_cast<size_t>(n));
  S->SetPosition(At);
  if (!DicomRead(S, in.data(), n)) {
    DicomFail(C, "the deflated data set is cut short");
    return false;
  }
  std::vector<uint8_t> out;
  // Raw deflate as the standard has it; some writers put a zlib header before it.
  for (int windowBits : {-MAX_WBITS, MAX_WBITS + 32}) {
    // A fresh state for each attempt, as the one before may have used up input. Negative window
    // bits mean raw deflate; adding 32 lets zlib detect a header by itself.
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK) break;
    // First guess at the size: 1000 coded bytes give a buffer of 8096. The guess is capped at 64
    // MiB, and the loop grows the buffer from there.
    out.assign(std::min<size_t>(static_cast<size_t>(n) * 4 + 4096, size_t(64) << 20), 0);
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(std::min<int64_t>(n, 0x7FFFFFFF));
    size_t done = 0;
    int r = Z_OK;
    bool tooLarge = false;
    while (r == Z_OK) {
      // The buffer is full and the data have not ended: double it, up to the limit. Full at the
      // limit means that the data set is refused.
      if (done == out.size()) {
        if (out.size() >= static_cast<size_t>(kDicomMaxInflated)) {
          tooLarge = true;
          break;
        }
        out.resize(std::min(out.size() * 2, static_cast<size_t>(kDicomMaxInflated)));
      }
      // Set anew on each pass because resize may have moved the buffer.
      z.next_out = out.data() + done;
      z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - done, 0x7FFFFFFF));
      r = inflate(&z, Z_NO_FLUSH);
      done = static_cast<size_t>(z.next_out - out.data());
    }
    // The loop has no return inside it, so every outcome passes here and zlib's memory is
    // released.
    inflateEnd(&z);
    if (tooLarge) {
      DicomFail(C, "the deflated data set inflates to more than 1 GiB");
      return false;
    }
    // A data set cut short keeps what inflated; the element walk finds where it ends.
    if (r == Z_STREAM_END || ((r == Z_BUF_ERROR) && done > 0)) {
      out.resize(done);
      C.Inflated = std::make_unique<TBytesStream>(out);
      // The context owns the new stream through Inflated, and Stream merely points to it. Size has
      // to follow, or the bounds checks would still use the deflated file's length.
      C.Stream = C.Inflated.get();
      C.Size = C.Stream->Size();
      C.Stream->SetPosition(0);
      return true;
    }
  }
  DicomFail(C, "the deflated data set does not inflate");
  return false;
}

// Reads element after element: tag, representation, length, value. It ends at the top-level pixel
// data, at the end of the stream or at a failure. With Preview the pixel data are noted but not
// decoded.
void DicomWalk(TDICOMContext& C, bool Preview) {
  TStream* S = C.Stream;
  TIOParamsVals& P = *C.Params;
  uint8_t b[8];
  // The "DICM" mark follows a 128-byte preamble. Without it the elements are taken to start at
  // byte 0.
  if (S->Seek(128, soBeginning) != 128 || !DicomRead(S, b, 4) || std::memcmp(b, "DICM", 4) != 0) {
    C.NoPreamble = true;
    S->SetPosition(0);
  }
  int depth = 0;  // open sequences and items of undefined length
  // The shortest element header is 8 bytes: a 4-byte tag and 4 bytes of representation and length.
  while (S->Position() + 8 <= C.Size) {
    if (!DicomRead(S, b, 4)) break;
    // Read as little endian first, because that is how group 0002 can be recognised before the
    // byte order applies.
    uint16_t group = IELE16(b), element = IELE16(b + 2);
    if (!C.LittleEndian && group != 0x0002) {
      group = IEBE16(b);
      element = IEBE16(b + 2);
    }
    // The data set of a deflated file starts after the file meta group.
    if (group != 0x0002 && C.Inflated == nullptr && C.TransferSyntax == kDicomDeflatedUid) {
      // The 4 bytes just read as a tag are really the start of the deflated data, so inflating
      // begins before them.
      if (!DicomInflate(C, S->Position() - 4)) return;
      // The local pointer must follow the switch. The loop then starts over with the first
      // inflated element, and Inflated being set keeps this branch from running again.
      S = C.Stream;
      continue;
    }
    const bool lengthLittle = C.LittleEndian || group == 0x0002;
    const char* dictVR = IEDicomLookupVR(group, element);
    std::string vr = dictVR;
    int64_t length;
    if (!DicomRead(S, b, 4)) break;
    if (vr == "!!") {
      // The dictionary's "!!" means that the element carries no representation: the four bytes are
      // the length itself.
      length = IEGet32(b, lengthLittle);
    } else if (group == 0x0002 || (DicomUpper(b[0]) && DicomUpper(b[1]))) {
      // Two capital letters mean an explicit representation. In an implicit file these bytes
      // belong to the length: a length of 10 starts with 0x0A, 0x00, which are no letters.
      const char evr[3] = {static_cast<char>(b[0]), static_cast<char>(b[1]), 0};
      if (DicomLongLengthVR(evr)) {
        // The four bytes read before held the letters and two reserved bytes; the 32-bit length
        // comes now.
        if (!DicomRead(S, b, 4)) break;
        length = IEGet32(b, lengthLittle);
      } else {
        length = IEGet16(b + 2, lengthLittle);
      }
      // The dictionary's representation wins. The file's own is used for elements that the
      // dictionary cannot settle.
      if (vr == "xs") vr = evr;
    } else {
      length = IEGet32(b, lengthLittle);
    }
    const bool undefined = length == kDicomUndefined;
    // -1 fails the length test further down, so the tag is recorded without a value and the walk
    // goes on into the contents.
    if (undefined) length = -1;

    // Undefined-length sequences and items open a level; their delimiters close one.
    if (group == 0xFFFE && (element == 0xE00D || element == 0xE0DD)) {
      // A sequence of known length is read whole as one value and opens no level, so a delimiter
      // without an open level must not take the depth below zero.
      if (depth > 0) --depth;
    } else if (undefined && (vr == "SQ" || (group == 0xFFFE && element == 0xE000) ||
                                (group == 0x7FE0 && element == 0x0010 && depth > 0))) {
      // Pixel data of undefined length inside a sequence also open a level, which keeps their
      // fragments and closing delimiter in balance. The 33rd open level ends the read.
      if (++depth > kDicomMaxNesting) {
        DicomFail(C, "sequences are nested too deep");
        break;
      }
    }

    if (group == 0x7FE0 && element == 0x0010 && depth == 0) {
      // Copies what the walk has gathered up to this point; elements after the pixel data are not
      // read.
      P.BitsPerSample = C.BitsStored;
      P.SamplesPerPixel = C.SamplesPerPixel;
      P.Width = P.OriginalWidth = C.Columns;
      P.Height = P.OriginalHeight = C.Rows;
      P.SetImageCount(C.Frames);
      P.DICOM_Tags->AddTag(group, element, -1, nullptr, vr);
      C.PixelVR = vr;
      C.PixelData = true;
      // The stream is at the first byte of the value, where DicomDecodePixels expects it.
      if (!Preview && C.Bitmap != nullptr) DicomDecodePixels(C);
      return;
    }
    std::vector<uint8_t> value;
    bool hasInt = false;
    int64_t intValue = 0;
    // The length is checked against what the stream still holds before any memory is claimed.
    // Empty, undefined and impossible lengths record the tag without a value.
    if (length > 0 && length < C.Size && length <= C.Size - S->Position()) {
      value.resize(static_cast<size_t>(length));
      if (!DicomRead(S, value.data(), length)) break;
      const int es = DicomElementSize(vr);
      // Just a single value becomes an integer. A US element of 4 bytes holds two values and is
      // passed on as bytes alone.
      if (length == es && (es == 1 || es == 2 || es == 4)) {
        hasInt = true;
        intValue = es == 1 ? value[0] : es == 2 ? IEGet16(value.data(), lengthLittle) : IEGet32(value.data(), lengthLittle);
      }
      P.DICOM_Tags->AddTag(group, element, static_cast<int>(length), value.data(), vr);
    } else {
      P.DICOM_Tags->AddTag(group, element, -1, nullptr, vr);
    }
    const std::string text(value.begin(), value.end());
    if (group == 0x0002 && element == 0x0010) {
      // The constructor stops at the first zero byte, so the UID compares equal to the constants
      // without its padding.
      C.TransferSyntax = std::string(text.c_str());  // up to the zero pad
      C.TransferSyntax = DicomTrim(C.TransferSyntax);
      if (C.TransferSyntax == kDicomBigEndianUid) C.LittleEndian = false;
    } else if (group == 0x0028) {
      DicomContextElement(C, element, std::string(text.c_str()), hasInt, intValue);
    }
  }
  // Reached when no top-level pixel data were found, so that the frame count is reported all the
  // same.
  P.SetImageCount(C.Frames);
}

}  // namespace

// Linear search of the dictionary. "xs" for an unknown element tells DicomWalk to trust the
// representation in the file.
const char* IEDicomLookupVR(uint16_t Group, uint16_t Element) {
  int n = 0;
  const TIEDicomDictEntry* d = IEDicomDictionary(n);
  for (int i = 0; i < n; ++i)
    if (d[i].Group == Group && d[i].Element == Element) return d[i].VR;
  return "xs";
}

// Looks for "DICM" 128 bytes after the current position and puts the position back whatever the
// outcome. It is stricter than DicomWalk, which also reads files without the mark.
bool DicomDetect(TStream* Stream) {
  const int64_t start = Stream->Position();
  bool ok = false;
  try {
    uint8_t b[4];
    Stream->SetPosition(start + 128);
    // The position is checked as well, for streams that do not move past their end. A short read
    // counts as no match.
    ok = Stream->Position() == start + 128 && Stream->Read(b, 4) == 4 && std::memcmp(b, "DICM", 4) == 0;
  } catch (...) {
    ok = false;
  }
  Stream->SetPosition(start);
  return ok;
}

// Entry point of the reader. Exceptions do not leave it: they become the abort flag and an error
// text. A null Bitmap reads tags and layout alone.
void DicomReadImage(TStream* Stream, TIOParamsVals& IOParams, TIEBitmap* Bitmap, bool Preview,
                    TIEProgressRec& Progress) {
  try {
    const TIEReadBudget::TScope budget;
    std::unique_ptr<TIEBitmap> temp;
    TIEBitmap* B = Bitmap;
    // The decoders write into a temporary bitmap in this case, and the result is assigned to the
    // caller's bitmap once a frame has decoded.
    if (Bitmap != nullptr && Bitmap->Location() == ieTBitmap) {
      temp = std::make_unique<TIEBitmap>();
      B = temp.get();
    }
    // Declared before the context so that it outlives it, as C.Stream points to it.
    TIEBufferedReadStream buffered(Stream, 8192, true);
    TDICOMContext C;
    C.Params = &IOParams;
    C.Bitmap = B;
    C.Progress = &Progress;
    C.Stream = &buffered;
    C.Size = buffered.Size();
    DicomLastError.clear();
    const bool preview = Preview || B == nullptr;
    DicomWalk(C, preview);
    // A load that yields no picture is a failure, with its reason.
    if (!preview && !C.Decoded)
      DicomFail(C, C.PixelData ? "the pixel data cannot be decoded" : "the file has no pixel data");
    // The flag may also have been raised by the caller, in which case no reason was recorded and
    // the general text is used.
    if (Progress.IsAborting()) DicomLastError = C.Error.empty() ? "DICOM: the file cannot be read" : C.Error;
    if (temp != nullptr && C.Decoded && !temp->IsEmpty()) {
      // The temporary goes over as 1-bit or 24-bit; grey results are converted to 24-bit first.
      if (temp->PixelFormat() != ie1g && temp->PixelFormat() != ie24RGB) temp->SetPixelFormat(ie24RGB);
      Bitmap->Assign(temp.get());
    }
  } catch (const std::exception& e) {
    DicomLastError = std::string("DICOM: ") + e.what();
    Progress.Abort();
  } catch (...) {
    DicomLastError = "DICOM: the file cannot be read";
    Progress.Abort();
  }
}

// The text belongs to the calling thread, and the next read on that thread replaces it.
const std::string& DicomLastErrorText() { return DicomLastError; }

// Runs a preview read with no bitmap and a private abort flag, then restores the position. Returns
// 0 when the read fails. It goes through DicomReadImage, so it also replaces the thread's last
// error text.
int DicomFrameCount(TStream* Stream) {
  const int64_t start = Stream->Position();
  TIOParamsVals p;
  std::atomic<bool> abort{false};
  TIEProgressRec rec;
  rec.Aborting = &abort;
  DicomReadImage(Stream, p, nullptr, true, rec);
  Stream->SetPosition(start);
  return abort.load() ? 0 : p.ImageCount;
}

// Puts the reader and the frame counter into the shared codec table; they cannot be reached
// through that table until this has run.
void IERegisterDicomCodec() {
  IECodecs.DicomReadImage = &DicomReadImage;
  IECodecs.DicomFrameCount = &DicomFrameCount;
}
