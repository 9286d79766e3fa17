// JPEG decoding at 1/8 scale of progressive files: the codec's pixels and warnings against
// libjpeg-turbo's own scaled decoding of the same file, byte for byte, for every chroma layout,
// restart intervals, scan scripts of many refinements, progressions that stop short, files cut
// short, both DCT methods; whole files take the short way (the scans the output never reads left
// out), and files whose left-out scans are damaged are decoded whole and report the library's
// warnings, for damage of every kind in every such scan.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codectest.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/jpegskipped.h"
#include "imaging/io/ieparams.h"

namespace {

// A photo-like picture: smooth shapes with a grain (a fixed seed), so every coefficient band
// holds data.
void JpegEighthPicture(TIEBitmap& Bmp, int W, int H) {
  MakePhoto(Bmp, W, H);
  uint32_t noise = 12345u;
  for (int y = 0; y < H; ++y) {
    uint8_t* row = Bmp.Scanline(y);
    for (int i = 0; i < 3 * W; ++i) {
      noise = noise * 1103515245u + 12345u;
      row[i] = static_cast<uint8_t>(std::clamp(int(row[i]) + int(noise >> 16) % 41 - 20, 0, 255));
    }
  }
}

struct TJpegEighthFile {
  const char* Name;
  bool Grey;
  int HSamp, VSamp;  // of the first component
  int Restart;       // restart interval in MCUs (0: none)
  int Script;        // 0 the simple progression, 1 many refinements, 2 one that stops short
};

// The scan scripts beside the simple progression: 1 brings every band in several steps of
// successive approximation; 2 is the simple progression less the last refinement of luma (a
// progression that stops short, its end-of-image marker present).
std::vector<jpeg_scan_info> JpegEighthScript(int Script, int Components) {
  std::vector<jpeg_scan_info> s;
  const auto add = [&](std::initializer_list<int> comps, int ss, int se, int ah, int al) {
    jpeg_scan_info i{};
    i.comps_in_scan = static_cast<int>(comps.size());
    int k = 0;
    for (int c : comps) i.component_index[k++] = c;
    i.Ss = ss, i.Se = se, i.Ah = ah, i.Al = al;
    s.push_back(i);
  };
  if (Script == 1) {
    if (Components == 3) add({0, 1, 2}, 0, 0, 0, 2), add({0, 1, 2}, 0, 0, 2, 1);
    else add({0}, 0, 0, 0, 2), add({0}, 0, 0, 2, 1);
    for (int c = 0; c < Components; ++c) add({c}, 1, 9, 0, 3), add({c}, 10, 63, 0, 2);
    if (Components == 3) add({0, 1, 2}, 0, 0, 1, 0);
    else add({0}, 0, 0, 1, 0);
    for (int c = 0; c < Components; ++c) add({c}, 1, 9, 3, 2), add({c}, 1, 9, 2, 1), add({c}, 1, 9, 1, 0);
    for (int c = 0; c < Components; ++c) add({c}, 10, 63, 2, 1), add({c}, 10, 63, 1, 0);
  }
  return s;
}

std::vector<uint8_t> JpegEighthWrite(TIEBitmap& Bmp, const TJpegEighthFile& F) {
  std::vector<uint8_t> out;
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct ci;
  jpeg_error_mgr err;
  ci.err = jpeg_std_error(&err);
  jpeg_create_compress(&ci);
  jpeg_mem_dest(&ci, &mem, &size);
  ci.image_width = static_cast<JDIMENSION>(Bmp.Width());
  ci.image_height = static_cast<JDIMENSION>(Bmp.Height());
  ci.input_components = 3;
  ci.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&ci);
  if (F.Grey) jpeg_set_colorspace(&ci, JCS_GRAYSCALE);
  jpeg_set_quality(&ci, 85, TRUE);
  ci.comp_info[0].h_samp_factor = F.HSamp;
  ci.comp_info[0].v_samp_factor = F.VSamp;
  ci.restart_interval = static_cast<unsigned>(F.Restart);
  jpeg_simple_progression(&ci);
  std::vector<jpeg_scan_info> script = JpegEighthScript(F.Script, ci.num_components);
  if (F.Script == 2) {
    script.assign(ci.scan_info, ci.scan_info + ci.num_scans - 1);  // the luma's last bit left out
  }
  if (!script.empty()) {
    ci.scan_info = script.data();
    ci.num_scans = static_cast<int>(script.size());
  }
  jpeg_start_compress(&ci, TRUE);
  while (ci.next_scanline < ci.image_height) {
    JSAMPROW r = Bmp.Scanline(static_cast<int>(ci.next_scanline));
    jpeg_write_scanlines(&ci, &r, 1);
  }
  jpeg_finish_compress(&ci);
  out.assign(mem, mem + size);
  jpeg_destroy_compress(&ci);
  std::free(mem);
  return out;
}

// libjpeg-turbo's own decoding at 1/8 into blue-green-red rows; the warnings it met. Failed is set
// (and nothing returned) when the library stops on an error (a file cut inside its tables).
struct TJpegEighthError {
  jpeg_error_mgr Pub;
  jmp_buf Back;
};

std::vector<uint8_t> JpegEighthLibrary(const std::vector<uint8_t>& File, bool Fast, int& W, int& H, long& Warnings,
                                       bool& Failed) {
  jpeg_decompress_struct ci;
  TJpegEighthError err;
  ci.err = jpeg_std_error(&err.Pub);
  err.Pub.output_message = [](j_common_ptr) {};
  err.Pub.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<TJpegEighthError*>(c->err)->Back, 1); };
  std::vector<uint8_t> px;
  Failed = false;
  jpeg_create_decompress(&ci);
  if (setjmp(err.Back) != 0) {
    jpeg_destroy_decompress(&ci);
    Failed = true;
    return {};
  }
  jpeg_mem_src(&ci, File.data(), static_cast<unsigned long>(File.size()));
  jpeg_read_header(&ci, TRUE);
  ci.scale_num = 1;
  ci.scale_denom = 8;
  ci.dct_method = Fast ? JDCT_IFAST : JDCT_ISLOW;
  ci.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&ci);
  W = static_cast<int>(ci.output_width), H = static_cast<int>(ci.output_height);
  px.resize(size_t(W) * 3 * size_t(H));
  while (ci.output_scanline < ci.output_height) {
    JSAMPROW r = &px[size_t(ci.output_scanline) * 3 * size_t(W)];
    jpeg_read_scanlines(&ci, &r, 1);
  }
  jpeg_finish_decompress(&ci);
  Warnings = err.Pub.num_warnings;
  jpeg_destroy_decompress(&ci);
  return px;
}

struct TJpegEighthRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params;
  bool Aborted = false;
};

void JpegEighthCodec(const std::vector<uint8_t>& File, bool Fast, TJpegEighthRead& R) {
  R.Params.JPEG_Scale = 4;  // 1/8
  R.Params.JPEG_DCTMethod = Fast ? 1 : 0;
  TMemoryStream s;
  Load(s, File);
  TTestProgress pr;
  JpegReadImage(&s, nullptr, &R.Bitmap, R.Params, pr.Rec, false, false, true, false, true, true, -1, false);
  R.Aborted = pr.Aborted();
}

// Rows of the bitmap that differ from the library's.
int JpegEighthDiffers(TIEBitmap& B, const std::vector<uint8_t>& Px, int W, int H) {
  if (B.Width() != W || B.Height() != H || B.PixelFormat() != ie24RGB) return -1;
  int rows = 0;
  for (int y = 0; y < H; ++y) rows += std::memcmp(B.Scanline(y), &Px[size_t(y) * 3 * size_t(W)], size_t(W) * 3) != 0;
  return rows;
}

const TJpegEighthFile kJpegEighthFiles[] = {
    {"colour, chroma halved both ways", false, 2, 2, 0, 0}, {"colour, full chroma", false, 1, 1, 0, 0},
    {"colour, chroma halved across", false, 2, 1, 0, 0},    {"grey", true, 1, 1, 0, 0},
    {"full chroma, restart every 3 blocks", false, 1, 1, 3, 0},
    {"halved chroma, restart every MCU", false, 2, 2, 1, 0},
    {"full chroma, many refinements", false, 1, 1, 0, 1},     {"grey, many refinements", true, 1, 1, 0, 1},
    {"full chroma, progression stopping short", false, 1, 1, 0, 2},
    {"halved chroma, progression stopping short", false, 2, 2, 0, 2}};

}  // namespace

TEST(JpegEighth, ProgressiveFilesAtOneEighthAreTheLibrarysPixels) {
  TIEBitmap picture;
  JpegEighthPicture(picture, 203, 141);
  for (const TJpegEighthFile& f : kJpegEighthFiles) {
    const std::vector<uint8_t> whole = JpegEighthWrite(picture, f);
    // whole, and cut at a third and at four fifths (no end-of-image marker: the library smooths
    // what it has)
    for (const size_t keep : {whole.size(), whole.size() / 3, whole.size() * 4 / 5}) {
      const std::vector<uint8_t> file(whole.begin(), whole.begin() + long(keep));
      for (const bool fast : {false, true}) {
        SCOPED_TRACE(std::string(f.Name) + (keep < whole.size() ? ", cut at " + std::to_string(keep) : "") +
                     (fast ? ", fast DCT" : ", accurate DCT"));
        int w = 0, h = 0;
        long warnings = 0;
        bool failed = false;
        const std::vector<uint8_t> want = JpegEighthLibrary(file, fast, w, h, warnings, failed);
        TJpegEighthRead r;
        const uint64_t leftOut = JpegSkippedScansWhole();
        JpegEighthCodec(file, fast, r);
        if (failed) {
          EXPECT_TRUE(r.Aborted);  // refused by the library: no picture
          continue;
        }
        ASSERT_EQ(r.Params.JPEG_Scale_Used, 8);
        EXPECT_EQ(JpegEighthDiffers(r.Bitmap, want, w, h), 0);
        // The warnings of a whole file are the library's; a file cut short warns on both sides
        // (the library's own memory source warns once more, of the end it pads).
        if (keep == whole.size()) EXPECT_EQ(r.Params.JPEG_WarningTot, warnings);
        else EXPECT_EQ(r.Params.JPEG_WarningTot > 0, warnings > 0);
        // A whole file whose scans bring every coefficient takes the short way.
        EXPECT_EQ(JpegSkippedScansWhole() > leftOut, keep == whole.size() && f.Script != 2);
      }
    }
  }
}

namespace {

// Where the scans of a file are: each as the stretch from its header's marker to its coded data's
// end, with its coded data's start, its number of components and its band's start.
struct TJpegEighthScan {
  size_t Marker = 0, Data = 0, End = 0;
  int Components = 0, Ss = 0;
};

std::vector<TJpegEighthScan> JpegEighthScans(const std::vector<uint8_t>& File) {
  std::vector<TJpegEighthScan> scans;
  for (size_t i = 2; i + 4 <= File.size();) {
    if (File[i] != 0xFF) {
      ++i;
      continue;
    }
    const uint8_t m = File[i + 1];
    if (m == 0x00 || m == 0xFF || (m >= 0xD0 && m <= 0xD7)) {
      i += m == 0xFF ? 1 : 2;
      continue;
    }
    if (!scans.empty() && scans.back().End == 0) scans.back().End = i;
    if (m == 0xD9) break;
    const size_t len = size_t(File[i + 2]) << 8 | File[i + 3];
    if (m == 0xDA) scans.push_back({i, i + 2 + len, 0, File[i + 4], File[i + 5 + 2 * File[i + 4]]});
    i += 2 + len;
  }
  return scans;
}

// The damage done to a left-out scan's coded data: a byte changed, a byte taken out, a byte put
// in, a run of bytes changed, the scan's last bytes changed, a restart marker changed; or to the
// Huffman table defined just before it (one of its code counts).
enum TJpegEighthDamage {
  kChangeByte, kDropByte, kAddByte, kChangeRun, kChangeTail, kChangeRestart, kChangeTable, kDamageKinds
};

std::vector<uint8_t> JpegEighthDamaged(const std::vector<uint8_t>& File, const TJpegEighthScan& Scan,
                                       TJpegEighthDamage Kind, std::mt19937& Rng) {
  std::vector<uint8_t> d = File;
  // Places inside the coded data that are no part of a marker (nor an 0xFF's stuffed zero).
  std::vector<size_t> places, restarts;
  for (size_t i = Scan.Data; i < Scan.End; ++i) {
    if (d[i] == 0xFF && i + 1 < Scan.End && d[i + 1] >= 0xD0 && d[i + 1] <= 0xD7) restarts.push_back(i + 1);
    if (d[i] != 0xFF && (i == Scan.Data || d[i - 1] != 0xFF)) places.push_back(i);
  }
  if (places.empty()) return d;
  const size_t at = places[std::uniform_int_distribution<size_t>(0, places.size() - 1)(Rng)];
  // A byte that makes no marker: anything but 0xFF.
  const auto noMarker = [&Rng](uint8_t Old) {
    uint8_t b;
    do b = uint8_t(Rng());
    while (b == 0xFF || b == Old);
    return b;
  };
  switch (Kind) {
    case kChangeByte: d[at] = noMarker(d[at]); break;
    case kDropByte: d.erase(d.begin() + long(at)); break;
    case kAddByte: d.insert(d.begin() + long(at), noMarker(0xFF)); break;
    case kChangeRun:
      for (size_t i = at; i < std::min(at + 16, Scan.End); ++i)
        if (d[i] != 0xFF && d[i - 1] != 0xFF) d[i] = noMarker(d[i]);
      break;
    case kChangeTail: {
      const size_t last = places.back();
      d[last] = noMarker(d[last]);
      break;
    }
    case kChangeRestart:
      if (!restarts.empty())
        d[restarts[std::uniform_int_distribution<size_t>(0, restarts.size() - 1)(Rng)]] ^= 1 + uint8_t(Rng() % 7);
      else
        d[at] = noMarker(d[at]);
      break;
    case kChangeTable: {
      size_t dht = 0;
      for (size_t i = Scan.Marker; i > 2 && dht == 0; --i)
        if (d[i - 1] == 0xFF && d[i] == 0xC4) dht = i - 1;
      if (dht == 0 || dht + 21 >= Scan.Marker) {
        d[at] = noMarker(d[at]);
        break;
      }
      const size_t count = dht + 5 + std::uniform_int_distribution<size_t>(0, 15)(Rng);
      d[count] = uint8_t(d[count] + 1 + Rng() % 3);
      break;
    }
    case kDamageKinds: break;
  }
  return d;
}

}  // namespace

// Damage of every kind in every scan the 1/8 decoding would leave out of a whole file (in the
// bands that bring coefficients first and in those that refine them, with and without restart
// markers): the codec's picture and warnings are the library's own 1/8 decoding of the damaged
// file. Damage the library does not see (a sign bit flipped) changes nothing at 1/8; damage it
// sees makes the codec decode the file whole, as the library does.
TEST(JpegEighth, DamageInLeftOutScansIsReportedAsTheLibraryReportsIt) {
  TIEBitmap picture;
  JpegEighthPicture(picture, 203, 141);
  std::mt19937 rng(20261215u);
  int reported = 0, tried = 0;
  for (const TJpegEighthFile& f : kJpegEighthFiles) {
    if (f.Script == 2) continue;  // nothing is left out of a progression that stops short
    const std::vector<uint8_t> file = JpegEighthWrite(picture, f);
    const std::vector<TJpegEighthScan> scans = JpegEighthScans(file);
    for (size_t s = 1; s < scans.size(); ++s) {
      // The AC scans of the first component (at 1/8 its blocks are one pixel each).
      if (scans[s].Components != 1 || scans[s].Ss == 0 || file[scans[s].Marker + 5] != 1) continue;
      for (int kind = 0; kind < kDamageKinds; ++kind) {
        const std::vector<uint8_t> damaged = JpegEighthDamaged(file, scans[s], TJpegEighthDamage(kind), rng);
        SCOPED_TRACE(std::string(f.Name) + ", scan " + std::to_string(s) + ", damage " + std::to_string(kind));
        int w = 0, h = 0;
        long warnings = 0;
        bool failed = false;
        const std::vector<uint8_t> want = JpegEighthLibrary(damaged, true, w, h, warnings, failed);
        TJpegEighthRead r;
        JpegEighthCodec(damaged, true, r);
        ++tried;
        if (failed) {
          EXPECT_TRUE(r.Aborted);
          continue;
        }
        ASSERT_FALSE(r.Aborted);
        EXPECT_EQ(JpegEighthDiffers(r.Bitmap, want, w, h), 0);
        EXPECT_EQ(r.Params.JPEG_WarningTot, warnings);
        reported += warnings > 0;
      }
    }
  }
  // Most damage is seen.
  EXPECT_GT(tried, 100);
  EXPECT_GT(reported, tried / 2);
}

// The last scan of a simple progression of full chroma brings the last bit of the luma's AC
// coefficients, which the output at 1/8 never reads. Damaged, it would read there without a
// warning if it were left out: the codec sees the damage, decodes the file whole and reports the
// library's warnings, with the undamaged file's pixels (the damage is in no pixel at 1/8).
TEST(JpegEighth, DamagedScansTheOutputDoesNotReadAreReportedDamaged) {
  TIEBitmap picture;
  JpegEighthPicture(picture, 203, 141);
  const std::vector<uint8_t> file = JpegEighthWrite(picture, kJpegEighthFiles[1]);
  size_t lastScan = 0;
  for (size_t i = 2; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xDA) lastScan = i;
  ASSERT_GT(lastScan, 0u);
  std::vector<uint8_t> damaged = file;
  const size_t from = lastScan + 2 + (size_t(damaged[lastScan + 2]) << 8 | damaged[lastScan + 3]);
  for (size_t i = from; i + 2 < damaged.size(); ++i)
    if (damaged[i] != 0xFF && damaged[i - 1] != 0xFF && damaged[i + 1] != 0xFF) damaged[i] = damaged[i] ^ 0x5A;
  for (size_t i = from; i + 2 < damaged.size(); ++i)
    if (damaged[i] == 0xFF && damaged[i + 1] != 0x00) damaged[i] = 0xFE;
  int w = 0, h = 0;
  long warnings = 0, damagedWarnings = 0;
  bool failed = false;
  const std::vector<uint8_t> want = JpegEighthLibrary(file, true, w, h, warnings, failed);
  ASSERT_FALSE(failed);
  EXPECT_EQ(warnings, 0);
  JpegEighthLibrary(damaged, true, w, h, damagedWarnings, failed);
  ASSERT_FALSE(failed);
  EXPECT_GT(damagedWarnings, 0);
  TJpegEighthRead full;
  TMemoryStream s;
  Load(s, damaged);
  TTestProgress pr;
  JpegReadImage(&s, nullptr, &full.Bitmap, full.Params, pr.Rec, false, false, true, false, true, true, -1, false);
  EXPECT_GT(full.Params.JPEG_WarningTot, 0);  // the damage is there to be seen at full size
  TJpegEighthRead r;
  const uint64_t leftOut = JpegSkippedScansWhole();
  JpegEighthCodec(damaged, true, r);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(JpegSkippedScansWhole(), leftOut) << "a damaged scan was left out";
  EXPECT_EQ(r.Params.JPEG_WarningTot, damagedWarnings);
  EXPECT_EQ(JpegEighthDiffers(r.Bitmap, want, w, h), 0);
}
