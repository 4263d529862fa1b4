/*
 * Checks how ParseDecimal turns text into doubles, how PowerOfTen and ScaleByPowerOfTen round, and
 * the worked examples for masks and number texts. Tables of texts and expected values go through
 * ExpectReads to Reads, which parses each text and compares bit patterns, so a lost minus sign on
 * zero fails. Denormals and powers above 10^22 are instead allowed a small distance between bit
 * patterns. A generated run compares with strtod, on inputs where a single rounded operation must
 * give the same double.
 */
#include "text/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "tests/text_util.h"
#include "text/mask.h"
#include "text/number_text.h"

namespace {

using std::string;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Seventeen significant digits pin down one double, so this is the same value as the 0x1p127 in
// WorkedExamples.
constexpr double kTwoTo127 = 1.7014118346046923e38;

// memcpy takes the representation as it is. Comparing it separates -0.0 from 0.0, which == treats
// as equal.
std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Seventeen digits tell neighbouring doubles apart in the failure message, and the bit pattern
// shows by how many units they differ.
string Describe(double value) {
  std::ostringstream out;
  out << std::setprecision(17) << value << " (0x" << std::hex << Bits(value) << ")";
  return out.str();
}

// Equal to the bit, so that -0 and 0 differ; the message names the text.
::testing::AssertionResult Reads(const string& text, double expected) {
  const double actual = ParseDecimal(Txt(text));
  if (Bits(actual) == Bits(expected)) return ::testing::AssertionSuccess();
  // The text is cut to 80 bytes because some tests parse texts of up to 100000 digits.
  return ::testing::AssertionFailure() << '"' << text.substr(0, 80) << "\" read as "
                                       << Describe(actual) << ", not " << Describe(expected);
}

struct ReadCase {
  string text;
  double expected;
};

// N is deduced from the array, so a row can be added to a table without keeping a count.
template <std::size_t N>
void ExpectReads(const ReadCase (&cases)[N]) {
  for (const ReadCase& c : cases) EXPECT_TRUE(Reads(c.text, c.expected));
}

TEST(ParseDecimal, SkipsBlanksTabsAndLineFeedsOnly) {
  // The last row needs its explicit length 2, since a string built from the literal alone would
  // end at the zero byte. The literal is split because "\05" would be a single octal escape.
  const ReadCase cases[] = {
      {"10", 10},
      {" 12.5 ", 12.5},
      {"", 0},
      {"   ", 0},
      {"\t7", 7},
      {"\n8", 8},
      {"\r9", 0},
      {"\v9", 0},
      {"  -12.34xyz", -12.34},
      {"\t \n 3", 3},
      {string("\0"
              "5",
              2),
       0},
  };
  ExpectReads(cases);
}

TEST(ParseDecimal, SignAndMantissa) {
  // A sign holds even when no digit follows, hence -0.0 for "-" and "- 5". In "+-5" the plus is
  // the sign and the minus ends the number, so the zero is positive.
  const ReadCase cases[] = {
      {"abc", 0},       {"-", -0.0},      {"-0", -0.0}, {"+5", 5},          {"+-5", 0},
      {"--5", -0.0},    {"- 5", -0.0},    {"+", 0},     {".", 0},           {"-.", -0.0},
      {"12abc", 12},    {"12%", 12},      {"1 000", 1}, {"1,5", 1},         {"1.2.3", 1.2},
      {".5", 0.5},      {"5.", 5},        {"007", 7},   {"00.05", 0.05},    {"0x1A", 0},
      {"12.35", 12.35}, {"-0.000", -0.0}, {"000", 0},   {"0.0012", 0.0012}, {"123.4", 123.4},
      {"-&H10", -0.0},
  };
  ExpectReads(cases);
}

TEST(ParseDecimal, ExponentLettersSignsAndSaturation) {
  // The limits apply to X, not to the written exponent: "1e4932" has X = 1 + 4932 = 4933 and gives
  // 2^127, while "1e4931" has X = 4932 and is scaled to infinity. "1e65540" would read as 1e4 if
  // the exponent wrapped at 16 bits. A mantissa of zeros stays zero whatever the exponent says.
  const ReadCase cases[] = {
      {"1e3", 1000},
      {"1D2", 100},
      {"1d2", 100},
      {"1E2", 100},
      {"e5", 0},
      {"1e", 1},
      {"1e+", 1},
      {"1e-", 1},
      {"1e5.5", 100000},
      {"12e3", 12000},
      {"1.5e-3", 0.0015},
      {"1E+02", 100},
      {"1x5", 1},
      {"1f5", 1},
      {"1e 5", 1},
      {"1e+-5", 1},
      {"1e308", 1e308},
      {"1e309", kInf},
      {"1e400", kInf},
      {"1e4931", kInf},
      {"1e4932", kTwoTo127},
      {"0.001e4936", kTwoTo127},
      {"1e9999", kTwoTo127},
      {"1e65540", kTwoTo127},
      {"-1e4932", -kTwoTo127},
      {"1e99999999999999999999", kTwoTo127},
      {"1e-400", 0},
      {"-1e-400", -0.0},
      {"1e-4932", 0},
      {"1e-9999", 0},
      {"1e-99999999999", 0},
      {"0e9999", 0},
      {"-0e9999", -0.0},
      // The exponent saturates before the point position is added.
      {"0.00001e10000", kTwoTo127},
      {"100000e-10000", 0},
  };
  ExpectReads(cases);
}

TEST(ParseDecimal, DigitsAfterTheEighteenthAreDropped) {
  // The result is the double of the 18-digit N, scaled by one operation.
  const ReadCase cases[] = {
      {"123456789012345678901234", 123456789012345678.0 * 1e6},
      {"123456789012345678901234", 1.2345678901234569e23},
      // Rounding N at the 19th digit, or the exact value, would give
      // 9.63705239184539e18.
      {"9637052391845389448", 963705239184538944.0 * 10.0},
      {"0.0000009637052391845389448", 963705239184538944.0 / 1e24},
      {"99999999999999999999", 999999999999999999.0 * 100.0},
  };
  ExpectReads(cases);
}

// N above 2^53 becomes the nearest double, ties to even, before the scaling.
TEST(ParseDecimal, LongIntegersRoundToTheNearestDouble) {
  // Between 2^53 and 2^54 doubles lie 2 apart, so 9007199254740993 is a tie and goes down to
  // ...992, while ...995 is a tie and goes up to ...996. Above 2^54 the gap is 4: ...989 is simply
  // nearer to ...988, but ...990 is a tie and goes to ...992. The radix row is 2^53 + 3 and rounds
  // by the same rule.
  const ReadCase cases[] = {
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740995", 9007199254740996.0},
      {"9007199254740997", 9007199254740996.0},
      {"18014398509481989", 18014398509481988.0},
      {"18014398509481990", 18014398509481992.0},
      {"123456789012345679", 123456789012345680.0},
      {"999999999999999999", 1e18},
      {"&H20000000000003", 9007199254740996.0},
  };
  ExpectReads(cases);
}

TEST(ParseDecimal, DecimalExponentRangeAtItsEnds) {
  // X = 4932 still scales (to infinity), 4933 is the fixed magnitude.
  const string manyOnes(4932, '1');
  // Here k = 4932 - 18 = 4914, far past the largest power a double holds, so the product is
  // infinity. One more digit moves X to 4933 and the result drops to the finite 2^127.
  EXPECT_TRUE(Reads(manyOnes, kInf));
  EXPECT_TRUE(Reads(manyOnes + "1", kTwoTo127));
  EXPECT_TRUE(Reads(string(100000, '7'), kTwoTo127));
  // X = -4932 scales to zero, -4933 is zero by the rule.
  EXPECT_TRUE(Reads("0." + string(4932, '0') + "5", 0));
  EXPECT_TRUE(Reads("-0." + string(4933, '0') + "5", -0.0));
  // Leading zeros count for nothing, however many.
  EXPECT_TRUE(Reads(string(10000, '0') + "42", 42));
  // The first significant digit is the 301st after the point, so X = -300 + 310 = 10, and k = 10 -
  // 1 = 9.
  EXPECT_TRUE(Reads("0." + string(300, '0') + "1e310", 1e9));
  // The exponent saturates at 9999 however long the mantissa is.
  EXPECT_TRUE(Reads(string(9990, '1') + "e-10000", 111111111111111111.0 / 1e27));
  // The written 10000 counts as 9999, so X = -9990 + 9999 = 9 and k = 8. Without saturation the
  // result would be 1e9.
  EXPECT_TRUE(Reads("0." + string(9990, '0') + "1e10000", 1e8));
}

// Below the normal range: a denormal close to the value, within one unit of
// its last place.
TEST(ParseDecimal, DenormalResults) {
  const ReadCase cases[] = {
      {"1e-310", 1e-310},
      {"2.5e-320", 2.5e-320},
      {"123456789e-330", 123456789e-330},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"3e-324", 4.9406564584124654e-324},
      {"2e-324", 0},
      {"1e-330", 0},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
  };
  for (const ReadCase& c : cases) {
    const std::uint64_t actual = Bits(ParseDecimal(Txt(c.text)));
    const std::uint64_t expected = Bits(c.expected);
    // Neighbouring doubles of the same sign have neighbouring bit patterns, so the difference
    // counts units in the last place. The smaller is taken from the larger because unsigned
    // subtraction would wrap. One unit above zero is the smallest denormal.
    EXPECT_LE(actual > expected ? actual - expected : expected - actual, 1u) << c.text;
  }
}

TEST(ParseDecimal, RadixForm) {
  // Neighbouring rows differ in the one thing that changes the type. "&HFFFF" is 16-bit and gives
  // -1, but a leading 0 makes it 64-bit and gives 65535. Bit 63 outranks "&&", so sixteen F digits
  // with that suffix still give -1. In "&H8000 &" the blank ends the number before the suffix,
  // leaving the 16-bit -32768. The D in "&D7" is no base letter, so it is tried as an octal digit
  // and nothing is read.
  const ReadCase cases[] = {
      {"&H10", 16},
      {"&h1f", 31},
      {"&HFFFF", -1},
      {"&HFFFF&", 65535},
      {"&H0FFFF", 65535},
      {"&HFFFF?", 65535},
      {"&HFFFF%", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&H10000", 65536},
      {"&HFFFFFFFF", -1},
      {"&HFFFFFFFF&", -1},
      {"&HFFFFFFFF&&", 4294967295.0},
      {"&HFFFFFFFF?", 4294967295.0},
      {"&H0FFFFFFFF", 4294967295.0},
      {"&H80000000", -2147483648.0},
      {"&H100000000", 4294967296.0},
      {"&HFFFFFFFFFFFFFFFF", -1},
      {"&HFFFFFFFFFFFFFFFF?", 0},
      {"&HFFFFFFFFFFFFFFFF&&", -1},
      {"&H8000000000000000", -9223372036854775808.0},
      {"&H7FFFFFFFFFFFFFFF", 9223372036854775807.0},
      {"&H1FFFFFFFFFFFFFFFF", 0},
      {"&H10000000000000000", 0},
      {"&HFFFFFFFFFFFFFFFF0", 0},
      {"&O17", 15},
      {"&o17", 15},
      {"&Q17", 15},
      {"&q17", 15},
      {"&17", 15},
      {"&B101", 5},
      {"&b101", 5},
      {"&B1111111111111111", -1},
      {"&B01111111111111111", 65535},
      {"&O1777777777777777777777", -1},  // 2^64 - 1: 64 bits, no multiple of 3
      {"&O2000000000000000000000", 0},   // 2^64
      {"&O8", 0},
      {"&B2", 0},
      {"&8", 0},
      {"&H1G", 1},
      {"&Hz", 0},
      {"&", 0},
      {"&H", 0},
      {"&Hxyz", 0},
      {"&H 10", 0},
      {" &H10", 16},
      {"\t\n&H10", 16},
      {"&HaBc", 2748},
      {"&D7", 0},
      {"&H0", 0},
      {"&H0?", 0},
      {"&H1&", 1},
      {"&H8000&", 32768},
      {"&H8000&&", 32768},
      {"&H8000?", 32768},
      {"&H8000 &", -32768},
      {"&HFFFF.5", -1},
      {"&O177777", -1},
      {"&O1777777777777777777777", -1},
      {"&O2000000000000000000000", 0},
  };
  ExpectReads(cases);
}

// A decimal text of up to 15 significant digits whose scaling k lies within
// -22 to 22, written with a random point position, leading zeros, exponent
// and sign.
string GeneratedDecimalText(std::mt19937_64& random) {
  // The value is the n digits as an integer times 10^k, that is 0.digits times 10^x. The point is
  // written after q digits, q from -25 to n, and the exponent x - q makes up for the move. With
  // digits 125 and k = -2, x is 1: q = 3 gives "125e-2" and q = -1 gives ".0125e2", both 1.25.
  const int n = 1 + static_cast<int>(random() % 15);
  string digits(1, static_cast<char>('1' + random() % 9));
  while (static_cast<int>(digits.size()) < n) digits += static_cast<char>('0' + random() % 10);
  const int k = static_cast<int>(random() % 45) - 22;
  const int x = k + n;
  const int q = static_cast<int>(random() % static_cast<std::uint64_t>(n + 26)) - 25;
  const int exponent = x - q;

  string text;
  switch (random() % 4) {
    case 0:
      text += '-';
      break;
    case 1:
      text += '+';
      break;
    default:
      break;
  }
  text += string(random() % 3, '0');
  if (q >= 1) {
    text += digits.substr(0, q);
    // With q < n the point is part of the value and must be written. At q = n it would follow the
    // last digit, so "125" and "125." are both produced.
    if (q < n || random() % 2 == 0) text += '.';
    text += digits.substr(q);
  } else {
    text += '.';
    text += string(-q, '0');
    text += digits;
  }
  // An exponent of zero may be left out or written as "e0", and a non-zero one must appear. The
  // extra leading zero further down must not change the value either.
  if (exponent != 0 || random() % 2 == 0) {
    text += random() % 2 == 0 ? 'e' : 'E';
    if (exponent < 0) {
      text += '-';
    } else if (random() % 2 == 0) {
      text += '+';
    }
    if (random() % 4 == 0) text += '0';
    text += std::to_string(exponent < 0 ? -exponent : exponent);
  }
  return text;
}

// The length read ends after the last byte of the number: its exponent letter
// and sign even without digits, its suffix; 0 when no digit was read.
TEST(ParseDecimal, LengthRead) {
  struct Case {
    string text;
    std::uint32_t length;
  };
  // The last row overflows 64 bits: its value is zero, yet all 20 bytes count as read. A zero
  // value therefore does not mean that no number was found; only length 0 does.
  const Case cases[] = {
      {"", 0},     {"+", 0},      {"\r9", 0},     {"&8", 0},
      {"&Hg", 0},  {"0", 1},      {" \t\n7x", 4}, {"5e", 2},
      {"5E-", 3},  {"1.2.3", 3},  {"-.5D2,", 5},  {"000", 3},
      {"&17%", 4}, {"&B101?", 6}, {"&H1&&&", 5},  {"&HFFFFFFFFFFFFFFFFF?x", 20},
  };
  for (const Case& c : cases) {
    // No row expects 99, so a call that left the length unwritten would fail.
    std::uint32_t length = 99;
    const double value = ParseDecimal(Txt(c.text), &length);
    EXPECT_EQ(length, c.length) << '"' << c.text << '"';
    if (length > 0) {
      // Parsing just the reported start must give the same bits, which shows that no later byte
      // influenced the value.
      EXPECT_TRUE(Reads(c.text.substr(0, length), value));
    } else {
      EXPECT_EQ(value, 0.0) << c.text;
    }
  }
}

// With N exact and 10^k exact, the one rounded operation gives the double
// nearest to the decimal value, which is what a correctly rounded strtod gives.
TEST(ParseDecimal, AgreesWithStrtodWhenThePowerIsExact) {
  // The standard fixes this engine's output for a given seed, so a failing text comes up again on
  // every run.
  std::mt19937_64 random(20261220);
  int mismatches = 0;
  // Ten mismatches end the loop, so a broken parser does not print 200000 failures.
  for (int i = 0; i < 200000 && mismatches < 10; ++i) {
    const string text = GeneratedDecimalText(random);
    const ::testing::AssertionResult same = Reads(text, std::strtod(text.c_str(), nullptr));
    EXPECT_TRUE(same);
    if (!same) ++mismatches;
  }
}

TEST(PowerOfTen, ExactUpToTwentyTwo) {
  double power = 1;
  // Repeated multiplication is exact here because 10^22 is 5^22 times a power of two and 5^22 is
  // below 2^53. The 10^23 computed after the last round is never compared.
  for (int n = 0; n <= 22; ++n, power *= 10) EXPECT_EQ(PowerOfTen(n), power) << n;
}

// Beyond 10^22 the products are rounded one by one: no more than two units
// in the last place from the nearest double, and the ends of the range exact.
TEST(PowerOfTen, RoundedProductsBeyond) {
  for (int n = 23; n <= 308; ++n) {
    const string text = "1e" + std::to_string(n);
    // Both values are positive, so their patterns fit a signed integer and the difference, of
    // either sign, counts units in the last place.
    const std::int64_t nearest =
        static_cast<std::int64_t>(Bits(std::strtod(text.c_str(), nullptr)));
    const std::int64_t actual = static_cast<std::int64_t>(Bits(PowerOfTen(n)));
    EXPECT_LE(std::llabs(actual - nearest), 2) << n;
  }
  // One rounding of an exact product: the nearest double.
  EXPECT_EQ(PowerOfTen(23), 1e23);
  // 31 is 7 + 8 + 16. The product 10^7 * 10^8 is still exact, so only the last multiplication
  // rounds.
  EXPECT_EQ(PowerOfTen(31), 1e31);
  EXPECT_EQ(PowerOfTen(32), 1e32);
  EXPECT_EQ(PowerOfTen(308), 1e308);
  // 512 is 8 * 64, and 64 has none of the six bits that the stored powers 10^8 to 10^256 stand
  // for. Code that looked only at those bits would return 1 for it, not infinity.
  for (const int n : {309, 400, 512, 4096, 4951, 100000, -1}) EXPECT_EQ(PowerOfTen(n), kInf) << n;
}

TEST(ScaleByPowerOfTen, OneOperationWhileThePowerIsADouble) {
  EXPECT_EQ(ScaleByPowerOfTen(12, 3), 12000);
  EXPECT_EQ(ScaleByPowerOfTen(12, -3), 0.012);
  EXPECT_EQ(ScaleByPowerOfTen(3, -308), 3 / 1e308);
  EXPECT_EQ(ScaleByPowerOfTen(1e-300, 308), 1e-300 * 1e308);
  // 10^310 is no double, so multiplying by it at once would give infinity, although the result is
  // near 1e10. The next line is the mirror case, where dividing by an infinite power would give 0,
  // not 1e-300.
  EXPECT_EQ(ScaleByPowerOfTen(1e-300, 310), 1e-300 * 1e300 * 1e10);
  EXPECT_EQ(ScaleByPowerOfTen(1e20, -320), 1e20 / 1e300 / 1e20);
  EXPECT_EQ(ScaleByPowerOfTen(1, 309), kInf);
  EXPECT_EQ(ScaleByPowerOfTen(1, -5000), 0);
}

// The examples written in text/decimal.h, text/mask.h and text/number_text.h.
TEST(NumberHeaders, WorkedExamples) {
  // These tables repeat the headers' examples by hand, so a change to an example there has to be
  // made here as well.
  const ReadCase reads[] = {
      {" 12.5 ", 12.5},     {"1.2.3", 1.2},
      {"1e5.5", 100000},    {"1D2", 100},
      {"--5", -0.0},        {"\r9", 0},
      {"0.0012", 12 / 1e4}, {"123456789012345678901234", 1.2345678901234569e23},
      {"1e4931", kInf},     {"1e4932", 0x1p127},
      {"1e-400", 0},        {"&HFFFF", -1},
      {"&HFFFF&", 65535},   {"&H0FFFFFFFF", 4294967295.0},
      {"&HFFFFFFFF&", -1},  {"&17", 15},
      {"-&H10", -0.0},
  };
  ExpectReads(reads);

  struct LengthCase {
    string text;
    double value;
    std::uint32_t length;
  };
  const LengthCase lengths[] = {
      {" 12.5 ", 12.5, 5}, {"1e+x", 1, 3}, {"&HFF&&1", 255, 6}, {" -.", -0.0, 0}, {"&H", 0, 0},
  };
  for (const LengthCase& c : lengths) {
    std::uint32_t length = 99;
    // The bits are compared because " -." must give -0.0 even though its length is 0.
    EXPECT_EQ(Bits(ParseDecimal(Txt(c.text), &length)), Bits(c.value)) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }

  struct DigitsCase {
    double value;
    string digits;
    int point;
  };
  const DigitsCase digitCases[] = {
      {5.25, "5250000000000000000", 1},
      {0.05, "5000000000000000000", -1},
      {9.95, "9949999999999998720", 1},
      {0.95, "9500000000000000000", 0},
  };
  for (const DigitsCase& c : digitCases) {
    const DigitString d = DecimalDigits(c.value);
    // The digits have no terminating zero, so the string is built with the array's size. The value
    // is 0.digits times 10^point, so 0.05 has point -1.
    EXPECT_EQ(string(d.digits, sizeof d.digits), c.digits) << c.value;
    EXPECT_EQ(d.point, c.point) << c.value;
  }

  struct ShownCase {
    string mask;
    double value;
    string shown;
  };
  // For 0.95 one digit is shown; the 5 after it rounds the 9 up and the carry makes "1.0". 1e18
  // has point 19, and 19 + 1 decimal exceeds the 19 digits, so the exponent form is used: three
  // integer digits and exponent 19 - 3 = 16. Infinity is all nines with point 999: the exponent
  // 996 becomes 997 when rounding carries through.
  const ShownCase shownCases[] = {
      {"###.#", 9.95, "  9.9"},
      {"###.#", 0.95, "  1.0"},
      {"###.#", 0.35, "  0.4"},
      {"###.#", 1.15, "  1.1"},
      {"###.#", -0.04, " -0.0"},
      {"###.#", -0.0, "  0.0"},
      {"###.#", 999.95, "1000.0"},
      {"###.#", 1e18, "100.0E+16"},
      {"###.#", -1e20, "-10.0E+19"},
      {"###.#", kInf, "100.0E+997"},
      {"##", 2.5, " 3"},
  };
  for (const ShownCase& c : shownCases) {
    EXPECT_EQ(Str(FormatWithMask(Txt(c.mask), c.value)), c.shown) << c.mask << " " << c.value;
  }

  EXPECT_EQ(Str(IntegerText(18446744073709551615u)), "18446744073709551615");
  EXPECT_EQ(Str(ByteCountText({1, 0})), "18446744073709551616");
  struct WrittenCase {
    double value;
    string text;
  };
  // Division by 1048576, a power of two, is exact here, so those rows test only the writing. 1e20
  // is written out in full, while 1e21 switches to an exponent.
  const WrittenCase writtenCases[] = {
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {10443817 / 1048576.0, "9.960000038146973"},
      {1 / 1048576.0, "9.5367431640625e-7"},
      {1e20, "100000000000000000000"},
      {1e21, "1e21"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {-0.0, "-0"},
      {kInf, "inf"},
  };
  for (const WrittenCase& c : writtenCases) EXPECT_EQ(Str(NumberText(c.value)), c.text) << c.text;
}

}  // namespace
