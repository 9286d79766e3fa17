// Float text in both directions, FormatFloat pictures and Format.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/rtl/floattext.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/variant.h"

namespace {

// Formatted while the program's static objects are built: the settings must already be there.
const std::string TextAtStartUp = FloatToStr(1.5) + " " + FormatFloat("#,##0.00", 1234.5);

// Pins down how numbers become text, how text becomes numbers, and how Format fills its
// specifiers. The separators and currency patterns are global settings, so the fixture resets them
// around each test and a test may change them freely. Calls given their own settings object ignore
// those globals. Most tests run a table of inputs and exact texts; the fast float writer is
// instead compared with the general formatter over fixed and pseudo-random values.
class FloatTextTest : public ::testing::Test {
protected:
  void SetUp() override { ResetFormatSettings(); }
  // Runs even when a fatal assertion ends the test early, so a changed separator does not reach
  // later tests.
  void TearDown() override { ResetFormatSettings(); }
};

TEST_F(FloatTextTest, FloatToStrWritesFifteenSignificantDigitsInTheShortestForm) {
  struct Case { double V; const char* Want; };
  // Fifteen digits hide binary noise: 0.1 + 0.2 is stored as 0.30000000000000004 and prints as
  // 0.3. Exponents start at 1E15 and below 0.0001. The choice follows rounding: 999999999999999.9
  // needs sixteen digits, rounds up to the next power of ten and so prints as 1E15.
  for (const Case& C : {Case{0, "0"}, Case{-0.0, "0"}, Case{1.5, "1.5"}, Case{-1.5, "-1.5"},
                        Case{0.1 + 0.2, "0.3"}, Case{100, "100"}, Case{1.0 / 3, "0.333333333333333"},
                        Case{2.0 / 3, "0.666666666666667"}, Case{123456789012345.0, "123456789012345"},
                        Case{1e15, "1E15"}, Case{1234567890123456.0, "1.23456789012346E15"},
                        Case{0.0001, "0.0001"}, Case{0.00001, "1E-5"}, Case{-1.5e-7, "-1.5E-7"},
                        Case{1e300, "1E300"}, Case{DBL_MAX, "1.79769313486232E308"},
                        Case{5e-324, "4.94065645841247E-324"}, Case{999999999999999.9, "1E15"},
                        Case{-40, "-40"}, Case{999999999999999.0, "999999999999999"},
                        Case{4503599627370497.0, "4.5035996273705E15"},
                        Case{HUGE_VAL, "INF"}, Case{-HUGE_VAL, "-INF"}, Case{std::nan(""), "NAN"}})
    EXPECT_EQ(FloatToStr(C.V), C.Want) << C.Want;
  DecimalSeparator = ',';
  EXPECT_EQ(FloatToStr(1.5), "1,5");
  TFormatSettings Dot;
  // A fresh settings object has the default point even while the global separator is a comma.
  EXPECT_EQ(FloatToStr(1.5, Dot), "1.5");
}

// FloatToChars writes FloatToStr's text without building it through the general formatter:
// for every kind of value its text equals the general form with 15 digits (whole numbers below
// 1e15 as their digits), including the values whose shortest form is longer than 15 digits and
// those that round up to the next power of ten.
TEST_F(FloatTextTest, FloatToCharsEqualsTheGeneralFormWithFifteenDigits) {
  // Whole numbers below 1e15 go through an integer, which holds them exactly and turns -0.0 into a
  // plain 0. Everything else takes the general form with 15 digits.
  auto Reference = [](double V, const TFormatSettings& FS) {
    const double A = std::fabs(V);
    if (A < 1e15 && A == std::trunc(A)) return std::to_string(static_cast<long long>(V));
    return FloatToStrF(V, ffGeneral, 15, 0, FS);
  };
  // The text is built from the returned length, so it does not depend on a terminating zero in the
  // buffer.
  auto Chars = [](double V, char Sep) {
    char Buf[FloatToCharsSize];
    return std::string(Buf, static_cast<size_t>(FloatToChars(Buf, V, Sep)));
  };
  TFormatSettings Dot, Comma;
  Comma.DecimalSeparator = ',';
  for (double V : {0.5, -0.5, 0.1, 1e-3, 9.99e-4, 1e-4, 0.00012345678901234567, 1.0 / 3, 2.0 / 3,
                   0.999999999999999944, 9.9999999999999995, 99999999999999.99, 999999999999999.9,
                   1e15, 1e16, 1.5e16, 1e21, 1e22, 1.7976931348623157e308, 4.9406564584124654e-324,
                   2.2250738585072014e-308, 123.456, 37.795275590551178, 0.3, 5e-5, 1.25e-4,
                   4503599627370497.0, 9007199254740993.0, -7.77e-7, 3.14159265358979311})
    for (double S : {1.0, -1.0}) {
      EXPECT_EQ(Chars(S * V, '.'), Reference(S * V, Dot)) << S * V;
      EXPECT_EQ(Chars(S * V, ','), Reference(S * V, Comma)) << S * V;
    }
  EXPECT_EQ(Chars(std::nan(""), '.'), "NAN");
  EXPECT_EQ(Chars(-HUGE_VAL, '.'), "-INF");
  EXPECT_EQ(Chars(-0.0, '.'), "0");
  // Random bit patterns over every exponent, and short decimals as report positions are.
  uint64_t Seed = 0x9E3779B97F4A7C15ull;
  // A xorshift generator with a fixed start, so the values do not vary by chance from run to run.
  // The state is captured by reference and carries on into the second loop; it must never be zero,
  // since shifts and XOR would keep it zero.
  auto Next = [&Seed] {
    Seed ^= Seed << 13;
    Seed ^= Seed >> 7;
    Seed ^= Seed << 17;
    return Seed;
  };
  for (int I = 0; I < 200000; ++I) {
    uint64_t Bits = Next();
    double V;
    // Copies the raw bits into the double without breaking the aliasing rules. Even rounds keep
    // this value, which spreads them over all exponents.
    std::memcpy(&V, &Bits, sizeof V);
    // Odd rounds replace it with a short decimal: a whole number from -1000000 to 999999 divided
    // by a power of ten up to 10^11.
    if (I % 2 == 1) V = static_cast<double>(static_cast<int64_t>(Next() % 2000000) - 1000000) / std::pow(10.0, Next() % 12);
    // Some bit patterns are infinities or NaN, which the fixed checks above cover.
    if (!std::isfinite(V)) continue;
    const std::string Want = Reference(V, Dot);
    // Stops at the first mismatch instead of reporting thousands, and prints the value in
    // hexadecimal so that its exact bits can be reproduced.
    ASSERT_EQ(Chars(V, '.'), Want) << std::hexfloat << V;
  }
  // Decimals of one to four places with up to fifteen digits and beyond, the neighbouring doubles
  // of each (no decimal of four places of their own), and the edges of those written from their
  // ten-thousandths.
  for (double V : {1e-4, 1.5e-4, 9.9995e-5, 99999999999.9999, 99999999999.99998, 1e11, 1e11 + 0.5,
                   12345678901.2345, 0.0001000000000000001, 718.1107, 102.587, 205.174})
    for (double S : {1.0, -1.0}) ASSERT_EQ(Chars(S * V, ','), Reference(S * V, Comma)) << S * V;
  for (int I = 0; I < 100000; ++I) {
    // Builds K / 10^Places with K below 10^Digits. With Digits 3 and Places 2, K = 123 gives 1.23.
    // The largest limit, 10^16, still fits in 64 bits.
    const int Places = 1 + static_cast<int>(Next() % 4);
    const uint64_t Digits = 1 + Next() % 16;
    uint64_t Limit = 1;
    for (uint64_t D = 0; D < Digits; ++D) Limit *= 10;
    const auto K = static_cast<int64_t>(Next() % Limit) * (Next() % 2 == 0 ? 1 : -1);
    double V = static_cast<double>(K) / std::pow(10.0, Places);
    // Every third value moves one double up, every third one down, and the rest stay on the
    // decimal. The neighbours look almost like short decimals and would expose a shortcut that
    // accepts them too easily.
    if (I % 3 == 1) V = std::nextafter(V, HUGE_VAL);
    if (I % 3 == 2) V = std::nextafter(V, -HUGE_VAL);
    ASSERT_EQ(Chars(V, '.'), Reference(V, Dot)) << std::hexfloat << V;
  }
}

TEST_F(FloatTextTest, StaticObjectsCanFormatWhileTheProgramStarts) {
  // The text was made before main ran, so the default separators had to be usable by then.
  EXPECT_EQ(TextAtStartUp, "1.5 1,234.50");
}

TEST_F(FloatTextTest, FloatToStrFFormats) {
  struct Case { double V; TFloatFormat F; int Prec, Digits; const char* Want; };
  // Precision counts significant digits and is applied before the decimals: 1234.5678 with
  // precision 4 becomes 1235 and then "1235.00". In ffExponent and ffGeneral the last number is
  // the least count of exponent digits, so 1e20 with 3 gives "1E020". Rounding can raise the
  // exponent, as -9.99 with two digits becomes "-1.0E+1".
  for (const Case& C : {
           Case{1234.5678, ffFixed, 15, 2, "1234.57"},
           Case{1234.5678, ffFixed, 4, 2, "1235.00"},  // precision limits the digits first
           Case{2.5, ffFixed, 15, 0, "3"},             // text rounds halves away from zero
           Case{-2.5, ffFixed, 15, 0, "-3"},
           Case{-0.001, ffFixed, 15, 2, "0.00"},       // no negative zero
           Case{0.125, ffFixed, 15, 2, "0.13"},
           Case{1e20, ffFixed, 15, 2, "1E20"},         // too many integer digits
           Case{1234.5678, ffNumber, 15, 2, "1,234.57"},
           Case{-1234567.891, ffNumber, 15, 1, "-1,234,567.9"},
           Case{999.999, ffNumber, 15, 2, "1,000.00"},
           Case{1234.5, ffExponent, 5, 2, "1.2345E+03"},
           Case{0.000123, ffExponent, 3, 0, "1.23E-4"},
           Case{0, ffExponent, 4, 2, "0.000E+00"},
           Case{-9.99, ffExponent, 2, 1, "-1.0E+1"},
           Case{123456789, ffGeneral, 4, 0, "1.235E8"},
           Case{1e20, ffGeneral, 15, 3, "1E020"},
           Case{12.5, ffCurrency, 15, 2, "$12.50"},
           Case{-12.5, ffCurrency, 15, 2, "($12.50)"},
           Case{1234567, ffCurrency, 15, 0, "$1,234,567"},
       })
    EXPECT_EQ(FloatToStrF(C.V, C.F, C.Prec, C.Digits), C.Want) << C.Want;
  // Values that are not finite skip the chosen format and its decimals.
  EXPECT_EQ(FloatToStrF(HUGE_VAL, ffFixed, 15, 2), "INF");
}

TEST_F(FloatTextTest, CurrencyFollowsTheLocalesPatterns) {
  CurrencyString = "EUR";
  // Pattern 3 puts the currency after the amount with a blank between them; negative pattern 8
  // does the same behind a leading minus.
  CurrencyFormat = 3;
  NegCurrFormat = 8;
  DecimalSeparator = ',';
  ThousandSeparator = '.';
  EXPECT_EQ(FloatToStrF(1234.5, ffCurrency, 15, 2), "1.234,50 EUR");
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2), "-1.234,50 EUR");
  NegCurrFormat = 1;
  CurrencyString = "$";
  // CurrencyFormat is still 3 here, so a negative amount follows NegCurrFormat alone.
  EXPECT_EQ(FloatToStrF(-5, ffCurrency, 15, 0), "-$5");
  // The checks below expect the default separators, not the ones set above.
  ResetFormatSettings();
  EXPECT_EQ(CurrToStr(1.23456), "1.2346");
  // This differs from FloatToStrF, which rounds halves away from zero.
  EXPECT_EQ(CurrToStr(0.00005), "0");  // four decimals, halves to even
  EXPECT_EQ(CurrToStr(-12.5), "-12.5");
  EXPECT_EQ(CurrToStr(1e12 + 0.25), "1000000000000.25");
  EXPECT_EQ(CurrToStrF(1234.5, ffNumber, 2), "1,234.50");
}

TEST_F(FloatTextTest, FormatFloatPictures) {
  struct Case { const char* Fmt; double V; const char* Want; };
  // "0" forces a digit and "#" shows one only if needed, while surplus integer digits are kept:
  // "00" prints 12345 in full. The section is chosen after rounding, so 0.001 under "0.00" counts
  // as zero. A negative section formats the absolute value, hence "(12.35)" without a minus. Two
  // integer places in "00.0E+0" turn 1234.5 into 12.3E+2.
  for (const Case& C : {
           Case{"0.00", 3.14159, "3.14"},
           Case{"#,##0.00", 1234567.891, "1,234,567.89"},
           Case{"#,##0.00", -1234.5, "-1,234.50"},
           Case{"#,##0", 999, "999"},
           Case{"0", 2.5, "3"},
           Case{"0", 3.5, "4"},
           Case{"0", -2.5, "-3"},
           Case{"0.##", 1, "1"},
           Case{"0.##", 1.5, "1.5"},
           Case{"0.0#", 1.5, "1.5"},
           Case{"0.0#", 1.567, "1.57"},
           Case{"#.##", 0.5, ".5"},
           Case{"000", 7, "007"},
           Case{"00", 12345, "12345"},
           Case{"000-000", 123456, "123-456"},
           Case{"\"$\"#,##0", 1234, "$1,234"},
           Case{"0 'kg'", 5, "5 kg"},
           Case{"0.00;(0.00)", -12.346, "(12.35)"},
           Case{"0.00;(0.00);'zero'", 0, "zero"},
           Case{"0.00;(0.00);'zero'", 0.001, "zero"},  // rounds to zero
           Case{"0.00;(0.00);'zero'", -0.001, "zero"},
           Case{"0.00", -0.001, "0.00"},  // never "-0.00"
           Case{"0;;'nil'", -5, "-5"},    // empty negative section: positive one with a minus
           Case{"0;;'nil'", 0, "nil"},
           Case{"0.00E+00", 1234.5, "1.23E+03"},
           Case{"0.00E+00", 0.00012345, "1.23E-04"},
           Case{"0.0E-0", 1234.5, "1.2E3"},
           Case{"00.0E+0", 1234.5, "12.3E+2"},
           Case{"0.00E+00", 0, "0.00E+00"},
           Case{"0.0", 1e20, "100000000000000000000.0"},
           Case{"#,##0", 1e20, "100,000,000,000,000,000,000"},
           Case{"0.000", 1.0625, "1.063"},  // an exact half rounds up
           Case{"0.00", 2.675, "2.67"},  // 2.675 is stored just below the half
           Case{"", 1.5, "1.5"},
           Case{"#,##0.00元", 1234.5, "1,234.50元"},
       })
    EXPECT_EQ(FormatFloat(C.Fmt, C.V), C.Want) << C.Fmt << " " << C.V;
  // Values that are not finite ignore the picture.
  EXPECT_EQ(FormatFloat("0.00", std::nan("")), "NAN");
  EXPECT_EQ(FormatFloat("0.00", -HUGE_VAL), "-INF");
}

TEST_F(FloatTextTest, FormatFloatUsesTheLocaleSeparators) {
  DecimalSeparator = ',';
  ThousandSeparator = '.';
  // In the picture "," and "." are fixed placeholders; the settings decide which characters are
  // printed for them.
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1.234,50");
  TFormatSettings FS;
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, FS), "1,234.50");
}

TEST_F(FloatTextTest, StrToFloatReadsWhatTheLocaleWrites) {
  struct Case { const char* S; double Want; };
  // Blanks around the number and a missing digit group on one side are accepted. A value too small
  // for a double becomes 0, whereas one too large is among the rejected texts below.
  for (const Case& C : {Case{"1.5", 1.5}, Case{" 1.5 ", 1.5}, Case{"-1.5e3", -1500}, Case{"1E-2", 0.01},
                        Case{".5", 0.5}, Case{"5.", 5}, Case{"+3", 3}, Case{"1e-400", 0},
                        Case{"0.30000000000000004", 0.1 + 0.2}})
    EXPECT_DOUBLE_EQ(StrToFloat(C.S), C.Want) << C.S;
  EXPECT_TRUE(std::isinf(StrToFloat("-INF")));
  EXPECT_TRUE(std::isnan(StrToFloat("nan")));
  // Nothing may be left over after the number, and an exponent needs digits on both sides. "1,5"
  // fails because the comma is not the decimal separator here.
  for (const char* Bad : {"", " ", "abc", "1,5", "1.5.3", "1e", "e5", "1 5", "1e400", "-", ".", "1.5x", "$5"}) {
    double V = 7;
    EXPECT_FALSE(TryStrToFloat(Bad, V)) << Bad;
    // A failed attempt leaves the caller's variable as it was.
    EXPECT_EQ(V, 7);
    EXPECT_EQ(StrToFloatDef(Bad, -1), -1);
    try {
      StrToFloat(Bad);
      ADD_FAILURE() << Bad;
    } catch (const EConvertError& E) {
      // The message quotes the text as given, blanks included.
      EXPECT_EQ(E.Message(), std::string("'") + Bad + "' is not a valid floating point value");
    }
  }
  DecimalSeparator = ',';
  EXPECT_DOUBLE_EQ(StrToFloat("1,5"), 1.5);
  // The point is no fallback once the separator is a comma.
  EXPECT_THROW(StrToFloat("1.5"), EConvertError);
  // Every FloatToStr text reads back as the value it came from (to 15 digits).
  for (double V : {1.0 / 3, -2.5e-10, 123456.789, 6.02214076e23}) {
    double Back = StrToFloat(FloatToStr(V));
    // The comma is still set, so writing and reading must agree on it. Fifteen digits may lose the
    // end of a double, so the tolerance is relative: 1/3 comes back about 3.3E-16 off, and about
    // 3.3E-15 is allowed.
    EXPECT_NEAR(Back, V, std::fabs(V) * 1e-14);
  }
}

TEST_F(FloatTextTest, FormatFillsSpecifiers) {
  const int X = 42;
  // Only the address value is printed; the pointer must not be dereferenced.
  const void* Ptr = reinterpret_cast<const void*>(uintptr_t{0xABC});
  struct Case { const char* Fmt; std::vector<TVarRec> Args; std::string Want; };
  // "*" takes a width or precision from the arguments, so {8, 1, 2.25} prints 2.25 with one
  // decimal in eight columns. After an index the count goes on from there: "%1:s %0:s %s" takes
  // arguments 1, 0 and 1. For "%s" the precision counts bytes but drops a cut character: four
  // bytes of two 3-byte characters leave one. A 32-bit -1 under "%x" gives eight digits.
  std::vector<Case> Cases = {
      {"%d", {X}, "42"},
      {"%5d|%-5d|", {X, X}, "   42|42   |"},
      {"%.4d", {X}, "0042"},
      {"%.4d", {-42}, "-0042"},
      {"%d", {int64_t{1} << 40}, "1099511627776"},
      {"%u", {-1}, "4294967295"},
      {"%x", {255}, "FF"},
      {"%.4X", {255}, "00FF"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%f", {3.14159}, "3.14"},
      {"%.3f", {2.0 / 3}, "0.667"},
      {"%.0f", {0.5}, "1"},
      {"%f", {-0.001}, "0.00"},
      {"%.1f", {123456789012345678.0}, "123456789012345680.0"},  // 18 digits still fixed
      {"%f", {1e19}, "1E19"},
      {"%e", {1234.5}, "1.23450000000000E+003"},
      {"%.3e", {-0.00012345}, "-1.23E-004"},
      {"%g", {0.5}, "0.5"},
      {"%g", {1e20}, "1E20"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%m", {-5.0}, "($5.00)"},
      {"%8.2f|", {3.14159}, "    3.14|"},
      {"%s-%s", {"a", std::string("b")}, "a-b"},
      {"%s", {'c'}, "c"},
      {"%.2s", {"abcdef"}, "ab"},
      {"%10s|", {"abc"}, "       abc|"},
      {"%-6s|", {"abc"}, "abc   |"},
      {"%*d", {5, X}, "   42"},
      {"%-*.*f|", {8, 1, 2.25}, "2.3     |"},
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"100%%", {}, "100%"},
      {"%p", {Ptr}, "0000000000000ABC"},
      {"%s %d", {"中文", 1}, "中文 1"},
      {"%.4s|", {"中文"}, "中|"},  // no half characters
      {"%.3s|", {"中文"}, "中|"},
      {"no specifiers", {1}, "no specifiers"},
  };
  for (const Case& C : Cases) EXPECT_EQ(Format(C.Fmt, C.Args), C.Want) << C.Fmt;
  DecimalSeparator = ',';
  EXPECT_EQ(Format("%.2f", {3.14159}), "3,14");
}

TEST_F(FloatTextTest, FormatReadsVariantsAndCurrencyAsTheSpecifierAsks) {
  // A variant is converted to the type the specifier wants, unlike the plain arguments, whose type
  // must fit.
  EXPECT_EQ(Format("%d|%s|%.1f|%x", {Variant(5), Variant("x"), Variant(2.25), Variant(-1)}), "5|x|2.3|FFFFFFFF");
  EXPECT_EQ(Format("%d|%s", {Variant("12"), Variant(3.5)}), "12|3.5");
  EXPECT_EQ(Format("%d", {Variant(int64_t{1} << 40)}), "1099511627776");
  // Null becomes empty text rather than an error.
  EXPECT_EQ(Format("[%s]", {Null()}), "[]");
  // A variant that cannot be converted raises the variant error, not the format error.
  EXPECT_THROW(Format("%d", {Variant("abc")}), EVariantError);
  // The argument list owns its variant copies.
  std::vector<TVarRec> Args;
  {
    Variant Temp("kept");
    // Temp is destroyed before Format runs, so a mere reference to it would dangle.
    Args.emplace_back(Temp);
  }
  EXPECT_EQ(Format("%s", Args), "kept");

  // Currency arguments work with the float specifiers, and -0.25 rounds away from zero to -0.3.
  EXPECT_EQ(Format("%m|%.1f", {TVarRec::Currency(1234.5), TVarRec::Currency(-0.25)}), "$1,234.50|-0.3");
  EXPECT_THROW(Format("%d", {TVarRec::Currency(1)}), EConvertError);
}

TEST_F(FloatTextTest, FormatRejectsBadSpecifiersAndMismatchedArguments) {
  struct Case { const char* Fmt; std::vector<TVarRec> Args; };
  // Plain arguments are not converted: "%f" refuses the integer 1 and "%d" refuses 1.5. The
  // remaining rows are specifiers that break off, have an unknown letter, lack digits after the
  // point, or get a text as their width.
  std::vector<Case> Invalid = {
      {"%d", {1.5}},      {"%d", {true}},    {"%s", {1}},    {"%f", {1}},      {"%x", {"a"}},
      {"%", {}},          {"abc%", {1}},     {"%q", {1}},    {"%5", {1}},      {"%.d", {1}},
      {"%*d", {"x", 1}},  {"%p", {1}},       {"%e", {"1"}},
  };
  for (const Case& C : Invalid) {
    try {
      Format(C.Fmt, C.Args);
      ADD_FAILURE() << C.Fmt;
    } catch (const EConvertError& E) {
      EXPECT_EQ(E.Message(), std::string("Format '") + C.Fmt + "' invalid or incompatible with argument");
    }
  }
  // Arguments are counted from 0, so "%2:d" needs a third one. In "%*d" the 3 is used up as the
  // width and nothing is left to print.
  std::vector<Case> Missing = {{"%d %d", {1}}, {"%2:d", {1, 2}}, {"%*d", {3}}, {"%s", {}}};
  for (const Case& C : Missing) {
    try {
      Format(C.Fmt, C.Args);
      ADD_FAILURE() << C.Fmt;
    } catch (const EConvertError& E) {
      // Running out of arguments has its own message, separate from a wrong type, and quotes the
      // whole format text.
      EXPECT_EQ(E.Message(), std::string("No argument for format '") + C.Fmt + "'");
    }
  }
}

}  // namespace
