// Strings, integers, Booleans, math and locale settings of the runtime.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/rtl/sysutils.h"

namespace {

// Calls the runtime's text, number, random, system error and locale functions and compares the
// results with literal values, largely through tables of cases. The format settings are global
// variables that some tests overwrite, so the fixture puts the defaults back before and after each
// test. Input that cannot be converted is checked by the exception and its message, by the default
// returned, or by an output variable that keeps its old value. State outside the format settings,
// such as RandSeed, errno and LANG, is set by the tests that need it.
class SysUtilsTest : public ::testing::Test {
protected:
  void SetUp() override { ResetFormatSettings(); }
  void TearDown() override { ResetFormatSettings(); }
};

TEST_F(SysUtilsTest, PositionsCountFromOneAndClipOutOfRangeArguments) {
  // Zero means not found, which counting from one leaves free; an empty search text is not found
  // either.
  EXPECT_EQ(Pos("lo", "hello"), 4);
  EXPECT_EQ(Pos("x", "hello"), 0);
  EXPECT_EQ(Pos("", "hello"), 0);
  // The start position is included in the search: the second l stands at 4 and is found from 4,
  // while 6 lies past the five letters.
  EXPECT_EQ(PosEx("l", "hello", 4), 4);
  EXPECT_EQ(PosEx("l", "hello", 6), 0);

  // An Index below 1 is raised to 1 without shortening Count, so (0, 2) gives "ab" and not "a".
  // With Count at INT_MAX, Index + Count does not fit an int, so the end must be clipped without
  // forming that sum in int.
  struct Case { std::string S; int Index, Count; std::string Want; };
  for (const Case& C : {Case{"abcdef", 2, 3, "bcd"}, Case{"abcdef", 0, 2, "ab"}, Case{"abcdef", -5, 2, "ab"},
                        Case{"abcdef", 5, 10, "ef"}, Case{"abcdef", 7, 1, ""}, Case{"abcdef", 2, -1, ""},
                        Case{"abcdef", 2, INT_MAX, "bcdef"}})
    EXPECT_EQ(Copy(C.S, C.Index, C.Count), C.Want) << C.S << " " << C.Index << " " << C.Count;

  std::string S = "abcdef";
  Delete(S, 2, 3);
  EXPECT_EQ(S, "aef");
  // Unlike Copy, Delete does not raise an index of 0 to 1: outside the text it removes nothing.
  // Only a Count that is too large gets clipped.
  Delete(S, 0, 1);
  Delete(S, 9, 1);
  EXPECT_EQ(S, "aef");
  Delete(S, 2, 100);
  EXPECT_EQ(S, "a");
  S = "abc";
  Insert("XY", S, 2);
  EXPECT_EQ(S, "aXYbc");
  // Insert moves a position outside the text to the nearer end: 99 appends and 0 puts the text in
  // front.
  Insert("!", S, 99);
  EXPECT_EQ(S, "aXYbc!");
  Insert("<", S, 0);
  EXPECT_EQ(S, "<aXYbc!");
  EXPECT_EQ(StringOfChar('-', 3), "---");
  EXPECT_EQ(StringOfChar('-', -1), "");
  EXPECT_EQ(RightStr("abcdef", 2), "ef");
}

TEST_F(SysUtilsTest, TrimRemovesBlanksAndControlCharacters) {
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a \x01"), "  a");
  EXPECT_EQ(Trim(" \t\n"), "");
}

TEST_F(SysUtilsTest, CaseMappingAndComparison) {
  EXPECT_EQ(UpperCase("abc äé"), "ABC äé");  // ASCII only
  EXPECT_EQ(LowerCase("ABC ÄÉ"), "abc ÄÉ");
  EXPECT_EQ(AnsiUpperCase("abc äéж"), "ABC ÄÉЖ");
  EXPECT_EQ(AnsiLowerCase("ABC ÄÉЖ"), "abc äéж");
  EXPECT_EQ(AnsiUpperCase("中文 \xff bad"), "中文 \xff BAD");  // other bytes pass through

  // As bytes, "a" (0x61) comes after "B" (0x42); CompareText ignores case and so puts it before.
  EXPECT_GT(CompareStr("a", "B"), 0);  // by byte value
  EXPECT_LT(CompareText("a", "B"), 0);
  EXPECT_EQ(CompareText("Hello", "hELLO"), 0);
  EXPECT_LT(CompareText("abc", "abcd"), 0);
  EXPECT_TRUE(SameText("Hello", "hELLO"));
  // SameText folds only ASCII letters, so Ä and ä differ here; the Ansi variant folds them too.
  EXPECT_FALSE(SameText("Ärger", "äRGER"));
  EXPECT_TRUE(AnsiSameText("Ärger", "äRGER"));
  EXPECT_LT(AnsiCompareText("äa", "ÄB"), 0);
  EXPECT_GT(AnsiCompareStr("b", "a"), 0);
  EXPECT_TRUE(AnsiStartsText("IMG", "img_001.jpg"));
  EXPECT_TRUE(AnsiEndsText(".JPG", "img_001.jpg"));
  EXPECT_FALSE(AnsiEndsText(".jpeg", "a.jpg"));
  EXPECT_TRUE(AnsiContainsText("Hello World", "WORLD"));
}

TEST_F(SysUtilsTest, Utf8AndWideStringsConvertBothWays) {
  const std::string Text = "aé中😀";
  const std::u16string Wide = u"aé中😀";
  EXPECT_EQ(UTF8Decode(Text), Wide);
  EXPECT_EQ(UTF8Encode(Wide), Text);
  // The length counts characters: the same text has 1+2+3+4 = 10 bytes, and 5 units in UTF-16.
  EXPECT_EQ(Utf8Length(Text), 4);
  EXPECT_EQ(UTF8Decode("a\xff"), u"a\uFFFD");               // not UTF-8
  EXPECT_EQ(UTF8Decode("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate, byte by byte
  EXPECT_EQ(UTF8Decode("\xc0\x80"), u"\uFFFD\uFFFD");        // overlong
  EXPECT_EQ(UTF8Encode(std::u16string{u'x', char16_t(0xD800)}), "x\xEF\xBF\xBD");  // unpaired
  EXPECT_EQ(UTF8Encode(u""), "");
}

TEST_F(SysUtilsTest, ACodePointIsWrittenAsItsUtf8Bytes) {
  struct Case { char32_t Cp; std::string Want; };
  for (const Case& C : {
           // Neighbouring values test each change of length: 0x7F and 0x80, 0x7FF and 0x800,
           // 0xFFFF and 0x10000. For two bytes, 0xE9 splits into its upper bits 3 and lower six
           // bits 0x29, giving C3 A9.
           Case{0x41, "A"},           Case{0x7F, "\x7F"},         // one byte, to its end
           Case{0x80, "\xC2\x80"},    Case{0xE9, "é"},            // two bytes
           Case{0x7FF, "\xDF\xBF"},   Case{0x800, "\xE0\xA0\x80"},
           Case{0x4E2D, "中"},         Case{0xFFFF, "\xEF\xBF\xBF"},  // three bytes
           Case{0xD7FF, "\xED\x9F\xBF"},   Case{0xE000, "\xEE\x80\x80"},  // beside the surrogates
           Case{0xD800, "\xEF\xBF\xBD"},   Case{0xDBFF, "\xEF\xBF\xBD"},  // surrogates are no
           Case{0xDC00, "\xEF\xBF\xBD"},   Case{0xDC80, "\xEF\xBF\xBD"},  // characters
           Case{0xDFFF, "\xEF\xBF\xBD"},
           Case{0x10000, "\xF0\x90\x80\x80"}, Case{0x1F600, "😀"},   // four bytes
           Case{0x10FFFF, "\xF4\x8F\xBF\xBF"},
           Case{0x110000, "\xEF\xBF\xBD"}, Case{0xFFFFFFFF, "\xEF\xBF\xBD"},  // no characters
       }) {
    // The cast prints the code point as a number; from C++20 on, a char32_t cannot be written to a
    // narrow stream.
    SCOPED_TRACE(static_cast<uint32_t>(C.Cp));
    EXPECT_EQ(Utf8Of(C.Cp), C.Want);
    // Starting from "x" shows that AppendUtf8 keeps what the string already holds.
    std::string S = "x";
    AppendUtf8(S, C.Cp);
    EXPECT_EQ(S, "x" + C.Want);
  }
  // Zero stays out of the table because a std::string made from a literal ends at the first zero
  // byte and would be empty.
  EXPECT_EQ(Utf8Of(0), std::string(1, '\0'));
}

// UTF-16 text becomes valid UTF-8: a surrogate pair is one character of four bytes (never the
// two three-byte halves), and a half without its partner, wherever it stands, becomes U+FFFD.
TEST_F(SysUtilsTest, SurrogatePairsMakeOneCharacterAndLoneHalvesBecomeReplacements) {
  const std::u16string Pair = u"\xD83D\xDE00";  // U+1F600
  const std::u16string Hi(1, char16_t(0xD83D)), Lo(1, char16_t(0xDE00));
  struct Case { std::u16string Wide; std::string Want; };
  for (const Case& C : {
           // A \x escape takes every hex digit that follows, so a literal with "b" after \x80 has
           // to be split in two.
           Case{Pair, "\xF0\x9F\x98\x80"},
           Case{u"a" + Pair + u"b", "a\xF0\x9F\x98\x80" "b"},
           Case{Hi, "\xEF\xBF\xBD"}, Case{Lo, "\xEF\xBF\xBD"},
           Case{Hi + u"x", "\xEF\xBF\xBDx"}, Case{u"x" + Lo, "x\xEF\xBF\xBD"},
           Case{Lo + Hi, "\xEF\xBF\xBD\xEF\xBF\xBD"},             // the wrong order
           Case{Hi + Pair, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},       // two first halves
           Case{Pair + Lo, "\xF0\x9F\x98\x80\xEF\xBF\xBD"},       // two second halves
       }) {
    SCOPED_TRACE(::testing::PrintToString(C.Want));
    EXPECT_EQ(UTF8Encode(C.Wide), C.Want);
  }
  // A long text of pairs between characters of every length: one character each.
  std::u16string Wide;
  std::string Want;
  // Each round adds 5 UTF-16 units, or 10 bytes of UTF-8, for 4 characters.
  for (int I = 0; I < 5000; ++I) {
    Wide += u"a\u00E9\u4E2D" + Pair;
    Want += "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
  }
  EXPECT_EQ(UTF8Encode(Wide), Want);
  EXPECT_EQ(UTF8Decode(Want), Wide);
  EXPECT_EQ(Utf8Length(Want), 4 * 5000);
}

// The Ansi functions read their text as UTF-8 but hand back bytes that are not UTF-8 unchanged;
// three bytes that would encode a surrogate are such bytes (text in another encoding, or halves
// of a pair written one by one), not a character, and so are four that would encode a value past
// U+10FFFF and overlong forms.
TEST_F(SysUtilsTest, EncodedSurrogatesPassTheAnsiFunctionsAsBytes) {
  // ED A0 80 would decode to 0xD800 and ED B2 80 to 0xDC80, both surrogates; F4 90 80 80 would be
  // 0x110000, one past the last code point; E0 80 AF is "/" (0x2F) stretched to three bytes.
  for (const std::string Odd : {"\xED\xA0\x80", "\xED\xB2\x80", "\xED\xBF\xBF", "\xED\xA0\xBD\xED\xB8\x80",
                                "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF7\xBF\xBF\xBF", "\xE0\x80\xAF"}) {
    SCOPED_TRACE(::testing::PrintToString(Odd));
    // The letters on both sides show that case mapping goes on after the odd bytes.
    EXPECT_EQ(AnsiUpperCase("a" + Odd + "b"), "A" + Odd + "B");
    EXPECT_EQ(AnsiLowerCase("A" + Odd + "B"), "a" + Odd + "b");
    // Each rejected byte becomes its own U+FFFD, so the decoded length equals the byte count.
    EXPECT_EQ(UTF8Decode(Odd), std::u16string(Odd.size(), char16_t(0xFFFD)));
    EXPECT_EQ(Utf8Length(Odd), static_cast<int>(Odd.size()));
    EXPECT_TRUE(AnsiSameText("x" + Odd, "X" + Odd));
  }
}

TEST_F(SysUtilsTest, StringReplaceHonoursItsFlags) {
  struct Case { std::string S, Old, New; TReplaceFlags Flags; std::string Want; };
  for (const Case& C : {
           // Without rfReplaceAll only the first match changes. An empty search text changes
           // nothing. Ignoring case here covers letters beyond ASCII, as the Ä row shows.
           Case{"aXbxc", "x", "-", {rfReplaceAll, rfIgnoreCase}, "a-b-c"},
           Case{"aXbxc", "x", "-", {rfReplaceAll}, "aXb-c"},
           Case{"aaa", "a", "b", {}, "baa"},
           Case{"aaa", "aa", "a", {rfReplaceAll}, "aa"},  // no rescan of replaced text
           Case{"abc", "", "x", {rfReplaceAll}, "abc"},
           Case{"ÄbÄ", "ä", "a", {rfReplaceAll, rfIgnoreCase}, "aba"},
       })
    EXPECT_EQ(StringReplace(C.S, C.Old, C.New, C.Flags), C.Want) << C.S;
}

TEST_F(SysUtilsTest, QuotingDoublesTheQuoteAndDequotingUndoesIt) {
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(AnsiQuotedStr("say \"hi\"", '"'), "\"say \"\"hi\"\"\"");
  struct Case { std::string S, Want; };
  // Text without a closing quote comes back unchanged, and that includes 'ab'', whose last two
  // quotes form one doubled quote. Whatever follows the closing quote is dropped, so 'a'b gives a.
  for (const Case& C : {Case{"'it''s'", "it's"}, Case{"abc", "abc"}, Case{"'ab", "'ab"},
                        Case{"'a'b", "a"}, Case{"''", ""}, Case{"", ""}, Case{"'ab''", "'ab''"}})
    EXPECT_EQ(AnsiDequotedStr(C.S, '\''), C.Want) << C.S;
  // P is an offset from zero, unlike the positions of Pos. It enters at the opening quote and
  // leaves just behind the closing one: 2 plus the six bytes of 'a''b' is 8.
  size_t P = 2;
  EXPECT_EQ(AnsiExtractQuotedStr("x='a''b' y", P, '\''), "a'b");
  EXPECT_EQ(P, 8u);
}

TEST_F(SysUtilsTest, IntegersToText) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The second argument is a minimum number of digits: zero still prints one digit, and ABCD is
  // not cut to two. A negative value shows the full width of its type, 8 digits for int and 16 for
  // int64_t.
  EXPECT_EQ(IntToHex(0, 0), "0");
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t{-1}, 2), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(0xABCDu, 2), "ABCD");
}

TEST_F(SysUtilsTest, StrToIntAcceptsThePlatformForms) {
  struct Case { std::string S; int Want; };
  // Hex digits fill a 32-bit pattern, so $FFFFFFFF is -1, while decimals must lie in the signed
  // range, so 2147483648 fails below. Leading blanks are skipped; a trailing blank or a leading
  // tab is an error.
  for (const Case& C : {Case{"123", 123}, Case{"  123", 123}, Case{"-123", -123}, Case{"+5", 5},
                        Case{"007", 7}, Case{"$FF", 255}, Case{"$ff", 255}, Case{"0xFF", 255},
                        Case{"0XfF", 255}, Case{"xFF", 255}, Case{"-$10", -16}, Case{"$FFFFFFFF", -1},
                        Case{"$80000000", INT_MIN}, Case{"2147483647", INT_MAX},
                        Case{"-2147483648", INT_MIN}, Case{" -0", 0}}) {
    EXPECT_EQ(StrToInt(C.S), C.Want) << C.S;
    int V = 0;
    EXPECT_TRUE(TryStrToInt(C.S, V)) << C.S;
    EXPECT_EQ(V, C.Want);
  }
  for (const char* BadText : {"", " ", "123 ", "12a", "2147483648", "-2147483649", "$100000000",
                                 "0x", "$", "-", "\t5", "1.5", "1e3", "--1", "1,000"}) {
    const std::string Bad = BadText;
    // The 77 shows that a failed call leaves the output variable alone.
    int V = 77;
    EXPECT_FALSE(TryStrToInt(Bad, V)) << Bad;
    EXPECT_EQ(V, 77);
    EXPECT_EQ(StrToIntDef(Bad, -9), -9);
    try {
      StrToInt(Bad);
      ADD_FAILURE() << "no error for '" << Bad << "'";
    } catch (const EConvertError& E) {
      EXPECT_EQ(E.Message(), "'" + Bad + "' is not a valid integer value");
    }
  }
}

TEST_F(SysUtilsTest, StrToInt64CoversTheWholeRange) {
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  // This is 2 to the power 32, which would come out as 0 if cut to 32 bits.
  EXPECT_EQ(StrToInt64("4294967296"), 4294967296LL);
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_EQ(StrToInt64Def("x", 3), 3);
}

TEST_F(SysUtilsTest, BooleansToAndFromText) {
  EXPECT_EQ(BoolToStr(true), "-1");
  EXPECT_EQ(BoolToStr(false), "0");
  EXPECT_EQ(BoolToStr(true, true), "True");
  EXPECT_EQ(BoolToStr(false, true), "False");
  EXPECT_TRUE(StrToBool("true"));
  EXPECT_TRUE(StrToBool("-1"));
  // Numbers count as true unless they are zero; of words, "yes" is refused.
  EXPECT_TRUE(StrToBool("2"));
  EXPECT_FALSE(StrToBool("FALSE"));
  EXPECT_FALSE(StrToBool("0"));
  EXPECT_TRUE(StrToBoolDef("maybe", true));
  try {
    StrToBool("yes");
    ADD_FAILURE();
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), "'yes' is not a valid boolean value");
  }
}

TEST_F(SysUtilsTest, RoundSendsHalvesToTheEvenNeighbour) {
  struct Case { double X; int64_t Want; };
  // The value 4503599627370497 is 2^52 + 1, where doubles have no fraction left: adding 0.5 and
  // rounding down would give ...498.
  for (const Case& C : {Case{0.5, 0}, Case{1.5, 2}, Case{2.5, 2}, Case{3.5, 4}, Case{-0.5, 0},
                        Case{-1.5, -2}, Case{-2.5, -2}, Case{2.4999999, 2}, Case{2.6, 3}, Case{-2.6, -3},
                        Case{1000000000000000.5, 1000000000000000}, Case{4503599627370497.0, 4503599627370497}})
    EXPECT_EQ(Round(C.X), C.Want) << C.X;
  EXPECT_THROW(Round(std::nan("")), EInvalidOp);
  // INT64_MAX is about 9.22e18, so 1e19 has no int64_t result.
  EXPECT_THROW(Round(1e19), EInvalidOp);
  EXPECT_THROW(Trunc(-HUGE_VAL), EInvalidOp);
  try {
    Round(1e300);
  } catch (const EInvalidOp& E) {
    EXPECT_EQ(E.Message(), "Invalid floating point operation");
  }
  EXPECT_EQ(Trunc(-2.7), -2);
  EXPECT_EQ(Trunc(2.7), 2);
  // Int cuts toward zero and Frac keeps the sign, so the two parts add up to the argument again.
  EXPECT_DOUBLE_EQ(Int(-2.75), -2.0);
  EXPECT_DOUBLE_EQ(Frac(-2.75), -0.75);
  EXPECT_EQ(Ceil(-1.5), -1);
  EXPECT_EQ(Floor(-1.5), -2);
  // The second argument is a power of ten: -2 rounds to hundredths, 2 to hundreds. 1250 is 12.5
  // hundreds, and the even neighbour is 12.
  EXPECT_DOUBLE_EQ(RoundTo(1234.5678, -2), 1234.57);
  EXPECT_DOUBLE_EQ(RoundTo(1250, 2), 1200);  // half to even
  // 1.125 is exact in binary and thus a true half: SimpleRoundTo goes away from zero to 1.13,
  // where half to even would give 1.12.
  EXPECT_DOUBLE_EQ(SimpleRoundTo(1.125, -2), 1.13);
  EXPECT_DOUBLE_EQ(SimpleRoundTo(-1.125, -2), -1.13);
}

TEST_F(SysUtilsTest, MulDivRoundsHalvesAwayFromZeroAndReportsFailureAsMinusOne) {
  struct Case { int A, B, C, Want; };
  // 10 * 3 / 4 is 7.5 and becomes 8. The product may exceed int as long as the quotient fits:
  // INT_MAX squared over INT_MAX works, but 100000 * 100000 / 4 is 2.5e9 and fails. A result of -1
  // can also be genuine, as for -1 * 1 / 2.
  for (const Case& K : {Case{10, 3, 4, 8}, Case{-10, 3, 4, -8}, Case{10, -3, 4, -8}, Case{-10, -3, -4, -8},
                        Case{1, 1, 2, 1}, Case{-1, 1, 2, -1}, Case{1, 1, 3, 0}, Case{2, 3, 4, 2},
                        Case{128, 255, 255, 128}, Case{255, -255, 255, -255}, Case{5, 0, 3, 0},
                        Case{1, 2, 0, -1}, Case{INT_MAX, 2, 1, -1}, Case{INT_MAX, INT_MAX, INT_MAX, INT_MAX},
                        Case{100000, 100000, 4, -1}})
    EXPECT_EQ(MulDiv(K.A, K.B, K.C), K.Want) << K.A << "*" << K.B << "/" << K.C;
}

TEST_F(SysUtilsTest, PowersAndComparisons) {
  EXPECT_DOUBLE_EQ(Power(2, 10), 1024);
  EXPECT_DOUBLE_EQ(Power(9, 0.5), 3);
  EXPECT_DOUBLE_EQ(Power(0, 0), 1);
  EXPECT_THROW(Power(-8, 1.0 / 3), EInvalidOp);
  EXPECT_DOUBLE_EQ(IntPower(2, -2), 0.25);
  EXPECT_DOUBLE_EQ(IntPower(-3, 3), -27);
  EXPECT_EQ(Min(3, -4), -4);
  EXPECT_EQ(Max(3, int64_t{1} << 40), int64_t{1} << 40);  // mixed types widen
  EXPECT_DOUBLE_EQ(Min(2, 1.5), 1.5);
  EXPECT_DOUBLE_EQ(Max(1.5, 2.5), 2.5);
  EXPECT_EQ(EnsureRange(300, 0, 255), 255);
  // In binary 0.1 + 0.2 misses 0.3 by about 5.6e-17, so == would be false; SameValue allows a
  // small tolerance.
  EXPECT_TRUE(SameValue(0.1 + 0.2, 0.3));
  EXPECT_FALSE(SameValue(1.0, 1.0001));
  EXPECT_TRUE(IsZero(1e-13));
}

TEST_F(SysUtilsTest, RandomIsReproducibleFromItsSeedAndStaysInRange) {
  RandSeed = 12345;
  std::vector<int> First;
  for (int I = 0; I < 50; ++I) First.push_back(Random(10));
  // Setting the same seed again restarts the sequence.
  RandSeed = 12345;
  int Seen[10] = {};
  for (int I = 0; I < 50; ++I) {
    int R = Random(10);
    EXPECT_EQ(R, First[static_cast<size_t>(I)]);
    // ASSERT leaves the test at once, before a bad R could index outside Seen.
    ASSERT_TRUE(R >= 0 && R < 10);
    ++Seen[R];
  }
  for (int I = 0; I < 10; ++I) EXPECT_GT(Seen[I], 0) << I;  // 50 draws reach every value
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-5), 0);
  Randomize();
  for (int I = 0; I < 1000; ++I) {
    double F = Random();
    ASSERT_TRUE(F >= 0 && F < 1);
  }
}

TEST_F(SysUtilsTest, OperatingSystemErrorsCarryCodeAndText) {
  EXPECT_EQ(SysErrorMessage(ENOENT), "No such file or directory");
  try {
    RaiseLastOSError(EACCES);
    ADD_FAILURE();
  } catch (const EOSError& E) {
    EXPECT_EQ(E.Message(), "System Error.  Code: 13.\nPermission denied");
  }
  // Without an argument the code comes from errno, so it is set directly before the call.
  errno = ENOENT;
  EXPECT_THROW(RaiseLastOSError(), EOSError);
}

TEST_F(SysUtilsTest, ClassicLocaleNamesAliasFormatSettings) {
  // The short name and the FormatSettings member are one variable; the checks write through either
  // and read through the other.
  DecimalSeparator = ',';
  EXPECT_EQ(FormatSettings.DecimalSeparator, ',');
  FormatSettings.ShortDateFormat = "d/m/yyyy";
  EXPECT_EQ(ShortDateFormat, "d/m/yyyy");
  ResetFormatSettings();
  EXPECT_EQ(DecimalSeparator, '.');
  EXPECT_EQ(ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(LongMonthNames[11], "December");
}

TEST_F(SysUtilsTest, LocaleInfoSpeaksThePlatformsPictureSyntax) {
  // The platform writes months as M and minutes as m; the runtime uses m and n. SetLocaleInfo
  // translates on the way in, GetLocaleInfo on the way out, and DateSeparator is taken from the
  // picture.
  ASSERT_TRUE(SetLocaleInfo(LOCALE_SYSTEM_DEFAULT, LOCALE_SSHORTDATE, "M/d/yyyy"));
  EXPECT_EQ(ShortDateFormat, "m/d/yyyy");
  EXPECT_EQ(DateSeparator, '/');
  EXPECT_EQ(GetLocaleInfo(LOCALE_SYSTEM_DEFAULT, LOCALE_SSHORTDATE), "M/d/yyyy");
  // What the main window does at start-up: force "yyyy-MM-dd" when it differs.
  if (GetLocaleInfo(LOCALE_SYSTEM_DEFAULT, LOCALE_SSHORTDATE) != "yyyy-MM-dd") {
    ASSERT_TRUE(SetLocaleInfo(LOCALE_SYSTEM_DEFAULT, LOCALE_SSHORTDATE, "yyyy-MM-dd"));
  }
  EXPECT_EQ(ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(DateSeparator, '-');
  EXPECT_EQ(GetLocaleInfo(LOCALE_SYSTEM_DEFAULT, LOCALE_SSHORTDATE), "yyyy-MM-dd");

  ASSERT_TRUE(SetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, "h:mm:ss tt"));
  EXPECT_EQ(LongTimeFormat, "h:nn:ss ampm");
  EXPECT_EQ(GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT), "h:mm:ss tt");
  // Without an ampm part the hour counts to 24, which the platform writes HH; with one, above, h
  // stayed h.
  LongTimeFormat = "hh:nn";
  EXPECT_EQ(GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT), "HH:mm");
  // The decimal separator is a single character, so two are refused.
  EXPECT_FALSE(SetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, ",,"));
  EXPECT_FALSE(SetLocaleInfo(LOCALE_USER_DEFAULT, 0x9999, "x"));
  EXPECT_EQ(GetLocaleInfo(LOCALE_USER_DEFAULT, 0x9999), "");

  const char* Old = std::getenv("LANG");
  // The text is copied because the pointer from getenv may no longer be valid after setenv.
  std::string Saved = Old ? Old : "";
  setenv("LANG", "zh_CN.UTF-8", 1);
  EXPECT_EQ(GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME), "zh");
  EXPECT_EQ(GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME), "CN");
  unsetenv("LANG");
  EXPECT_EQ(GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME), "en");
  // If LANG was not set at first, the unsetenv above has already restored that state.
  if (Old) {
    setenv("LANG", Saved.c_str(), 1);
  }
}

}  // namespace
