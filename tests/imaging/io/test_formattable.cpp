// The built-in format records: one per format id, and the registry and codec routes built from them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "imaging/io/iecodechooks.h"
#include "imaging/io/ieformattable.h"

// Walks the format table and checks that its records agree with themselves and with one another:
// ids, save extensions and detection orders do not repeat, and loaders, readers and writers come
// with the fields that belong to them. The table is only read. The availability test changes the
// global IECodecs, on which IECanReadFormat and IECanWriteFormat depend, and puts the saved copy
// back at its end.
TEST(FormatTable, HoldsEveryFormatIdExactlyOnce) {
  const int32_t ids[] = {ioTIFF, ioGIF, ioJPEG, ioPCX, ioBMP, ioICO, ioCUR, ioPNG, ioWMF, ioEMF,
                         ioTGA, ioPXM, ioJP2, ioJ2K, ioAVI, ioWBMP, ioPS, ioPDF, ioDCX, ioRAW,
                         ioBMPRAW, ioPSD, ioIEV, ioLYR, ioALL, ioDICOM, ioHDP};
  std::multiset<int32_t> seen;
  for (const TIEFormatRecord& r : IEFormatRecords()) seen.insert(r.FileType);
  EXPECT_EQ(seen.size(), std::size(ids));
  for (int32_t id : ids) EXPECT_EQ(seen.count(id), 1u) << id;
  EXPECT_EQ(IEFormatRecordOf(ioUnknown), nullptr);
  EXPECT_EQ(IEFormatRecordOf(22), nullptr);
}

TEST(FormatTable, EveryRouteIsComplete) {
  for (const TIEFormatRecord& r : IEFormatRecords()) {
    // a route that says it loads has its member, and a reader has its availability test
    EXPECT_EQ(r.FileLoad != TIEFileLoad::Unknown, r.LoadFile != nullptr) << r.FileType;
    // Only these two modes call for a LoadStream member; under any other mode the member must be
    // null.
    const bool streams = r.StreamLoad == TIEStreamLoad::Always || r.StreamLoad == TIEStreamLoad::FormatGiven;
    EXPECT_EQ(streams, r.LoadStream != nullptr) << r.FileType;
    EXPECT_EQ(r.Read != nullptr, r.CanRead != nullptr) << r.FileType;
    EXPECT_EQ(r.Write != nullptr, r.CanWrite != nullptr) << r.FileType;
    EXPECT_EQ(r.SaveFile != nullptr, r.SaveStream != nullptr) << r.FileType;
    EXPECT_EQ(r.SaveFile != nullptr, r.SaveExtensions != nullptr) << r.FileType;
    EXPECT_TRUE(r.Preview == TIEPreviewRead::None || r.Read != nullptr) << r.FileType;
    EXPECT_TRUE(r.SaveFile == nullptr || r.Write != nullptr) << r.FileType;
  }
}

// The extension is matched whole and with its dot, so .jpgx and jpg find nothing. This list is
// separate from the registry's: .pix and .xif are registered there but cannot be saved to, while
// .win saves as ioTGA though the registry does not list it.
TEST(FormatTable, SaveExtensionsNameOneFormatEach) {
  struct Case {
    const char* Ext;
    int32_t Want;  // 0: none
  } cases[] = {{".jpg", ioJPEG}, {".jif", ioJPEG},  {".jp2", ioJP2}, {".j2c", ioJ2K}, {".g3n", ioTIFF},
               {".win", ioTGA},  {".pix", 0},       {".xif", 0},     {".eps", ioPS},  {".wdp", ioHDP},
               {".cur", 0},      {".jpgx", 0},      {".", 0},        {"", 0},         {"jpg", 0}};
  for (const Case& c : cases) {
    const TIEFormatRecord* r = IEFormatRecordBySaveExt(c.Ext);
    EXPECT_EQ(r != nullptr ? r->FileType : 0, c.Want) << c.Ext;
  }
  std::set<std::string> all;
  for (const TIEFormatRecord& r : IEFormatRecords()) {
    if (r.SaveExtensions == nullptr) continue;
    std::string list = r.SaveExtensions;
    // Splits at semicolons. For .a;.b, of size 5, the pieces start at 0 and 3, then start becomes
    // 6 and the loop ends. The set spans all formats, so an extension listed twice fails wherever
    // the two entries are.
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      EXPECT_TRUE(all.insert(list.substr(start, end - start)).second) << list;
      start = end + 1;
    }
  }
}

TEST(FormatTable, AvailabilityFollowsTheCodecTable) {
  TIECodecs saved = IECodecs;
  IECodecs = TIECodecs{};
  for (const TIEFormatRecord& r : IEFormatRecords()) {
    EXPECT_FALSE(IECanReadFormat(r.FileType)) << r.FileType;
    EXPECT_FALSE(IECanWriteFormat(r.FileType)) << r.FileType;
  }
  // One JPEG2000 reader serves both ioJP2 and ioJ2K, and DcxInsertPage alone makes ioDCX writable
  // but not readable.
  IECodecs.Jpeg2000ReadImage = [](TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressRec&, bool) {};
  IECodecs.DcxInsertPage = [](TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressRec&) {};
  struct Case {
    int32_t FileType;
    bool Read, Write;
  } cases[] = {{ioJP2, true, false}, {ioJ2K, true, false}, {ioDCX, false, true}, {ioPCX, false, false},
               {ioWMF, false, false}, {ioAVI, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IECanReadFormat(c.FileType), c.Read) << c.FileType;
    EXPECT_EQ(IECanWriteFormat(c.FileType), c.Write) << c.FileType;
  }
  IECodecs = saved;
}

TEST(FormatTable, EveryContentTestHasItsOwnPlaceInTheOrder) {
  std::multiset<int> orders;
  std::set<int32_t> detected;
  for (const TIEFormatRecord& r : IEFormatRecords())
    for (const TIEDetectRule& d : r.Detect) {
      // Order 0 marks an unused slot in Detect, which must have no test.
      EXPECT_EQ(d.Order == 0, d.Test == nullptr) << r.FileType;
      if (d.Order == 0) continue;
      orders.insert(d.Order);
      detected.insert(r.FileType);
      EXPECT_NE(d.Order, kIEDetectRegistryOrder) << r.FileType;
    }
  for (int o : orders) EXPECT_EQ(orders.count(o), 1u) << o;
  // formats without a content test: only by extension or by a named format
  for (int32_t ft : {ioBMPRAW, ioWBMP, ioPS, ioPDF}) EXPECT_EQ(detected.count(ft), 0u) << ft;
  // The table has 27 records, so 23 must have a test; with the four checked above at zero, no
  // other format can lack one.
  EXPECT_EQ(detected.size(), IEFormatRecords().size() - 4);
}
