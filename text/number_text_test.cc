#include "text/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "tests/text_util.h"

namespace {

using std::string;

constexpr double kInf = HUGE_VAL;

TEST(IntegerText, EveryDigit) {
  const struct {
    std::uint64_t value;
    const char* text;
  } cases[] = {
      {0, "0"}, {7, "7"}, {10, "10"}, {16777216, "16777216"}, {UINT64_MAX, "18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(IntegerText(c.value)), c.text);
}

TEST(ByteCount, ExactBeyondSixtyFourBits) {
  const ByteCount max64{0, UINT64_MAX};
  const ByteCount max128{UINT64_MAX, UINT64_MAX};
  const struct {
    ByteCount count;
    const char* text;
  } cases[] = {
      {{}, "0"},
      {{0, 999999999}, "999999999"},
      {{0, 1000000000}, "1000000000"},
      {{0, 1000000000000000000}, "1000000000000000000"},
      {max64, "18446744073709551615"},
      {AddBytes(max64, 1), "18446744073709551616"},
      {AddBytes(max64, max64), "36893488147419103230"},
      {{1, 1000000000}, "18446744074709551616"},
      {max128, "340282366920938463463374607431768211455"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(ByteCountText(c.count)), c.text) << c.text;

  // A total over users: 2^63 bytes each, the carry into the high word exact.
  ByteCount total;
  for (int i = 0; i < 5; ++i) total = AddBytes(total, std::uint64_t{1} << 63);
  EXPECT_EQ(total.high, 2u);
  EXPECT_EQ(total.low, std::uint64_t{1} << 63);
  EXPECT_EQ(Str(ByteCountText(total)), "46116860184273879040");
  EXPECT_EQ(ByteCountValue(total), 5 * 0x1p63);
  const ByteCount sum = AddBytes(ByteCount{1, UINT64_MAX}, ByteCount{2, 1});
  EXPECT_EQ(sum.high, 4u);
  EXPECT_EQ(sum.low, 0u);
}

TEST(NumberText, ShortestThatReadsBack) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {16, "16"},
      {-1, "-1"},
      {20.5, "20.5"},
      {0.1, "0.1"},
      {99.95, "99.95"},
      {123456789012.3, "123456789012.3"},
      {0.30000000000000004, "0.30000000000000004"},
      {10443817 / 1048576.0, "9.960000038146973"},
      {1770 / 1048576.0, "0.0016880035400390625"},
      {5368709120 / 1048576.0, "5120"},
      {1 / 1048576.0, "9.5367431640625e-7"},
      {0.000001, "0.000001"},
      {0.00001, "0.00001"},
      {1.5e-7, "1.5e-7"},
      {1e20, "100000000000000000000"},
      {1e21, "1e21"},
      {1e23, "1e23"},
      {9007199254740993.0, "9007199254740992"},  // 2^53 + 1 is held as 2^53
      {0x1p63, "9223372036854776000"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {-1.7976931348623157e308, "-1.7976931348623157e308"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},  // smallest normal
      {2.225073858507201e-308, "2.225073858507201e-308"},    // largest denormal
      {5e-324, "5e-324"},
      {1.7014118346046923e38, "1.7014118346046923e38"},  // 2^127, as 1e4932 reads
      {kInf, "inf"},
      {-kInf, "-inf"},
      {NAN, "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(NumberText(c.value)), c.text) << c.text;
}

// The significant digits and the decimal exponent of a number's text:
// "-1.25e-7" gives "125" and -7, "0.0016" gives "16" and -3.
struct Significant {
  string digits;
  int exponent;  // of the first digit
};

Significant SignificantOf(const string& text) {
  Significant s{"", 0};
  int point = -1;
  std::size_t i = text[0] == '-' ? 1 : 0;
  int position = 0;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.') {
      point = position;
      continue;
    }
    if (s.digits.empty() && text[i] == '0') {
      --s.exponent;
    } else {
      s.digits += text[i];
    }
    ++position;
  }
  if (point < 0) point = position;
  s.exponent += point - 1;
  if (i < text.size()) s.exponent += std::atoi(text.c_str() + i + 1);
  while (s.digits.size() > 1 && s.digits.back() == '0') s.digits.pop_back();
  return s;
}

// The C library's answer: the fewest digits printf rounds the value to that
// strtod reads back as it.
string Reference(double value) {
  char text[40];
  for (int precision = 1; precision <= 17; ++precision) {
    (void)std::snprintf(text, sizeof text, "%.*e", precision - 1, value);  // 40 bytes hold any
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

bool IsPowerOfTwo(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & ((std::uint64_t{1} << 52) - 1)) == 0;
}

void ExpectShortest(double value) {
  const string text = Str(NumberText(value));
  ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  const Significant ours = SignificantOf(text);
  const string reference = Reference(value);
  const Significant theirs = SignificantOf(reference);
  if (ours.digits.size() == theirs.digits.size()) {
    EXPECT_EQ(ours.digits, theirs.digits) << text << " against " << reference;
    EXPECT_EQ(ours.exponent, theirs.exponent) << text << " against " << reference;
  } else {
    // Only at a power of two, whose gap below is half the gap above, can a
    // number above the value be shorter than the nearest one printf gives.
    EXPECT_LT(ours.digits.size(), theirs.digits.size()) << text << " against " << reference;
    EXPECT_TRUE(IsPowerOfTwo(value)) << text << " against " << reference;
  }
}

TEST(NumberText, AgreesWithTheCLibraryOnAnyDouble) {
  // Just below 2^-530: a reader that rounds correctly does not give 2^-530.
  if (std::strtod("2.845131199340899e-160", nullptr) != 0x1.fffffffffffffp-531) {
    GTEST_SKIP() << "this C library's strtod does not round every decimal correctly, so it is "
                    "no reference; the native build compares";
  }
  std::mt19937_64 random(20261220);
  for (int i = 0; i < 40000; ++i) {
    double value;
    const std::uint64_t bits = random();
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    ExpectShortest(value);
  }
  // Short decimals, whole numbers of bytes in MiB, powers of two and the
  // denormals, where the digits are fewest or the gaps uneven.
  for (int i = 0; i < 20000; ++i) {
    ExpectShortest(static_cast<double>(random() % 100000) / std::pow(10.0, random() % 12));
    ExpectShortest(static_cast<double>(random() >> (random() % 64)) / 1048576);
  }
  for (int exponent = -1074; exponent <= 1023; ++exponent)
    ExpectShortest(std::ldexp(1.0, exponent));
  for (std::uint64_t bits = 1; bits < 2000; ++bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    ExpectShortest(value);
  }
}

}  // namespace
