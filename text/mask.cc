#include "text/mask.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/decimal.h"
#include "text/divide.h"

namespace {

constexpr int kDigitCount = 19;
// Points below this show only zeros through any mask with 17 decimals or fewer.
constexpr int kLowestPoint = -18;

// 2^e2 <= a < 2^(e2 + 1), from the bit pattern; a finite and above zero.
int BinaryExponent(double a) {
  std::uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  if (field != 0) return field - 1023;
  int top = 51;  // a denormal: the highest set bit of the fraction
  while (((bits >> top) & 1) == 0) --top;
  return top - 1074;
}

// y >= 0 rounded to a whole number, ties to even: below 2^52, adding and
// taking away 2^52 leaves no bits for a fraction; from 2^52 up every double
// is whole. The scaled products lie near 10^17 or above and so come out whole
// already; the rounding keeps the conversion to an integer exact regardless.
double RoundHalfEven(double y) {
  constexpr double kTwoTo52 = 4503599627370496.0;
  return y < kTwoTo52 ? (y + kTwoTo52) - kTwoTo52 : y;
}

// floor(p / 65536) for either sign.
int FloorDivide65536(int p) { return p >= 0 ? p / 65536 : -((65535 - p) / 65536); }

void Fill(DigitString& result, char digit, int point, bool negative) {
  std::memset(result.digits, digit, kDigitCount);
  result.point = point;
  result.negative = negative;
}

struct MaskShape {
  std::int64_t integerPlaces = 0;
  std::int64_t decimalPlaces = 0;
  bool hasPoint = false;
};

// "#" places before and after the first "."; other bytes take no place.
MaskShape ReadMask(const Text& mask) {
  MaskShape shape;
  for (std::uint32_t i = 0; i < mask.Length(); ++i) {
    const unsigned char byte = mask.Bytes()[i];
    if (byte == '.' && !shape.hasPoint) {
      shape.hasPoint = true;
    } else if (byte == '#') {
      ++(shape.hasPoint ? shape.decimalPlaces : shape.integerPlaces);
    }
  }
  return shape;
}

// The digit string after up to 18 leading zeros, with a slot in front that
// takes the carry when rounding turns every shown digit to 0.
struct PaddedDigits {
  char at[1 + -kLowestPoint + kDigitCount];
  std::int64_t length;  // digits after the slot; every later digit is 0
};

PaddedDigits Pad(const DigitString& decimal, int zeros) {
  PaddedDigits padded;
  padded.at[0] = '0';
  std::memset(padded.at + 1, '0', static_cast<std::size_t>(zeros));
  std::memcpy(padded.at + 1 + zeros, decimal.digits, kDigitCount);
  padded.length = zeros + kDigitCount;
  return padded;
}

// Half up at `shown` digits: adds one to them when the next digit is 5 to 9.
// True when the carry ran through them all into the slot.
bool RoundHalfUp(PaddedDigits& padded, std::int64_t shown) {
  if (shown >= padded.length || padded.at[1 + shown] < '5') return false;
  for (std::int64_t i = shown; i >= 1; --i) {
    if (padded.at[i] != '9') {
      ++padded.at[i];
      return false;
    }
    padded.at[i] = '0';
  }
  padded.at[0] = '1';
  return true;
}

// What the text shows: integerDigits then decimalDigits digits from the
// padded string, starting at its slot when the rounding carried into it.
struct Layout {
  PaddedDigits padded;
  std::int64_t first = 1;
  std::int64_t integerDigits = 0;
  bool hasExponent = false;
  std::int64_t exponent = 0;
};

char DigitAt(const Layout& layout, std::int64_t index) {
  const std::int64_t at = layout.first + index;
  return at <= layout.padded.length ? layout.padded.at[at] : '0';
}

Layout FixedForm(const DigitString& decimal, int point, std::int64_t decimalPlaces) {
  Layout layout;
  layout.padded = Pad(decimal, std::max(-point, 0));
  layout.integerDigits = std::max(point, 0);
  if (RoundHalfUp(layout.padded, layout.integerDigits + decimalPlaces)) {
    layout.first = 0;
    ++layout.integerDigits;
  }
  return layout;
}

// The integer room, but at least one digit for masks too narrow to hold one.
Layout ExponentForm(const DigitString& decimal, int point, std::int64_t room,
                    std::int64_t decimalPlaces) {
  Layout layout;
  layout.padded = Pad(decimal, 0);
  layout.integerDigits = std::max<std::int64_t>(room, 1);
  layout.hasExponent = true;
  layout.exponent = point - layout.integerDigits;
  if (RoundHalfUp(layout.padded, layout.integerDigits + decimalPlaces)) {
    layout.first = 0;
    ++layout.exponent;
  }
  return layout;
}

// "E", the sign and the exponent's digits, at least two; returns the count.
int ExponentText(std::int64_t exponent, char* out) {
  char reversed[24];
  int count = 0;
  std::uint64_t magnitude = exponent < 0 ? 0 - static_cast<std::uint64_t>(exponent)
                                         : static_cast<std::uint64_t>(exponent);
  do {
    reversed[count++] = static_cast<char>('0' + DivideBy(&magnitude, 10));
  } while (magnitude != 0 || count < 2);
  out[0] = 'E';
  out[1] = exponent < 0 ? '-' : '+';
  for (int i = 0; i < count; ++i) out[2 + i] = reversed[count - 1 - i];
  return 2 + count;
}

}  // namespace

DigitString DecimalDigits(double value) {
  DigitString result;
  if (value != value || value == 0.0) {
    Fill(result, '0', 1, false);
    return result;
  }
  const bool negative = value < 0.0;
  const double a = negative ? -value : value;
  if (a > 1.7976931348623157e308) {
    Fill(result, '9', 999, negative);
    return result;
  }

  // 19728 / 65536 lies just below log10(2): e is the decimal exponent of a or one less.
  int e = FloorDivide65536(BinaryExponent(a) * 19728);
  double y = RoundHalfEven(ScaleByPowerOfTen(a, 17 - e));
  if (y >= 1e18) {
    y = y / 10.0;
    ++e;
  }
  std::uint64_t n = static_cast<std::uint64_t>(RoundHalfEven(y));
  for (int i = kDigitCount - 2; i >= 0; --i) {
    result.digits[i] = static_cast<char>('0' + DivideBy(&n, 10));
  }
  result.digits[kDigitCount - 1] = '0';
  result.point = e + 1;
  result.negative = negative;
  return result;
}

Text FormatWithMask(const Text& mask, double value) {
  const MaskShape shape = ReadMask(mask);
  const DigitString decimal = DecimalDigits(value);
  const int point = std::max(decimal.point, kLowestPoint);
  const std::int64_t room = shape.integerPlaces - (decimal.negative ? 1 : 0);
  const Layout layout = point >= 0 && point + shape.decimalPlaces > kDigitCount
                            ? ExponentForm(decimal, point, room, shape.decimalPlaces)
                            : FixedForm(decimal, point, shape.decimalPlaces);

  char exponent[2 + 24];
  const int exponentLength = layout.hasExponent ? ExponentText(layout.exponent, exponent) : 0;
  const std::int64_t integerLength = std::max<std::int64_t>(layout.integerDigits, 1);
  const std::int64_t decimalLength = shape.hasPoint ? 1 + shape.decimalPlaces : 0;
  const std::int64_t bodyLength =
      (decimal.negative ? 1 : 0) + integerLength + decimalLength + exponentLength;
  const std::int64_t width = shape.integerPlaces + decimalLength;
  const std::int64_t length = std::max(bodyLength, width);
  if (length > static_cast<std::int64_t>(kLongestText)) return Text();

  Text result = Text::Uninitialized(static_cast<std::uint32_t>(length));
  if (result.Length() == 0) return result;
  char* out = reinterpret_cast<char*>(result.Bytes());
  out = std::fill_n(out, length - bodyLength, ' ');
  if (decimal.negative) *out++ = '-';
  if (layout.integerDigits == 0) *out++ = '0';
  std::int64_t index = 0;
  for (; index < layout.integerDigits; ++index) *out++ = DigitAt(layout, index);
  if (shape.hasPoint) {
    *out++ = '.';
    for (std::int64_t i = 0; i < shape.decimalPlaces; ++i) *out++ = DigitAt(layout, index++);
  }
  std::memcpy(out, exponent, static_cast<std::size_t>(exponentLength));
  return result;
}
