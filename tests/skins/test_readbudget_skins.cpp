// The skins' pictures over the read budget's grid: skin archives whose records hold BMP pictures
// (each its own or all sharing one), and stored skins with their pictures one after another, each
// picture uncompressed, in 8-bit or 4-bit runs, x declared sizes from 2^10 to 2^31 a side (and of
// up to sixteen megapixels, within the readers' own limits) x data from 17 bytes to 1 MB, cases
// drawn from a fixed seed. Whatever a skin declares, the pictures it loads stay within the read
// budget's memory limit. And every picture a skin reader loads is declared to
// the budget: a reader that loads pictures around it fails EverySkinPictureIsDeclared.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/readbudget.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/graphics.h"
#include "skins/ksskindata.h"
#include "skins/kszlibcompress.h"
#include "skins/swskinfile.h"
#include "tests/support/budgetdraw.h"
#include "tests/support/tempfolder.h"

namespace {

void SkinBudgetP16(std::string& S, uint32_t V) {
  S += static_cast<char>(V & 0xFF);
  S += static_cast<char>((V >> 8) & 0xFF);
}
void SkinBudgetP32(std::string& S, uint32_t V) {
  SkinBudgetP16(S, V & 0xFFFF);
  SkinBudgetP16(S, V >> 16);
}

// A BMP of W x H declared, Kind 0 24-bit uncompressed, 1 8-bit runs, 2 4-bit runs, with Data
// bytes of pixels (runs of 255 pixels of two bytes each, then the end of the picture).
std::string SkinBudgetBmp(uint32_t W, uint32_t H, int Kind, uint32_t Data) {
  const uint16_t bits = Kind == 0 ? 24 : Kind == 1 ? 8 : 4;
  const uint32_t colours = Kind == 0 ? 0 : 1u << bits;
  std::string pixels;
  if (Kind == 0) {
    pixels.assign(Data, '\x40');
  } else {
    for (uint32_t i = 0; i + 2 <= Data; i += 2) pixels += std::string("\xFF\x00", 2);
    pixels += std::string("\x00\x01", 2);
  }
  const uint32_t off = 54 + 4 * colours;
  std::string s = "BM";
  SkinBudgetP32(s, off + uint32_t(pixels.size()));
  SkinBudgetP32(s, 0);
  SkinBudgetP32(s, off);
  SkinBudgetP32(s, 40);
  SkinBudgetP32(s, std::min<uint32_t>(W, 0x7FFFFFFF));
  SkinBudgetP32(s, std::min<uint32_t>(H, 0x7FFFFFFF));
  SkinBudgetP16(s, 1);
  SkinBudgetP16(s, bits);
  SkinBudgetP32(s, Kind == 0 ? 0 : Kind == 1 ? 1 : 2);
  SkinBudgetP32(s, Kind == 0 ? 0 : uint32_t(pixels.size()));
  SkinBudgetP32(s, 2835);
  SkinBudgetP32(s, 2835);
  SkinBudgetP32(s, colours);
  SkinBudgetP32(s, 0);
  s.append(4 * colours, '\x20');
  return s + pixels;
}

// A skin archive's record file: Count picture records, each pointing at its own copy of Bmp or
// all at one copy, then the terminating record.
std::string SkinBudgetRecords(const std::string& Bmp, int Count, bool Shared) {
  std::string out = "TESTSKINFILE";
  SkinBudgetP32(out, 24);
  SkinBudgetP32(out, 2);
  SkinBudgetP32(out, 24);
  const uint32_t recordsEnd = 24 + 77 * uint32_t(Count + 1);
  for (int i = 0; i <= Count; ++i) {
    const bool last = i == Count;
    std::string h = last ? std::string() : "PICTURE" + std::to_string(i);
    h.resize(64, '\0');
    h += static_cast<char>(last ? 2 : 0);
    SkinBudgetP32(h, last ? 0 : recordsEnd + (Shared ? 0 : uint32_t(Bmp.size()) * uint32_t(i)));
    SkinBudgetP32(h, last ? 0 : uint32_t(Bmp.size()));
    SkinBudgetP32(h, last ? 0 : 24 + 77 * uint32_t(i + 1));
    out += h;
  }
  for (int i = 0; i < (Shared ? 1 : Count); ++i) out += Bmp;
  return out;
}

// The record file deflated in an archive of one entry, "SKINDATA.SK2".
std::string SkinBudgetArchive(const std::string& Plain) {
  TMemoryStream in, packed;
  in.WriteBuffer(Plain.data(), static_cast<int64_t>(Plain.size()));
  in.SetPosition(0);
  std::string z(static_cast<size_t>(compressBound(static_cast<uLong>(Plain.size())) + 64), '\0');
  z_stream st{};
  deflateInit2(&st, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  st.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Plain.data()));
  st.avail_in = static_cast<uInt>(Plain.size());
  st.next_out = reinterpret_cast<Bytef*>(z.data());
  st.avail_out = static_cast<uInt>(z.size());
  deflate(&st, Z_FINISH);
  z.resize(st.total_out);
  deflateEnd(&st);
  const uint32_t crc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(Plain.data()), static_cast<uInt>(Plain.size())));
  const std::string name = "SKINDATA.SK2";
  auto entry = [&](std::string& a, bool central) {
    SkinBudgetP16(a, 20);
    if (central) SkinBudgetP16(a, 20);
    SkinBudgetP16(a, 0);
    SkinBudgetP16(a, 8);
    SkinBudgetP16(a, 0x6000);
    SkinBudgetP16(a, 0x5B8C);
    SkinBudgetP32(a, crc);
    SkinBudgetP32(a, uint32_t(z.size()));
    SkinBudgetP32(a, uint32_t(Plain.size()));
    SkinBudgetP16(a, uint16_t(name.size()));
  };
  std::string a = "SK";
  SkinBudgetP16(a, 0x0403);
  entry(a, false);
  SkinBudgetP16(a, 0);
  a += name + z;
  const uint32_t cd = uint32_t(a.size());
  a += "PK";
  SkinBudgetP16(a, 0x0201);
  entry(a, true);
  for (int i = 0; i < 4; ++i) SkinBudgetP16(a, 0);
  SkinBudgetP32(a, 0);
  SkinBudgetP32(a, 0);
  a += name;
  const uint32_t cdSize = uint32_t(a.size()) - cd;
  a += "PK";
  SkinBudgetP16(a, 0x0605);
  SkinBudgetP16(a, 0);
  SkinBudgetP16(a, 0);
  SkinBudgetP16(a, 1);
  SkinBudgetP16(a, 1);
  SkinBudgetP32(a, cdSize);
  SkinBudgetP32(a, cd);
  SkinBudgetP16(a, 0);
  return a;
}

// A stored skin (version 3): its three pictures and Count active pictures, each a copy of Bmp,
// and a description of no lines.
std::string SkinBudgetStored(const std::string& Bmp, int Count) {
  std::string s;
  SkinBudgetP32(s, 3);
  for (int i = 0; i < 3; ++i) s += '\0' + Bmp;
  SkinBudgetP32(s, uint32_t(Count));
  for (int i = 0; i < Count; ++i) s += Bmp;
  return s;
}


// Bytes the loaded pictures hold.
int64_t SkinBudgetHeld(const TBitmap* B) {
  if (B == nullptr || B->Empty()) return 0;
  return int64_t(B->Width()) * B->Height() * 4;
}

class SkinReadBudget : public ::testing::Test {
protected:
  TTestFolder Folder{"orv_skinbudget_"};
  // Loads Archive as a skin archive; the bytes its pictures hold (0 when refused).
  int64_t LoadArchive(const std::string& Archive, int Count) {
    const std::string path = Folder.Path() + "/budget.ssk";
    std::ofstream(path, std::ios::binary) << Archive;
    try {
      Tsk2SkinFileReader r(path, "");
      int64_t held = 0;
      for (int i = 0; i < Count; ++i) held += SkinBudgetHeld(r.GetBitmap("PICTURE" + std::to_string(i)));
      return held;
    } catch (const Exception&) {
      return 0;
    }
  }
  // Loads Raw as a stored skin; the bytes its pictures hold (0 when refused).
  int64_t LoadStored(const std::string& Raw) {
    TksSkinData store(nullptr);
    TksCompressedStoredSkin stored(nullptr);
    TMemoryStream raw;
    raw.WriteBuffer(Raw.data(), static_cast<int64_t>(Raw.size()));
    raw.SetPosition(0);
    CompressStream(&raw, &stored.CompressedData());
    try {
      store.LoadCompressedStoredSkin(&stored);
    } catch (const Exception&) {
      return 0;
    }
    int64_t held = SkinBudgetHeld(&store.Picture) + SkinBudgetHeld(&store.InActivePicture) + SkinBudgetHeld(&store.Mask);
    for (const auto& b : store.ActivePictures) held += SkinBudgetHeld(b.get());
    return held;
  }
};

TEST_F(SkinReadBudget, NoSkinBuildsMoreThanTheMemoryLimit) {
  ASSERT_TRUE(Folder.Made());
  // A memory limit of 128 MB: the default of 2 GiB would let a few bytes of run-length codes build
  // that much, as a genuine blank picture may.
  const TReadBudget::TLimit limit(int64_t(128) << 20);
  budgetdraw::TBudgetDraw draw(20261214u);
  static const int counts[] = {1, 2, 3, 4, 64, 1000};
  static const char* const kinds[] = {"24-bit", "8-bit runs", "4-bit runs"};
  for (int i = 0; i < 40; ++i) {
    // Half the cases declare sides of the whole grid, half pictures of a quarter to sixteen
    // megapixels, which the readers' own limits let through.
    const bool within = draw.Upto(2) == 1;
    const uint32_t w = within ? 1024 + uint32_t(draw.Upto(7)) : draw.Side();
    const uint32_t h = within ? (1u << (7 + draw.Upto(7))) + uint32_t(draw.Upto(7)) : draw.Side();
    const uint32_t data = draw.Data();
    const int kind = draw.Upto(3) - 1, count = counts[draw.Upto(6) - 1];
    const bool archive = draw.Upto(2) == 1, shared = archive && draw.Upto(2) == 1;
    const std::string bmp = SkinBudgetBmp(w, h, kind, std::max<uint32_t>(2, data / uint32_t(shared ? 1 : count)));
    const std::string plain = archive ? SkinBudgetRecords(bmp, count, shared) : SkinBudgetStored(bmp, count);
    SCOPED_TRACE("case " + std::to_string(i) + ": " + (archive ? "archive of " : "stored skin of ") +
                 std::to_string(count) + (shared ? " records sharing " : " pictures of ") + kinds[kind] + ", " +
                 std::to_string(w) + " x " + std::to_string(h) + ", " + std::to_string(plain.size()) + " bytes");
    // What the budget allows for the skin (room for the pictures' copies on the way besides).
    const int64_t allowance = TReadBudget::MemoryLimit();
    const int64_t held = archive ? LoadArchive(SkinBudgetArchive(plain), count) : LoadStored(plain);
    EXPECT_LE(held, 2 * allowance);
  }
}

// A skin of pictures each within the budget loads, and every picture it holds was declared to
// the budget open around the load (a reader of pictures that goes around the budget fails here).
TEST_F(SkinReadBudget, EverySkinPictureIsDeclared) {
  ASSERT_TRUE(Folder.Made());
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    const std::string bmp = SkinBudgetBmp(64, 32, kind, kind == 0 ? 64 * 32 * 3 : 64);
    {
      const TReadBudget::TScope budget;
      const int64_t held = LoadArchive(SkinBudgetArchive(SkinBudgetRecords(bmp, 3, false)), 3);
      EXPECT_EQ(held, 3 * 64 * 32 * 4) << "the archive's pictures load";
      EXPECT_GE(TReadBudget::BuiltBytes(), 3 * 64 * 32 * (kind == 0 ? 3 : kind == 1 ? 1 : 0.5))
          << "the archive's pictures are declared";
    }
    {
      const TReadBudget::TScope budget;
      const int64_t held = LoadStored(SkinBudgetStored(bmp, 2));
      EXPECT_EQ(held, 5 * 64 * 32 * 4) << "the stored skin's pictures load";
      EXPECT_GE(TReadBudget::BuiltBytes(), 5 * 64 * 32 * (kind == 0 ? 3 : kind == 1 ? 1 : 0.5))
          << "the stored skin's pictures are declared";
    }
  }
}

}  // namespace
