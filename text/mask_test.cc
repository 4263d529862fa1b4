#include "text/mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "tests/text_util.h"

namespace {

using std::string;

constexpr double kInf = std::numeric_limits<double>::infinity();

string Digits(const DigitString& d) { return string(d.digits, sizeof d.digits); }

string Shown(const string& mask, double value) { return Str(FormatWithMask(Txt(mask), value)); }

TEST(DecimalDigits, ZeroNanAndInfinities) {
  // NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): the columns in reading order
  struct Case {
    double value;
    char digit;
    int point;
    bool negative;
  };
  const Case cases[] = {
      {0.0, '0', 1, false},
      {-0.0, '0', 1, false},
      {std::numeric_limits<double>::quiet_NaN(), '0', 1, false},
      {-std::numeric_limits<double>::quiet_NaN(), '0', 1, false},
      {kInf, '9', 999, false},
      {-kInf, '9', 999, true},
  };
  for (const Case& c : cases) {
    const DigitString d = DecimalDigits(c.value);
    EXPECT_EQ(Digits(d), string(19, c.digit)) << c.value;
    EXPECT_EQ(d.point, c.point) << c.value;
    EXPECT_EQ(d.negative, c.negative) << c.value;
  }
}

// The digits of the double product, not of the exact binary value.
TEST(DecimalDigits, DigitsOfTheScaledProduct) {
  struct Case {
    double value;
    string digits;
    int point;
  };
  const Case cases[] = {
      {5.25, "5250000000000000000", 1},
      {0.05, "5000000000000000000", -1},
      {0.95, "9500000000000000000", 0},
      {9.95, "9949999999999998720", 1},
      {0.35, "3500000000000000000", 0},
      {1.15, "1149999999999999840", 1},
      {1, "1000000000000000000", 1},
      // The estimate of the decimal exponent is one short: divided by ten.
      {1000, "1000000000000000000", 4},
      {-12.34, "1234000000000000000", 2},
      {9.99e17, "9990000000000000000", 18},
      {1e18, "1000000000000000000", 19},
      {0.000001, "1000000000000000000", -5},
  };
  for (const Case& c : cases) {
    const DigitString d = DecimalDigits(c.value);
    EXPECT_EQ(Digits(d), c.digits) << c.value;
    EXPECT_EQ(d.point, c.point) << c.value;
    EXPECT_EQ(d.negative, c.value < 0) << c.value;
  }
}

// At the ends of the double range the leading digits are still right.
TEST(DecimalDigits, EndsOfTheRange) {
  struct Case {
    double value;
    string leading;
    int point;
  };
  const Case cases[] = {
      {std::numeric_limits<double>::max(), "179769313486231", 309},
      {std::numeric_limits<double>::min(), "222507385850720", -307},
      {std::numeric_limits<double>::denorm_min(), "494065645841246", -323},
  };
  for (const Case& c : cases) {
    const DigitString d = DecimalDigits(c.value);
    EXPECT_EQ(Digits(d).substr(0, c.leading.size()), c.leading) << c.value;
    EXPECT_EQ(d.point, c.point) << c.value;
  }
}

// Random doubles of every magnitude, denormals among them: 0.d1...d18 * 10^point is the value to
// within the rounding of the product, the 19th digit is 0, and from 10^-200
// up there are exactly 18 digits.
TEST(DecimalDigits, DigitsHoldTheValue) {
  std::mt19937_64 random(4044);
  for (int i = 0; i < 100000; ++i) {
    std::uint64_t bits = random();
    if (((bits >> 52) & 0x7FF) == 0x7FF) bits ^= std::uint64_t{1} << 62;  // no infinity or NaN
    if (i % 8 == 0) bits &= ~(std::uint64_t{0x7FF} << 52);                // a denormal
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (value == 0) continue;
    const DigitString d = DecimalDigits(value);
    const string text = "0." + Digits(d) + "e" + std::to_string(d.point);
    const double magnitude = std::fabs(value);
    const double back = std::strtod(text.c_str(), nullptr);
    EXPECT_NEAR(back / magnitude, 1.0, 1e-15) << value << " " << text;
    EXPECT_EQ(d.digits[18], '0') << value;
    EXPECT_EQ(d.negative, value < 0) << value;
    if (magnitude >= 1e-200) {
      EXPECT_NE(d.digits[0], '0') << value << " " << text;
    }
  }
}

struct ShownCase {
  string mask;
  double value;
  string shown;
};

void ExpectShown(const ShownCase* begin, const ShownCase* end) {
  for (const ShownCase* c = begin; c != end; ++c) {
    EXPECT_EQ(Shown(c->mask, c->value), c->shown) << '"' << c->mask << "\" " << c->value;
  }
}

TEST(FormatWithMask, TheWarningBoxMask) {
  const ShownCase cases[] = {
      {"###.#", 0, "  0.0"},
      {"###.#", -0.0, "  0.0"},
      {"###.#", 0.000001, "  0.0"},
      {"###.#", 0.04, "  0.0"},
      {"###.#", 0.05, "  0.1"},
      {"###.#", 0.096, "  0.1"},
      {"###.#", 0.25, "  0.3"},
      {"###.#", 0.35, "  0.4"},
      {"###.#", 0.75, "  0.8"},
      {"###.#", 0.95, "  1.0"},
      {"###.#", 1, "  1.0"},
      {"###.#", 1.15, "  1.1"},
      {"###.#", 5.25, "  5.3"},
      {"###.#", 9.95, "  9.9"},
      {"###.#", 10, " 10.0"},
      {"###.#", 12.35, " 12.4"},
      {"###.#", 99.95, "100.0"},
      {"###.#", 123.45, "123.5"},
      {"###.#", 999.94, "999.9"},
      {"###.#", 999.95, "1000.0"},
      {"###.#", 1000, "1000.0"},
      {"###.#", 1234.5, "1234.5"},
      {"###.#", 12345.67, "12345.7"},
      {"###.#", 9.99e17, "999000000000000000.0"},
      {"###.#", 1e18, "100.0E+16"},
      {"###.#", 1e20, "100.0E+18"},
      {"###.#", 1.5e300, "150.0E+298"},
      {"###.#", kInf, "100.0E+997"},
      {"###.#", -0.04, " -0.0"},
      {"###.#", -0.05, " -0.1"},
      {"###.#", -0.95, " -1.0"},
      {"###.#", -1, " -1.0"},
      {"###.#", -12.34, "-12.3"},
      {"###.#", -99.95, "-100.0"},
      {"###.#", -123.4, "-123.4"},
      {"###.#", -999.95, "-1000.0"},
      {"###.#", -1e20, "-10.0E+19"},
      {"###.#", -kInf, "-10.0E+998"},
      {"###.#", std::numeric_limits<double>::quiet_NaN(), "  0.0"},
      {"###.#", 1e-300, "  0.0"},
      {"###.#", -1e-310, " -0.0"},
      {"###.#", 20, " 20.0"},
      {"###.#", 16, " 16.0"},
      {"###.#", 1.7014118346046923e38, "170.1E+36"},
  };
  ExpectShown(std::begin(cases), std::end(cases));
}

TEST(FormatWithMask, OtherMasks) {
  const ShownCase cases[] = {
      {"##", 2.5, " 3"},
      {"##", 0.4, " 0"},
      {"####", 0.5, "   1"},
      {"##", -5, "-5"},
      {"##", -15, "-15"},
      {"###", 999.5, "1000"},
      {"#.###", 3.14159, "3.142"},
      {"#.##", 9.995, "9.99"},
      {"#####.##", 12345.678, "12345.68"},
      {".##", 0.125, "0.13"},
      {".##", 1.5, "1.50"},
      {"", 7, "7"},
      {"", 0, "0"},
      {"##.##", 1e20, "10.00E+19"},
      {"##.##", -1e20, "-1.00E+20"},
      {"####.#", 1e18, "1000.0E+15"},
      {"#", 1e20, "1E+20"},
      {"#", -1e20, "-1E+20"},
      {"#", -kInf, "-1E+999"},
      {"#", kInf, "1E+999"},
      {"####################", 1e20, "10000000000000000000E+01"},
      {"#.###################", 0.5, "0.5000000000000000000"},
      // P + D beyond 19 digit places: the exponent form, even below one.
      {"#.####################", 0.5, "5.00000000000000000000E-01"},
      {"#.##################", 1e-18, "0.000000000000000001"},
      {"#.##################", 1e-19, "0.000000000000000000"},
      {"#.##################", 5e-19, "0.000000000000000001"},
      {"#x#.#y", 2.25, " 2.3"},
      {"#.#.#", 2.25, "2.25"},
  };
  ExpectShown(std::begin(cases), std::end(cases));
}

// Places beyond the digit string show zeros, more than 19 digit places
// take the exponent form, and a long exponent keeps all its digits.
TEST(FormatWithMask, WideExponentForm) {
  EXPECT_EQ(Shown(string(120, '#'), 1e20), "1" + string(119, '0') + "E-99");
  EXPECT_EQ(Shown(string(130, '#'), 1e20), "1" + string(129, '0') + "E-109");
  EXPECT_EQ(Shown(string(130, '#'), -1e20), "-1" + string(128, '0') + "E-108");
  EXPECT_EQ(Shown("##." + string(40, '#'), 1.5), "15." + string(40, '0') + "E-01");
  EXPECT_EQ(Shown("##." + string(40, '#'), 15), "15." + string(40, '0') + "E+00");
  EXPECT_EQ(Shown("##." + string(40, '#'), 0.05), " 0.05" + string(38, '0'));
}

// The used size is a whole number of bytes over 1,048,576: its exact value
// lies far enough from every tie that the product's digits round it like
// the exact decimal value, half up.
TEST(FormatWithMask, ByteCountsInMegabytes) {
  std::mt19937_64 random(1048576);
  for (int i = 0; i < 100000; ++i) {
    std::uint64_t bytes = random() % (std::uint64_t{1} << (10 + random() % 31));
    // Whole quarters of a megabyte: ties such as 0.25 and 0.75, and their neighbours.
    if (i % 4 == 0) bytes = bytes - bytes % 262144 + 262145 - random() % 3;
    const std::uint64_t tenths = (bytes * 10 + 524288) / 1048576;
    string expected = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    if (expected.size() < 5) expected.insert(0, 5 - expected.size(), ' ');
    EXPECT_EQ(Shown("###.#", static_cast<double>(bytes) / 1048576.0), expected) << bytes;
  }
}

}  // namespace
