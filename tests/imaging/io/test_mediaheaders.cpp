// The start codes the media graph's header readers find in coded pictures (MPEG-4 part 2, and
// H.264 and H.265 after start codes): the first at or after a place, as a byte-by-byte search
// finds it, in data drawn from fixed seeds (sparse and dense start codes, runs of zeros, codes
// across every alignment and at both ends), from every place.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "imaging/io/iemediaheaders.h"

namespace test_mediaheaders {
namespace {

size_t ByteByByte(const std::vector<uint8_t>& D, size_t From) {
  for (size_t i = From; i + 2 < D.size(); ++i)
    if (D[i] == 0 && D[i + 1] == 0 && D[i + 2] == 1) return i;
  return D.size();
}

TEST(MediaHeaders, StartCodesAreFoundAsByteByByteFromEveryPlace) {
  std::mt19937 rng(20261216u);
  std::ostringstream wrong;
  for (int round = 0; round < 400; ++round) {
    const size_t size = rng() % 300;
    std::vector<uint8_t> d(size);
    // Bytes mostly 0 and 1 in some rounds (codes and near-codes everywhere), coded data in others.
    const unsigned spread = round % 3 == 0 ? 3u : round % 3 == 1 ? 16u : 256u;
    for (uint8_t& b : d) b = static_cast<uint8_t>(rng() % spread);
    for (int k = 0; size >= 3 && k < int(rng() % 4); ++k) {
      const size_t at = rng() % (size - 2);
      d[at] = 0, d[at + 1] = 0, d[at + 2] = 1;
    }
    for (size_t from = 0; from <= size + 2; ++from) {
      const size_t want = ByteByByte(d, from), got = iemedia::FindStartCode(d.data(), d.size(), from);
      if (got != want) wrong << " round " << round << " from " << from << ": " << got << " not " << want << ";";
    }
  }
  EXPECT_EQ(wrong.str(), "");
}

}  // namespace
}  // namespace test_mediaheaders
