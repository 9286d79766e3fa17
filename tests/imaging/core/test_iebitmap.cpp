// The image container: allocation and the location rule, row layout, file-located rows, the
// alpha channel and the palette.
#include <gtest/gtest.h>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iefilebuffer.h"
#include "imaging/core/ieutils.h"
#include "platform/vcl/graphics.h"
#include "platform/win/wingdi.h"
#include "imgtestutil.h"

#include <cstring>
#include <memory>

namespace {

// Captures the four global settings when constructed and puts them back when destroyed. A failed
// ASSERT returns from the test body early, but the destructor still runs, so the next test starts
// with unchanged settings. Declare it before the first assignment to any of them, or it saves the
// changed value.
struct TSettingsGuard {
  int64_t Override = IEMemoryThresholdOverride, MaxBlock = IEMaxBlockSize;
  bool Fragments = IEAutoFragmentRows, FallBack = IEAutoFallBackToFile;
  ~TSettingsGuard() {
    IEMemoryThresholdOverride = Override;
    IEMaxBlockSize = MaxBlock;
    IEAutoFragmentRows = Fragments;
    IEAutoFallBackToFile = FallBack;
  }
};

TEST(IEBitmap, SmallImageLandsInMemoryAlthoughCreateAsksForFile) {
  TIEBitmap b;
  EXPECT_EQ(b.Location(), ieFile);
  ASSERT_TRUE(b.Allocate(100, 100, ie24RGB));
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Bits()) % 64, 0u) << "the block starts on a 64-byte boundary";
}

TEST(IEBitmap, ThresholdZeroPutsImageInTemporaryFileNamedIMG) {
  TTempFolder tmp;
  TIEBitmap b;
  // With a limit of 0 bytes, even this 30,000-byte image counts as too large for memory.
  b.MemoryThreshold = 0;
  ASSERT_TRUE(b.Allocate(100, 100, ie24RGB));
  EXPECT_EQ(b.Location(), ieFile);
  EXPECT_TRUE(tmp.Files().empty()) << "the store is unlinked once opened";
  auto files = tmp.Stores();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].substr(0, 4), "IMG-");
  // Compares the length alone: the prefix, eight further characters and the extension. The eight
  // characters differ from run to run, so their values are not compared.
  EXPECT_EQ(files[0].size(), std::string("IMG-01234567.tmp").size());
  b.FreeImage();
  EXPECT_TRUE(tmp.Stores().empty()) << "freeing the image closes its temporary file";
  EXPECT_TRUE(tmp.Files().empty());
}

TEST(IEBitmap, SizeEqualToThresholdKeepsRequestedLocation) {
  TTempFolder tmp;
  for (TIELocation asked : {ieMemory, ieFile}) {
    TIEBitmap b;
    b.SetLocation(asked);
    // Three pixels take 9 bytes, padded to 12, so ten rows make exactly 120. At equality neither
    // side of the size rule applies and the location asked for stands; one byte more or less would
    // let the rule decide.
    b.MemoryThreshold = 12 * 10;  // RowLen 12 for width 3, 10 rows
    ASSERT_TRUE(b.Allocate(3, 10, ie24RGB));
    EXPECT_EQ(b.Location(), asked);
  }
}

// Rows are padded to whole 32-bit units. 301 one-bit pixels need 301 bits, rounded up to 320,
// which is 40 bytes; five 48-bit pixels need 240 bits, rounded up to 256, which is 32 bytes.
TEST(IEBitmap, RowLengthAndGeometryPerFormat) {
  struct Case {
    int w;
    TIEPixelFormat pf;
    int rowLen, bits, channels;
  } cases[] = {{301, ie1g, 40, 1, 1},  {3, ie24RGB, 12, 24, 3}, {5, ie8p, 8, 8, 1},   {5, ie8g, 8, 8, 1},
               {5, ie16g, 12, 16, 1},  {5, ie32f, 20, 32, 1},   {5, ieCMYK, 20, 32, 4}, {5, ieRGB48, 32, 48, 3},
               {5, ieCIELab, 16, 24, 3}, {5, ie32RGB, 20, 32, 4}};
  for (const auto& c : cases) {
    TIEBitmap b(c.w, 2, c.pf);
    EXPECT_EQ(b.RowLen(), c.rowLen) << int(c.pf);
    EXPECT_EQ(b.BitCount(), c.bits) << int(c.pf);
    EXPECT_EQ(b.ChannelCount(), c.channels) << int(c.pf);
    EXPECT_EQ(b.GetPaletteLength(), c.pf == ie8p ? 256 : 0);
  }
}

TEST(IEBitmap, RowsAreBottomUpInOneBlock) {
  TIEBitmap b(4, 3, ie8g);
  // With RowLen 4 and three rows, row y starts at Bits() + (2 - y) * 4, so row 0 lies at byte 8.
  // Code that walks the block directly must step backwards to go down the picture.
  EXPECT_EQ(b.Scanline(0), b.Bits() + 2 * b.RowLen()) << "row 0 is the last row of the block";
  EXPECT_EQ(b.Scanline(2), b.Bits());
}

TEST(IEBitmap, RefusedAllocationsLeaveBitmapEmpty) {
  TIEBitmap b;
  EXPECT_FALSE(b.Allocate(0, 10, ie24RGB));
  EXPECT_FALSE(b.Allocate(10, -1, ie24RGB));
  EXPECT_FALSE(b.Allocate(10, 10, ieNone));
  // At 6 bytes a pixel this row would take 12,000,000,000 bytes. The product does not fit in 32
  // bits, so the size must be worked out in 64 bits before it is compared, or a wrapped value
  // could pass.
  EXPECT_FALSE(b.Allocate(2000000000, 1, ieRGB48)) << "a row longer than 2 GB";
  EXPECT_FALSE(b.Allocate(10, 10, static_cast<TIEPixelFormat>(11))) << "not a pixel format";
  // The same object went through five refusals, so this also shows that none of them left a width
  // or a format behind.
  EXPECT_EQ(b.PixelFormat(), ieNone);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Width(), 0);
}

// A large picture's memory, freed, is kept and taken by the next large picture: Allocate hands it
// out cleared as new memory is; AllocateUnfilled as the last picture left its pixels (its caller
// writes them all) but with the bytes after each row's pixels cleared, which nobody writes.
TEST(IEBitmap, ANewPictureInAFreedPicturesMemoryShowsNothingOfIt) {
  TKeptBlocksScope kept;
  // Rows with and without padding are both covered: 1501 pixels of 3 bytes take 4503 of 4504, 4099
  // grey pixels take 4099 of 4100, 1001 pixels take 3003 of 3004, and 1500 pixels fill their 4500
  // bytes exactly.
  struct Case {
    int Width, Height;
    TIEPixelFormat Format;
    bool Unfilled;
  } cases[] = {{1501, 1000, ie24RGB, false}, {1501, 1000, ie24RGB, true}, {1500, 1000, ie24RGB, true},
               {4099, 1024, ie8g, true},    {4099, 1024, ie8g, false},   {1001, 1700, ie24RGB, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << " format " << int(c.Format) << " unfilled "
                                    << c.Unfilled);
    // Kept outside the inner block because it is compared after the old picture has been
    // destroyed. It serves as an address to compare and must not be read through.
    const uint8_t* oldBits = nullptr;
    {
      TIEBitmap old(c.Width, c.Height, c.Format);
      ASSERT_EQ(old.Location(), ieMemory);
      // Covers RowLen bytes, not just the pixels, so that leftovers in the padding can be told
      // from cleared bytes later.
      for (int y = 0; y < c.Height; ++y) std::memset(old.Scanline(y), 0x5A, static_cast<size_t>(old.RowLen()));
      oldBits = old.Bits();
    }
    // The old picture has just gone out of scope and its block must be the one kept. This holds on
    // each turn, also where the size differs from the turn before.
    ASSERT_EQ(IEKeptBlockCount(), 1);
    TIEBitmap b;
    ASSERT_TRUE(c.Unfilled ? b.AllocateUnfilled(c.Width, c.Height, c.Format) : b.Allocate(c.Width, c.Height, c.Format));
    EXPECT_EQ(b.Bits(), oldBits) << "the freed picture's memory is taken";
    const int pixelBytes = c.Width * (c.Format == ie8g ? 1 : 3);
    int dirty = 0, wrong = 0;
    for (int y = 0; y < c.Height; ++y) {
      const uint8_t* r = b.Scanline(y);
      for (int i = 0; i < b.RowLen(); ++i) {
        // Old bytes are expected in one place: the pixel part of a row from AllocateUnfilled.
        // Padding is expected to be zero in both modes.
        const uint8_t want = c.Unfilled && i < pixelBytes ? 0x5A : 0;
        // A leftover padding byte raises both counters, since the wanted value there is 0. The
        // separate count tells a padding failure from a pixel failure, and counting gives one
        // message instead of millions.
        dirty += i >= pixelBytes && r[i] != 0;
        wrong += r[i] != want;
      }
    }
    EXPECT_EQ(dirty, 0) << "bytes after the rows' pixels";
    EXPECT_EQ(wrong, 0);
  }
}

TEST(IEBitmap, SameSizeTwiceKeepsPixelsUnlessAssignAskedForReallocation) {
  TIEBitmap b(10, 10, ie8g);
  b.Fill(77);
  // Same size and format with FullReallocate unset: the call succeeds without touching storage, so
  // the 77 is still there. A caller that wants a blank image cannot rely on Allocate alone.
  ASSERT_TRUE(b.Allocate(10, 10, ie8g));
  EXPECT_EQ(b.GetPixel8(5, 5), 77);
  TIEBitmap other(10, 10, ie8g);
  other.Fill(1);
  b.Assign(&other);
  EXPECT_TRUE(b.FullReallocate);
  EXPECT_EQ(b.GetPixel8(5, 5), 1);
  // The same request again, but Assign has set the flag, so this call reallocates and resets it.
  // From then on an equal request keeps the pixels once more.
  ASSERT_TRUE(b.Allocate(10, 10, ie8g));
  EXPECT_FALSE(b.FullReallocate);
}

TEST(IEBitmap, TBitmapLocationHoldsItsFormatsAndRefusesTheOthers) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  // The call succeeds with another format than the one asked for, so callers must read
  // PixelFormat() afterwards. Ten one-byte pixels are then padded to 12, where 16-bit grey would
  // have needed 20.
  ASSERT_TRUE(b.Allocate(10, 5, ie16g));
  EXPECT_EQ(b.PixelFormat(), ie8g) << "16-bit grey is held as 8-bit grey";
  EXPECT_EQ(b.RowLen(), 12);
  for (TIEPixelFormat pf : {ie32f, ieCMYK, ieRGB48, ieCIELab}) {
    TIEBitmap r;
    r.SetLocation(ieTBitmap);
    EXPECT_FALSE(r.Allocate(10, 5, pf));
    EXPECT_TRUE(r.IsEmpty());
  }
  TIEBitmap c;
  c.SetLocation(ieTBitmap);
  ASSERT_TRUE(c.Allocate(7, 3, ie24RGB));
  PaintPattern(c);
  EXPECT_TRUE(HasPattern(c));
}

TEST(IEBitmap, TBitmapLocationRowsAreTheBitmapsScanLines) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  ASSERT_TRUE(b.Allocate(5, 4, ie24RGB));
  ASSERT_NE(b.Bitmap(), nullptr);
  EXPECT_EQ(b.Bitmap()->PixelFormat(), pf24bit);
  EXPECT_EQ(b.Bitmap()->Width(), 5);
  EXPECT_EQ(b.Scanline(3), b.Bitmap()->ScanLine(3));
  // Fill takes the colour with red in the low byte, the same order as the value GetPixel returns,
  // so 0x0000FF is red on both sides.
  b.Fill(0x0000FF);
  EXPECT_EQ(GetPixel(b.Bitmap()->Canvas()->Handle(), 4, 3), 0x0000FFu) << "class-library drawing sees the pixels";
  SetPixelV(b.Bitmap()->Canvas()->Handle(), 1, 1, 0x00FF00);
  EXPECT_EQ(b.GetPixelRGB(1, 1), IEMakeRGB(0, 255, 0)) << "and the image sees class-library drawing";

  TIEBitmap g;
  g.SetLocation(ieTBitmap);
  ASSERT_TRUE(g.Allocate(3, 3, ie8g));
  PALETTEENTRY e[256];
  ASSERT_EQ(GetPaletteEntries(g.Bitmap()->Palette(), 0, 256, e), 256u);
  EXPECT_EQ(e[77].peRed, 77);
  EXPECT_EQ(e[77].peBlue, 77) << "a grey colour table";

  TIEBitmap p;
  p.SetLocation(ieTBitmap);
  ASSERT_TRUE(p.Allocate(3, 3, ie8p));
  p.SetPaletteEntry(5, IEMakeRGB(10, 20, 30));
  // Reads one entry starting at index 5, and the result lands in e[0]. This overwrites the grey
  // table read above, which is why the checks below use e[0] and not e[5].
  ASSERT_EQ(GetPaletteEntries(p.Bitmap()->Palette(), 5, 1, e), 1u);
  EXPECT_EQ(e[0].peRed, 10);
  EXPECT_EQ(e[0].peBlue, 30) << "palette changes reach the class-library bitmap";
}

// A picture replaced by another of the same size in bytes (the next photo of a viewer, upright
// after wide) takes the old one's memory, and starts white like any new class-library bitmap,
// as does a picture of another size; the rows are the new bitmap's either way.
TEST(IEBitmap, TBitmapLocationReallocationStartsWhiteInTheNewShape) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  // 4096 x 3072 and 3072 x 4096 pixels of 3 bytes both take 37,748,736 bytes, with no padding in
  // either shape. The second Allocate can therefore reuse the block, while 3000 x 4096 needs
  // 36,864,000 and cannot match it.
  ASSERT_TRUE(b.Allocate(4096, 3072, ie24RGB));
  // Any colour but white will do: a pixel left over from the old picture must show up in the white
  // checks below.
  b.Fill(0x123456);
  ASSERT_TRUE(b.Allocate(3072, 4096, ie24RGB));
  EXPECT_EQ(b.Width(), 3072);
  EXPECT_EQ(b.Bitmap()->Width(), 3072);
  EXPECT_EQ(b.Scanline(0), b.Bitmap()->ScanLine(0));
  for (int y : {0, 2047, 4095})
    for (int x : {0, 1536, 3071}) EXPECT_EQ(b.GetPixelRGB(x, y), IEMakeRGB(255, 255, 255)) << x << "," << y;
  ASSERT_TRUE(b.Allocate(3000, 4096, ie24RGB));
  EXPECT_EQ(b.Width(), 3000);
  EXPECT_EQ(b.GetPixelRGB(2999, 4095), IEMakeRGB(255, 255, 255));
  ASSERT_TRUE(b.Allocate(20, 10, ie8g));
  EXPECT_EQ(b.Bitmap()->PixelFormat(), pf8bit);
  EXPECT_EQ(b.Bitmap()->Width(), 20);
}

TEST(IEBitmap, GetTBitmapMovesTheImageIntoClassLibraryStorage) {
  TIEBitmap b(6, 2, ie1g);
  PaintPattern(b);
  TBitmap* t = b.GetTBitmap();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(b.Location(), ieTBitmap);
  EXPECT_EQ(t->PixelFormat(), pf1bit);
  EXPECT_TRUE(HasPattern(b));
  EXPECT_NE(b.GetCanvas(), nullptr);
  // Floating-point pixels have no class-library form, so the call answers null and callers must
  // test for it. The image is not lost by the refusal.
  TIEBitmap f(2, 2, ie32f);
  EXPECT_EQ(f.GetTBitmap(), nullptr) << "a refused format stays where it is";
  EXPECT_EQ(f.Location(), ieMemory);
}

TEST(IEBitmap, ChangesMadeToTheClassLibraryBitmapAreReadBack) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  ASSERT_TRUE(b.Allocate(4, 4, ie24RGB));
  // Creates the channel while the image is still 4 x 4. Without this the later width check would
  // pass trivially, because a channel made on demand would start at the new size.
  b.GetAlphaChannel();
  TBitmap* t = b.Bitmap();
  // Changes the bitmap behind the container's back. No method of b is told, so the getters that
  // follow have to notice the new size and bring rows and alpha into line.
  t->SetSize(10, 6);
  EXPECT_EQ(b.GetWidth(), 10);
  EXPECT_EQ(b.GetHeight(), 6);
  EXPECT_EQ(b.Scanline(5), t->ScanLine(5)) << "rows follow the new scan lines";
  EXPECT_EQ(b.GetAlphaChannel()->Width(), 10) << "the alpha channel follows the size";
  t->SetPixelFormat(pf16bit);  // a depth the container has no format for: held as 24 bits
  EXPECT_EQ(b.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(t->PixelFormat(), pf24bit);
  t->SetPixelFormat(pf1bit);
  EXPECT_EQ(b.GetPixelFormat(), ie1g);
  // Ten one-bit pixels need 2 bytes, padded to 4.
  EXPECT_EQ(b.GetRowLen(), 4);
  t->SetPixelFormat(pf8bit);
  // Eight-bit storage can be read back as palette or as grey, so both answers are accepted. For a
  // palette image, entry 3 must agree with the colour table of the bitmap itself.
  const TIEPixelFormat pf = b.GetPixelFormat();
  if (pf == ie8p) {
    RGBQUAD q;
    ASSERT_EQ(GetDIBColorTable(t->Canvas()->Handle(), 3, 1, &q), 1u);
    EXPECT_EQ(b.GetPaletteEntry(3), IEMakeRGB(q.rgbRed, q.rgbGreen, q.rgbBlue)) << "palette read from the table";
  } else {
    EXPECT_EQ(pf, ie8g);
  }
  TIEBitmap a;
  a.IsAlpha = true;
  a.SetLocation(ieTBitmap);
  ASSERT_TRUE(a.Allocate(3, 3, ie8g));
  EXPECT_EQ(a.GetPixelFormat(), ie8g);
}

// Every format, in memory and in a temporary file: write a pattern, read it back.
TEST(IEBitmap, EveryFormatInMemoryAndFileKeepsItsPixels) {
  TTempFolder tmp;
  for (TIEPixelFormat pf : kAllFormats) {
    for (bool inFile : {false, true}) {
      TIEBitmap b;
      if (inFile) b.MemoryThreshold = 0;
      ASSERT_TRUE(b.Allocate(37, 23, pf)) << int(pf);
      EXPECT_EQ(b.Location(), inFile ? ieFile : ieMemory);
      PaintPattern(b, int(pf));
      // Drops the mapped rows, so the check that follows reads the temporary file again and not a
      // window still holding the painted bytes. For an image in memory the call must change
      // nothing.
      b.UnmapAll();
      EXPECT_TRUE(HasPattern(b, int(pf))) << int(pf) << (inFile ? " file" : " memory");
    }
  }
}

TEST(IEBitmap, FragmentsAreUsedWhenOneBlockCannotBeHad) {
  TSettingsGuard guard;
  // Rows are 6000 bytes, so the whole image needs 48,000,000 bytes against a limit of 20,971,520.
  // Four fragments of 2000 rows take 12,000,000 each and fit; two halves of 24,000,000 would not.
  IEMaxBlockSize = 20 * 1048576;  // 20 MB blocks at most
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(2000, 8000, ie24RGB));  // 48 MB
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(b.FragmentCount(), 4);
  EXPECT_EQ(b.RowsPerFragment(), 2000);
  // There is no single block to point at, so code must go through Scanline and cannot compute row
  // addresses from Bits().
  EXPECT_EQ(b.Bits(), nullptr);
  b.FillRect(0, 1999, 1999, 2000, 0x0000FF);  // rows on both sides of a fragment boundary
  EXPECT_EQ(b.GetPixelRGB(5, 1999).r, 255);
  EXPECT_EQ(b.GetPixelRGB(5, 2000).r, 255);
}

TEST(IEBitmap, FallsBackToFileOrFailsWhenMemoryCannotBeHad) {
  TTempFolder tmp;
  TSettingsGuard guard;
  // The image needs 30,000 bytes, far above this limit, and splitting into fragments is switched
  // off next. That leaves the temporary file as the remaining way out, until the fallback is
  // switched off too.
  IEMaxBlockSize = 1000;
  IEAutoFragmentRows = false;
  TIEBitmap b;
  b.SetLocation(ieMemory);
  ASSERT_TRUE(b.Allocate(100, 100, ie24RGB));
  EXPECT_EQ(b.Location(), ieFile);
  IEAutoFallBackToFile = false;
  TIEBitmap c;
  c.SetLocation(ieMemory);
  EXPECT_FALSE(c.Allocate(100, 100, ie24RGB));
  EXPECT_TRUE(c.IsEmpty());
}

TEST(IEBitmap, FileRowsWriteBackOnlyWithWriteAccess) {
  TTempFolder tmp;
  TIEBitmap b;
  b.MemoryThreshold = 0;
  ASSERT_TRUE(b.Allocate(8, 4, ie8g));
  b.Fill(10);
  // Set before row 1 is fetched and changed back after row 2 has replaced it, so the window on row
  // 1 is read-only for its whole life.
  b.Access = iaRead;
  b.Scanline(1)[0] = 99;  // changed in a read-only window: discarded
  // Fetching another row closes the window on row 1. Without this step the check could read the
  // changed window instead of the file.
  b.Scanline(2);
  b.Access = iaReadWrite;
  EXPECT_EQ(b.GetPixel8(0, 1), 10);
  b.Scanline(1)[0] = 99;
  b.Scanline(2);
  EXPECT_EQ(b.GetPixel8(0, 1), 99);
}

TEST(IEBitmap, AcquiredRowsStayMappedTogether) {
  TTempFolder tmp;
  TIEBitmap b;
  b.MemoryThreshold = 0;
  ASSERT_TRUE(b.Allocate(16, 8, ie8g));
  b.Fill(0);
  // Two ordinary Scanline calls on a file image would not do here, as the second may end the first
  // window. Acquired rows keep both pointers valid while the loop writes to them in turn.
  uint8_t* r1 = static_cast<uint8_t*>(b.AcquireScanline(1));
  uint8_t* r5 = static_cast<uint8_t*>(b.AcquireScanline(5));
  for (int i = 0; i < 16; ++i) {
    r1[i] = 1;
    r5[i] = 5;
  }
  b.Scanline(3)[0] = 3;  // an ordinary row access does not unmap kept rows
  // Row 5 is left acquired on purpose: UnmapAll must write back its bytes as well as those of the
  // released row.
  b.ReleaseScanline(1);
  b.UnmapAll();
  EXPECT_EQ(b.GetPixel8(15, 1), 1);
  EXPECT_EQ(b.GetPixel8(15, 5), 5);
  EXPECT_EQ(b.GetPixel8(0, 3), 3);
}

TEST(IEBitmap, AlphaChannelIsCreatedOpaqueOnDemand) {
  TIEBitmap b(6, 4, ie24RGB);
  EXPECT_FALSE(b.HasAlphaChannel());
  TIEBitmap* a = b.GetAlphaChannel();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(b.HasAlphaChannel());
  EXPECT_TRUE(a->IsAlpha);
  EXPECT_TRUE(a->Full);
  EXPECT_EQ(a->PixelFormat(), ie8g);
  EXPECT_EQ(a->Width(), 6);
  EXPECT_EQ(a->GetPixel8(5, 3), 255);
  // The getter creates a channel on demand, so without this stop each alpha channel could be given
  // one of its own.
  EXPECT_EQ(a->GetAlphaChannel(), nullptr) << "an alpha channel never gets one";
}

TEST(IEBitmap, CreateSizedAndCreateAsAlpha) {
  std::unique_ptr<TIEBitmap> b(TIEBitmap::CreateSized(7, 3, ieRGB48));
  EXPECT_EQ(b->Width(), 7);
  EXPECT_EQ(b->PixelFormat(), ieRGB48);
  std::unique_ptr<TIEBitmap> a(TIEBitmap::CreateAsAlpha(5, 2, ieTBitmap));
  EXPECT_TRUE(a->IsAlpha);
  EXPECT_EQ(a->Location(), ieMemory) << "alpha channels never use class-library storage";
  EXPECT_EQ(a->PixelFormat(), ie8g);
  EXPECT_TRUE(a->Full);
  EXPECT_EQ(a->GetPixel8(4, 1), 255);
}

TEST(IEBitmap, RemoveAlphaChannelMergesTowardBackground) {
  TIEBitmap b(2, 1, ie24RGB);
  b.SetPixelRGB(0, 0, IEMakeRGB(0, 0, 0));
  b.SetPixelRGB(1, 0, IEMakeRGB(200, 100, 0));
  // The image has no alpha channel yet, so SetAlpha has to create an opaque one before it stores
  // the value.
  b.SetAlpha(0, 0, 128);
  b.SetAlpha(1, 0, 0);
  EXPECT_FALSE(b.GetAlphaChannel()->Full);
  b.RemoveAlphaChannel(true, 0xFFFFFF);
  EXPECT_FALSE(b.HasAlphaChannel());
  // Black at alpha 128 over white gives 255 * (255 - 128) / 255 = 127. The second pixel has alpha
  // 0, so its own colour vanishes and the background remains.
  EXPECT_EQ(b.GetPixelRGB(0, 0), IEMakeRGB(127, 127, 127));
  EXPECT_EQ(b.GetPixelRGB(1, 0), IEMakeRGB(255, 255, 255));
}

TEST(IEBitmap, AttachAlphaChannelMarksItAndKeepsThePreviousOneForTheCaller) {
  TIEBitmap b(3, 3, ie24RGB);
  // Must be fetched before the exchange, since b offers no way to reach the old channel
  // afterwards. The new one is not deleted here because b holds it from then on.
  TIEBitmap* old = b.GetAlphaChannel();
  TIEBitmap* mine = new TIEBitmap(3, 3, ie8g);
  b.AttachAlphaChannel(mine);
  EXPECT_TRUE(mine->IsAlpha);
  EXPECT_EQ(b.GetAlphaChannel(), mine);
  delete old;  // still alive: the caller frees it
}

TEST(IEBitmap, PaletteEntriesAndCopy) {
  TIEBitmap b(4, 4, ie8p);
  b.SetPaletteEntry(3, IEMakeRGB(1, 2, 3));
  b.SetPaletteEntry(256, IEMakeRGB(9, 9, 9));  // ignored
  b.SetPaletteEntry(-1, IEMakeRGB(9, 9, 9));
  EXPECT_EQ(b.GetPaletteEntry(3), IEMakeRGB(1, 2, 3));
  EXPECT_EQ(b.GetPaletteEntry(300), IEMakeRGB(0, 0, 0));
  b.PaletteUsed = 16;
  TIEBitmap t(2, 2, ie24RGB);
  b.CopyPaletteTo(&t);
  EXPECT_EQ(t.GetPaletteLength(), 256);
  EXPECT_EQ(t.PaletteUsed, 16);
  EXPECT_EQ(t.GetPaletteEntry(3), IEMakeRGB(1, 2, 3));
  TIEBitmap g(2, 2, ie8g);
  // PaletteUsed goes back to 256 along with the palette, so the 16 copied earlier does not linger
  // in the target.
  g.CopyPaletteTo(&t);  // a source without palette clears the target's
  EXPECT_EQ(t.GetPaletteLength(), 0);
  EXPECT_EQ(t.PaletteUsed, 256);
}

TEST(IEBitmap, EncapsulatedMemoryIsUsedNotOwned) {
  // Five grey pixels are padded to 8 bytes a row, so three rows need 24 bytes. Rows are stored
  // bottom-up: row 2 starts at byte 0 and row 0 at byte 16.
  std::vector<uint8_t> block(8 * 3, 0);
  block[0] = 42;  // first byte of the last row
  {
    TIEBitmap b;
    b.EncapsulateMemory(block.data(), 5, 3, ie8g);
    EXPECT_TRUE(b.EncapsulatedMemory);
    EXPECT_EQ(b.GetPixel8(0, 2), 42);
    b.SetPixel8(1, 0, 7);
  }
  // Read after b is gone: the write to pixel (1, 0) went straight into the caller's block, and
  // destroying the bitmap left that block alive.
  EXPECT_EQ(block[16 + 1], 7);
}

}  // namespace

namespace {

// A 6000 x 4000 photo in a temporary file: only one row is ever in memory.
TEST(IEBitmap, LargeImageInAFileLocation) {
  TTempFolder tmp;
  TIEBitmap b;
  b.MemoryThreshold = 0;
  ASSERT_TRUE(b.Allocate(6000, 4000, ie24RGB));
  EXPECT_EQ(b.Location(), ieFile);
  b.Fill(0x000080);
  // The rectangle runs past the image and is clipped to columns 5990 to 5999 and rows 3990 to
  // 3999, a green square of 10 x 10. Column 5989 is its nearest untouched neighbour.
  b.FillRect(5990, 3990, 7000, 5000, 0x00FF00);
  EXPECT_EQ(b.GetPixelRGB(0, 0), IEMakeRGB(0x80, 0, 0));
  EXPECT_EQ(b.GetPixelRGB(5999, 3999), IEMakeRGB(0, 255, 0));
  EXPECT_EQ(b.GetPixelRGB(5989, 3999), IEMakeRGB(0x80, 0, 0));
  // Even after filling 4000 rows, no more than one may remain mapped; otherwise a 72,000,000-byte
  // image would gradually end up in memory.
  EXPECT_LE(b.FileBuffer()->Mapped().size(), 1u);
  TIEBitmap m(6000, 4000, ie24RGB);
  EXPECT_EQ(m.Location(), ieMemory);
  // Copies from file to memory. Target pixel (999, 999) comes from source (5999, 3999), the green
  // corner.
  b.CopyRectTo(&m, 5000, 3000, 0, 0, 1000, 1000);
  EXPECT_EQ(m.GetPixelRGB(999, 999), IEMakeRGB(0, 255, 0));
}

}  // namespace
