// The PDF writer's number texts: four decimals exactly as "%.4f" prints them, for a table of
// chosen values (ties, signs, zero, tiny and huge values) and for many random values compared
// with the C library's own formatting.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "report/output/rptpdfnum.h"

namespace {

std::string Fixed4(double V) {
  std::string s = "x";  // appended to, not replaced
  rptPDFAppendFixed4(s, V);
  return s.substr(1);
}

std::string Printf4(double V) {
  char b[400];
  std::snprintf(b, sizeof b, "%.4f", V);
  return b;
}

double FromBits(uint64_t Bits) {
  double v;
  std::memcpy(&v, &Bits, sizeof v);
  return v;
}

struct TCase {
  double Value;
  const char* Text;
};

TEST(RptPDFNumber, TableOfValues) {
  const TCase cases[] = {
      {0.0, "0.0000"},
      {-0.0, "-0.0000"},
      {1.0, "1.0000"},
      {-1.0, "-1.0000"},
      {0.75, "0.7500"},
      {595.2756, "595.2756"},
      {841.8898, "841.8898"},
      {-12.5, "-12.5000"},
      // Exact ties at the fifth decimal go to the even digit.
      {0.03125, "0.0312"},
      {0.09375, "0.0938"},
      {-0.03125, "-0.0312"},
      {-0.09375, "-0.0938"},
      {1.15625, "1.1562"},
      {2.46875, "2.4688"},
      // Decimal "ties" that are not exact in binary round by the binary value, up or down.
      {0.00005, "0.0001"},
      {1.00005, "1.0001"},
      {2.00005, "2.0000"},
      {0.99995, "1.0000"},
      {9999.99995, "9999.9999"},
      // Negative values that round to zero keep their sign.
      {-0.00004, "-0.0000"},
      {-0.00005, "-0.0001"},
      {std::numeric_limits<double>::denorm_min(), "0.0000"},
      {-std::numeric_limits<double>::denorm_min(), "-0.0000"},
      {DBL_MIN, "0.0000"},
      // Around the end of the short path (2^46) and beyond it.
      {70368744177663.9921875, "70368744177663.9922"},
      {70368744177664.0, "70368744177664.0000"},
      {-70368744177664.5, "-70368744177664.5000"},
      {1e15, "1000000000000000.0000"},
      {9007199254740993.0, "9007199254740992.0000"},
      {1e22, "10000000000000000000000.0000"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Fixed4(c.Value), c.Text) << c.Value;
    EXPECT_EQ(Fixed4(c.Value), Printf4(c.Value)) << c.Value;
  }
  // The largest values print all their digits.
  EXPECT_EQ(Fixed4(DBL_MAX), Printf4(DBL_MAX));
  EXPECT_EQ(Fixed4(-1e300), Printf4(-1e300));
  EXPECT_EQ(Fixed4(DBL_MAX).size(), 309u + 5u);
}

TEST(RptPDFNumber, RandomValuesMatchTheCLibrary) {
  std::mt19937_64 rng(20261212);
  std::uniform_int_distribution<int> exponent(-30, 60);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int64_t> ticks(-100000000000LL, 100000000000LL);
  std::uniform_int_distribution<int> nudge(-3, 3);
  int mismatches = 0;
  auto check = [&](double v) {
    const std::string a = Fixed4(v), b = Printf4(v);
    if (a != b && ++mismatches <= 10) ADD_FAILURE() << std::hexfloat << v << ": " << a << " instead of " << b;
  };
  for (int i = 0; i < 300000; ++i) {
    // Any bit pattern: every exponent, denormals, infinities and NaNs.
    check(FromBits(rng()));
    // Values of every size that occur on pages and beyond, both signs.
    const double v = std::ldexp(unit(rng), exponent(rng));
    check(v);
    check(-v);
    // Near the ties of the fifth decimal: a few units in the last place around k/10^4 + 0.00005.
    double t = (static_cast<double>(ticks(rng)) + 0.5) / 10000.0;
    for (int k = nudge(rng); k != 0; k += k < 0 ? 1 : -1) t = std::nextafter(t, k < 0 ? -INFINITY : INFINITY);
    check(t);
    // Exact binary fractions, whose ties are real.
    check(static_cast<double>(ticks(rng)) / 65536.0);
  }
  EXPECT_EQ(mismatches, 0);
}

// The texts kept by value give what rptPDFFixed4 gives, over values that repeat (a page's
// places, and neighbours of ties that print differently), values met once, both signs, zero and -0, tiny, huge, infinite and NaN values, and
// any bit pattern; the slots are shared by far more values than they hold.
TEST(RptPDFNumber, TextsKeptByValueAreTheNumbersTexts) {
  std::mt19937_64 rng(20261215);
  std::uniform_int_distribution<int> place(0, 3000);
  std::uniform_int_distribution<int> exponent(-30, 60);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> places;
  for (int i = 0; i < 400; ++i) places.push_back(place(rng) * 0.75 - 300 + (i % 7) * 0.0001);
  const double special[] = {0.0, -0.0, 1e-300, -1e-300, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                            123456789012.5, 0.00005, -0.00005};
  // Values a few units in the last place around ties of the fifth decimal: neighbours that
  // print differently, some of them sharing a slot.
  std::vector<double> ties;
  for (int i = 0; i < 200; ++i) {
    const double t = (static_cast<double>(place(rng)) * 37 + 0.5) / 10000.0;
    for (int k = -2; k <= 2; ++k) {
      double u = t;
      for (int j = 0; j < std::abs(k); ++j) u = std::nextafter(u, k < 0 ? -INFINITY : INFINITY);
      ties.push_back(u);
    }
  }
  auto kept = std::make_unique<TrptPDFNumberTexts>();
  int mismatches = 0, repeats = 0;
  for (int i = 0; i < 400000; ++i) {
    double v;
    switch (rng() % 7) {
      case 6: v = ties[rng() % ties.size()]; break;
      case 0:
      case 1:
      case 2:
        v = places[rng() % places.size()];
        ++repeats;
        break;
      case 3: v = std::ldexp(unit(rng), exponent(rng)) * (rng() % 2 ? 1 : -1); break;
      case 4: v = special[rng() % (sizeof special / sizeof special[0])]; break;
      default: v = FromBits(rng()); break;
    }
    char a[kPDFFixed4Room], b[kPDFFixed4Room];
    const std::string got(a, kept->Write(a, v)), want(b, rptPDFFixed4(b, v));
    if (got != want && ++mismatches <= 10) ADD_FAILURE() << std::hexfloat << v << ": " << got << " instead of " << want;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(repeats, 150000);
}

}  // namespace
