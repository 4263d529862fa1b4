// Numbers as plain decimal text, exact, for reports that programs read.
//
// NumberText writes the fewest significant digits that read back, by any
// correctly rounding reader (strtod, a JSON parser), as the very same
// double; of those the nearest to the value. It writes them as a JSON
// number, in fixed notation for magnitudes from 10^-6 to below 10^21 and
// with an exponent beyond: "e", a "-" for a negative exponent, no "+".
//
// Worked examples:
//   IntegerText(18446744073709551615)      is "18446744073709551615"
//   ByteCountText({1, 0})                  is "18446744073709551616"   (2^64)
//   NumberText(0.1)                        is "0.1"
//   NumberText(0.30000000000000004)        is "0.30000000000000004"  (0.1 + 0.2)
//   NumberText(10443817 / 1048576.0)       is "9.960000038146973"    (17 digits not needed)
//   NumberText(1 / 1048576.0)              is "9.5367431640625e-7"
//   NumberText(1e20)                       is "100000000000000000000"
//   NumberText(1e21)                       is "1e21"
//   NumberText(1.7976931348623157e308)     is "1.7976931348623157e308"  (the largest double)
//   NumberText(5e-324)                     is "5e-324"               (the smallest)
//   NumberText(-0.0)                       is "-0"
//   NumberText(infinity)                   is "inf"                  (no JSON number)
#pragma once

#include <cstdint>

#include "text/text.h"

// value in decimal digits: "0", "16", "18446744073709551615".
Text IntegerText(std::uint64_t value);

// A byte count that does not overflow: 128 bits, for totals over many
// directories, on every build (i686 has no 128-bit integer).
struct ByteCount {
  std::uint64_t high = 0;  // in units of 2^64
  std::uint64_t low = 0;
};

// count + bytes, exact.
ByteCount AddBytes(const ByteCount& count, std::uint64_t bytes);
ByteCount AddBytes(const ByteCount& count, const ByteCount& more);
// The count in decimal digits, every one.
Text ByteCountText(const ByteCount& count);
// The count as a double, for comparisons that need no exactness.
double ByteCountValue(const ByteCount& count);

// value as the shortest decimal that reads back as value; "inf", "-inf" or
// "nan" for the values that have none.
Text NumberText(double value);
