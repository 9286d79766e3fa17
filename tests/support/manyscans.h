// Progressive JPEG files of many scans, written by libjpeg from a scan script of their own, for
// the tests of the read budget's count of decoding work. The test program links libjpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

// A grey picture of W x H, every pixel Grey, written by libjpeg with its defaults and then what
// Setup sets (the coding, a scan script that lives until this returns).
inline std::vector<uint8_t> GreyJpeg(int W, int H, uint8_t Grey, const std::function<void(jpeg_compress_struct&)>& Setup) {
  jpeg_compress_struct ci;
  jpeg_error_mgr err;
  ci.err = jpeg_std_error(&err);
  jpeg_create_compress(&ci);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&ci, &out, &size);
  ci.image_width = static_cast<JDIMENSION>(W);
  ci.image_height = static_cast<JDIMENSION>(H);
  ci.input_components = 1;
  ci.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&ci);
  Setup(ci);
  jpeg_start_compress(&ci, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(W), Grey);
  while (ci.next_scanline < ci.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&ci, &p, 1);
  }
  jpeg_finish_compress(&ci);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&ci);
  std::free(out);
  return bytes;
}

// A grey picture of W x H, every pixel Grey, written progressive with its DC first and then
// each of the 63 AC coefficients sent bit by bit: a scan of its own at bit TopBit and one
// refinement for each lower bit, 1 + 63 * (TopBit + 1) scans (694 with TopBit 10, the highest
// bit libjpeg writes for eight-bit samples). Over a flat picture each scan is a few bytes, yet
// the decoder passes over every block in each: a valid file whose decoding costs scans x blocks.
inline std::vector<uint8_t> ManyScanJpeg(int W, int H, uint8_t Grey, int TopBit) {
  std::vector<jpeg_scan_info> script;
  auto scan = [&](int Ss, int Se, int Ah, int Al) {
    jpeg_scan_info s{};
    s.comps_in_scan = 1;
    s.component_index[0] = 0;
    s.Ss = Ss, s.Se = Se, s.Ah = Ah, s.Al = Al;
    script.push_back(s);
  };
  scan(0, 0, 0, 0);
  for (int k = 1; k <= 63; ++k) {
    scan(k, k, 0, TopBit);
    for (int bit = TopBit; bit > 0; --bit) scan(k, k, bit, bit - 1);
  }
  return GreyJpeg(W, H, Grey, [&](jpeg_compress_struct& ci) {
    jpeg_set_quality(&ci, 90, TRUE);
    ci.scan_info = script.data();
    ci.num_scans = static_cast<int>(script.size());
  });
}

// The number of scans (start-of-scan markers) of a JPEG stream.
inline int JpegScanCount(const std::vector<uint8_t>& J) {
  int n = 0;
  for (size_t i = 0; i + 1 < J.size(); ++i)
    if (J[i] == 0xFF && J[i + 1] == 0xDA) ++n;
  return n;
}
