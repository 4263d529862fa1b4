#include "text/decimal.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Every decimal exponent from 4933 up reads as this magnitude.
constexpr double kTwoTo127 = 0x1p127;
// The significant digits that make N.
constexpr int kMaxDigits = 18;
// The largest n whose 10^n is a double.
constexpr int kLargestPower = 308;

bool IsDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

bool IsSign(unsigned char byte) { return byte == '+' || byte == '-'; }

bool IsExponentLetter(unsigned char byte) {
  return byte == 'E' || byte == 'e' || byte == 'D' || byte == 'd';
}

// The nearest double to v. Both halves convert exactly, so the addition is
// the only rounding.
double NearestDouble(std::uint64_t v) {
  const double high = static_cast<double>(static_cast<std::uint32_t>(v >> 32)) * 4294967296.0;
  return high + static_cast<double>(static_cast<std::uint32_t>(v));
}

// v, which is below 2^bits, read as a two's-complement integer of that width.
double TwosComplement(std::uint64_t v, int bits) {
  const std::uint64_t signBit = std::uint64_t{1} << (bits - 1);
  if ((v & signBit) == 0) return NearestDouble(v);
  return -NearestDouble((signBit << 1) - v);  // wraps to 2^64 - v for 64 bits
}

// The exponent after a mantissa that ended at *at: the letter, a sign and
// digits, saturating at 9999; 0 when no letter stands there. *at ends past
// what was read.
std::int32_t ReadExponent(const unsigned char** at, const unsigned char* end) {
  const unsigned char* p = *at;
  if (p == end || !IsExponentLetter(*p)) return 0;
  ++p;
  bool negative = false;
  if (p < end && IsSign(*p)) negative = *p++ == '-';
  std::int32_t value = 0;
  for (; p < end && IsDigit(*p); ++p) value = std::min(value * 10 + (*p - '0'), 9999);
  *at = p;
  return negative ? -value : value;
}

// The decimal form from *at, which ends past the number, or stays where it
// was when no digit stands there.
double ReadDecimalForm(const unsigned char** from, const unsigned char* end) {
  const unsigned char* at = *from;
  bool negative = false;
  if (at < end && IsSign(*at)) negative = *at++ == '-';

  std::uint64_t n = 0;                    // the first significant digits
  int used = 0;                           // how many of them n holds
  std::int64_t integerSignificant = 0;    // significant digits before the point
  std::int64_t leadingFractionZeros = 0;  // zeros between the point and the first significant digit
  bool anyDigit = false;
  bool point = false;
  for (; at < end; ++at) {
    if (*at == '.') {
      if (point) break;
      point = true;
      continue;
    }
    if (!IsDigit(*at)) break;
    anyDigit = true;
    const int digit = *at - '0';
    if (digit == 0 && used == 0) {
      if (point) ++leadingFractionZeros;
      continue;
    }
    if (!point) ++integerSignificant;
    if (used < kMaxDigits) {
      n = n * 10 + static_cast<std::uint64_t>(digit);
      ++used;
    }
  }
  const double zero = negative ? -0.0 : 0.0;
  if (!anyDigit) return zero;
  const std::int32_t exponent = ReadExponent(&at, end);
  *from = at;
  if (used == 0) return zero;

  // One of the two counts is zero: the first significant digit stands either
  // before the point or after it.
  const std::int64_t x = integerSignificant - leadingFractionZeros + exponent;
  double magnitude;
  if (x >= 4933) {
    magnitude = kTwoTo127;
  } else if (x <= -4933) {
    magnitude = 0.0;
  } else {
    magnitude = ScaleByPowerOfTen(NearestDouble(n), static_cast<int>(x - used));
  }
  return negative ? -magnitude : magnitude;
}

// 0-35 for 0-9 and A-Z in either case; 36, above every base, for other bytes.
int DigitValue(unsigned char byte) {
  if (IsDigit(byte)) return byte - '0';
  if (byte >= 'A' && byte <= 'Z') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'z') return byte - 'a' + 10;
  return 36;
}

enum class Suffix { kNone, kPercent, kLong, kQuad, kUnsigned };

// The suffix at *at, which ends past it.
Suffix ReadSuffix(const unsigned char** at, const unsigned char* end) {
  const unsigned char* p = *at;
  if (p == end) return Suffix::kNone;
  switch (*p) {
    case '%':
      *at = p + 1;
      return Suffix::kPercent;
    case '?':
      *at = p + 1;
      return Suffix::kUnsigned;
    case '&': {
      const bool quad = p + 1 < end && p[1] == '&';
      *at = p + (quad ? 2 : 1);
      return quad ? Suffix::kQuad : Suffix::kLong;
    }
    default:
      return Suffix::kNone;
  }
}

// The radix form, from the byte after "&" at *from, which ends past the
// number, or stays where it was when no digit of the base stands there.
double ReadRadixForm(const unsigned char** from, const unsigned char* end) {
  const unsigned char* at = *from + 1;
  // Each base is 1 << bits: shifts, not a 64-bit division, which 32-bit code
  // takes from the compiler's runtime at some cost in size.
  int bits = 3;
  if (at < end) {
    switch (*at) {
      case 'H':
      case 'h':
        bits = 4;
        ++at;
        break;
      case 'O':
      case 'o':
      case 'Q':
      case 'q':
        ++at;
        break;
      case 'B':
      case 'b':
        bits = 1;
        ++at;
        break;
      default:
        break;  // base 8, and the byte may be its first digit
    }
  }

  std::uint64_t v = 0;
  bool anyDigit = false;
  bool leadingZero = false;
  bool overflow = false;
  for (; at < end; ++at) {
    const std::uint64_t digit = static_cast<std::uint64_t>(DigitValue(*at));
    if (digit >> bits != 0) break;  // not below the base
    if (!anyDigit) leadingZero = digit == 0;
    anyDigit = true;
    if (v > (UINT64_MAX - digit) >> bits) overflow = true;
    v = v << bits | digit;
  }
  if (!anyDigit) return 0.0;

  const Suffix suffix = ReadSuffix(&at, end);
  *from = at;
  if (overflow) return 0.0;
  const bool bit63 = (v >> 63) != 0;
  if (suffix == Suffix::kUnsigned) return bit63 ? 0.0 : NearestDouble(v);
  if (leadingZero || bit63 || v >= (std::uint64_t{1} << 32)) return TwosComplement(v, 64);
  if (suffix == Suffix::kQuad) return NearestDouble(v);
  if (v >= (std::uint64_t{1} << 16)) return TwosComplement(v, 32);
  if (suffix == Suffix::kLong) return NearestDouble(v);
  return TwosComplement(v, 16);
}

}  // namespace

double ParseDecimal(const Text& text, std::uint32_t* lengthRead) {
  const unsigned char* const start = text.Bytes();
  const unsigned char* const end = start + text.Length();
  const unsigned char* at = start;
  while (at < end && (*at == ' ' || *at == '\t' || *at == '\n')) ++at;
  const unsigned char* const number = at;
  const double value = at < end && *at == '&' ? ReadRadixForm(&at, end) : ReadDecimalForm(&at, end);
  if (lengthRead != nullptr)
    *lengthRead = at == number ? 0 : static_cast<std::uint32_t>(at - start);
  return value;
}

double PowerOfTen(int n) {
  static const double kBelowEight[8] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
  // 10^(8 * 2^j). The powers are held to 64 significant bits; each such value
  // and the exact power round to the same double, whether the 64 bits were
  // rounded or cut, so the table holds the doubles nearest the exact powers.
  // 10^512 and above round to infinity.
  static const double kEightTimesTwoTo[6] = {1e8, 1e16, 1e32, 1e64, 1e128, 1e256};
  if (n < 0) return kInfinity;
  double power = kBelowEight[n % 8];
  int j = 0;
  for (int blocks = n / 8; blocks != 0; blocks >>= 1, ++j) {
    if ((blocks & 1) != 0) power = j < 6 ? power * kEightTimesTwoTo[j] : kInfinity;
  }
  return power;
}

double ScaleByPowerOfTen(double value, int k) {
  if (k > kLargestPower) return value * PowerOfTen(300) * PowerOfTen(k - 300);
  if (k < -kLargestPower) return value / PowerOfTen(300) / PowerOfTen(-k - 300);
  return k >= 0 ? value * PowerOfTen(k) : value / PowerOfTen(-k);
}
