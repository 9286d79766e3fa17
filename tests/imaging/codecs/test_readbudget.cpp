// The read budget, alone and over a generated table of readers x structures (TIFF pages, icon
// entries, GIF frames with comments, JPEG frames with bytes after their end, PNG depths and
// palettes, and every reader's forged header) x declared sizes from 2^10 to 2^31 a side x data
// from 17 bytes to 1 MB, cases drawn from a fixed seed. Whatever a file declares, the picture
// storage its read sets up stays within the budget's allowance for the file's size (with room
// for the multi-image grid's copies), so no input costs more than its bytes allow.
//
// ORVANTA_READ_BUDGET_CASES=N runs N cases instead of the few dozen of every test run, and
// prints each case's processor time and the process's peak memory (the heavier sweep, by hand).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/iestreams.h"
#include "imaging/core/ieview.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/iemio.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/imageryio.h"
#include "tests/support/forgedheaders.h"

namespace {

using forged::Be16;
using forged::Be32;
using forged::Le16;
using forged::Le32;

TEST(ReadBudget, SharedBytesCountOnce) {
  const TIEReadBudget::TScope budget;
  // 17 KB of data behind each of three pictures of 64 MB: the same 17 KB allow the first only
  // (the floor), three distinct pieces of 17 KB no more than that.
  const int64_t side = 4096;  // 4096 x 4096 x 4 bytes = 64 MB
  EXPECT_TRUE(TIEReadBudget::Admit("page 1", side, side, 4, 1000, 17000, 65536));
  EXPECT_EQ(TIEReadBudget::CodedBytes(), 17000);
  EXPECT_TRUE(TIEReadBudget::Admit("page 2", side, side, 4, 1000, 17000, 65536));
  EXPECT_EQ(TIEReadBudget::CodedBytes(), 17000);
  EXPECT_FALSE(TIEReadBudget::Admit("page 3", side, side, 4, 1000, 17000, 65536));
  EXPECT_NE(TIEReadBudget::Refusal().find("page 3: 4096 x 4096 pixels"), std::string::npos)
      << TIEReadBudget::Refusal();
  EXPECT_NE(TIEReadBudget::Refusal().find("17,000 bytes of picture data"), std::string::npos);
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
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(TIEReadBudget::Admit("page", 4096, 4096, 4, 0, 17000, 65536));
  // Beyond the coding's density, or 2^30 pixels, whatever the bytes built.
  EXPECT_FALSE(TIEReadBudget::Admit("frame", 100000, 100000, 0, 0, 1 << 20, 65536));
  EXPECT_FALSE(TIEReadBudget::Admit("frame", 4096, 4096, 0, 0, 100, 64));
  EXPECT_NE(TIEReadBudget::Refusal().find("frame: The header declares 4096 x 4096 pixels, more than its 100 bytes"),
            std::string::npos)
      << TIEReadBudget::Refusal();
}

// ---- the generated table ----

// A grid that keeps copies of the images the multi-image loader gives it.
class TBudgetGrid : public TIEView, public TIEMultiImageTarget {
public:
  TIEBitmap Image;
  std::vector<std::unique_ptr<TIEBitmap>> Items;
  TIEBitmap* GetIEBitmap() override { return &Image; }
  TIEBitmap* GetAlphaChannel() override { return Image.GetAlphaChannel(); }
  bool HasAlphaChannel() override { return Image.HasAlphaChannel(); }
  void RemoveAlphaChannel(bool Merge) override { Image.RemoveAlphaChannel(Merge); }
  void LockPaint() override {}
  int UnlockPaint() override { return 0; }
  int UnlockPaintNoRefresh() override { return 0; }
  void ImageChange() override {}
  int ImageCount() override { return static_cast<int>(Items.size()); }
  int SelectedImage() override { return -1; }
  void InsertImageEx(int Index) override {
    if (Index < 0 || Index > ImageCount()) Index = ImageCount();
    Items.insert(Items.begin() + Index, std::make_unique<TIEBitmap>());
    Announce(1, Index);
  }
  int AppendImage() override {
    Items.push_back(std::make_unique<TIEBitmap>());
    Announce(1, ImageCount() - 1);
    return ImageCount() - 1;
  }
  void DeleteImage(int Index) override {
    if (Index < 0 || Index >= ImageCount()) return;
    Items.erase(Items.begin() + Index);
    Announce(2, Index);
  }
  void SetImage(int Index, TIEBitmap* Bitmap) override {
    if (Index >= 0 && Index < ImageCount()) Items[Index]->Assign(Bitmap);
  }
  void SetImageFileName(int, const std::string&) override {}
  void SetImageBottomText(int, const std::string&) override {}
  void SetImageDelayTime(int, int) override {}
  void SetImageBackground(int, TColor) override {}
  void LoadImageFromFile(int, const std::string&) override {}
  void LoadImageFromStream(int, TStream*) override {}
  void GetLastChange(int& Kind, int& I, int& J) override {
    Kind = LastKind;
    I = Last;
    J = 0;
  }
  void Update() override {}

private:
  void Announce(int Kind, int Index) {
    LastKind = Kind;
    Last = Index;
    CallListeners();
  }
  int LastKind = 0, Last = 0;
};

// Picture storage set up during one read, summed; past the hard limit the request fails as an
// allocation would, so a reader that forgot its budget is stopped rather than run for minutes.
int64_t gBudgetStorage = 0, gBudgetStorageLimit = 0;
void BudgetObserve(int64_t Bytes) {
  gBudgetStorage += std::max<int64_t>(Bytes, 0);
  if (gBudgetStorage > gBudgetStorageLimit) throw std::bad_alloc();
}

struct TBudgetCase {
  std::string Name;
  int32_t Format;
  std::string Bytes;
  bool Multi;  // read through the multi-image loader (every page, entry, frame)
};

// A TIFF of Pages pages of W x H pixels of Bits bits (1: palette of two entries; 8: grey), each
// one uncompressed strip: one strip of Data bytes all pages share, or one of its own each.
std::string BudgetTiff(uint32_t W, uint32_t H, int Pages, bool Shared, uint32_t Data, int Bits) {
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
    entry(259, 3, 1, 1);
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
  std::string z;
  for (uint32_t left = std::max<uint32_t>(Data, 1); left > 0;) {
    const uint32_t n = std::min<uint32_t>(left, 65535);
    left -= n;
    z += forged::ZlibStoredZeros(n).substr(2, 5 + n);
    if (left > 0) z[z.size() - n - 5] = '\0';  // not the last block
  }
  std::string adler;
  Be32(adler, (std::max<uint32_t>(Data, 1) % 65521u) << 16 | 1u);
  forged::PngChunk(s, "IDAT", std::string("\x78\x01", 2) + z + adler);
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

// A GIF of Frames frames of W x H, each with a few bytes of codes and a comment of Comment
// bytes after it.
std::string BudgetGif(uint32_t W, uint32_t H, int Frames, uint32_t Comment) {
  std::string s("GIF89a", 6);
  Le16(s, std::min<uint32_t>(W, 65535));
  Le16(s, std::min<uint32_t>(H, 65535));
  s += std::string("\x80\x00\x00", 3);
  s += std::string("\0\0\0\xff\xff\xff", 6);
  for (int f = 0; f < Frames; ++f) {
    s += '\x2C';
    Le32(s, 0);
    Le16(s, std::min<uint32_t>(W, 65535));
    Le16(s, std::min<uint32_t>(H, 65535));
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

struct TBudgetDraw {
  std::mt19937 Rng;
  explicit TBudgetDraw(uint32_t Seed) : Rng(Seed) {}
  // A side of 2^10 to 2^31 pixels (held below 2^32 for 32-bit fields).
  uint32_t Side() {
    const int k = std::uniform_int_distribution<int>(10, 31)(Rng);
    return k == 31 ? 0x7FFFFFFFu : (1u << k) + std::uniform_int_distribution<uint32_t>(0, 7)(Rng);
  }
  // 17 bytes to 1 MB, spread evenly over the powers of two.
  uint32_t Data() {
    const double e = std::uniform_real_distribution<double>(std::log2(17.0), 20.0)(Rng);
    return static_cast<uint32_t>(std::exp2(e));
  }
  int Upto(int N) { return std::uniform_int_distribution<int>(1, N)(Rng); }
  bool Coin() { return std::uniform_int_distribution<int>(0, 1)(Rng) == 1; }
};

TBudgetCase BudgetMakeCase(TBudgetDraw& D) {
  const uint32_t w = D.Side(), h = D.Side();
  switch (D.Upto(6)) {
    case 1: {
      const int pages = D.Upto(4);
      const bool shared = D.Coin();
      const int bits = D.Coin() ? 1 : 8;
      const uint32_t data = D.Data();
      return {"tiff " + std::to_string(pages) + (shared ? " pages sharing " : " pages of ") + std::to_string(data) +
                  " bytes, " + std::to_string(bits) + "-bit",
              ioTIFF, BudgetTiff(w, h, pages, shared, data / uint32_t(shared ? 1 : pages) + 1, bits), true};
    }
    case 2: {
      const int entries = D.Upto(4);
      const bool shared = D.Coin();
      const uint32_t data = D.Data();
      const bool oneBit = D.Coin();
      const std::string png = BudgetPng(w, h, oneBit ? 1 : 8, oneBit ? 3 : 6, data);
      return {"ico " + std::to_string(entries) + (shared ? " entries sharing " : " entries of ") +
                  (oneBit ? "a 1-bit palette PNG" : "an RGBA PNG") + " of " + std::to_string(data) + " bytes",
              ioICO, BudgetIcon(png, entries, shared), true};
    }
    case 3: {
      const int frames = D.Upto(4);
      const uint32_t comment = D.Data() / uint32_t(frames);
      return {"gif " + std::to_string(frames) + " frames, comments of " + std::to_string(comment) + " bytes", ioGIF,
              BudgetGif(w, h, frames, comment), true};
    }
    case 4: {
      static const uint8_t sofs[] = {0xC0, 0xC2, 0xC9};
      const uint8_t sof = sofs[D.Upto(3) - 1];
      std::string j = forged::Jpeg(w, h, sof);
      const uint32_t after = D.Data();
      j.append(after, '\x5A');
      return {"jpeg SOF " + std::to_string(sof) + " with " + std::to_string(after) + " bytes after its end", ioJPEG,
              j, false};
    }
    case 5: {
      static const uint8_t kinds[][2] = {{1, 3}, {8, 0}, {8, 2}, {16, 6}, {1, 0}};
      const auto& k = kinds[D.Upto(5) - 1];
      const uint32_t data = D.Data();
      return {"png depth " + std::to_string(k[0]) + " colour type " + std::to_string(k[1]) + " of " +
                  std::to_string(data) + " bytes",
              ioPNG, BudgetPng(w, h, k[0], k[1], data), false};
    }
    default: {
      const std::vector<forged::TForgedImage> all = forged::ForgedImages(std::min(w, h));
      const forged::TForgedImage& f = all[size_t(D.Upto(int(all.size())) - 1)];
      return {f.Name + " (forged header)", f.Format, f.Bytes, false};
    }
  }
}

double BudgetProcessorSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) * 1e-6 + double(u.ru_stime.tv_sec) +
         double(u.ru_stime.tv_usec) * 1e-6;
}

class ReadBudgetTable : public ::testing::Test {
protected:
  void SetUp() override { IEImagingStartup(); }
  void TearDown() override {
    IEStorageObserver = nullptr;
    IEImagingShutdown();
  }
};

TEST_F(ReadBudgetTable, NoInputBuildsMoreThanItsBytesAllow) {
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
    const int64_t allowance =
        IEReadBudgetFloorBytes + IEReadBudgetBytesPerCodedByte * static_cast<int64_t>(c.Bytes.size());
    gBudgetStorage = 0;
    gBudgetStorageLimit = 3 * allowance;
    const double from = BudgetProcessorSeconds();
    {
      TIEMemStream ms(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
      IEStorageObserver = &BudgetObserve;
      try {
        if (c.Multi) {
          TBudgetGrid grid;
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
