// The read budget, alone and over a generated table of readers x structures (TIFF pages, plain
// and of old-style JPEG strips, icon entries, GIF frames with comments, JPEG frames with bytes
// after their end, PNG depths and palettes, PSD layers with channels of every compression and
// masks, DICOM frames native, in run-length and lossless JPEG fragments and sharing one fragment,
// JPEG 2000 code streams bare and boxed, camera raw files, HD Photo with bytes after its data, and
// every reader's forged header) x declared sizes from 2^10 to 2^31 a side x data from 17 bytes to
// 1 MB, cases drawn from a fixed seed. Whatever a file declares, the picture storage its read sets
// up stays within the budget's memory limit (with room for the multi-image grid's copies), so no
// input costs more than the limit, and a header beyond its coding's density is refused before
// anything is set up. A reader the IO reads with that the generator does not make fails the
// table's own check.
//
// ORVANTA_READ_BUDGET_CASES=N runs N cases instead of the few dozen of every test run, and
// prints each case's processor time (child processes' included: the HD Photo decoder runs in
// one) and the process's peak memory: the heavier sweep, by hand, since the pass or failure of a
// case never depends on the machine's speed.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "imaging/codecs/hdpfilt.h"
#include "imaging/codecs/iecodecs.h"
#include "imaging/codecs/psdfilt.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/iestreams.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieformattable.h"
#include "imaging/io/iemio.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/lists.h"
#include "platform/rtl/streams.h"
#include "tests/support/budgetdraw.h"
#include "tests/support/flatpng.h"
#include "tests/support/forgedheaders.h"
#include "tests/support/imagegrid.h"

namespace {

using forged::Be16;
using forged::Be32;
using forged::Le16;
using forged::Le32;

TEST(ReadBudget, SharedBytesCountOnce) {
  const TIEReadBudget::TScope budget;
  const TIEReadBudget::TLimit limit(150 << 20);
  // Three pictures of 64 MB behind the same 17 KB: the data count once, the pictures add up, and
  // the third goes past the memory limit, which the refusal names.
  const int64_t side = 4096;  // 4096 x 4096 x 4 bytes = 64 MB
  EXPECT_TRUE(TIEReadBudget::Admit("page 1", side, side, 4, 1000, 17000, 65536));
  EXPECT_EQ(TIEReadBudget::CodedBytes(), 17000);
  EXPECT_TRUE(TIEReadBudget::Admit("page 2", side, side, 4, 1000, 17000, 65536));
  EXPECT_EQ(TIEReadBudget::CodedBytes(), 17000);
  EXPECT_EQ(TIEReadBudget::BuiltBytes(), 128.0 * (1 << 20));
  EXPECT_FALSE(TIEReadBudget::Admit("page 3", side, side, 4, 1000, 17000, 65536));
  EXPECT_EQ(TIEReadBudget::Refusal(),
            "page 3: The picture is 17 megapixels and needs 64 MB, more than the 22 MB left of the 150 MB of memory "
            "the pictures of one file may take");
  // Overlapping and touching ranges merge; a window shifts what is declared inside it.
  TIEReadBudget::AddCoded(10000, 9000);
  EXPECT_EQ(TIEReadBudget::CodedBytes(), 18000);
  {
    const TIEReadBudget::TWindow embedded(20000);
    TIEReadBudget::AddCoded(0, 500);
  }
  EXPECT_EQ(TIEReadBudget::CodedBytes(), 18500);
  // A nested scope joins the open one.
  {
    const TIEReadBudget::TScope inner;
    EXPECT_EQ(TIEReadBudget::CodedBytes(), 18500);
  }
  EXPECT_TRUE(TIEReadBudget::Open());
}

TEST(ReadBudget, WithoutAScopeEachPictureIsJudgedAlone) {
  ASSERT_FALSE(TIEReadBudget::Open());
  const TIEReadBudget::TLimit limit(100 << 20);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(TIEReadBudget::Admit("page", 4096, 4096, 4, 0, 17000, 65536));
  // Beyond the coding's density, or 2^30 pixels, whatever the bytes built.
  EXPECT_FALSE(TIEReadBudget::Admit("frame", 100000, 100000, 0, 0, 1 << 20, 65536));
  EXPECT_FALSE(TIEReadBudget::Admit("frame", 4096, 4096, 0, 0, 100, 64));
  EXPECT_NE(TIEReadBudget::Refusal().find("frame: The header declares 4096 x 4096 pixels, more than its 100 bytes"),
            std::string::npos)
      << TIEReadBudget::Refusal();
  // A picture alone past the memory limit, whatever its coding: named in megapixels and bytes.
  EXPECT_FALSE(TIEReadBudget::Admit("", 8000, 6000, 3, 0, 1000, 1e18));
  EXPECT_EQ(TIEReadBudget::Refusal(),
            "The picture is 48 megapixels and needs 138 MB, more than the 100 MB of memory the pictures of one file "
            "may take");
}

// The memory limit is the default one unless a limit is held, and limits nest; each refusal is
// counted, so a caller tells a refusal of its own read by the count.
TEST(ReadBudget, MemoryLimitAndRefusalCount) {
  EXPECT_EQ(TIEReadBudget::MemoryLimit(), IEReadBudgetMemoryLimitBytes);
  EXPECT_EQ(IEReadBudgetMemoryLimitBytes, int64_t(2) << 30);
  {
    const TIEReadBudget::TLimit outer(1000);
    {
      const TIEReadBudget::TLimit inner(10);
      EXPECT_EQ(TIEReadBudget::MemoryLimit(), 10);
    }
    EXPECT_EQ(TIEReadBudget::MemoryLimit(), 1000);
    const uint64_t before = TIEReadBudget::Refusals();
    EXPECT_TRUE(TIEReadBudget::Admit("small", 10, 10, 10, 0, 0, 1));
    EXPECT_EQ(TIEReadBudget::Refusals(), before);
    EXPECT_FALSE(TIEReadBudget::Admit("large", 100, 100, 1, 0, 0, 1e18));
    EXPECT_EQ(TIEReadBudget::Refusals(), before + 1);
    EXPECT_EQ(TIEReadBudget::Refusal(),
              "large: The picture is 0.1 megapixels and needs 1 MB, more than the 0 MB of memory the pictures of one "
              "file may take");
  }
  EXPECT_EQ(TIEReadBudget::MemoryLimit(), IEReadBudgetMemoryLimitBytes);
  // a genuine flat picture of 8000 x 8000 is far from every bound but memory
  EXPECT_TRUE(TIEReadBudget::Admit("PNG image", 8000, 8000, 3, 0, 202737, 1032.0 * 8000 / 24001));
}

// ---- the generated table ----

// Picture storage set up during one read, summed; past the hard limit the request fails as an
// allocation would, so a reader that forgot its budget is stopped rather than run for minutes.
int64_t gBudgetStorage = 0, gBudgetStorageLimit = 0;
void BudgetObserve(int64_t Bytes) {
  gBudgetStorage += std::max<int64_t>(Bytes, 0);
  if (gBudgetStorage > gBudgetStorageLimit) throw std::bad_alloc();
}

// How a case is read: by the single-image input, by the multi-image input into a grid (every
// page, entry and frame), or by the PSD reader with every layer asked for.
enum class TBudgetRoute { Single, Multi, Layers };

struct TBudgetCase {
  std::string Name;
  int32_t Format;
  std::string Bytes;
  TBudgetRoute Route;
};

// A TIFF of Pages pages of W x H pixels of Bits bits (1: palette of two entries; 8: grey), each
// one strip (uncompressed, or with Compression 6 old-style JPEG strips of junk): one strip of Data
// bytes all pages share, or one of its own each.
std::string BudgetTiff(uint32_t W, uint32_t H, int Pages, bool Shared, uint32_t Data, int Bits, int Compression = 1) {
  const uint16_t count = Bits == 1 ? 10 : 9;
  const uint32_t ifdBytes = 2 + count * 12 + 4;
  const uint32_t mapAt = 8;  // the palette, 6 shorts, when there is one
  const uint32_t firstIfd = mapAt + 12;
  const uint32_t dataAt = firstIfd + ifdBytes * uint32_t(Pages);
  std::string s("II*\0", 4);
  Le32(s, firstIfd);
  for (int i = 0; i < 3; ++i) Le16(s, 0);
  for (int i = 0; i < 3; ++i) Le16(s, 0xFFFF);
  for (int p = 0; p < Pages; ++p) {
    Le16(s, count);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t n, uint32_t value) {
      Le16(s, tag);
      Le16(s, type);
      Le32(s, n);
      Le32(s, value);
    };
    entry(256, 4, 1, W);
    entry(257, 4, 1, H);
    entry(258, 3, 1, uint32_t(Bits));
    entry(259, 3, 1, uint32_t(Compression));
    entry(262, 3, 1, Bits == 1 ? 3 : 1);
    entry(273, 4, 1, dataAt + (Shared ? 0 : Data * uint32_t(p)));
    entry(277, 3, 1, 1);
    entry(278, 4, 1, H);
    entry(279, 4, 1, Data);
    if (Bits == 1) entry(320, 3, 6, mapAt);
    Le32(s, p + 1 < Pages ? firstIfd + ifdBytes * uint32_t(p + 1) : 0);
  }
  for (int p = 0; p < (Shared ? 1 : Pages); ++p) s.append(Data, '\x55');
  return s;
}

// A zlib stream of Count zero bytes (at least one) in stored blocks.
std::string BudgetZlibZeros(uint32_t Count) {
  std::string z;
  for (uint32_t left = std::max<uint32_t>(Count, 1); left > 0;) {
    const uint32_t n = std::min<uint32_t>(left, 65535);
    left -= n;
    z += forged::ZlibStoredZeros(n).substr(2, 5 + n);
    if (left > 0) z[z.size() - n - 5] = '\0';  // not the last block
  }
  std::string adler;
  Be32(adler, (std::max<uint32_t>(Count, 1) % 65521u) << 16 | 1u);
  return std::string("\x78\x01", 2) + z + adler;
}

// A PNG of W x H (Depth and colour type) whose image data are Data zero bytes stored in zlib.
std::string BudgetPng(uint32_t W, uint32_t H, uint8_t Depth, uint8_t ColourType, uint32_t Data) {
  std::string s("\x89PNG\r\n\x1A\n", 8), ihdr;
  Be32(ihdr, W);
  Be32(ihdr, H);
  ihdr += static_cast<char>(Depth);
  ihdr += static_cast<char>(ColourType);
  ihdr += std::string("\0\0\0", 3);
  forged::PngChunk(s, "IHDR", ihdr);
  if (ColourType == 3) forged::PngChunk(s, "PLTE", std::string("\0\0\0\xff\xff\xff", 6));
  forged::PngChunk(s, "IDAT", BudgetZlibZeros(Data));
  forged::PngChunk(s, "IEND", "");
  return s;
}

// An icon of Entries entries of a PNG: all at one offset, or each its own copy.
std::string BudgetIcon(const std::string& Png, int Entries, bool Shared) {
  std::string s;
  Le16(s, 0);
  Le16(s, 1);
  Le16(s, uint32_t(Entries));
  const uint32_t first = 6 + 16 * uint32_t(Entries);
  for (int i = 0; i < Entries; ++i) {
    s += std::string("\0\0\0\0", 4);
    Le16(s, 1);
    Le16(s, 32);
    Le32(s, uint32_t(Png.size()));
    Le32(s, first + (Shared ? 0 : uint32_t(Png.size()) * uint32_t(i)));
  }
  for (int i = 0; i < (Shared ? 1 : Entries); ++i) s += Png;
  return s;
}

// A GIF of Frames frames of W x H (or of one pixel each on a screen of W x H, with Dots), each
// with a few bytes of codes and a comment of Comment bytes after it.
std::string BudgetGif(uint32_t W, uint32_t H, int Frames, uint32_t Comment, bool Dots = false) {
  std::string s("GIF89a", 6);
  Le16(s, std::min<uint32_t>(W, 65535));
  Le16(s, std::min<uint32_t>(H, 65535));
  s += std::string("\x80\x00\x00", 3);
  s += std::string("\0\0\0\xff\xff\xff", 6);
  for (int f = 0; f < Frames; ++f) {
    s += '\x2C';
    Le32(s, 0);
    Le16(s, Dots ? 1 : std::min<uint32_t>(W, 65535));
    Le16(s, Dots ? 1 : std::min<uint32_t>(H, 65535));
    s += '\0';
    s += std::string("\x02\x02\x44\x01\x00", 5);  // clear, 0, end
    s += std::string("\x21\xFE", 2);
    for (uint32_t left = Comment; left > 0;) {
      const uint32_t n = std::min<uint32_t>(left, 255);
      left -= n;
      s += static_cast<char>(n);
      s.append(n, 'c');
    }
    s += '\0';
  }
  s += '\x3B';
  return s;
}

// N bytes of a PSD channel's data in the coding Comp (0 raw, 1 PackBits: a row-count table and
// runs of 128 zeros, 2 zip, 3 zip with prediction), after its two bytes of compression.
std::string BudgetPsdChannel(int Comp, uint32_t N) {
  std::string s;
  Be16(s, uint32_t(Comp));
  if (Comp == 0) {
    s.append(N, '\0');
  } else if (Comp == 1) {
    for (uint32_t i = 0; i < N / 4; ++i) Be16(s, 2);
    for (uint32_t i = 0; i < N / 4; ++i) s += std::string("\x81\x00", 2);
  } else {
    s += BudgetZlibZeros(N);
  }
  return s;
}

// A PSD document of W x H, three 8-bit channels, with Layers layers of W x H whose channels
// (three each, plus a user mask of W x H with Mask) are coded in Comp with Data bytes in all.
// Claim: each channel's length field claims all Data bytes, far more than its own.
std::string BudgetPsd(uint32_t W, uint32_t H, int Layers, int Comp, uint32_t Data, bool Mask, bool Claim) {
  const uint32_t lw = std::min<uint32_t>(W, 0x7FFFFFFF), lh = std::min<uint32_t>(H, 0x7FFFFFFF);
  const int channels = Mask ? 4 : 3;
  const uint32_t each = std::max<uint32_t>(Data / uint32_t(Layers * channels), 4);
  const std::string channel = BudgetPsdChannel(Comp, each);
  std::string info;
  Be16(info, uint32_t(Layers));
  for (int l = 0; l < Layers; ++l) {
    for (uint32_t v : {0u, 0u, lh, lw}) Be32(info, v);
    Be16(info, uint32_t(channels));
    for (int c = 0; c < channels; ++c) {
      Be16(info, c == 3 ? 0xFFFE : uint32_t(c));
      Be32(info, Claim ? Data : uint32_t(channel.size()));
    }
    info += "8BIMnorm";
    info += std::string("\xFF\x00\x00\x00", 4);
    std::string extra;
    if (Mask) {
      Be32(extra, 20);
      for (uint32_t v : {0u, 0u, lh, lw}) Be32(extra, v);
      extra += std::string("\x00\x00\x00\x00", 4);
    } else {
      Be32(extra, 0);
    }
    Be32(extra, 0);
    extra += std::string("\x00\x00\x00\x00", 4);  // an empty name, padded to four bytes
    Be32(info, uint32_t(extra.size()));
    info += extra;
  }
  for (int l = 0; l < Layers; ++l)
    for (int c = 0; c < channels; ++c) info += channel;
  std::string s("8BPS", 4);
  Be16(s, 1);
  s.append(6, '\0');
  Be16(s, 3);
  Be32(s, lh);
  Be32(s, lw);
  Be16(s, 8);
  Be16(s, 3);
  Be32(s, 0);
  Be32(s, 0);
  Be32(s, uint32_t(info.size() + 8));
  Be32(s, uint32_t(info.size()));
  s += info;
  Be32(s, 0);
  s += BudgetPsdChannel(0, 64);  // the composite: raw, a few bytes
  return s;
}

// A DICOM file of Frames frames of W x H, 8-bit grey, its pixel data Data bytes: native
// (Coding 0), run-length (1: each frame a fragment of one segment of runs of 128 zeros) or
// lossless JPEG (2: each frame a fragment coding one bit a pixel). Shared: the offset table sends
// every frame to the first fragment.
std::string BudgetDicom(uint32_t W, uint32_t H, int Coding, int Frames, bool Shared, uint32_t Data) {
  std::string d(128, '\0');
  d += "DICM";
  auto element = [&](uint16_t g, uint16_t e, const char* vr, const std::string& v) { forged::DicomElement(d, g, e, vr, v); };
  const auto us = forged::DicomUs;
  const char* syntax = Coding == 1 ? "1.2.840.10008.1.2.5" : Coding == 2 ? "1.2.840.10008.1.2.4.70" : "1.2.840.10008.1.2.1";
  std::string ts = syntax;
  if (ts.size() % 2) ts += '\0';
  std::string frames = std::to_string(Frames);
  if (frames.size() % 2) frames += ' ';
  const uint32_t w = std::min<uint32_t>(W, 65535), h = std::min<uint32_t>(H, 65535);
  element(0x0002, 0x0010, "UI", ts);
  element(0x0028, 0x0002, "US", us(1));
  element(0x0028, 0x0004, "CS", "MONOCHROME2 ");
  element(0x0028, 0x0008, "IS", frames);
  element(0x0028, 0x0010, "US", us(h));
  element(0x0028, 0x0011, "US", us(w));
  element(0x0028, 0x0100, "US", us(8));
  element(0x0028, 0x0101, "US", us(8));
  element(0x0028, 0x0103, "US", us(0));
  if (Coding == 0) {
    element(0x7FE0, 0x0010, "OB", std::string(Data + (Data & 1), '\0'));
    return d;
  }
  const uint32_t each = std::max<uint32_t>(Data / uint32_t(Shared ? 1 : Frames), 80) & ~1u;
  std::string fragment;
  if (Coding == 1) {
    Le32(fragment, 1);
    Le32(fragment, 64);
    fragment.append(56, '\0');
    while (fragment.size() + 2 <= each) fragment += std::string("\x81\x00", 2);
  } else {
    fragment = std::string("\xFF\xD8\xFF\xC3\x00\x0B\x08", 7);
    Be16(fragment, h);
    Be16(fragment, w);
    fragment += std::string("\x01\x01\x11\x00", 4);
    // One code of one bit, for the difference category 0.
    fragment += std::string("\xFF\xC4\x00\x14\x00\x01", 6);
    fragment.append(15, '\0');
    fragment += '\0';
    fragment += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x01\x00\x00", 10);
    if (fragment.size() + 2 < each) fragment.append(each - fragment.size() - 2, '\0');
    fragment += std::string("\xFF\xD9", 2);
  }
  Le16(d, 0x7FE0);
  Le16(d, 0x0010);
  d += "OB";
  Le16(d, 0);
  Le32(d, 0xFFFFFFFFu);
  Le16(d, 0xFFFE);
  Le16(d, 0xE000);
  Le32(d, Shared ? 4 * uint32_t(Frames) : 0);
  if (Shared)
    for (int f = 0; f < Frames; ++f) Le32(d, 0);
  for (int f = 0; f < (Shared ? 1 : Frames); ++f) {
    Le16(d, 0xFFFE);
    Le16(d, 0xE000);
    Le32(d, uint32_t(fragment.size()));
    d += fragment;
  }
  Le16(d, 0xFFFE);
  Le16(d, 0xE0DD);
  Le32(d, 0);
  return d;
}

// A JPEG 2000 code stream of one grey component in one tile of W x H with Data bytes of coded
// data; in a JP2 file's boxes with Boxed.
std::string BudgetJpeg2000(uint32_t W, uint32_t H, uint32_t Data, bool Boxed) {
  const std::string forgedStream = forged::J2k(W, H);
  std::string j = forgedStream.substr(0, forgedStream.find(std::string("\xFF\x93", 2)) + 2);
  j.append(Data, '\0');
  j += std::string("\xFF\xD9", 2);
  if (!Boxed) return j;
  std::string s;
  Be32(s, 12);
  s += std::string("jP  \x0D\x0A\x87\x0A", 8);
  Be32(s, 20);
  s += "ftypjp2 ";
  Be32(s, 0);
  s += "jp2 ";
  Be32(s, 8 + 22 + 15);
  s += "jp2h";
  Be32(s, 22);
  s += "ihdr";
  Be32(s, H);
  Be32(s, W);
  Be16(s, 1);
  s += std::string("\x07\x07\x00\x00", 4);
  Be32(s, 15);
  s += "colr";
  s += std::string("\x01\x00\x00", 3);
  Be32(s, 17);
  Be32(s, uint32_t(8 + j.size()));
  s += "jp2c";
  return s + j;
}

// An HD Photo of W x H (each held to 65,536, the most its short header holds) with Data bytes of
// padding after its coded data: a small grey picture the project's writer makes, its declared
// size changed in the container's directory and in the code stream's header.
std::string BudgetHdPhoto(uint32_t W, uint32_t H, uint32_t Data) {
  static const std::string base = [] {
    TIEBitmap bmp;
    bmp.Allocate(16, 16, ie24RGB);
    bmp.Fill(0x808080);
    TIOParamsVals p;
    std::atomic<bool> abort{false};
    TIEProgressRec rec;
    rec.Aborting = &abort;
    TMemoryStream out;
    HdPhotoWriteImage(&out, &bmp, p, rec);
    return std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
  }();
  std::string s = base;
  const uint32_t w = std::clamp<uint32_t>(W, 1, 65536), h = std::clamp<uint32_t>(H, 1, 65536);
  // The container's directory: ImageWidth (0xBC80) and ImageHeight (0xBC81).
  if (s.size() > 8) {
    const uint32_t ifd = uint8_t(s[4]) | uint8_t(s[5]) << 8 | uint8_t(s[6]) << 16 | uint32_t(uint8_t(s[7])) << 24;
    if (ifd + 2 <= s.size()) {
      const uint32_t n = uint8_t(s[ifd]) | uint8_t(s[ifd + 1]) << 8;
      for (uint32_t e = 0; e < n && ifd + 2 + 12 * (e + 1) <= s.size(); ++e) {
        const size_t at = ifd + 2 + 12 * e;
        const uint32_t tag = uint8_t(s[at]) | uint8_t(s[at + 1]) << 8;
        if (tag != 0xBC80 && tag != 0xBC81) continue;
        std::string v;
        Le32(v, tag == 0xBC80 ? w : h);
        s.replace(at + 8, 4, v);
      }
    }
  }
  // The code stream's header: width - 1 and height - 1 after twelve bytes, in 16 bits with the
  // short header, else 32.
  const size_t at = s.find("WMPHOTO");
  if (at != std::string::npos && at + 20 <= s.size()) {
    std::string v;
    if (uint8_t(s[at + 10]) & 0x80) {
      Be16(v, w - 1);
      Be16(v, h - 1);
    } else {
      Be32(v, w - 1);
      Be32(v, h - 1);
    }
    s.replace(at + 12, v.size(), v);
  }
  s.append(Data, '\0');
  return s;
}

using budgetdraw::TBudgetDraw;

// The kinds of case: TIFF, icon, GIF, JPEG, PNG, PSD, DICOM, JPEG 2000, camera raw, HD Photo,
// TIFF pages of old-style JPEG strips, and every reader's forged headers.
constexpr int kBudgetKinds = 12;

TBudgetCase BudgetMakeCaseOf(TBudgetDraw& D, int Kind) {
  const uint32_t w = D.Side(), h = D.Side();
  switch (Kind) {
    case 1: {
      const int pages = D.Upto(4);
      const bool shared = D.Coin();
      const int bits = D.Coin() ? 1 : 8;
      const uint32_t data = D.Data();
      return {"tiff " + std::to_string(pages) + (shared ? " pages sharing " : " pages of ") + std::to_string(data) +
                  " bytes, " + std::to_string(bits) + "-bit",
              ioTIFF, BudgetTiff(w, h, pages, shared, data / uint32_t(shared ? 1 : pages) + 1, bits), TBudgetRoute::Multi};
    }
    case 2: {
      const int entries = D.Upto(4);
      const bool shared = D.Coin();
      const uint32_t data = D.Data();
      const bool oneBit = D.Coin();
      const std::string png = BudgetPng(w, h, oneBit ? 1 : 8, oneBit ? 3 : 6, data);
      return {"ico " + std::to_string(entries) + (shared ? " entries sharing " : " entries of ") +
                  (oneBit ? "a 1-bit palette PNG" : "an RGBA PNG") + " of " + std::to_string(data) + " bytes",
              ioICO, BudgetIcon(png, entries, shared), TBudgetRoute::Multi};
    }
    case 3: {
      static const int frameCounts[] = {1, 2, 3, 4, 15, 100, 1000};
      const int frames = frameCounts[D.Upto(7) - 1];
      const bool dots = D.Coin();
      const uint32_t comment = D.Data() / uint32_t(frames);
      return {"gif " + std::to_string(frames) + (dots ? " frames of a pixel on the screen" : " frames") +
                  ", comments of " + std::to_string(comment) + " bytes",
              ioGIF, BudgetGif(w, h, frames, comment, dots), TBudgetRoute::Multi};
    }
    case 4: {
      static const uint8_t sofs[] = {0xC0, 0xC2, 0xC9};
      const uint8_t sof = sofs[D.Upto(3) - 1];
      std::string j = forged::Jpeg(w, h, sof);
      const uint32_t after = D.Data();
      j.append(after, '\x5A');
      return {"jpeg SOF " + std::to_string(sof) + " with " + std::to_string(after) + " bytes after its end", ioJPEG,
              j, TBudgetRoute::Single};
    }
    case 5: {
      static const uint8_t kinds[][2] = {{1, 3}, {8, 0}, {8, 2}, {16, 6}, {1, 0}};
      const auto& k = kinds[D.Upto(5) - 1];
      const uint32_t data = D.Data();
      return {"png depth " + std::to_string(k[0]) + " colour type " + std::to_string(k[1]) + " of " +
                  std::to_string(data) + " bytes",
              ioPNG, BudgetPng(w, h, k[0], k[1], data), TBudgetRoute::Single};
    }
    case 7: {
      static const char* const comps[] = {"raw", "PackBits", "zip", "zip with prediction"};
      static const int layerCounts[] = {1, 2, 3, 4, 50, 200};
      const int layers = layerCounts[D.Upto(6) - 1];
      const int comp = D.Upto(4) - 1;
      const bool mask = D.Coin(), claim = D.Coin(), asLayers = D.Upto(4) > 1;
      const uint32_t data = D.Data();
      return {"psd " + std::to_string(layers) + " layers of " + comps[comp] + " channels" + (mask ? " and masks" : "") +
                  (claim ? " each claiming " : " of ") + std::to_string(data) + " bytes" +
                  (asLayers ? "" : ", the composite only"),
              ioPSD, BudgetPsd(w, h, layers, comp, data, mask, claim),
              asLayers ? TBudgetRoute::Layers : TBudgetRoute::Single};
    }
    case 8: {
      static const char* const codings[] = {"native", "RLE", "lossless JPEG"};
      static const int frameCounts[] = {1, 2, 3, 4, 64};
      const int coding = D.Upto(3) - 1;
      const int frames = frameCounts[D.Upto(5) - 1];
      const bool shared = coding > 0 && D.Coin();
      const uint32_t data = D.Data();
      return {"dicom " + std::string(codings[coding]) + ", " + std::to_string(frames) +
                  (shared ? " frames sharing " : " frames of ") + std::to_string(data) + " bytes",
              ioDICOM, BudgetDicom(w, h, coding, frames, shared, data), TBudgetRoute::Multi};
    }
    case 9: {
      const bool boxed = D.Coin();
      const uint32_t data = D.Data();
      return {std::string(boxed ? "jp2" : "j2k") + " of " + std::to_string(data) + " bytes", boxed ? ioJP2 : ioJ2K,
              BudgetJpeg2000(w, h, data, boxed), TBudgetRoute::Single};
    }
    case 10: {
      // A camera's raw file is a TIFF underneath: its pages and strips as the TIFF cases have them.
      const int pages = D.Upto(3);
      const uint32_t data = D.Data();
      return {"camera raw, a TIFF of " + std::to_string(pages) + " pages sharing " + std::to_string(data) + " bytes",
              ioRAW, BudgetTiff(w, h, pages, true, data, 8), TBudgetRoute::Single};
    }
    case 11: {
      const uint32_t data = D.Data();
      return {"hd photo of " + std::to_string(data) + " bytes", ioHDP, BudgetHdPhoto(w, h, data), TBudgetRoute::Single};
    }
    case 12: {
      // Old-style JPEG strips: pages declaring 512 to 65,536 pixels per byte of their strips,
      // between what a JPEG's codes can hold and what any coding can.
      const int pages = D.Upto(3);
      const uint32_t data = D.Data();
      const uint32_t width = (1u << D.Upto(7)) * 128 + uint32_t(D.Upto(7));
      const double perByte = std::exp2(std::uniform_real_distribution<double>(9, 16)(D.Rng));
      const uint32_t height = uint32_t(std::max(1.0, std::min(2e9, (double(data) + 1024) * perByte / width)));
      return {"tiff " + std::to_string(pages) + " pages of " + std::to_string(width) + " x " + std::to_string(height) +
                  " sharing " + std::to_string(data) + " bytes of old-style JPEG strips",
              ioTIFF, BudgetTiff(width, height, pages, true, data, 8, 6), TBudgetRoute::Multi};
    }
    default: {
      const std::vector<forged::TForgedImage> all = forged::ForgedImages(std::min(w, h));
      const forged::TForgedImage& f = all[size_t(D.Upto(int(all.size())) - 1)];
      return {f.Name + " (forged header)", f.Format, f.Bytes, TBudgetRoute::Single};
    }
  }
}

TBudgetCase BudgetMakeCase(TBudgetDraw& D) { return BudgetMakeCaseOf(D, D.Upto(kBudgetKinds + 1)); }

double BudgetProcessorSeconds() {
  double t = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    t += double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) * 1e-6 + double(u.ru_stime.tv_sec) +
         double(u.ru_stime.tv_usec) * 1e-6;
  }
  return t;
}

class ReadBudgetTable : public ::testing::Test {
protected:
  void SetUp() override { IEImagingStartup(); }
  void TearDown() override {
    IEStorageObserver = nullptr;
    IEImagingShutdown();
  }
};

// Every format the IO can read through a reader of the codec table is among the table's cases:
// a reader added later fails here until its structures join the generator. The raw-pixel reader
// alone declares nothing: it fills a bitmap of the size and layout its caller gives.
TEST_F(ReadBudgetTable, EveryReaderIsInTheTable) {
  std::set<int32_t> drawn;
  TBudgetDraw draw(7u);
  for (int kind = 1; kind <= kBudgetKinds; ++kind)
    for (int i = 0; i < 6; ++i) drawn.insert(BudgetMakeCaseOf(draw, kind).Format);
  for (const forged::TForgedImage& f : forged::ForgedImages(1024)) drawn.insert(f.Format);
  const std::set<int32_t> fillsTheCallersBitmap = {ioBMPRAW};
  int readers = 0;
  for (const TIEFormatRecord& r : IEFormatRecords()) {
    if (r.Read == nullptr || r.CanRead == nullptr || !r.CanRead(IECodecs)) continue;
    ++readers;
    if (fillsTheCallersBitmap.count(r.FileType)) continue;
    EXPECT_TRUE(drawn.count(r.FileType)) << (r.FullName ? r.FullName : "format") << " (id " << r.FileType
                                         << ") is read but not in the read-budget table";
  }
  EXPECT_GE(readers, 15);
}

// Uncompressed TIFF strips hold their samples' bytes, and a page is taken at sixteen times the
// pixels they hold (with the kilobyte every coding is allowed): beyond that it is refused before
// anything is set up. The heavy sweep found two 1-bit pages of 38 bytes each declaring 16
// megapixels, whose two palette colours made 24-bit pages of 50 MB, each copied into the grid:
// 201 MB from 312 bytes.
TEST_F(ReadBudgetTable, UncompressedTiffPagesAreTakenAtTheirSamplesBytes) {
  const struct {
    const char* Name;
    uint32_t W, H;
    int Pages;
    bool Shared;
    uint32_t Data;  // bytes of each page's strip (of the one strip when shared)
    int Bits;
    bool Admitted;
  } cases[] = {
      {"two 1-bit pages of 38 bytes declaring 16 megapixels each", 4096, 4096, 2, false, 38, 1, false},
      {"1-bit page of a sixteenth of its bytes", 2048, 2048, 1, false, 32768, 1, true},
      {"1-bit page of less than a sixteenth", 2048, 2048, 1, false, 30000, 1, false},
      {"8-bit pages sharing 449 KB declaring 64 megapixels each", 8192, 8192, 2, true, 449043, 8, false},
      {"8-bit page of a sixteenth of its rows", 1000, 1600, 1, false, 100000, 8, true},
      {"8-bit page of less than a sixteenth", 1000, 1600, 1, false, 98000, 8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string bytes = BudgetTiff(c.W, c.H, c.Pages, c.Shared, c.Data, c.Bits);
    gBudgetStorage = 0;
    gBudgetStorageLimit = int64_t(1) << 40;
    TIEMemStream ms(bytes.data(), static_cast<int64_t>(bytes.size()));
    imagegrid::TGrid grid;
    TImageryMIO mio(nullptr);
    mio.SetAttachedMView(&grid);
    IEStorageObserver = &BudgetObserve;
    try {
      mio.LoadFromStreamFormat(&ms, ioTIFF);
    } catch (const std::exception&) {
      // a clear error on bad data is an answer
    }
    IEStorageObserver = nullptr;
    mio.SetAttachedMView(nullptr);
    // the page as 24-bit pixels (palette and grey alike), and the grid's copy of it
    const int64_t page = int64_t(c.W) * c.H * 3;
    if (c.Admitted) {
      ASSERT_FALSE(grid.Items.empty());
      EXPECT_EQ(grid.Items[0]->Width(), int(c.W));
      EXPECT_EQ(grid.Items[0]->Height(), int(c.H));
      EXPECT_GE(gBudgetStorage, page);
      EXPECT_LE(gBudgetStorage, 2 * page + 65536);
    } else {
      EXPECT_EQ(gBudgetStorage, 0);
      EXPECT_NE(TIEReadBudget::Refusal().find("bytes of data can hold"), std::string::npos) << TIEReadBudget::Refusal();
    }
  }
}

// The picture storage held at once while a read runs (IEStorageObserver: set up and freed).
int64_t gBudgetHeld = 0, gBudgetHeldPeak = 0;
void BudgetObserveHeld(int64_t Bytes) {
  gBudgetHeld += Bytes;
  gBudgetHeldPeak = std::max(gBudgetHeldPeak, gBudgetHeld);
}

// The multi-image input's copy of each entry is a picture of the file's reading like the entry
// itself: an icon of four entries sharing one 1-bit PNG of 4096 x 4096 (a 24-bit picture of 48 MB
// each, from 2 KB) held at once no more than the memory limit. At 128 MB the first entry and its
// copy fit, the second's copy is refused by name and the load stops; at the program's limit all
// four load, each entry's decoding given back once its copy is made. The icon a fuzzer made, four
// entries of 539 megapixels sharing 64 KB, held 3 GB this way, beyond the 2 GiB limit.
TEST_F(ReadBudgetTable, TheMultiImageInputsCopiesCountInTheBudget) {
  const std::string icon = BudgetIcon(flatpng::OneBitPalettePng(4096, 4096), 4, true);
  const int64_t picture = int64_t(4096) * 4096 * 3;
  for (const int64_t limitBytes : {int64_t(128) << 20, IEReadBudgetMemoryLimitBytes}) {
    SCOPED_TRACE(std::to_string(limitBytes >> 20) + " MB");
    const TIEReadBudget::TLimit limit(limitBytes);
    TIEMemStream ms(icon.data(), static_cast<int64_t>(icon.size()));
    imagegrid::TGrid grid;
    TImageryMIO mio(nullptr);
    mio.SetAttachedMView(&grid);
    gBudgetHeld = gBudgetHeldPeak = 0;
    IEStorageObserver = &BudgetObserveHeld;
    mio.LoadFromStreamFormat(&ms, ioICO);
    IEStorageObserver = nullptr;
    mio.SetAttachedMView(nullptr);
    EXPECT_LE(gBudgetHeldPeak, limitBytes) << "the pictures held at once";
    if (limitBytes < 4 * picture) {
      EXPECT_EQ(grid.Items.size(), 1u);
      EXPECT_TRUE(mio.Aborting.load());
      EXPECT_EQ(TIEReadBudget::Refusal().rfind("the copy of image 2: The picture is 17 megapixels and needs 48 MB", 0), 0u)
          << TIEReadBudget::Refusal();
      continue;
    }
    ASSERT_EQ(grid.Items.size(), 4u);
    for (const auto& item : grid.Items) {
      ASSERT_EQ(item->Width(), 4096);
      EXPECT_EQ(item->GetPixelAsRGB(4095, 4095), (TIERGBPixel{flatpng::kBlue, flatpng::kGreen, flatpng::kRed}));
    }
    EXPECT_LE(gBudgetHeldPeak, 5 * picture + (int64_t(1) << 20)) << "the four copies and one entry's decoding";
  }
}

// The table's inputs are held to a memory limit of 128 MB (the default 2 GiB would let a case of
// a few hundred bytes build that much, as a genuine flat picture may): whatever a file declares,
// its read sets up no more than the limit, the grid's copies of its pictures besides.
TEST_F(ReadBudgetTable, NoInputBuildsMoreThanTheMemoryLimit) {
  const TIEReadBudget::TLimit limit(int64_t(128) << 20);
  const char* env = std::getenv("ORVANTA_READ_BUDGET_CASES");
  const int cases = env != nullptr ? std::max(1, std::atoi(env)) : 48;
  const bool report = env != nullptr;
  TBudgetDraw draw(20261214u);
  double slowest = 0;
  std::string slowestName;
  for (int i = 0; i < cases; ++i) {
    const TBudgetCase c = BudgetMakeCase(draw);
    SCOPED_TRACE("case " + std::to_string(i) + ": " + c.Name + ", " + std::to_string(c.Bytes.size()) + " bytes");
    // What the budget allows for the file, and room for the grid's copy of each picture.
    const int64_t allowance = TIEReadBudget::MemoryLimit();
    gBudgetStorage = 0;
    gBudgetStorageLimit = 3 * allowance;
    const double from = BudgetProcessorSeconds();
    {
      TIEMemStream ms(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
      IEStorageObserver = &BudgetObserve;
      try {
        if (c.Route == TBudgetRoute::Layers) {
          TList layers;
          TIEBitmap bmp;
          TIOParamsVals p;
          std::atomic<bool> abort{false};
          TIEProgressRec rec;
          rec.Aborting = &abort;
          PsdReadImage(&ms, &bmp, p, &layers, true, rec);
          PsdFreeLayers(&layers);
        } else if (c.Route == TBudgetRoute::Multi) {
          imagegrid::TGrid grid;
          TImageryMIO mio(nullptr);
          mio.SetAttachedMView(&grid);
          mio.LoadFromStreamFormat(&ms, c.Format);
          mio.SetAttachedMView(nullptr);
        } else {
          TIEBitmap bmp;
          TImageryIO io(nullptr);
          io.AttachBitmap(&bmp);
          io.LoadFromStreamFormat(&ms, c.Format);
          io.AttachBitmap(nullptr);
        }
      } catch (const std::bad_alloc&) {
        ADD_FAILURE() << "storage past three times the allowance of " << allowance << " bytes";
      } catch (const std::exception&) {
        // a clear error on bad data is an answer
      }
      IEStorageObserver = nullptr;
    }
    const double took = BudgetProcessorSeconds() - from;
    EXPECT_LE(gBudgetStorage, 3 * allowance);
    if (took > slowest) slowest = took, slowestName = c.Name + ", " + std::to_string(c.Bytes.size()) + " bytes";
    if (report)
      std::printf("%8.3f s %12lld bytes set up  %s, %zu bytes\n", took, static_cast<long long>(gBudgetStorage),
                  c.Name.c_str(), c.Bytes.size());
  }
  if (report) {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("slowest %.3f s (%s); peak memory of the process %ld MB\n", slowest, slowestName.c_str(),
                u.ru_maxrss / 1024);
  }
}

}  // namespace
