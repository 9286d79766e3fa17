// Dates and times: encoding, decoding, arithmetic, the clock, and text in both directions.
//
// Internally a moment is a time stamp: whole days since 0001-01-01 (day 1) and milliseconds of
// the day. TDateTime's negative values keep the time fraction's magnitude ("-1.25" is
// 1899-12-29 06:00), so a TDateTime is not linear before 1899-12-30; arithmetic that needs
// linear time goes through the time stamp.
#include "platform/rtl/dateutils.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// Turns TDateTime values into calendar fields, text and Unix seconds, and back. Reading a value
// goes through ToTimeStamp, mostly by way of Decode, while differences and increments go through
// LinearMs and FromLinearMs, so that dates before 1899-12-30 add up correctly. Formatting decodes
// the value once and walks a picture string; parsing moves a cursor over the text and ends in the
// same TryEncode functions the callers use. Try functions answer false on bad input where their
// plain counterparts throw EConvertError. Overloads without a TFormatSettings argument use the
// global FormatSettings.
constexpr int DateDelta = 693594;  // days from 0001-01-01 (day 1) to 1899-12-30
constexpr int64_t MSecsPerDayI = 86400000;
// Lengths for a common year; DaysInAMonth adds the leap day.
const Word MonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct TTimeStamp {
  int64_t Date;  // days, 0001-01-01 = 1
  int64_t Time;  // milliseconds of the day
};

[[noreturn]] void RaiseDateEncode() { throw EConvertError("Invalid argument to date encode"); }
[[noreturn]] void RaiseTimeEncode() { throw EConvertError("Invalid argument to time encode"); }

// Milliseconds are rounded (halves to even) over the whole value, so 0.99999999999 is the next
// midnight rather than 23:59:59.1000.
TTimeStamp ToTimeStamp(TDateTime V) {
  double Ms = std::nearbyint(V * MSecsPerDay);
  // NaN, infinities and values whose milliseconds overflow 64 bits are no moment at all.
  if (!(std::fabs(Ms) < 9.2e18)) throw EInvalidOp("Invalid floating point operation");
  int64_t T = static_cast<int64_t>(Ms);
  TTimeStamp S;
  // The sign is dropped for the time but kept for the day. For -1.25, T is -108000000: the
  // remainder of its magnitude is 21600000 (06:00), and the division truncates to -1, the day
  // before 1899-12-30. It follows that -0.25 and 0.25 are the same moment.
  S.Time = (T < 0 ? -T : T) % MSecsPerDayI;
  S.Date = DateDelta + T / MSecsPerDayI;
  return S;
}

// Linear milliseconds since 1899-12-30, for differences.
int64_t LinearMs(TDateTime V) {
  TTimeStamp S = ToTimeStamp(V);
  // Here the time counts forward from the day's midnight even for negative days: -1.25 gives
  // -86400000 + 21600000 = -64800000.
  return (S.Date - DateDelta) * MSecsPerDayI + S.Time;
}

TDateTime FromLinearMs(int64_t Ms) {
  // Rounds down, not towards zero, so Time stays within 0 to 86399999. For -64800000, Days is -1
  // and Time is 21600000; the fraction 0.25 is then subtracted, which gives back -1.25.
  int64_t Days = Ms >= 0 ? Ms / MSecsPerDayI : -((-Ms + MSecsPerDayI - 1) / MSecsPerDayI);
  int64_t Time = Ms - Days * MSecsPerDayI;
  double Frac = static_cast<double>(Time) / MSecsPerDay;
  return Days >= 0 ? Days + Frac : Days - Frac;
}

// Days since 1899-12-30 of a civil date, proleptic Gregorian.
int64_t DaysFromCivil(int64_t Y, unsigned M, unsigned D) {
  // The year is counted from March, which puts the leap day at its end; January and February
  // belong to the year before.
  Y -= M <= 2;
  const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const unsigned Yoe = static_cast<unsigned>(Y - Era * 400);
  // The month becomes 0 for March up to 11 for February, and (153 * m + 2) / 5 is the number of
  // days before it: 0, 31, 61 and so on. M is unsigned, so adding -3 wraps around and still gives
  // the right month.
  const unsigned Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const unsigned Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  // An era is 400 years, or 146097 days. The two constants move day 0 first to 1970-01-01 and then
  // to 1899-12-30. For 1970-01-01, Era is 4 and Doe is 135080, which sum to 719468 days, so the
  // result is 25569.
  return Era * 146097 + static_cast<int64_t>(Doe) - 719468 + 25569;
}

void CivilFromDays(int64_t Z, int64_t& Y, unsigned& M, unsigned& D) {
  // Undoes DaysFromCivil step by step, beginning with its shift of day 0.
  Z += 719468 - 25569;
  const int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const unsigned Doe = static_cast<unsigned>(Z - Era * 146097);
  // Taking the leap days out of Doe first lets a plain division by 365 find the year. For Doe
  // 135080 that is 134991 / 365 = 369.
  const unsigned Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
  const unsigned Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
  const unsigned Mp = (5 * Doy + 2) / 153;
  D = Doy - (153 * Mp + 2) / 5 + 1;
  M = Mp < 10 ? Mp + 3 : Mp - 9;
  // Months 1 and 2 were counted with the year before, so they get it back here: 369 + 1600 + 1 =
  // 1970.
  Y = static_cast<int64_t>(Yoe) + Era * 400 + (M <= 2);
}

// Combines a date (whole days) and a time fraction the way TDateTime stores them.
TDateTime Combine(TDateTime Date, TDateTime Time) { return Date < 0 ? Date - Time : Date + Time; }

struct TParts {
  Word Year, Month, Day, Hour, Min, Sec, MSec;
};

// Splits a value into fields after rounding it to whole milliseconds. For a day before 0001-01-01
// the date fields are all 0 while the time fields are still filled, so callers that index by month
// or encode again must allow for month 0.
TParts Decode(TDateTime V) {
  TTimeStamp S = ToTimeStamp(V);
  TParts P{};
  int64_t Y;
  unsigned M, D;
  CivilFromDays(S.Date - DateDelta, Y, M, D);
  if (S.Date <= 0) Y = M = D = 0;  // before 0001-01-01: nothing the platform can show
  P.Year = static_cast<Word>(Y);
  P.Month = static_cast<Word>(M);
  P.Day = static_cast<Word>(D);
  P.Hour = static_cast<Word>(S.Time / 3600000);
  P.Min = static_cast<Word>(S.Time / 60000 % 60);
  P.Sec = static_cast<Word>(S.Time / 1000 % 60);
  P.MSec = static_cast<Word>(S.Time % 1000);
  return P;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Calendar

bool IsLeapYear(Word Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

Word DaysInAMonth(Word Year, Word Month) {
  // A month out of range has 0 days.
  if (Month < 1 || Month > 12) return 0;
  return static_cast<Word>(MonthDays[Month - 1] + (Month == 2 && IsLeapYear(Year) ? 1 : 0));
}

int DaysInMonth(int Year, int Month) {
  // Checked before the cast to Word, which would turn year 65536 into year 0.
  if (Year < 0 || Year > 65535) return 0;
  return DaysInAMonth(static_cast<Word>(Year), static_cast<Word>(Month < 0 ? 0 : Month));
}

Word DaysInMonth(TDateTime Date) {
  TParts P = Decode(Date);
  return DaysInAMonth(P.Year, P.Month);
}

Word DaysInYear(TDateTime Date) { return IsLeapYear(Decode(Date).Year) ? 366 : 365; }

bool TryEncodeDate(Word Year, Word Month, Word Day, TDateTime& Date) {
  // Month is tested before DaysInAMonth is used, and Date is left untouched when the answer is
  // false.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInAMonth(Year, Month))
    return false;
  Date = static_cast<double>(DaysFromCivil(Year, Month, Day));
  return true;
}

TDateTime EncodeDate(Word Year, Word Month, Word Day) {
  TDateTime D;
  if (!TryEncodeDate(Year, Month, Day, D)) RaiseDateEncode();
  return D;
}

void DecodeDate(TDateTime Date, Word& Year, Word& Month, Word& Day) {
  TParts P = Decode(Date);
  Year = P.Year;
  Month = P.Month;
  Day = P.Day;
}

bool TryEncodeTime(Word Hour, Word Min, Word Sec, Word MSec, TDateTime& Time) {
  // Second 60 is refused, so the largest result is 86399999 / 86400000, just below a whole day.
  if (Hour > 23 || Min > 59 || Sec > 59 || MSec > 999) return false;
  Time = (Hour * 3600000.0 + Min * 60000.0 + Sec * 1000.0 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(Word Hour, Word Min, Word Sec, Word MSec) {
  TDateTime T;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, T)) RaiseTimeEncode();
  return T;
}

void DecodeTime(TDateTime Time, Word& Hour, Word& Min, Word& Sec, Word& MSec) {
  TParts P = Decode(Time);
  Hour = P.Hour;
  Min = P.Min;
  Sec = P.Sec;
  MSec = P.MSec;
}

bool TryEncodeDateTime(Word Year, Word Month, Word Day, Word Hour, Word Min, Word Sec, Word MSec,
                       TDateTime& Value) {
  TDateTime D, T;
  // Both halves must succeed before Value is written.
  if (!TryEncodeDate(Year, Month, Day, D) || !TryEncodeTime(Hour, Min, Sec, MSec, T)) return false;
  Value = Combine(D, T);
  return true;
}

TDateTime EncodeDateTime(Word Year, Word Month, Word Day, Word Hour, Word Min, Word Sec, Word MSec) {
  TDateTime D = EncodeDate(Year, Month, Day);
  return Combine(D, EncodeTime(Hour, Min, Sec, MSec));
}

void DecodeDateTime(TDateTime Value, Word& Year, Word& Month, Word& Day, Word& Hour, Word& Min,
                    Word& Sec, Word& MSec) {
  TParts P = Decode(Value);
  Year = P.Year;
  Month = P.Month;
  Day = P.Day;
  Hour = P.Hour;
  Min = P.Min;
  Sec = P.Sec;
  MSec = P.MSec;
}

int DayOfWeek(TDateTime Date) {
  // Day 1 (0001-01-01) was a Monday.
  int64_t D = ToTimeStamp(Date).Date;
  // 1 is Sunday and 7 is Saturday: day 1 gives 1 % 7 + 1 = 2, Monday. The second remainder keeps
  // the result in range for days before 0001-01-01.
  return static_cast<int>(((D % 7) + 7) % 7) + 1;
}

// Renumbers so that Monday is 1 and Sunday is 7: Sunday's 1 becomes (1 + 5) % 7 + 1 = 7.
Word DayOfTheWeek(TDateTime Date) { return static_cast<Word>((DayOfWeek(Date) + 5) % 7 + 1); }

Word DayOfTheYear(TDateTime Date) {
  TParts P = Decode(Date);
  return static_cast<Word>(DaysFromCivil(P.Year, P.Month, P.Day) - DaysFromCivil(P.Year, 1, 1) + 1);
}

Word YearOf(TDateTime Value) { return Decode(Value).Year; }
Word MonthOf(TDateTime Value) { return Decode(Value).Month; }
Word DayOf(TDateTime Value) { return Decode(Value).Day; }
Word HourOf(TDateTime Value) { return Decode(Value).Hour; }
Word MinuteOf(TDateTime Value) { return Decode(Value).Min; }
Word SecondOf(TDateTime Value) { return Decode(Value).Sec; }
Word MilliSecondOf(TDateTime Value) { return Decode(Value).MSec; }

TDateTime DateOf(TDateTime Value) { return static_cast<double>(ToTimeStamp(Value).Date - DateDelta); }

// The result is not negative even for a negative Value: -1.25 gives 0.25. Combine puts the sign
// back when the time is joined to a date.
TDateTime TimeOf(TDateTime Value) { return static_cast<double>(ToTimeStamp(Value).Time) / MSecsPerDay; }

TDateTime StartOfTheDay(TDateTime Value) { return DateOf(Value); }

// Combine is needed for negative days, where the last millisecond lies further from zero: day -1
// ends near -1.99999999, not near 0.
TDateTime EndOfTheDay(TDateTime Value) { return Combine(DateOf(Value), (MSecsPerDay - 1) / MSecsPerDay); }

TDateTime IncMonth(TDateTime Date, int NumberOfMonths) {
  TParts P = Decode(Date);
  // Counts months from year 0, so a step across New Year is plain addition. 2024-01 less one month
  // is 24287, which splits into year 2023 and month 24287 - 24276 + 1 = 12.
  int64_t Total = static_cast<int64_t>(P.Year) * 12 + (P.Month - 1) + NumberOfMonths;
  int64_t Y = Total >= 0 ? Total / 12 : -((-Total + 11) / 12);
  Word M = static_cast<Word>(Total - Y * 12 + 1);
  // Must come before the casts to Word below, which could wrap a year out of range into a valid
  // one.
  if (Y < 1 || Y > 9999) RaiseDateEncode();
  // The day is clipped to the new month: 2024-01-31 plus one month is 2024-02-29.
  Word D = std::min<Word>(P.Day, DaysInAMonth(static_cast<Word>(Y), M));
  return Combine(EncodeDate(static_cast<Word>(Y), M, D), TimeOf(Date));
}

TDateTime IncYear(TDateTime Value, int NumberOfYears) { return IncMonth(Value, NumberOfYears * 12); }
TDateTime IncWeek(TDateTime Value, int NumberOfWeeks) { return IncDay(Value, NumberOfWeeks * 7); }
TDateTime IncDay(TDateTime Value, int NumberOfDays) {
  // Widened before multiplying, because 25 days of milliseconds already overflow a 32-bit int.
  return IncMilliSecond(Value, static_cast<int64_t>(NumberOfDays) * MSecsPerDayI);
}
TDateTime IncHour(TDateTime Value, int64_t NumberOfHours) { return IncMilliSecond(Value, NumberOfHours * 3600000); }
TDateTime IncMinute(TDateTime Value, int64_t NumberOfMinutes) { return IncMilliSecond(Value, NumberOfMinutes * 60000); }
TDateTime IncSecond(TDateTime Value, int64_t NumberOfSeconds) { return IncMilliSecond(Value, NumberOfSeconds * 1000); }
TDateTime IncMilliSecond(TDateTime Value, int64_t NumberOfMilliSeconds) {
  return FromLinearMs(LinearMs(Value) + NumberOfMilliSeconds);
}

// Gives the distance without a sign, so the Between functions accept their arguments in either
// order.
static int64_t MsBetween(TDateTime A, TDateTime B) {
  int64_t D = LinearMs(A) - LinearMs(B);
  return D < 0 ? -D : D;
}

// Counts full 24-hour spans, not midnights passed: 23:00 to 01:00 the next day is 0 days.
int DaysBetween(TDateTime A, TDateTime B) { return static_cast<int>(MsBetween(A, B) / MSecsPerDayI); }
int64_t HoursBetween(TDateTime A, TDateTime B) { return MsBetween(A, B) / 3600000; }
int64_t MinutesBetween(TDateTime A, TDateTime B) { return MsBetween(A, B) / 60000; }
int64_t SecondsBetween(TDateTime A, TDateTime B) { return MsBetween(A, B) / 1000; }
int64_t MilliSecondsBetween(TDateTime A, TDateTime B) { return MsBetween(A, B); }

// Compares whole milliseconds, so rounding noise in the doubles doesn't make two values differ,
// and -0.25 equals 0.25.
int CompareDateTime(TDateTime A, TDateTime B) {
  int64_t La = LinearMs(A), Lb = LinearMs(B);
  return La < Lb ? -1 : (La > Lb ? 1 : 0);
}

bool SameDate(TDateTime A, TDateTime B) { return ToTimeStamp(A).Date == ToTimeStamp(B).Date; }

// ---------------------------------------------------------------------------------------------
// Clock

TDateTime Now() {
  timespec Ts;
  clock_gettime(CLOCK_REALTIME, &Ts);
  tm Local;
  localtime_r(&Ts.tv_sec, &Local);
  // tm counts years from 1900 and months from 0. A leap second, reported as 60, is held at 59
  // because EncodeTime would throw on it.
  return EncodeDate(static_cast<Word>(Local.tm_year + 1900), static_cast<Word>(Local.tm_mon + 1),
                    static_cast<Word>(Local.tm_mday)) +
         EncodeTime(static_cast<Word>(Local.tm_hour), static_cast<Word>(Local.tm_min),
                    static_cast<Word>(Local.tm_sec > 59 ? 59 : Local.tm_sec),
                    static_cast<Word>(Ts.tv_nsec / 1000000));
}

// Rounding down gives the day here because the current time is a positive TDateTime; for values
// that may be negative use DateOf.
TDateTime Date() { return std::floor(Now()); }
TDateTime Time() { return Frac(Now()); }

// The value is taken as it stands, with no time zone shift; UnixToDateTime does the same in
// reverse.
int64_t DateTimeToUnix(TDateTime Value) { return (LinearMs(Value) - LinearMs(UnixDateDelta)) / 1000; }

TDateTime UnixToDateTime(int64_t Value) {
  return FromLinearMs(LinearMs(UnixDateDelta) + Value * 1000);
}

// ---------------------------------------------------------------------------------------------
// FormatDateTime

namespace {

std::string Num(int V, int Width) {
  std::string S = std::to_string(V);
  // Width is a minimum: longer numbers are written in full.
  if (static_cast<int>(S.size()) < Width) S.insert(0, static_cast<size_t>(Width) - S.size(), '0');
  return S;
}

// W must be in lower case, since the text alone is lowered before the comparison. Text that ends
// too soon is no match.
bool StartsNoCase(const std::string& S, size_t I, const char* W) {
  for (size_t K = 0; W[K]; ++K) {
    if (I + K >= S.size()) return false;
    if (std::tolower(static_cast<unsigned char>(S[I + K])) != W[K]) return false;
  }
  return true;
}

// Writes one value into Out by walking a picture. Append handles one picture and calls itself for
// the locale's pictures; the fields in P are decoded once, so every level shows the same moment.
class TDateFormatter {
public:
  TDateFormatter(TDateTime Value, const TFormatSettings& FS) : FS(FS), P(Decode(Value)) {}

  // Level counts nested pictures (c, ddddd, t, ...); pictures inside those stop at depth 2 so
  // that a locale picture naming itself cannot loop.
  void Append(const std::string& F, int Level) {
    if (Level > 2) return;
    char LastToken = ' ';
    size_t I = 0;
    while (I < F.size()) {
      char C = F[I];
      char Token = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
      bool Letter = Token >= 'A' && Token <= 'Z';
      if (Letter) {
        // An M whose previous letter specifier was H means minutes, as in "hh:mm". Separators and
        // quoted text don't change LastToken, and after the minutes it is N, so a later M is a
        // month again.
        if (Token == 'M' && LastToken == 'H') Token = 'N';
        LastToken = Token;
      }
      size_t Count = 1;
      // Extends Count over a run of the same letter in either case. Tokens that don't call it take
      // one character unless they set Count themselves.
      auto CountRun = [&]() {
        while (I + Count < F.size() &&
               std::toupper(static_cast<unsigned char>(F[I + Count])) == std::toupper(static_cast<unsigned char>(C)))
          ++Count;
      };
      switch (Token) {
        case 'Y':
          CountRun();
          // One or two letters give two digits (2007 is "07"); three or more give four.
          Out += Count <= 2 ? Num(P.Year % 100, 2) : Num(P.Year, 4);
          break;
        case 'M':
          CountRun();
          // July is "7" for "m" and "07" for "mm". Names are looked up from month 1, so the zero
          // month of a date before year 1 writes nothing.
          if (Count <= 2) Out += Num(P.Month, static_cast<int>(Count));
          else if (P.Month >= 1) Out += (Count == 3 ? FS.ShortMonthNames : FS.LongMonthNames)[P.Month - 1];
          break;
        case 'D':
          CountRun();
          if (Count <= 2) Out += Num(P.Day, static_cast<int>(Count));
          else if (Count == 3) Out += FS.ShortDayNames[DayIndex()];
          else if (Count == 4) Out += FS.LongDayNames[DayIndex()];
          else if (Count == 5) Append(FS.ShortDateFormat, Level + 1);
          else Append(FS.LongDateFormat, Level + 1);
          break;
        case 'H': {
          CountRun();
          int H = P.Hour;
          // Looks ahead from the end of the run, because the am/pm marker comes after the hour. On
          // the 12-hour clock 0 becomes 12 and 13 becomes 1.
          if (Uses12Hour(F, I + Count)) {
            H %= 12;
            if (H == 0) H = 12;
          }
          Out += Num(H, Count >= 2 ? 2 : 1);
          break;
        }
        case 'N':
          CountRun();
          Out += Num(P.Min, Count >= 2 ? 2 : 1);
          break;
        case 'S':
          CountRun();
          Out += Num(P.Sec, Count >= 2 ? 2 : 1);
          break;
        case 'Z':
          CountRun();
          // 7 milliseconds is "7" for "z" and "007" for "zzz"; two letters don't pad either.
          Out += Num(P.MSec, Count >= 3 ? 3 : 1);
          break;
        case 'T':
          CountRun();
          Append(Count == 1 ? FS.ShortTimeFormat : FS.LongTimeFormat, Level + 1);
          break;
        case 'C':
          CountRun();
          Append(FS.ShortDateFormat, Level + 1);
          // Midnight shows the date alone. Milliseconds don't count, so 00:00:00.500 has no time
          // part either.
          if (P.Hour || P.Min || P.Sec) {
            Out += ' ';
            Append(FS.LongTimeFormat, Level + 1);
          }
          break;
        case 'A':
          Count = AmPm(F, I);
          break;
        case '/':
          Out += FS.DateSeparator;
          break;
        case ':':
          Out += FS.TimeSeparator;
          break;
        case '\'':
        case '"': {
          // The text runs to the next quote of the same kind, or to the end of the picture when
          // none follows. In that case Count steps one past the end, which simply ends the loop.
          size_t End = F.find(C, I + 1);
          if (End == std::string::npos) End = F.size();
          Out.append(F, I + 1, End - I - 1);
          Count = End - I + 1;
          break;
        }
        default:
          Out += C;
          break;
      }
      I += Count;
    }
  }

  std::string Out;

private:
  int DayIndex() const {
    TDateTime D;
    // Fields that don't encode, such as the zero date, fall back to index 0, Sunday, so the name
    // arrays are not indexed out of range.
    if (!TryEncodeDate(P.Year, P.Month, P.Day, D)) return 0;
    return DayOfWeek(D) - 1;
  }

  // An hour is written on the 12-hour clock when an am/pm specifier follows it before the next
  // hour specifier (quoted text skipped).
  static bool Uses12Hour(const std::string& F, size_t I) {
    // The first unquoted "a" settles the answer: if it starts no marker the hour stays on the
    // 24-hour clock, even when a marker comes later.
    char Quote = 0;
    for (; I < F.size(); ++I) {
      char C = F[I];
      if (Quote) {
        if (C == Quote) Quote = 0;
        continue;
      }
      if (C == '\'' || C == '"') Quote = C;
      else if (C == 'h' || C == 'H') return false;
      else if (C == 'a' || C == 'A')
        return StartsNoCase(F, I, "am/pm") || StartsNoCase(F, I, "a/p") || StartsNoCase(F, I, "ampm");
    }
    return false;
  }

  // Writes an am/pm marker at F[I] and answers its length; a lone "a" is copied as it is.
  size_t AmPm(const std::string& F, size_t I) {
    bool Pm = P.Hour >= 12;
    if (StartsNoCase(F, I, "am/pm")) {
      // Copied from the picture itself, which keeps its case: "AM/PM" writes "PM" and "am/pm"
      // writes "pm".
      Out += F.substr(Pm ? I + 3 : I, 2);
      return 5;
    }
    if (StartsNoCase(F, I, "a/p")) {
      Out += F[Pm ? I + 2 : I];
      return 3;
    }
    if (StartsNoCase(F, I, "ampm")) {
      // This form takes the locale's strings instead of the picture's letters.
      Out += Pm ? FS.TimePMString : FS.TimeAMString;
      return 4;
    }
    Out += F[I];
    return 1;
  }

  // Held by reference, so the settings must outlive the formatter.
  const TFormatSettings& FS;
  TParts P;
};

}  // namespace

std::string FormatDateTime(const std::string& Format, TDateTime Value, const TFormatSettings& FS) {
  TDateFormatter Fmt(Value, FS);
  // An empty picture means "c", the short date followed by the long time.
  Fmt.Append(Format.empty() ? std::string("c") : Format, 0);
  return Fmt.Out;
}

std::string FormatDateTime(const std::string& Format, TDateTime Value) {
  return FormatDateTime(Format, Value, FormatSettings);
}

void DateTimeToString(std::string& Result, const std::string& Format, TDateTime Value) {
  Result = FormatDateTime(Format, Value);
}

// The pictures "ddddd", "tt" and "c" name locale formats, so these functions follow FS without
// reading its formats themselves.
std::string DateToStr(TDateTime Date, const TFormatSettings& FS) { return FormatDateTime("ddddd", Date, FS); }
std::string DateToStr(TDateTime Date) { return DateToStr(Date, FormatSettings); }
std::string TimeToStr(TDateTime Time, const TFormatSettings& FS) { return FormatDateTime("tt", Time, FS); }
std::string TimeToStr(TDateTime Time) { return TimeToStr(Time, FormatSettings); }
std::string DateTimeToStr(TDateTime Value, const TFormatSettings& FS) { return FormatDateTime("c", Value, FS); }
std::string DateTimeToStr(TDateTime Value) { return DateTimeToStr(Value, FormatSettings); }

// ---------------------------------------------------------------------------------------------
// Reading dates and times

namespace {

// Reads dates and times from S with the cursor Pos. The small readers skip blanks and move past
// what they match; ScanDate and ScanTime build on them and may stop before the end, so callers
// check AtEnd for leftover text.
class TDateScanner {
public:
  TDateScanner(const std::string& S, const TFormatSettings& FS) : S(S), FS(FS) {}

  void SkipBlanks() {
    while (Pos < S.size() && S[Pos] == ' ') ++Pos;
  }
  bool AtEnd() {
    SkipBlanks();
    return Pos >= S.size();
  }

  // Up to MaxDigits digits; Digits reports how many were read.
  bool Number(int& V, int& Digits) {
    SkipBlanks();
    V = 0;
    Digits = 0;
    // Nine digits are the most an int is sure to hold. A tenth stays unread and makes the next
    // step fail.
    while (Pos < S.size() && S[Pos] >= '0' && S[Pos] <= '9' && Digits < 9) {
      V = V * 10 + (S[Pos++] - '0');
      ++Digits;
    }
    return Digits > 0;
  }

  bool DateSep() {
    SkipBlanks();
    // The three common separators are accepted besides the locale's own.
    if (Pos < S.size() && (S[Pos] == FS.DateSeparator || S[Pos] == '/' || S[Pos] == '-' || S[Pos] == '.')) {
      ++Pos;
      return true;
    }
    return false;
  }

  bool Char(char C) {
    SkipBlanks();
    if (Pos < S.size() && S[Pos] == C) {
      ++Pos;
      return true;
    }
    return false;
  }

  // AM/PM marker: the locale strings, "AM"/"PM", "A"/"P" (any case). 0 none, 1 am, 2 pm.
  int AmPm() {
    SkipBlanks();
    // The order of the list matters: "A" and "P" come last, or "PM" would match "P" and leave an
    // "M" behind. Empty locale strings are skipped because they would match any text.
    const std::string Rest = S.substr(Pos);
    for (const auto& [Text, Kind] : {std::pair<std::string, int>{FS.TimeAMString, 1}, {FS.TimePMString, 2},
                                     {"AM", 1}, {"PM", 2}, {"A", 1}, {"P", 2}}) {
      if (!Text.empty() && Rest.size() >= Text.size() && SameText(Rest.substr(0, Text.size()), Text)) {
        Pos += Text.size();
        return Kind;
      }
    }
    return 0;
  }

  bool ScanDate(TDateTime& Date) {
    // The order of day, month and year follows the short date picture.
    enum { MDY, DMY, YMD } Order = MDY;
    // The first D, M or Y in the picture decides: "dd.mm.yyyy" reads day first, "yyyy-mm-dd" year
    // first. A picture with none of them reads month first.
    for (char C : FS.ShortDateFormat) {
      char U = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
      if (U == 'D') { Order = DMY; break; }
      if (U == 'M') { Order = MDY; break; }
      if (U == 'Y') { Order = YMD; break; }
    }
    int N1, N2, N3 = 0, D1, D2, D3 = 0;
    size_t Start = Pos;
    // Text such as "12:30" fails here after its first number, and Pos goes back to the start.
    if (!Number(N1, D1) || !DateSep() || !Number(N2, D2)) {
      Pos = Start;
      return false;
    }
    bool Three = false;
    if (DateSep()) {
      // A second separator demands a third number, so "5/6/" is no date.
      if (!Number(N3, D3)) return false;
      Three = true;
    }
    int Y, M, D, YDigits;
    if (!Three) {
      // Year left out: this year.
      Y = YearOf(::Date());
      // Keeps the current year out of the two-digit expansion below. In this short form a
      // year-first order reads month, then day.
      YDigits = 4;
      if (Order == DMY) { D = N1; M = N2; }
      else { M = N1; D = N2; }
    } else if (Order == YMD) {
      Y = N1; YDigits = D1; M = N2; D = N3;
    } else if (Order == DMY) {
      D = N1; M = N2; Y = N3; YDigits = D3;
    } else {
      M = N1; D = N2; Y = N3; YDigits = D3;
    }
    // Goes by the digits typed, not the value, so "0024" stays year 24.
    if (YDigits <= 2) {
      // Two-digit years fall in the hundred years starting TwoDigitYearCenturyWindow years
      // before now (window 0: this century).
      int Pivot = YearOf(::Date()) - FS.TwoDigitYearCenturyWindow;
      // Puts Y in the pivot's century, then moves it on if it lies before the pivot. With 2024 as
      // the current year and a window of 50 the pivot is 1974: 80 becomes 1980, while 30 becomes
      // 1930 and then 2030.
      Y += Pivot - Pivot % 100;
      if (FS.TwoDigitYearCenturyWindow > 0 && Y < Pivot) Y += 100;
    }
    // Checked while still int, because the casts to Word would turn 65537 into 1.
    if (Y < 1 || Y > 9999 || M < 1 || M > 12 || D < 1 || D > 31) return false;
    return TryEncodeDate(static_cast<Word>(Y), static_cast<Word>(M), static_cast<Word>(D), Date);
  }

  bool ScanTime(TDateTime& Time) {
    // The marker may stand before the time or after it; the second place is tried when the first
    // has none.
    int Marker = AmPm();
    int H, Mi = 0, Se = 0, Ms = 0, Dg;
    if (!Number(H, Dg)) return false;
    bool HasMin = false;
    // A colon is accepted even when the locale's separator is another character.
    if (Char(FS.TimeSeparator) || (FS.TimeSeparator != ':' && Char(':'))) {
      if (!Number(Mi, Dg)) return false;
      HasMin = true;
      if (Char(FS.TimeSeparator) || (FS.TimeSeparator != ':' && Char(':'))) {
        if (!Number(Se, Dg)) return false;
        if (Char(FS.DecimalSeparator) || Char('.')) {
          // The digits are a decimal fraction, so ".5" is 500 ms and ".05" is 50 ms. More than
          // three digits are refused.
          if (!Number(Ms, Dg) || Dg > 3) return false;
          for (; Dg < 3; ++Dg) Ms *= 10;
        }
      }
    }
    if (!Marker) Marker = AmPm();
    // A bare number is no time: "12" fails, while "12 PM" and "12:00" pass.
    if (!HasMin && !Marker) return false;
    if (Marker) {
      if (H < 1 || H > 12) return false;
      // 12 AM is hour 0 and 12 PM is hour 12; 3 PM becomes 15.
      if (H == 12) H = 0;
      if (Marker == 2) H += 12;
    }
    if (H > 23 || Mi > 59 || Se > 59) return false;
    return TryEncodeTime(static_cast<Word>(H), static_cast<Word>(Mi), static_cast<Word>(Se),
                         static_cast<Word>(Ms), Time);
  }

  const std::string& S;
  const TFormatSettings& FS;
  size_t Pos = 0;
};

}  // namespace

bool TryStrToDate(const std::string& S, TDateTime& Value, const TFormatSettings& FS) {
  TDateScanner Sc(S, FS);
  TDateTime D;
  // Anything but blanks after the date makes the whole text invalid, and Value is then left as it
  // was.
  if (!Sc.ScanDate(D) || !Sc.AtEnd()) return false;
  Value = D;
  return true;
}

bool TryStrToTime(const std::string& S, TDateTime& Value, const TFormatSettings& FS) {
  TDateScanner Sc(S, FS);
  TDateTime T;
  if (!Sc.ScanTime(T) || !Sc.AtEnd()) return false;
  Value = T;
  return true;
}

bool TryStrToDateTime(const std::string& S, TDateTime& Value, const TFormatSettings& FS) {
  TDateScanner Sc(S, FS);
  TDateTime D = 0, T = 0;
  size_t Start = Sc.Pos;
  if (!Sc.ScanDate(D)) {
    // A time alone is a time on day 0.
    Sc.Pos = Start;
    if (!Sc.ScanTime(T) || !Sc.AtEnd()) return false;
    Value = T;
    return true;
  }
  // A date alone is accepted with T still 0, which means midnight; anything after the date must be
  // a complete time.
  if (!Sc.AtEnd() && (!Sc.ScanTime(T) || !Sc.AtEnd())) return false;
  Value = Combine(D, T);
  return true;
}

bool TryStrToDate(const std::string& S, TDateTime& Value) { return TryStrToDate(S, Value, FormatSettings); }
bool TryStrToTime(const std::string& S, TDateTime& Value) { return TryStrToTime(S, Value, FormatSettings); }
bool TryStrToDateTime(const std::string& S, TDateTime& Value) { return TryStrToDateTime(S, Value, FormatSettings); }

TDateTime StrToDate(const std::string& S, const TFormatSettings& FS) {
  TDateTime V;
  if (!TryStrToDate(S, V, FS)) throw EConvertError("'" + S + "' is not a valid date");
  return V;
}
TDateTime StrToTime(const std::string& S, const TFormatSettings& FS) {
  TDateTime V;
  if (!TryStrToTime(S, V, FS)) throw EConvertError("'" + S + "' is not a valid time");
  return V;
}
TDateTime StrToDateTime(const std::string& S, const TFormatSettings& FS) {
  TDateTime V;
  if (!TryStrToDateTime(S, V, FS)) throw EConvertError("'" + S + "' is not a valid date and time");
  return V;
}
TDateTime StrToDate(const std::string& S) { return StrToDate(S, FormatSettings); }
TDateTime StrToTime(const std::string& S) { return StrToTime(S, FormatSettings); }
TDateTime StrToDateTime(const std::string& S) { return StrToDateTime(S, FormatSettings); }

// The Def functions read with the global FormatSettings and give Default in place of an exception.
TDateTime StrToDateDef(const std::string& S, TDateTime Default) {
  TDateTime V;
  return TryStrToDate(S, V) ? V : Default;
}
TDateTime StrToTimeDef(const std::string& S, TDateTime Default) {
  TDateTime V;
  return TryStrToTime(S, V) ? V : Default;
}
TDateTime StrToDateTimeDef(const std::string& S, TDateTime Default) {
  TDateTime V;
  return TryStrToDateTime(S, V) ? V : Default;
}

// ---- Calendar helpers ----

bool IsValidDate(Word Year, Word Month, Word Day) {
  TDateTime D;
  return TryEncodeDate(Year, Month, Day, D);
}

bool IsValidTime(Word Hour, Word Min, Word Sec, Word MSec) {
  TDateTime T;
  return TryEncodeTime(Hour, Min, Sec, MSec, T);
}

bool IsValidDateTime(Word Year, Word Month, Word Day, Word Hour, Word Min, Word Sec, Word MSec) {
  return IsValidDate(Year, Month, Day) && IsValidTime(Hour, Min, Sec, MSec);
}

bool IsInLeapYear(TDateTime Value) { return IsLeapYear(YearOf(Value)); }
bool IsPM(TDateTime Value) { return HourOf(Value) >= 12; }
Word DaysInAYear(Word Year) { return IsLeapYear(Year) ? 366 : 365; }
Word DayOfTheMonth(TDateTime Value) { return DayOf(Value); }

TDateTime StartOfAMonth(Word Year, Word Month) { return EncodeDate(Year, Month, 1); }
TDateTime EndOfAMonth(Word Year, Word Month) {
  // For a bad month DaysInAMonth gives 0, which EncodeDateTime refuses with EConvertError.
  return EncodeDateTime(Year, Month, DaysInAMonth(Year, Month), 23, 59, 59, 999);
}
TDateTime StartOfAYear(Word Year) { return EncodeDate(Year, 1, 1); }
TDateTime EndOfAYear(Word Year) { return EncodeDateTime(Year, 12, 31, 23, 59, 59, 999); }

TDateTime StartOfTheMonth(TDateTime Value) {
  // A value before 0001-01-01 decodes to year 0 and month 0, so the encoding raises EConvertError.
  TParts P = Decode(Value);
  return StartOfAMonth(P.Year, P.Month);
}
TDateTime EndOfTheMonth(TDateTime Value) {
  TParts P = Decode(Value);
  return EndOfAMonth(P.Year, P.Month);
}
TDateTime StartOfTheYear(TDateTime Value) { return StartOfAYear(YearOf(Value)); }
TDateTime EndOfTheYear(TDateTime Value) { return EndOfAYear(YearOf(Value)); }

TDateTime StartOfTheWeek(TDateTime Value) {
  // Weeks start on Monday: a Wednesday is day 3 and goes back 2 days.
  return IncDay(DateOf(Value), -(static_cast<int>(DayOfTheWeek(Value)) - 1));
}
TDateTime EndOfTheWeek(TDateTime Value) { return EndOfTheDay(IncDay(StartOfTheWeek(Value), 6)); }

Word WeekOfTheYear(TDateTime Value, Word& Year) {
  // The week's Thursday decides the year; its day of that year decides the week.
  TDateTime Thursday = IncDay(StartOfTheWeek(Value), 3);
  // 2021-01-01 was a Friday; its week's Thursday is 2020-12-31, day 366, so it lies in week 365 /
  // 7 + 1 = 53 of 2020.
  Year = YearOf(Thursday);
  return static_cast<Word>((DayOfTheYear(Thursday) - 1) / 7 + 1);
}
Word WeekOfTheYear(TDateTime Value) {
  Word Year;
  return WeekOfTheYear(Value, Year);
}

TDateTime Today() { return Date(); }
TDateTime Yesterday() { return Date() - 1; }
TDateTime Tomorrow() { return Date() + 1; }
bool IsToday(TDateTime Value) { return SameDate(Value, Now()); }

int MonthsBetween(TDateTime A, TDateTime B) {
  // Puts the earlier moment in A, so the count is not negative.
  if (CompareDateTime(A, B) > 0) std::swap(A, B);
  TParts PA = Decode(A), PB = Decode(B);
  // Counts calendar months first; the loop takes one off when the last isn't complete. January 15
  // to February 14 starts at 1 and ends at 0.
  int N = (PB.Year - PA.Year) * 12 + (PB.Month - PA.Month);
  // IncMonth clips the day, so one step back is always enough.
  while (N > 0 && LinearMs(IncMonth(A, N)) > LinearMs(B)) --N;
  return N;
}
int YearsBetween(TDateTime A, TDateTime B) { return MonthsBetween(A, B) / 12; }
int WeeksBetween(TDateTime A, TDateTime B) { return DaysBetween(A, B) / 7; }
// Keeps the part of a day that DaysBetween drops: 36 hours give 1.5.
double DaySpan(TDateTime A, TDateTime B) { return static_cast<double>(MsBetween(A, B)) / MSecsPerDay; }

int CompareDate(TDateTime A, TDateTime B) {
  int64_t DA = ToTimeStamp(A).Date, DB = ToTimeStamp(B).Date;
  return DA < DB ? -1 : (DA > DB ? 1 : 0);
}
int CompareTime(TDateTime A, TDateTime B) {
  // The dates play no part; noon on any two days compares equal.
  int64_t TA = ToTimeStamp(A).Time, TB = ToTimeStamp(B).Time;
  return TA < TB ? -1 : (TA > TB ? 1 : 0);
}
bool SameTime(TDateTime A, TDateTime B) { return CompareTime(A, B) == 0; }
bool SameDateTime(TDateTime A, TDateTime B) { return CompareDateTime(A, B) == 0; }

TDateTime RecodeDate(TDateTime Value, Word Year, Word Month, Word Day) {
  // Replaces the date and keeps the time of day, with Combine setting the right sign for dates
  // before 1899-12-30.
  return Combine(EncodeDate(Year, Month, Day), TimeOf(Value));
}
TDateTime RecodeTime(TDateTime Value, Word Hour, Word Min, Word Sec, Word MSec) {
  return Combine(DateOf(Value), EncodeTime(Hour, Min, Sec, MSec));
}
