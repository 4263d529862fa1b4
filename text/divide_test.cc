/*
 * Checks DivideBy against quotients worked out in advance and against the built-in 64-bit
 * operators. The table also covers a carry, which the operators cannot check because the dividend
 * then exceeds 64 bits.
 */
#include "text/divide.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(DivideBy, QuotientAndRemainderOverTheWholeRange) {
  // In the sixth row the 16-bit step that meets 0xffff yields 1 with no remainder, and two zero
  // steps follow, so the quotient is 1 shifted by 32 bits.
  const struct {
    std::uint64_t value;
    std::uint32_t divisor;
    std::uint32_t carry;
    std::uint64_t quotient;
    std::uint32_t remainder;
  } cases[] = {
      {0, 10, 0, 0, 0},
      {9, 10, 0, 0, 9},
      {UINT64_MAX, 10, 0, 1844674407370955161u, 5},
      {UINT64_MAX, 1, 0, UINT64_MAX, 0},
      {UINT64_MAX, 65535, 0, 281479271743489u, 0},  // 2^64 - 1 = 65535 * 281479271743489
      {0x0000ffff00000000u, 65535, 0, 0x100000000u, 0},
      {0x123456789abcdef0u, 65535, 0, 0x123468ad0369u, 0xe259},
      // With a carry: (carry * 2^64 + value) / divisor.
      {0, 10, 1, 1844674407370955161u, 6},            // 2^64
      {UINT64_MAX, 10, 9, UINT64_MAX, 9},             // 10 * 2^64 - 1
      {UINT64_MAX, 65535, 65534, UINT64_MAX, 65534},  // 65535 * 2^64 - 1
  };
  for (const auto& c : cases) {
    // DivideBy overwrites its argument with the quotient, so it gets a copy and the messages can
    // still show the dividend.
    std::uint64_t value = c.value;
    EXPECT_EQ(DivideBy(&value, c.divisor, c.carry), c.remainder) << c.value << " / " << c.divisor;
    EXPECT_EQ(value, c.quotient) << c.value << " / " << c.divisor;
  }
}

TEST(DivideBy, AgreesWithTheCompilersDivision) {
  const std::uint64_t values[] = {1,
                                  65535,
                                  65536,
                                  0xffffffffu,
                                  0x100000000u,
                                  0x8000000000000000u,
                                  0xfedcba9876543210u,
                                  UINT64_MAX - 1};
  // 65535 is the largest divisor allowed: the remainder carried between steps must fit in 16 bits.
  const std::uint32_t divisors[] = {1, 2, 3, 7, 10, 255, 1000, 10000, 65521, 65535};
  for (const std::uint64_t v : values) {
    for (const std::uint32_t d : divisors) {
      std::uint64_t value = v;
      EXPECT_EQ(DivideBy(&value, d), v % d) << v << " / " << d;
      EXPECT_EQ(value, v / d) << v << " / " << d;
    }
  }
}

}  // namespace
