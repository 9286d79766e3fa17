// Mathematics beyond rounding: see mathutils.h.
#include "platform/rtl/mathutils.h"

#include <algorithm>
#include <cmath>

namespace {

[[noreturn]] void MathInvalidOp() { throw EInvalidOp("Invalid floating point operation"); }
[[noreturn]] void ZeroDivide() { throw EZeroDivide("Floating point division by zero"); }

// Logarithms share their domain rules: 0 is a pole, negative numbers and NaN have none.
void CheckLogArgument(Extended X) {
  // The NaN test has to be explicit: NaN fails both X < 0 and X == 0, so it would otherwise reach
  // the logarithm without an exception.
  if (std::isnan(X) || X < 0) MathInvalidOp();
  if (X == 0) ZeroDivide();
}

}  // namespace

Extended Sqr(Extended X) { return X * X; }

Extended Sqrt(Extended X) {
  // NaN compares false here and passes through as NaN, unlike in the logarithms, which raise for
  // it.
  if (X < 0) MathInvalidOp();
  return std::sqrt(X);
}

Extended Exp(Extended X) { return std::exp(X); }

Extended Ln(Extended X) {
  CheckLogArgument(X);
  return std::log(X);
}

Extended Log10(Extended X) {
  CheckLogArgument(X);
  return std::log10(X);
}

Extended Log2(Extended X) {
  CheckLogArgument(X);
  return std::log2(X);
}

Extended LogN(Extended Base, Extended X) {
  CheckLogArgument(X);
  // Base 1 is refused because its logarithm is 0 and would be the divisor below. X is checked
  // first, so LogN(1, 0) raises EZeroDivide, not EInvalidOp.
  if (std::isnan(Base) || Base <= 0 || Base == 1) MathInvalidOp();
  return std::log(X) / std::log(Base);
}

Extended Tan(Extended X) { return std::tan(X); }

Extended Cotan(Extended X) {
  double T = std::tan(X);
  // Only an exact zero raises. Pi is a rounded constant, so Cotan(Pi) returns a huge number
  // instead.
  if (T == 0) ZeroDivide();
  return 1 / T;
}

Extended ArcTan(Extended X) { return std::atan(X); }
Extended ArcTan2(Extended Y, Extended X) { return std::atan2(Y, X); }

Extended ArcSin(Extended X) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(X >= -1 && X <= 1)) MathInvalidOp();
  return std::asin(X);
}

Extended ArcCos(Extended X) {
  if (!(X >= -1 && X <= 1)) MathInvalidOp();
  return std::acos(X);
}

void SinCos(Extended Theta, Extended& Sin, Extended& Cos) {
  Sin = std::sin(Theta);
  Cos = std::cos(Theta);
}

Extended Hypot(Extended X, Extended Y) { return std::hypot(X, Y); }
Extended DegToRad(Extended Degrees) { return Degrees * (Pi / 180); }
Extended RadToDeg(Extended Radians) { return Radians * (180 / Pi); }

Extended Sum(const std::vector<Extended>& Data) {
  // Kahan summation: long columns of report totals keep their cents.
  double S = 0, C = 0;
  for (double V : Data) {
    // C holds the error of the previous addition, taken off the next value. With S = 1e16, adding
    // 1 leaves S unchanged and C = -1; adding another 1 makes Y = 2, and S becomes 1e16 + 2.
    double Y = V - C;
    double T = S + Y;
    // The brackets matter: algebraically this is 0, so a build that lets floating-point terms be
    // reordered would lose the correction.
    C = (T - S) - Y;
    S = T;
  }
  return S;
}

int64_t SumInt(const std::vector<int>& Data) {
  int64_t S = 0;
  for (int V : Data) S += V;
  return S;
}

Extended Mean(const std::vector<Extended>& Data) {
  // Avoids 0 / 0, which would give NaN.
  if (Data.empty()) return 0;
  return Sum(Data) / static_cast<double>(Data.size());
}

Extended MinValue(const std::vector<Extended>& Data) {
  // For an empty range min_element returns end(), which must not be dereferenced.
  if (Data.empty()) MathInvalidOp();
  return *std::min_element(Data.begin(), Data.end());
}

Extended MaxValue(const std::vector<Extended>& Data) {
  if (Data.empty()) MathInvalidOp();
  return *std::max_element(Data.begin(), Data.end());
}

int MinIntValue(const std::vector<int>& Data) {
  if (Data.empty()) MathInvalidOp();
  return *std::min_element(Data.begin(), Data.end());
}

int MaxIntValue(const std::vector<int>& Data) {
  if (Data.empty()) MathInvalidOp();
  return *std::max_element(Data.begin(), Data.end());
}

TValueRelationship CompareValue(Extended A, Extended B, Extended Epsilon) {
  // Tolerance comes before order: 1.0 and 1.05 with Epsilon 0.1 are equal, not less.
  if (SameValue(A, B, Epsilon)) return EqualsValue;
  return A < B ? LessThanValue : GreaterThanValue;
}

std::string IfThen(bool Condition, const std::string& TrueValue, const std::string& FalseValue) {
  return Condition ? TrueValue : FalseValue;
}

int RandomRange(int AFrom, int ATo) {
  // Returns without a draw, so the generator's sequence does not advance.
  if (AFrom == ATo) return AFrom;
  int Lo = std::min(AFrom, ATo);
  // Widened before subtracting: from -2000000000 to 2000000000 the span is 4000000000, too large
  // for an int.
  int64_t Span = static_cast<int64_t>(std::max(AFrom, ATo)) - Lo;
  // Random(int) covers spans up to INT_MAX; wider spans combine two draws of the same generator.
  if (Span <= INT32_MAX) return Lo + Random(static_cast<int>(Span));
  // The offset may exceed an int, so it is added to Lo in 64 bits and only the sum is narrowed.
  return static_cast<int>(Lo + static_cast<int64_t>(Random() * static_cast<double>(Span)));
}

int RandomFrom(const std::vector<int>& Values) {
  if (Values.empty()) throw ERangeError("Range check error");
  return Values[static_cast<size_t>(Random(static_cast<int>(Values.size())))];
}

std::string RandomFrom(const std::vector<std::string>& Values) {
  if (Values.empty()) throw ERangeError("Range check error");
  return Values[static_cast<size_t>(Random(static_cast<int>(Values.size())))];
}

void DivMod(int64_t Dividend, int64_t Divisor, int64_t& Result, int64_t& Remainder) {
  // Both checks run before the outputs are written, so a raised error leaves Result and Remainder
  // untouched.
  if (Divisor == 0) throw EDivByZero("Division by zero");
  if (Divisor == -1) {  // INT64_MIN / -1 overflows; the remainder is 0 for every dividend
    if (Dividend == INT64_MIN) throw EIntOverflow("Integer overflow");
    Result = -Dividend;
    Remainder = 0;
    return;
  }
  // -7 by 2 gives -3 and remainder -1.
  Result = Dividend / Divisor;
  Remainder = Dividend % Divisor;
}
