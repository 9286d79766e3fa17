// The structure-aware mutators of the vector-object and metafile fuzz targets, run here on the
// seeds the seed generator writes: what they write is still a file of the kind (the loader reads
// it, or refuses it for a value beyond its ranges, never for a broken layout), and over a few
// hundred mutations they reach what byte mutation hardly does: thousands of vertices and
// characters, coordinates far beyond the picture, pens and fonts larger than it, records in
// another order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_mutate.h"
#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iestreams.h"
#include "imaging/views/imageryvect.h"
#include "platform/rtl/streams.h"
#include "platform/vcl/graphics.h"
#include "platform/win/wingdi.h"

// The entry points' byte mutation in this program (libFuzzer's in the fuzz build): counted, and
// one byte changed, so a fall-back is told apart from the structure-aware result.
namespace {
int gFuzzMutateByteCalls = 0;
}

extern "C" size_t orvFuzzByteMutate(uint8_t* Data, size_t Size, size_t MaxSize) {
  ++gFuzzMutateByteCalls;
  if (Size > 0 && Size <= MaxSize) Data[Size / 2] ^= 0x5A;
  return Size;
}
extern "C" size_t orvFuzzMutator_iev(uint8_t* Data, size_t Size, size_t MaxSize, unsigned int Seed);
extern "C" size_t orvFuzzMutator_metafile(uint8_t* Data, size_t Size, size_t MaxSize, unsigned int Seed);

namespace {

std::vector<uint8_t> FuzzMutateSeed(const std::string& Target, const std::string& Name) {
  std::ifstream in(std::filesystem::path(ORVANTA_FUZZ_SEEDS_DIR) / Target / Name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

constexpr size_t kFuzzMutateMax = 65536;  // the fuzzers' -max_len
constexpr unsigned kFuzzMutateRuns = 400;

TEST(FuzzMutators, VectorObjectsStayReadableAndReachCostlyDrawing) {
  IEImagingStartup();
  const std::vector<uint8_t> seed = FuzzMutateSeed("iev", "every-kind.iev");
  ASSERT_GT(seed.size(), 20u);
  int structured = 0, loaded = 0, refusedForRange = 0;
  size_t mostPoints = 0;
  int64_t farthest = 0;
  int largestPen = 0, largestFont = 0;
  bool reordered = false;
  for (unsigned s = 0; s < kFuzzMutateRuns; ++s) {
    std::vector<uint8_t> data(seed);
    data.resize(kFuzzMutateMax);
    gFuzzMutateByteCalls = 0;
    const size_t n = orvFuzzMutator_iev(data.data(), seed.size(), kFuzzMutateMax, s);
    ASSERT_LE(n, kFuzzMutateMax);
    if (gFuzzMutateByteCalls != 0) continue;  // the byte mutation's result
    ++structured;
    TIEMemStream ms(data.data(), static_cast<int64_t>(n));
    TImageryVect view(nullptr);
    try {
      ASSERT_TRUE(view.LoadFromStreamIEV(&ms)) << "seed " << s << ": not an IEV stream";
    } catch (const EIEVectorFileError& e) {
      // A value beyond what the reader takes is refused; a broken layout would be "truncated"
      // or a bad count.
      EXPECT_NE(std::string(e.what()).find("out of range"), std::string::npos) << "seed " << s << ": " << e.what();
      ++refusedForRange;
      continue;
    }
    ++loaded;
    std::vector<int> kinds;
    for (int h = 0; h < view.ObjectsCount(); ++h) {
      const TIEVObject* o = view.GetObjectRecord(h);
      ASSERT_NE(o, nullptr);
      kinds.push_back(o->Kind);
      mostPoints = std::max(mostPoints, o->Points.size());
      for (int64_t v : {o->X1, o->Y1, o->X2, o->Y2}) farthest = std::max(farthest, v < 0 ? -v : v);
      largestPen = std::max({largestPen, o->PenWidth, o->ShapeWidth});
      if (o->Font) largestFont = std::max(largestFont, std::abs(o->Font->lfHeight));
    }
    // The seed holds one object of each kind from iekLINE on, in that order.
    if (!std::is_sorted(kinds.begin(), kinds.end())) reordered = true;
  }
  EXPECT_GT(structured, static_cast<int>(kFuzzMutateRuns) / 2);
  EXPECT_GT(loaded, structured * 3 / 4) << refusedForRange << " refused for a value out of range";
  EXPECT_GE(mostPoints, 1000u);
  EXPECT_GE(farthest, 32768);
  EXPECT_GT(largestPen, 96);
  EXPECT_GT(largestFont, 64);
  EXPECT_TRUE(reordered);
}

// The parameters of the records of a metafile, by type.
struct TFuzzMutateEmfSummary {
  size_t MostVertices = 0, MostCharacters = 0;
  int32_t WidestPen = 0, TallestFont = 0;
  std::vector<uint32_t> Types;
};

TFuzzMutateEmfSummary FuzzMutateSummary(const uint8_t* D, size_t N) {
  TFuzzMutateEmfSummary s;
  for (size_t at = 0; at + 8 <= N;) {
    uint32_t type = 0, size = 0;
    std::memcpy(&type, D + at, 4);
    std::memcpy(&size, D + at + 4, 4);
    if (size < 8 || size > N - at) break;
    const auto* p = reinterpret_cast<const int32_t*>(D + at + 8);
    const size_t k = (size - 8) / 4;
    s.Types.push_back(type);
    if ((type == EMR_POLYLINE || type == EMR_POLYGON) && k >= 1 && p[0] > 0)
      s.MostVertices = std::max(s.MostVertices, static_cast<size_t>(p[0]));
    if (type == EMR_EXTTEXTOUTW && size >= sizeof(EMREXTTEXTOUTW)) {
      EMREXTTEXTOUTW e;
      std::memcpy(&e, D + at, sizeof e);
      s.MostCharacters = std::max<size_t>(s.MostCharacters, e.emrtext.nChars);
    }
    if (type == EMR_CREATEPEN && k >= 5) s.WidestPen = std::max(s.WidestPen, p[2]);
    if (type == EMR_EXTCREATEFONTINDIRECTW && k >= 2 && p[1] != INT32_MIN)
      s.TallestFont = std::max(s.TallestFont, std::abs(p[1]));
    at += size;
  }
  return s;
}

TEST(FuzzMutators, MetafilesStayLoadableAndReachCostlyPlayback) {
  const std::vector<uint8_t> seed = FuzzMutateSeed("metafile", "seed.emf");
  ASSERT_GT(seed.size(), sizeof(ENHMETAHEADER));
  const std::vector<uint32_t> seedTypes = FuzzMutateSummary(seed.data(), seed.size()).Types;
  int structured = 0;
  TFuzzMutateEmfSummary most;
  bool reordered = false;
  for (unsigned s = 0; s < kFuzzMutateRuns; ++s) {
    std::vector<uint8_t> data(seed);
    data.resize(kFuzzMutateMax);
    gFuzzMutateByteCalls = 0;
    const size_t n = orvFuzzMutator_metafile(data.data(), seed.size(), kFuzzMutateMax, s);
    ASSERT_LE(n, kFuzzMutateMax);
    if (gFuzzMutateByteCalls != 0) continue;
    ++structured;
    // The header's byte and record counts fit what was written: the metafile loads.
    TMemoryStream ms;
    ms.WriteBuffer(data.data(), static_cast<int64_t>(n));
    ms.SetPosition(0);
    TMetafile mf;
    EXPECT_NO_THROW(mf.LoadFromStream(&ms)) << "seed " << s;
    const TFuzzMutateEmfSummary sum = FuzzMutateSummary(data.data(), n);
    most.MostVertices = std::max(most.MostVertices, sum.MostVertices);
    most.MostCharacters = std::max(most.MostCharacters, sum.MostCharacters);
    most.WidestPen = std::max(most.WidestPen, sum.WidestPen);
    most.TallestFont = std::max(most.TallestFont, sum.TallestFont);
    if (sum.Types.size() == seedTypes.size() && sum.Types != seedTypes) reordered = true;
  }
  EXPECT_GT(structured, static_cast<int>(kFuzzMutateRuns) / 2);
  EXPECT_GE(most.MostVertices, 1000u);
  EXPECT_GE(most.MostCharacters, 4096u);
  EXPECT_GE(most.WidestPen, 4096);
  EXPECT_GE(most.TallestFont, 4096);
  EXPECT_TRUE(reordered);
}

}  // namespace
