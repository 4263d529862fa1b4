#include "text/number_text.h"

#include <cmath>
#include <cstring>

#include "text/divide.h"

namespace {

// An unsigned integer of up to kWords 32-bit words, least significant
// first: room for the largest scaled values of the shortest-digits search,
// 2^1076 times 10^324 at the most (below 2^1140).
constexpr int kWords = 40;

struct Big {
  std::uint32_t words[kWords];
  int count;  // words in use; the highest is not zero
};

Big BigOf(std::uint64_t value) {
  Big big{};
  big.words[0] = static_cast<std::uint32_t>(value);
  big.words[1] = static_cast<std::uint32_t>(value >> 32);
  big.count = big.words[1] != 0 ? 2 : big.words[0] != 0 ? 1 : 0;
  return big;
}

void MultiplyBy(Big* big, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (int i = 0; i < big->count; ++i) {
    const std::uint64_t product = std::uint64_t{big->words[i]} * factor + carry;
    big->words[i] = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) big->words[big->count++] = static_cast<std::uint32_t>(carry);
}

void MultiplyByPowerOfTen(Big* big, int exponent) {
  for (; exponent >= 9; exponent -= 9) MultiplyBy(big, 1000000000);
  static const std::uint32_t kPowers[] = {1,      10,      100,      1000,     10000,
                                          100000, 1000000, 10000000, 100000000};
  MultiplyBy(big, kPowers[exponent]);
}

void ShiftLeft(Big* big, int bits) {
  const int words = bits / 32;
  const int shift = bits % 32;
  if (big->count == 0) return;
  big->words[big->count] = 0;
  for (int i = big->count; i >= 0; --i) {
    const std::uint64_t high = std::uint64_t{big->words[i]} << shift;
    const std::uint32_t low = i > 0 && shift > 0 ? big->words[i - 1] >> (32 - shift) : 0;
    big->words[i + words] = static_cast<std::uint32_t>(high) | low;
  }
  for (int i = 0; i < words; ++i) big->words[i] = 0;
  big->count += words + 1;
  while (big->count > 0 && big->words[big->count - 1] == 0) --big->count;
}

Big Sum(const Big& a, const Big& b) {
  Big sum{};
  const int count = a.count > b.count ? a.count : b.count;
  std::uint64_t carry = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint64_t word =
        std::uint64_t{i < a.count ? a.words[i] : 0u} + (i < b.count ? b.words[i] : 0u) + carry;
    sum.words[i] = static_cast<std::uint32_t>(word);
    carry = word >> 32;
  }
  sum.count = count;
  if (carry != 0) sum.words[sum.count++] = 1;
  return sum;
}

// -1, 0 or 1 as a is below, equal to or above b.
int Compare(const Big& a, const Big& b) {
  if (a.count != b.count) return a.count < b.count ? -1 : 1;
  for (int i = a.count - 1; i >= 0; --i) {
    if (a.words[i] != b.words[i]) return a.words[i] < b.words[i] ? -1 : 1;
  }
  return 0;
}

// a - b, for a not below b.
void Subtract(Big* a, const Big& b) {
  std::int64_t borrow = 0;
  for (int i = 0; i < a->count; ++i) {
    std::int64_t word = std::int64_t{a->words[i]} - (i < b.count ? b.words[i] : 0u) - borrow;
    borrow = word < 0 ? 1 : 0;
    if (word < 0) word += std::int64_t{1} << 32;
    a->words[i] = static_cast<std::uint32_t>(word);
  }
  while (a->count > 0 && a->words[a->count - 1] == 0) --a->count;
}

// The shortest digits of a positive finite double, by exact arithmetic: the
// value is r / s, and every number above (r - minus) / s and below
// (r + plus) / s reads back as it (the ends too when the significand is
// even, since a tie rounds to even). Digits are taken while neither end is
// reached; the last one is the nearer of the two that stay within.
struct Digits {
  char digits[17];
  int count;
  int exponent;  // the value is 0.d1d2... * 10^exponent
};

Digits ShortestDigits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t significand = biased == 0 ? fraction : fraction | std::uint64_t{1} << 52;
  const int exponent = biased == 0 ? -1074 : biased - 1075;
  const bool even = (significand & 1) == 0;
  // At a power of two the gap below is half the gap above.
  const bool narrowBelow = fraction == 0 && biased > 1;

  // r / s is the value, plus / s and minus / s half the gaps to its neighbours,
  // all doubled (and doubled again at a power of two) to stay whole.
  Big r = BigOf(significand);
  Big s = BigOf(1);
  Big plus = BigOf(1);
  Big minus = BigOf(1);
  const int scale = narrowBelow ? 2 : 1;
  ShiftLeft(&r, scale);
  ShiftLeft(&plus, scale - 1);
  if (exponent >= 0) {
    ShiftLeft(&r, exponent);
    ShiftLeft(&plus, exponent);
    ShiftLeft(&minus, exponent);
  } else {
    ShiftLeft(&s, -exponent);
  }
  ShiftLeft(&s, scale);

  // k with 10^(k-1) <= value, maybe one below the smallest such: from the
  // binary exponent, through a factor just below log10(2).
  int highBit = 63;
  while ((significand >> highBit) == 0) --highBit;
  int k = static_cast<int>(std::ceil((exponent + highBit) * 0.30102999566398114 - 1e-10));
  if (k >= 0) {
    MultiplyByPowerOfTen(&s, k);
  } else {
    MultiplyByPowerOfTen(&r, -k);
    MultiplyByPowerOfTen(&plus, -k);
    MultiplyByPowerOfTen(&minus, -k);
  }
  // Up to the first k whose 10^k lies above every number that reads back.
  for (;;) {
    const int high = Compare(Sum(r, plus), s);
    if (high < 0 || (high == 0 && !even)) break;
    MultiplyBy(&s, 10);
    ++k;
  }

  Digits d{};
  d.exponent = k;
  for (;;) {
    MultiplyBy(&r, 10);
    MultiplyBy(&plus, 10);
    MultiplyBy(&minus, 10);
    int digit = 0;
    while (Compare(r, s) >= 0) {
      Subtract(&r, s);
      ++digit;
    }
    const int low = Compare(r, minus);
    const int high = Compare(Sum(r, plus), s);
    const bool lowReached = low < 0 || (low == 0 && even);
    const bool highReached = high > 0 || (high == 0 && even);
    if (!lowReached && !highReached) {
      d.digits[d.count++] = static_cast<char>('0' + digit);
      continue;
    }
    if (lowReached && highReached) {
      // Both digit and digit + 1 read back: the nearer, the even one at a tie.
      Big twice = r;
      ShiftLeft(&twice, 1);
      const int half = Compare(twice, s);
      if (half > 0 || (half == 0 && digit % 2 == 1)) ++digit;
    } else if (highReached) {
      ++digit;
    }
    d.digits[d.count++] = static_cast<char>('0' + digit);
    return d;
  }
}

// The digits in fixed or exponent notation.
Text Written(const Digits& d, bool negative) {
  char text[32];
  int n = 0;
  if (negative) text[n++] = '-';
  const int point = d.exponent;  // digits before the point
  if (point - 1 < -6 || point - 1 >= 21) {
    text[n++] = d.digits[0];
    if (d.count > 1) {
      text[n++] = '.';
      for (int i = 1; i < d.count; ++i) text[n++] = d.digits[i];
    }
    text[n++] = 'e';
    int power = point - 1;
    if (power < 0) {
      text[n++] = '-';
      power = -power;
    }
    const Text powerText = IntegerText(static_cast<std::uint64_t>(power));
    std::memcpy(text + n, powerText.Bytes(), powerText.Length());
    n += static_cast<int>(powerText.Length());
  } else if (point <= 0) {
    text[n++] = '0';
    text[n++] = '.';
    for (int i = point; i < 0; ++i) text[n++] = '0';
    for (int i = 0; i < d.count; ++i) text[n++] = d.digits[i];
  } else {
    for (int i = 0; i < point; ++i) text[n++] = i < d.count ? d.digits[i] : '0';
    if (d.count > point) {
      text[n++] = '.';
      for (int i = point; i < d.count; ++i) text[n++] = d.digits[i];
    }
  }
  return Text(reinterpret_cast<const unsigned char*>(text), static_cast<std::uint32_t>(n));
}

}  // namespace

Text IntegerText(std::uint64_t value) {
  char digits[24];
  char* at = digits + sizeof digits;
  *--at = '\0';
  do {
    *--at = static_cast<char>('0' + DivideBy(&value, 10));
  } while (value != 0);
  return at;
}

ByteCount AddBytes(const ByteCount& count, std::uint64_t bytes) {
  ByteCount sum;
  sum.low = count.low + bytes;
  sum.high = count.high + (sum.low < bytes ? 1 : 0);
  return sum;
}

ByteCount AddBytes(const ByteCount& count, const ByteCount& more) {
  ByteCount sum = AddBytes(count, more.low);
  sum.high += more.high;
  return sum;
}

Text ByteCountText(const ByteCount& count) {
  ByteCount rest = count;
  char digits[48];  // 2^128 has 39
  char* at = digits + sizeof digits;
  *--at = '\0';
  do {
    *--at = static_cast<char>('0' + DivideBy(&rest.low, 10, DivideBy(&rest.high, 10)));
  } while (rest.high != 0 || rest.low != 0);
  return at;
}

double ByteCountValue(const ByteCount& count) {
  return static_cast<double>(count.high) * 18446744073709551616.0 + static_cast<double>(count.low);
}

Text NumberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  return Written(ShortestDigits(std::fabs(value)), value < 0);
}
