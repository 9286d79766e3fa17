// Small picture files whose headers declare a large picture (a side of 2^15 or 2^16 pixels)
// with about 17 KB of coded data (or of padding where the format has room for it: a JPEG
// comment) behind them: one for each coding of each image reader. That is more than 2^30
// pixels' worth at 65,536 pixels a byte, far less than any coding can fill so many pixels from.
// A reader must refuse such a file before it allocates the picture; the codec tests check that,
// and the fuzz seed generator writes them as seeds so the fuzzers start from the header sizes
// that cost the most.
//
// Sides that a format stores in 16 bits are held to 65,535 (JPEG to 65,500, the most libjpeg
// decodes; PCX to 65,534, whose even bytes per line must fit 16 bits).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/io/iefileformats.h"

namespace forged {

struct TForgedImage {
  std::string Name;  // the format and its coding, as a file name
  int32_t Format;    // the file type id the IO reads it as
  std::string Bytes;
  uint32_t Side;     // the width and height the header declares
};

inline void Le16(std::string& S, uint32_t V) {
  S += static_cast<char>(V & 0xFF);
  S += static_cast<char>((V >> 8) & 0xFF);
}
inline void Le32(std::string& S, uint32_t V) {
  Le16(S, V & 0xFFFF);
  Le16(S, V >> 16);
}
inline void Be16(std::string& S, uint32_t V) {
  S += static_cast<char>((V >> 8) & 0xFF);
  S += static_cast<char>(V & 0xFF);
}
inline void Be32(std::string& S, uint32_t V) {
  Be16(S, V >> 16);
  Be16(S, V & 0xFFFF);
}
// The bytes of coded data (or padding) each file carries.
constexpr uint32_t kForgedData = 17000;

inline uint32_t Side16(uint32_t Side) { return std::min<uint32_t>(Side, 65535); }
inline uint32_t JpegSide(uint32_t Side) { return std::min<uint32_t>(Side, 65500); }
inline uint32_t PcxSide(uint32_t Side) { return std::min<uint32_t>(Side, 65534); }

inline uint32_t Crc32(const std::string& S, size_t From) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = From; i < S.size(); ++i) {
    c ^= static_cast<uint8_t>(S[i]);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

// A zlib stream holding Count zero bytes in one stored block.
inline std::string ZlibStoredZeros(uint32_t Count) {
  std::string z("\x78\x01", 2);
  z += '\x01';
  Le16(z, Count);
  Le16(z, ~Count & 0xFFFF);
  z.append(Count, '\0');
  const uint32_t adler = (Count % 65521u) << 16 | 1u;
  Be32(z, adler);
  return z;
}

inline void PngChunk(std::string& S, const char* Type, const std::string& Data) {
  Be32(S, static_cast<uint32_t>(Data.size()));
  const size_t at = S.size();
  S.append(Type, 4);
  S += Data;
  Be32(S, Crc32(S, at));
}

// PNG of the colour type and depth given, its IDAT a few hundred zero bytes.
inline std::string Png(uint32_t W, uint32_t H, uint8_t Depth, uint8_t ColourType, uint8_t Interlace) {
  std::string s("\x89PNG\r\n\x1A\n", 8), ihdr;
  Be32(ihdr, W);
  Be32(ihdr, H);
  ihdr += static_cast<char>(Depth);
  ihdr += static_cast<char>(ColourType);
  ihdr += std::string("\0\0", 2);
  ihdr += static_cast<char>(Interlace);
  PngChunk(s, "IHDR", ihdr);
  if (ColourType == 3) PngChunk(s, "PLTE", std::string("\0\0\0\xff\xff\xff", 6));
  PngChunk(s, "IDAT", ZlibStoredZeros(kForgedData));
  PngChunk(s, "IEND", "");
  return s;
}

// A JPEG of one grey component whose Huffman tables hold a single one-bit code each (the least
// any block can cost: its DC difference and end of block), or an arithmetic-coded one.
inline std::string Jpeg(uint32_t W, uint32_t H, uint8_t Sof) {
  std::string s("\xFF\xD8", 2);
  s += std::string("\xFF\xFE", 2);  // a comment: no pixels in it
  Be16(s, kForgedData + 2);
  s.append(kForgedData, ' ');
  s += std::string("\xFF\xDB\x00\x43\x00", 5);
  s.append(64, '\x01');
  s += std::string("\xFF", 1) + static_cast<char>(Sof);
  s += std::string("\x00\x0B\x08", 3);
  Be16(s, JpegSide(H));
  Be16(s, JpegSide(W));
  s += std::string("\x01\x01\x11\x00", 4);
  if (Sof != 0xC9) {
    // DC table 0 and AC table 0: one code of one bit, symbol 0.
    for (const char cls : {'\x00', '\x10'}) {
      s += std::string("\xFF\xC4\x00\x14", 4);
      s += cls;
      s += '\x01';
      s.append(15, '\0');
      s += '\0';
    }
  }
  s += std::string("\xFF\xDA\x00\x08\x01\x01\x00", 7);
  if (Sof == 0xC2) s += std::string("\x00\x00\x00", 3);  // the DC scan
  else s += std::string("\x00\x3F\x00", 3);
  s.append(64, '\0');
  s += std::string("\xFF\xD9", 2);
  return s;
}

inline std::string BmpRle(uint32_t W, uint32_t H, uint16_t Bits) {
  std::string info;
  Le32(info, 40);
  Le32(info, W);
  Le32(info, H);
  Le16(info, 1);
  Le16(info, Bits);
  Le32(info, Bits == 8 ? 1 : 2);  // BI_RLE8, BI_RLE4
  Le32(info, 0);
  Le32(info, 2835);
  Le32(info, 2835);
  Le32(info, 2);
  Le32(info, 0);
  std::string pal("\0\0\0\0\xff\xff\xff\0", 8);
  std::string data;
  for (uint32_t i = 0; i < kForgedData / 2; ++i) data += std::string("\xFF\x01", 2);  // runs of 255 pixels
  data += std::string("\x00\x01", 2);                                // end of bitmap
  std::string s("BM", 2);
  Le32(s, static_cast<uint32_t>(14 + info.size() + pal.size() + data.size()));
  Le32(s, 0);
  Le32(s, static_cast<uint32_t>(14 + info.size() + pal.size()));
  return s + info + pal + data;
}

inline std::string Gif(uint32_t W, uint32_t H) {
  std::string s("GIF89a", 6);
  Le16(s, Side16(W));
  Le16(s, Side16(H));
  s += std::string("\x80\x00\x00", 3);
  s += std::string("\0\0\0\xff\xff\xff", 6);
  s += '\x2C';
  Le32(s, 0);
  Le16(s, Side16(W));
  Le16(s, Side16(H));
  s += '\0';
  s += '\x02';
  for (uint32_t i = 0; i < kForgedData / 256; ++i) {
    s += '\xFF';
    s.append(255, '\0');
  }
  s += std::string("\0\x3B", 2);
  return s;
}

inline std::string TgaRle(uint32_t W, uint32_t H) {
  std::string s("\0\0\x0A", 3);
  s.append(9, '\0');
  Le16(s, Side16(W));
  Le16(s, Side16(H));
  s += std::string("\x18\x20", 2);
  for (uint32_t i = 0; i < kForgedData / 4; ++i) s += std::string("\xFF\x10\x20\x30", 4);  // runs of 128 pixels
  return s;
}

inline std::string Pnm(uint32_t W, uint32_t H, char Kind) {
  std::string s = std::string("P") + Kind + "\n" + std::to_string(W) + " " + std::to_string(H) + "\n";
  if (Kind != '1' && Kind != '4') s += "255\n";
  if (Kind == '1' || Kind == '2' || Kind == '3') {
    for (uint32_t i = 0; i < kForgedData / 2; ++i) s += "0 ";
  } else {
    s.append(kForgedData, '\0');
  }
  return s;
}

inline std::string Pcx(uint32_t W, uint32_t H) {
  const uint32_t w = PcxSide(W), h = PcxSide(H);
  std::string s("\x0A\x05\x01\x08", 4);
  Le16(s, 0);
  Le16(s, 0);
  Le16(s, w - 1);
  Le16(s, h - 1);
  Le16(s, 72);
  Le16(s, 72);
  s.append(48, '\0');
  s += '\0';
  s += '\x01';
  Le16(s, (w + 1) & ~1u);
  Le16(s, 1);
  s.append(58, '\0');
  for (uint32_t i = 0; i < kForgedData / 2; ++i) s += std::string("\xFF\x00", 2);  // runs of 63 pixels
  s += '\x0C';
  s.append(768, '\0');
  return s;
}

inline std::string Dcx(uint32_t W, uint32_t H) {
  std::string s;
  Le32(s, 0x3ADE68B1u);
  Le32(s, 12);
  Le32(s, 0);
  return s + Pcx(W, H);
}

// An icon or cursor directory of one image: a bitmap (32 bits, its height counting the mask) or
// a PNG.
inline std::string Icon(uint32_t W, uint32_t H, uint16_t Type, bool PngImage) {
  std::string image;
  if (PngImage) {
    image = Png(W, H, 8, 6, 0);
  } else {
    Le32(image, 40);
    Le32(image, W);
    Le32(image, H * 2);
    Le16(image, 1);
    Le16(image, 32);
    image.append(24, '\0');
    image.append(kForgedData, '\0');
  }
  std::string s;
  Le16(s, 0);
  Le16(s, Type);
  Le16(s, 1);
  s += std::string("\0\0\0\0", 4);
  Le16(s, Type == 2 ? 0 : 1);
  Le16(s, Type == 2 ? 0 : 32);
  Le32(s, static_cast<uint32_t>(image.size()));
  Le32(s, 22);
  return s + image;
}

inline std::string PsdRle(uint32_t W, uint32_t H) {
  std::string s("8BPS", 4);
  Be16(s, 1);
  s.append(6, '\0');
  Be16(s, 3);
  Be32(s, H);
  Be32(s, W);
  Be16(s, 8);
  Be16(s, 3);
  Be32(s, 0);
  Be32(s, 0);
  Be32(s, 0);
  Be16(s, 1);
  for (uint32_t i = 0; i < kForgedData / 4; ++i) Be16(s, 2);  // the first rows' byte counts
  for (uint32_t i = 0; i < kForgedData / 4; ++i) s += std::string("\x81\x00", 2);
  return s;
}

// One DICOM element in the explicit little-endian form: OB with a 32-bit length, others 16-bit.
inline void DicomElement(std::string& D, uint16_t G, uint16_t E, const char* Vr, const std::string& V) {
  Le16(D, G);
  Le16(D, E);
  D.append(Vr, 2);
  if (std::strcmp(Vr, "OB") == 0) {
    Le16(D, 0);
    Le32(D, static_cast<uint32_t>(V.size()));
  } else {
    Le16(D, static_cast<uint32_t>(V.size()));
  }
  D += V;
}

// An unsigned short value of a DICOM element.
inline std::string DicomUs(uint32_t V) {
  std::string s;
  Le16(s, V);
  return s;
}

inline std::string Dicom(uint32_t W, uint32_t H) {
  std::string d(128, '\0');
  d += "DICM";
  auto element = [&](uint16_t g, uint16_t e, const char* vr, const std::string& v) { DicomElement(d, g, e, vr, v); };
  const auto us = DicomUs;
  element(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1") + '\0');
  element(0x0028, 0x0002, "US", us(1));
  element(0x0028, 0x0004, "CS", "MONOCHROME2 ");
  element(0x0028, 0x0010, "US", us(Side16(H)));
  element(0x0028, 0x0011, "US", us(Side16(W)));
  element(0x0028, 0x0100, "US", us(8));
  element(0x0028, 0x0101, "US", us(8));
  element(0x7FE0, 0x0010, "OB", std::string(kForgedData, '\0'));
  return d;
}

// A TIFF of one grey strip in the coding given (1 none, 5 LZW, 8 deflate, 32773 PackBits).
inline std::string Tiff(uint32_t W, uint32_t H, uint16_t Compression) {
  std::string data;
  if (Compression == 8) {
    data = ZlibStoredZeros(kForgedData);
  } else if (Compression == 32773) {
    for (uint32_t i = 0; i < kForgedData / 2; ++i) data += std::string("\x81\x00", 2);
  } else {
    data.assign(kForgedData, '\0');
  }
  std::string s("II*\0", 4);
  Le32(s, 8);
  const uint16_t count = 9;
  Le16(s, count);
  const uint32_t dataAt = 8 + 2 + count * 12 + 4;
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    Le16(s, tag);
    Le16(s, type);
    Le32(s, 1);
    Le32(s, value);
  };
  entry(256, 4, W);
  entry(257, 4, H);
  entry(258, 3, 8);
  entry(259, 3, Compression);
  entry(262, 3, 1);
  entry(273, 4, dataAt);
  entry(277, 3, 1);
  entry(278, 4, H);
  entry(279, 4, static_cast<uint32_t>(data.size()));
  Le32(s, 0);
  return s + data;
}

inline void WbmpInt(std::string& S, uint32_t V) {
  std::string b;
  b += static_cast<char>(V & 0x7F);
  while (V >>= 7) b.insert(b.begin(), static_cast<char>(0x80 | (V & 0x7F)));
  S += b;
}

inline std::string Wbmp(uint32_t W, uint32_t H) {
  std::string s("\0\0", 2);
  WbmpInt(s, W);
  WbmpInt(s, H);
  s.append(kForgedData, '\0');
  return s;
}

// A JPEG 2000 code stream of one grey component in one tile.
inline std::string J2k(uint32_t W, uint32_t H) {
  std::string s("\xFF\x4F\xFF\x51", 4);
  Be16(s, 41);
  Be16(s, 0);
  Be32(s, W);
  Be32(s, H);
  Be32(s, 0);
  Be32(s, 0);
  Be32(s, W);
  Be32(s, H);
  Be32(s, 0);
  Be32(s, 0);
  Be16(s, 1);
  s += std::string("\x07\x01\x01", 3);
  s += std::string("\xFF\x52\x00\x0C\x00\x00\x00\x01\x00\x05\x04\x04\x00\x00", 14);
  s += std::string("\xFF\x5C\x00\x04\x40\x40", 6);
  s += std::string("\xFF\x90\x00\x0A\x00\x00\x00\x00\x00\x60\x00\x01", 12);
  s += std::string("\xFF\x93", 2);
  s.append(kForgedData, '\0');
  s += std::string("\xFF\xD9", 2);
  return s;
}

// Every reader's codings with a header declaring Side x Side pixels.
inline std::vector<TForgedImage> ForgedImages(uint32_t Side) {
  const uint32_t w = Side, h = Side, s16 = Side16(Side), sj = JpegSide(Side), sp = PcxSide(Side);
  return {
      {"jpeg-baseline", ioJPEG, Jpeg(w, h, 0xC0), sj},
      {"jpeg-progressive", ioJPEG, Jpeg(w, h, 0xC2), sj},
      {"jpeg-arithmetic", ioJPEG, Jpeg(w, h, 0xC9), sj},
      {"png-grey-8", ioPNG, Png(w, h, 8, 0, 0), Side},
      {"png-rgb-8", ioPNG, Png(w, h, 8, 2, 0), Side},
      {"png-palette-1", ioPNG, Png(w, h, 1, 3, 0), Side},
      {"png-rgba-16-interlaced", ioPNG, Png(w, h, 16, 6, 1), Side},
      {"bmp-rle8", ioBMP, BmpRle(w, h, 8), Side},
      {"bmp-rle4", ioBMP, BmpRle(w, h, 4), Side},
      {"gif", ioGIF, Gif(w, h), s16},
      {"tga-rle", ioTGA, TgaRle(w, h), s16},
      {"pbm-ascii", ioPXM, Pnm(w, h, '1'), Side},
      {"pgm-ascii", ioPXM, Pnm(w, h, '2'), Side},
      {"ppm-ascii", ioPXM, Pnm(w, h, '3'), Side},
      {"pbm", ioPXM, Pnm(w, h, '4'), Side},
      {"pgm", ioPXM, Pnm(w, h, '5'), Side},
      {"ppm", ioPXM, Pnm(w, h, '6'), Side},
      {"pcx", ioPCX, Pcx(w, h), sp},
      {"dcx", ioDCX, Dcx(w, h), sp},
      {"ico-bitmap", ioICO, Icon(w, h, 1, false), Side},
      {"ico-png", ioICO, Icon(w, h, 1, true), Side},
      {"cur-bitmap", ioCUR, Icon(w, h, 2, false), Side},
      {"cur-png", ioCUR, Icon(w, h, 2, true), Side},
      {"psd-rle", ioPSD, PsdRle(w, h), Side},
      {"dicom", ioDICOM, Dicom(w, h), s16},
      {"tiff-none", ioTIFF, Tiff(w, h, 1), Side},
      {"tiff-lzw", ioTIFF, Tiff(w, h, 5), Side},
      {"tiff-deflate", ioTIFF, Tiff(w, h, 8), Side},
      {"tiff-packbits", ioTIFF, Tiff(w, h, 32773), Side},
      {"wbmp", ioWBMP, Wbmp(w, h), Side},
      {"j2k", ioJ2K, J2k(w, h), Side},
  };
}

}  // namespace forged
