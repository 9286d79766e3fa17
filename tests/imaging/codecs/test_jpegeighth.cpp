// JPEG decoding at 1/8 scale of progressive files: the codec's pixels against libjpeg-turbo's own
// scaled decoding of the same file, byte for byte, for every chroma layout, restart intervals,
// scan scripts of many refinements, progressions that stop short, files cut short, both DCT
// methods; and a file whose full-resolution AC scans are damaged, which at 1/8 (where those scans
// change no pixel) reads without a warning.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codectest.h"
#include "imaging/codecs/jpegfilt.h"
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
        JpegEighthCodec(file, fast, r);
        if (failed) {
          EXPECT_TRUE(r.Aborted);  // refused by the library: no picture
          continue;
        }
        ASSERT_EQ(r.Params.JPEG_Scale_Used, 8);
        EXPECT_EQ(JpegEighthDiffers(r.Bitmap, want, w, h), 0);
      }
    }
  }
}

// The last scan of a simple progression of full chroma brings the last bit of the luma's AC
// coefficients, which the output at 1/8 never reads: damaged, the file still reads there without
// a warning and gives the undamaged file's pixels (at full size the damage shows as warnings).
TEST(JpegEighth, DamagedScansTheOutputDoesNotReadAreNotDecoded) {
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
  long warnings = 0;
  bool failed = false;
  const std::vector<uint8_t> want = JpegEighthLibrary(file, true, w, h, warnings, failed);
  ASSERT_FALSE(failed);
  EXPECT_EQ(warnings, 0);
  TJpegEighthRead full;
  TMemoryStream s;
  Load(s, damaged);
  TTestProgress pr;
  JpegReadImage(&s, nullptr, &full.Bitmap, full.Params, pr.Rec, false, false, true, false, true, true, -1, false);
  EXPECT_GT(full.Params.JPEG_WarningTot, 0);  // the damage is there to be seen at full size
  TJpegEighthRead r;
  JpegEighthCodec(damaged, true, r);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(r.Params.JPEG_WarningTot, 0);
  EXPECT_EQ(JpegEighthDiffers(r.Bitmap, want, w, h), 0);
}
