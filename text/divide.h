// Division of 64-bit numbers by small divisors, for the decimal digits.
#pragma once

#include <cstdint>

// (carry * 2^64 + *value) / divisor into *value, for a divisor from 1 to
// 65535 and a carry below it; returns the remainder. A carry chains the
// 64-bit parts of a longer number, most significant first. It works in
// 16-bit steps, so that 32-bit code needs no 64-bit division from the
// compiler's runtime, which would cost the small exes half a kilobyte.
std::uint32_t DivideBy(std::uint64_t* value, std::uint32_t divisor, std::uint32_t carry = 0);
