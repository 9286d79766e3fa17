// Files opened by name: every extension the format table lists opens a file of its format, in
// lower and upper case, through LoadFromFile and LoadFromFileAuto; a file that cannot be opened
// says why (LoadFailure): a name whose extension is of no picture format, a damaged file, a
// picture the read budget refuses.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/io/ieformattable.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/streams.h"
#include "tests/support/tempfolder.h"

namespace {

void BnWrite(const std::string& Name, const std::vector<uint8_t>& Data) {
  FILE* f = std::fopen(Name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(Data.data(), 1, Data.size(), f);
  std::fclose(f);
}

// A picture of the format written by this library's writer into memory; empty when the
// format has no writer or it wrote nothing.
std::vector<uint8_t> BnPicture(int32_t FileType) {
  TIEBitmap b;
  b.Allocate(24, 16, FileType == ioWBMP ? ie1g : ie24RGB);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) b.SetPixelRGB(x, y, TIERGBPixel{uint8_t(x * 10), uint8_t(y * 15), 90});
  TImageryIO io(nullptr);
  io.AttachBitmap(&b);
  TMemoryStream s;
  io.SaveToStream(&s, FileType);
  if (io.Aborting.load() || s.Size() == 0) return {};
  std::vector<uint8_t> v(static_cast<size_t>(s.Size()));
  s.SetPosition(0);
  s.ReadBuffer(v.data(), s.Size());
  return v;
}

std::vector<std::string> BnExtensions(const char* List) {
  std::vector<std::string> out;
  std::string one;
  for (const char* p = List;; ++p) {
    if (*p == ';' || *p == 0) {
      if (!one.empty()) out.push_back(one);
      one.clear();
      if (*p == 0) break;
    } else {
      one += *p;
    }
  }
  return out;
}

// The file Name opened by name (or by its content detected: Detect), which must give a picture
// and say nothing of a failure.
struct TBnOpened {
  TIEBitmap B;
  TImageryIO Io{nullptr};
  TBnOpened(const std::string& Name, bool Detect) {
    Io.AttachBitmap(&B);
    if (Detect)
      Io.LoadFromFileAuto(Name);
    else
      Io.LoadFromFile(Name);
    EXPECT_FALSE(Io.Aborting.load()) << Io.LoadFailure();
    EXPECT_EQ(Io.LoadFailure(), "");
  }
};

class ByName : public ::testing::Test {
protected:
  void SetUp() override { IEImagingStartup(); }
  void TearDown() override { IEImagingShutdown(); }
  TTestFolder Folder{"orv_byname_"};
};

// Every format this library both writes and reads by name: a file of it under each extension
// of its record, lower and upper case, opens by name, with and without its content detected.
TEST_F(ByName, EveryExtensionTheFormatTableListsOpens) {
  std::set<int32_t> covered;
  for (const TIEFormatRecord& r : IEFormatRecords()) {
    if (!r.ListedRead || r.Extensions == nullptr || r.LoadFile == nullptr || !IECanReadFormat(r.FileType)) continue;
    const std::vector<uint8_t> picture = BnPicture(r.FileType);
    if (picture.empty()) continue;
    // the size the picture has read from memory (an icon is written at its sizes)
    TIEBitmap want;
    {
      TImageryIO io(nullptr);
      io.AttachBitmap(&want);
      TMemoryStream s;
      s.WriteBuffer(picture.data(), static_cast<int64_t>(picture.size()));
      s.SetPosition(0);
      io.LoadFromStreamFormat(&s, r.FileType);
      ASSERT_FALSE(want.IsEmpty()) << r.FullName;
    }
    for (std::string ext : BnExtensions(r.Extensions)) {
      for (const bool upper : {false, true}) {
        for (char& c : ext) c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
        const std::string name = Folder.Path() + "/picture." + ext;
        BnWrite(name, picture);
        for (const bool detect : {false, true}) {
          SCOPED_TRACE(std::string(r.FullName) + " as " + name + (detect ? " by content" : " by name"));
          const TBnOpened opened(name, detect);
          EXPECT_EQ(opened.B.Width(), want.Width());
          EXPECT_EQ(opened.B.Height(), want.Height());
          EXPECT_EQ(opened.Io.Params->FileType, r.FileType);
        }
      }
    }
    covered.insert(r.FileType);
  }
  // The portable any-map family by its common name too, and the formats of the photo studio.
  EXPECT_TRUE(covered.count(ioPXM));
  EXPECT_EQ(IEFileFormatGetExt(ioPXM, 4), "PNM");
  for (int32_t ft : {ioJPEG, ioPNG, ioTIFF, ioBMP, ioGIF}) EXPECT_TRUE(covered.count(ft)) << ft;
}

// A name whose extension is of no picture format, a damaged file, a picture beyond the read
// budget: each load answers no picture, and says why.
TEST_F(ByName, AFileThatCannotBeOpenedSaysWhy) {
  const std::vector<uint8_t> pgm = {'P', '5', ' ', '2', ' ', '2', ' ', '2', '5', '5', '\n', 1, 2, 3, 4};
  BnWrite(Folder.Path() + "/grey.xyz", pgm);
  BnWrite(Folder.Path() + "/noname", pgm);
  BnWrite(Folder.Path() + "/damaged.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'});
  // 8000 x 8000 grey: 192 MB as 24-bit pixels, a file cut to a sixteenth of its rows (which
  // still shows them), beyond a limit of 64 MB
  const std::string head = "P5 8000 8000 255\n";
  std::vector<uint8_t> big(head.begin(), head.end());
  big.resize(big.size() + 8000 * 500, 128);
  BnWrite(Folder.Path() + "/big.pgm", big);
  struct TCase {
    const char* Name;
    bool Auto;
    const char* Says;
  } const cases[] = {
      {"grey.xyz", false, "its extension \".xyz\" is not one of a picture format this program reads"},
      {"noname", false, "its name has no extension of a picture format"},
      {"damaged.png", false, "cannot be read: it is damaged"},
      {"damaged.png", true, "cannot be read: it is damaged"},
      {"big.pgm", false, "megapixels"},
      {"big.pgm", true, "megapixels"},
  };
  const TReadBudget::TLimit limit(int64_t(64) << 20);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + (c.Auto ? " by content" : " by name"));
    TIEBitmap b;
    TImageryIO io(nullptr);
    io.AttachBitmap(&b);
    const std::string name = Folder.Path() + "/" + c.Name;
    if (c.Auto)
      io.LoadFromFileAuto(name);
    else
      io.LoadFromFile(name);
    EXPECT_TRUE(io.Aborting.load());
    EXPECT_NE(io.LoadFailure().find(c.Says), std::string::npos) << io.LoadFailure();
    EXPECT_NE(io.LoadFailure().find(name), std::string::npos) << io.LoadFailure();
    // the next load that gives a picture says nothing
    BnWrite(Folder.Path() + "/grey.pgm", pgm);
    io.LoadFromFile(Folder.Path() + "/grey.pgm");
    EXPECT_FALSE(io.Aborting.load());
    EXPECT_EQ(io.LoadFailure(), "");
  }
}

// The pixels of B as RGB, row after row.
std::vector<TIERGBPixel> BnPixels(TIEBitmap& B) {
  std::vector<TIERGBPixel> out;
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x) out.push_back(B.GetPixelAsRGB(x, y));
  return out;
}

// The portable any-map family opens by any of its names whatever its bytes hold: a bitmap,
// grey map or pixmap, plain or raw, named .pnm (the family's common name), .pbm, .pgm, .ppm or
// .pxm, in lower and upper case, gives the picture its bytes give by content, by name and by
// content detected alike.
TEST_F(ByName, EveryAnyMapOpensUnderEveryNameOfItsFamily) {
  const std::string kAnyMaps[] = {
      "P1\n3 2\n1 0 1\n0 1 0\n",
      "P2\n3 2\n255\n0 128 255\n64 32 200\n",
      "P3\n3 2\n255\n255 0 0  0 255 0  0 0 255\n9 99 199  250 250 0  1 2 3\n",
      std::string("P4\n3 2\n") + char(0xA0) + char(0x40),
      std::string("P5\n3 2\n255\n") + char(0) + char(128) + char(255) + char(64) + char(32) + char(200),
      std::string("P6\n3 2\n255\n") + std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\x09\x63\xc7\xfa\xfa\x00\x01\x02\x03", 18),
  };
  for (const std::string& bytes : kAnyMaps) {
    const std::vector<uint8_t> file(bytes.begin(), bytes.end());
    TIEBitmap want;
    {
      TImageryIO io(nullptr);
      io.AttachBitmap(&want);
      TMemoryStream s;
      s.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
      s.SetPosition(0);
      io.LoadFromStream(&s);
      ASSERT_EQ(want.Width(), 3) << bytes.substr(0, 2);
      ASSERT_EQ(want.Height(), 2) << bytes.substr(0, 2);
    }
    for (const char* ext : {"pnm", "PNM", "pbm", "pgm", "ppm", "pxm", "Pnm"}) {
      const std::string name = Folder.Path() + "/map." + ext;
      BnWrite(name, file);
      for (const bool detect : {false, true}) {
        SCOPED_TRACE(bytes.substr(0, 2) + " as " + name + (detect ? " by content" : " by name"));
        TBnOpened opened(name, detect);
        EXPECT_EQ(opened.Io.Params->FileType, ioPXM);
        EXPECT_EQ(opened.B.PixelFormat(), want.PixelFormat());
        EXPECT_EQ(BnPixels(opened.B), BnPixels(want));
      }
    }
  }
}

}  // namespace
