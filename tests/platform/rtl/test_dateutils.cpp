// Dates and times: encoding, arithmetic, the clock, FormatDateTime and reading dates back.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>

#include "platform/rtl/dateutils.h"

namespace {

// The pictures and separators are global and several tests change them. Resetting them on both
// sides of each test keeps a change from reaching the next one, even when an assertion ends a test
// early.
class DateUtilsTest : public ::testing::Test {
protected:
  void SetUp() override { ResetFormatSettings(); }
  void TearDown() override { ResetFormatSettings(); }
  // 2024-03-05 14:07:09.045, a Tuesday.
  const TDateTime Sample = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
};

// Passes only if F throws EConvertError with exactly this text. Any other exception type leaves
// the function and fails the test in gtest.
void ExpectConvertError(const std::function<void()>& F, const std::string& Message) {
  try {
    F();
    ADD_FAILURE() << "no error, expected: " << Message;
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), Message);
  }
}

TEST_F(DateUtilsTest, EncodeDateCountsDaysFromTheEndOf1899) {
  // Day 0 is 1899-12-30, so 1900-01-01 is 2 and earlier dates are negative. The first and last
  // supported days, -693593 and 2958465, are among the cases.
  struct Case { Word Y, M, D; double Want; };
  for (const Case& C : {Case{1899, 12, 30, 0}, Case{1899, 12, 31, 1}, Case{1900, 1, 1, 2}, Case{1899, 12, 29, -1},
                        Case{2000, 1, 1, 36526}, Case{2024, 2, 29, 45351}, Case{1970, 1, 1, 25569},
                        Case{1, 1, 1, -693593}, Case{9999, 12, 31, 2958465}}) {
    EXPECT_EQ(EncodeDate(C.Y, C.M, C.D), C.Want) << C.Y << "-" << C.M << "-" << C.D;
    Word Y, M, D;
    DecodeDate(C.Want, Y, M, D);
    // Packs the three parts into one number, 2024-02-29 into 20240229, so that a single comparison
    // covers them all.
    EXPECT_EQ(Y * 10000 + M * 100 + D, C.Y * 10000 + C.M * 100 + C.D);
  }
}

TEST_F(DateUtilsTest, InvalidPartsRaiseTheConversionError) {
  struct Case { Word Y, M, D; };
  // Each case is one step outside a valid range: day 0 or one day past the month's end, month 0 or
  // 13, year 0 or 10000. 1900 has no 29 February, because a century year is a leap year only if
  // 400 divides it.
  for (const Case& C : {Case{2023, 2, 29}, Case{1900, 2, 29}, Case{2024, 13, 1}, Case{2024, 0, 1},
                        Case{0, 1, 1}, Case{2024, 4, 31}, Case{2024, 1, 0}, Case{10000, 1, 1}}) {
    ExpectConvertError([&] { EncodeDate(C.Y, C.M, C.D); }, "Invalid argument to date encode");
    // An arbitrary marker: a failed try must leave the output as it was.
    TDateTime Out = 123;
    EXPECT_FALSE(TryEncodeDate(C.Y, C.M, C.D, Out));
    EXPECT_EQ(Out, 123);
  }
  ExpectConvertError([] { EncodeTime(24, 0, 0, 0); }, "Invalid argument to time encode");
  ExpectConvertError([] { EncodeTime(0, 60, 0, 0); }, "Invalid argument to time encode");
  ExpectConvertError([] { EncodeTime(0, 0, 60, 0); }, "Invalid argument to time encode");
  ExpectConvertError([] { EncodeTime(0, 0, 0, 1000); }, "Invalid argument to time encode");
  ExpectConvertError([] { EncodeDateTime(2023, 2, 29, 0, 0, 0, 0); }, "Invalid argument to date encode");
}

TEST_F(DateUtilsTest, DecodingInvertsEncodingOverTheWholeRange) {
  // Steps of 977 days sample the whole range with 3739 dates and, not being a multiple of 7, pass
  // through all weekdays. The last sample is 2958433; the end of the range itself is checked in
  // the test of EncodeDate.
  for (int Day = -693593; Day <= 2958465; Day += 977) {
    Word Y, M, D;
    DecodeDate(Day, Y, M, D);
    ASSERT_EQ(EncodeDate(Y, M, D), Day) << Day;
  }
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  Word H, N, S, Ms;
  DecodeTime(EncodeTime(23, 59, 59, 999), H, N, S, Ms);
  // Packs the time as hhmmsszzz, so a millisecond lost to rounding would show as 235959998.
  EXPECT_EQ(H * 10000000 + N * 100000 + S * 1000 + Ms, 235959999);
  // Dates before 1899-12-30 keep a positive time: -1.25 is 1899-12-29 06:00.
  Word Y, M, D;
  DecodeDateTime(-1.25, Y, M, D, H, N, S, Ms);
  EXPECT_EQ(Y * 10000 + M * 100 + D, 18991229);
  EXPECT_EQ(H, 6);
  // For a negative day the time is subtracted, not added: day -1 and 06:00 give -1 - 0.25.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  // A value outside the calendar, or one that is not a number, raises EInvalidOp and not the
  // EConvertError used for bad parts.
  EXPECT_THROW(DecodeDate(1e20, Y, M, D), EInvalidOp);
  EXPECT_THROW(FormatDateTime("c", std::nan("")), EInvalidOp);
  // A fraction a hair below midnight is the next day, not 23:59:59.1000.
  DecodeDateTime(1 - 1e-12, Y, M, D, H, N, S, Ms);
  // Day 31 and hour 0 give 3100. 1e-12 of a day is far less than a millisecond, so the time rounds
  // up to midnight and the carry has to reach the date; otherwise the result would be 3023.
  EXPECT_EQ(D * 100 + H, 3100);
}

TEST_F(DateUtilsTest, CalendarQuestions) {
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 2, 29)), 5);  // Thursday, Sunday = 1
  EXPECT_EQ(DayOfWeek(0), 7);                        // 1899-12-30 was a Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);
  // -1.25 falls on 1899-12-29, a Friday. The day comes from dropping the fraction; rounding down
  // to -2 would give Thursday, 5.
  EXPECT_EQ(DayOfWeek(-1.25), 6);
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 3, 3)), 7);  // ISO: Sunday = 7
  EXPECT_EQ(DayOfTheYear(EncodeDate(2024, 12, 31)), 366);
  // 1900 and 2100 are divisible by 100 but not by 400, while 2000 is divisible by both.
  for (auto [Y, Leap] : {std::pair<Word, bool>{1900, false}, {2000, true}, {2024, true}, {2023, false}, {2100, false}})
    EXPECT_EQ(IsLeapYear(Y), Leap) << Y;
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  // A month that does not exist gives 0 here, not an exception.
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
  EXPECT_EQ(DaysInMonth(EncodeDate(2024, 2, 10)), 29);
  EXPECT_EQ(DayOf(EncodeDate(2024, 2, 29)), 29);
  EXPECT_EQ(MonthOf(EncodeDate(2024, 2, 29)), 2);
  EXPECT_EQ(YearOf(EncodeDate(2024, 2, 29)), 2024);
  EXPECT_EQ(HourOf(Sample), 14);
  EXPECT_EQ(MinuteOf(Sample), 7);
  EXPECT_EQ(SecondOf(Sample), 9);
  EXPECT_EQ(MilliSecondOf(Sample), 45);
  EXPECT_EQ(DateOf(Sample), EncodeDate(2024, 3, 5));
  // In Sample the day number 45356 takes up bits that a time on its own has for its fraction, so
  // the two need not be equal to the last bit. The tolerance is under a tenth of a microsecond.
  EXPECT_NEAR(TimeOf(Sample), EncodeTime(14, 7, 9, 45), 1e-12);
}

TEST_F(DateUtilsTest, ArithmeticKeepsTheCalendarAndTheTimeOfDay) {
  struct Case { TDateTime From; int Months; TDateTime Want; };
  // A day missing from the target month becomes that month's last day: 31 January plus one month
  // is 29 February 2024. Steps may cross several years: 17 months back from May 2024 is December
  // 2022. The last case also keeps its noon.
  for (const Case& C : {Case{EncodeDate(2024, 1, 31), 1, EncodeDate(2024, 2, 29)},
                        Case{EncodeDate(2024, 3, 31), -1, EncodeDate(2024, 2, 29)},
                        Case{EncodeDate(2023, 12, 15), 1, EncodeDate(2024, 1, 15)},
                        Case{EncodeDate(2024, 5, 10), -17, EncodeDate(2022, 12, 10)},
                        Case{EncodeDateTime(2024, 1, 31, 12, 0, 0, 0), 13, EncodeDateTime(2025, 2, 28, 12, 0, 0, 0)}})
    EXPECT_EQ(IncMonth(C.From, C.Months), C.Want);
  EXPECT_EQ(IncYear(EncodeDate(2024, 2, 29)), EncodeDate(2025, 2, 28));
  // The result would fall in the year 10000, past the last one supported.
  EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
  // Across 1899-12-30 the arithmetic follows real time, not the stored number.
  EXPECT_EQ(IncDay(-1.25, 1), 0.25);
  // 0.25 is 1899-12-30 06:00, and twelve hours earlier is 18:00 on the 29th, stored as -1.75.
  // Plain subtraction would give -0.25, which is not that moment.
  EXPECT_EQ(IncHour(0.25, -12), -1.75);
  EXPECT_EQ(IncMinute(EncodeDate(2024, 1, 1), -1), EncodeDateTime(2023, 12, 31, 23, 59, 0, 0));
  EXPECT_EQ(IncSecond(Sample, 60 * 60 * 24 * 7), IncWeek(Sample));
  EXPECT_EQ(DaysBetween(EncodeDate(2024, 1, 1), EncodeDate(2024, 3, 1)), 60);
  EXPECT_EQ(DaysBetween(EncodeDate(2024, 3, 1), EncodeDate(2024, 1, 1)), 60);
  // Only whole days count, so 0.9 of a day is 0. The order of the arguments does not matter, as
  // the two lines above show.
  EXPECT_EQ(DaysBetween(EncodeDate(2024, 1, 1) + 0.9, EncodeDate(2024, 1, 1)), 0);
  // The stored numbers are 1.5 apart, which would suggest 36 hours, but the moments are 06:00 on
  // two successive days.
  EXPECT_EQ(HoursBetween(-1.25, 0.25), 24);
  EXPECT_EQ(SecondsBetween(Sample, IncMilliSecond(Sample, 1999)), 1);
  EXPECT_EQ(CompareDateTime(-1.25, -1.75), -1);  // 06:00 comes before 18:00 on the same day
  EXPECT_TRUE(SameDate(-1.25, -1.75));
}

TEST_F(DateUtilsTest, UnixTimeAndTheClock) {
  EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 1)), 0);
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2001, 9, 9, 1, 46, 40, 0)), 1000000000);
  EXPECT_EQ(UnixToDateTime(1000000000), EncodeDateTime(2001, 9, 9, 1, 46, 40, 0));
  EXPECT_EQ(UnixToDateTime(-86400), EncodeDate(1969, 12, 31));
  // Before 1899-12-30: 1899-12-29 18:00.
  EXPECT_EQ(UnixToDateTime(-2209161600 - 6 * 3600), -1.75);
  // 25569 days of 86400 seconds lie between 1899-12-30 and 1970, which gives 2209161600. Six hours
  // before that midnight is 18:00 on the 29th, or -1.75.
  EXPECT_EQ(DateTimeToUnix(-1.75), -2209161600 - 6 * 3600);

  // Now() lies between two readings of the system clock, whose years differ only across a New
  // Year's midnight.
  const time_t Before = time(nullptr);
  TDateTime N = Now();
  const time_t After = time(nullptr);
  tm L0, L1;
  // The bounds are taken in local time because Now() is expected to return local time, not UTC.
  localtime_r(&Before, &L0);
  localtime_r(&After, &L1);
  EXPECT_GE(YearOf(N), L0.tm_year + 1900);
  EXPECT_LE(YearOf(N), L1.tm_year + 1900);
  EXPECT_LE(DaysBetween(Date(), N), 1);
  EXPECT_EQ(Date(), DateOf(Date()));
  EXPECT_GE(Time(), 0);
  EXPECT_LT(Time(), 1);
}

TEST_F(DateUtilsTest, FormatDateTimeSpecifiers) {
  struct Case { const char* Fmt; std::string Want; };
  // "mm" means minutes when it follows an hour, even with quoted text in between, and the month
  // otherwise: "hh:mm" gives 14:07 but "mm" gives 03. An empty picture works like "c", and a lone
  // "a" is plain text.
  for (const Case& C : {Case{"yyyy-mm-dd", "2024-03-05"}, Case{"d/m/yy", "5-3-24"}, Case{"dd.mm.yyyy", "05.03.2024"},
                        Case{"ddd dddd", "Tue Tuesday"}, Case{"mmm mmmm", "Mar March"}, Case{"MMM", "Mar"},
                        Case{"h:n:s", "14:7:9"}, Case{"hh:nn:ss.zzz", "14:07:09.045"}, Case{"z", "45"},
                        Case{"hh:mm", "14:07"}, Case{"h:mm", "14:07"}, Case{"mm", "03"}, Case{"m", "3"},
                        Case{"hh 'h' mm", "14 h 07"}, Case{"h:mm am/pm", "2:07 pm"}, Case{"h:mm AM/PM", "2:07 PM"},
                        Case{"h:mm a/p", "2:07 p"}, Case{"hh ampm", "02 PM"}, Case{"c", "2024-03-05 14:07:09"},
                        Case{"ddddd", "2024-03-05"}, Case{"dddddd", "Tuesday, March 5, 2024"},
                        Case{"t", "14:07"}, Case{"tt", "14:07:09"}, Case{"\"yyyy\" yyyy", "yyyy 2024"},
                        Case{"'It''s' d", "Its 5"}, Case{"yy", "24"}, Case{"y", "24"}, Case{"", "2024-03-05 14:07:09"},
                        Case{"[#]", "[#]"}, Case{"hh:nn a", "14:07 a"}, Case{"HH:NN:SS", "14:07:09"},
                        Case{"yyyy年m月d日 dddd", "2024年3月5日 Tuesday"}})
    EXPECT_EQ(FormatDateTime(C.Fmt, Sample), C.Want) << C.Fmt;
  // The hour is on the 12-hour clock only when an am/pm marker follows it.
  EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(0, 30, 0, 0)), "12:30 am");
  EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(12, 0, 0, 0)), "12:00 pm");
  // Without the marker, half past midnight keeps hour 0; with it, the same time is shown as 12:30.
  EXPECT_EQ(FormatDateTime("h:nn", EncodeTime(0, 30, 0, 0)), "0:30");
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 3, 5)), "2024-03-05");  // midnight: no time
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25), "1899-12-29 06:00");
  // The "/" and ":" in a picture are placeholders for these separators, which is why "hh:nn" comes
  // out as 14.07.
  TimeSeparator = '.';
  DateSeparator = '/';
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", Sample), "2024/03/05 14.07");
  TFormatSettings FS;
  // Settings passed as an argument are used in place of the globals. The month names count from 0,
  // so index 2 is March.
  FS.LongMonthNames[2] = "mars";
  EXPECT_EQ(FormatDateTime("mmmm", Sample, FS), "mars");
  // A locale picture that names itself does not loop.
  ShortDateFormat = "ddddd";
  // The nested "ddddd" yields no text, and at midnight "c" adds no time, so nothing at all
  // remains.
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 3, 5)), "");
}

TEST_F(DateUtilsTest, DatesAndTimesToText) {
  EXPECT_EQ(DateToStr(Sample), "2024-03-05");
  EXPECT_EQ(TimeToStr(Sample), "14:07:09");
  EXPECT_EQ(DateTimeToStr(Sample), "2024-03-05 14:07:09");
  ShortDateFormat = "m/d/yyyy";
  DateSeparator = '/';
  // The marker at the end also puts the "h" before it on the 12-hour clock, so 14 becomes 2.
  LongTimeFormat = "h:nn:ss ampm";
  EXPECT_EQ(DateTimeToStr(Sample), "3/5/2024 2:07:09 PM");
}

TEST_F(DateUtilsTest, ReadingDatesFollowsTheShortDateOrder) {
  struct Case { const char* Picture; const char* Text; TDateTime Want; };
  // A text with only a month and a day takes the current year, so the expected value has to come
  // from the clock.
  const int ThisYear = YearOf(Date());
  // The picture sets only the order of the parts: 05/03/2024 is 5 March under dd/mm/yyyy. Slashes
  // are read although DateSeparator is still a dash. The two-digit year 24 becomes 2024, whereas
  // 0001 stays the year 1.
  for (const Case& C : {Case{"yyyy-mm-dd", "2024-03-05", EncodeDate(2024, 3, 5)},
                        Case{"yyyy-mm-dd", " 2024/3/5 ", EncodeDate(2024, 3, 5)},
                        Case{"yyyy-mm-dd", "3-5", EncodeDate(static_cast<Word>(ThisYear), 3, 5)},
                        Case{"dd/mm/yyyy", "05/03/2024", EncodeDate(2024, 3, 5)},
                        Case{"d/m/yy", "5/3/24", EncodeDate(2024, 3, 5)},
                        Case{"m/d/yyyy", "3/5/2024", EncodeDate(2024, 3, 5)},
                        Case{"m/d/yyyy", "12/31/0001", EncodeDate(1, 12, 31)}}) {
    ShortDateFormat = C.Picture;
    EXPECT_EQ(StrToDate(C.Text), C.Want) << C.Picture << " " << C.Text;
  }
  // The loop leaves m/d/yyyy behind, and the texts below are meant to fail under the default
  // order.
  ResetFormatSettings();
  for (const std::string& Bad : std::vector<std::string>{"2024-02-30", "abc", "2024-03", "2024-03-05x", "", "2024--03-05", "2024-3-"})
    ExpectConvertError([&] { StrToDate(Bad); }, "'" + Bad + "' is not a valid date");
  EXPECT_EQ(StrToDateDef("nope", 7), 7);
}

TEST_F(DateUtilsTest, ReadingTimesAndDateTimes) {
  struct Case { const char* Text; TDateTime Want; };
  // 12 am is hour 0 and 12 pm stays 12. An hour on its own is accepted only with a marker: "3 pm"
  // is a time, "14" below is not.
  for (const Case& C : {Case{"14:07", EncodeTime(14, 7, 0, 0)}, Case{"14:07:09", EncodeTime(14, 7, 9, 0)},
                        Case{"14:07:09.045", EncodeTime(14, 7, 9, 45)}, Case{"2:07 PM", EncodeTime(14, 7, 0, 0)},
                        Case{"12:00 am", 0}, Case{"12:30 PM", EncodeTime(12, 30, 0, 0)}, Case{"3 pm", EncodeTime(15, 0, 0, 0)}})
    EXPECT_EQ(StrToTime(C.Text), C.Want) << C.Text;
  // Also refused are an hour above 12 with a marker and a fraction of more than three digits.
  for (const std::string& Bad : std::vector<std::string>{"25:00", "14", "14:60", "13:00 PM", "14:07:09.1234", "x"})
    ExpectConvertError([&] { StrToTime(Bad); }, "'" + Bad + "' is not a valid time");

  EXPECT_EQ(StrToDateTime("2024-03-05 14:07:09"), EncodeDateTime(2024, 3, 5, 14, 7, 9, 0));
  EXPECT_EQ(StrToDateTime("2024-03-05"), EncodeDate(2024, 3, 5));
  // A time alone belongs to day 0, so the result equals the bare fraction.
  EXPECT_EQ(StrToDateTime("14:07"), EncodeTime(14, 7, 0, 0));
  // The date part is readable, yet the message quotes the whole text and has its own wording.
  ExpectConvertError([] { StrToDateTime("2024-03-05 x"); }, "'2024-03-05 x' is not a valid date and time");
  // What DateTimeToStr writes reads back, in other locale settings too.
  for (const char* Picture : {"yyyy-mm-dd", "dd/mm/yyyy", "m/d/yyyy"}) {
    ShortDateFormat = Picture;
    // Takes the separator from the picture itself: the slash is at index 2 in dd/mm/yyyy and at
    // index 1 in m/d/yyyy, and yyyy-mm-dd has none at either place.
    DateSeparator = Picture[2] == '/' || Picture[1] == '/' ? '/' : '-';
    // Whole seconds, because the default text form drops milliseconds: Sample's 45 ms would not
    // survive the round trip.
    TDateTime Whole = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
    EXPECT_EQ(StrToDateTime(DateTimeToStr(Whole)), Whole) << Picture;
  }
}

}  // namespace
