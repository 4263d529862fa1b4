#include "text/divide.h"

std::uint32_t DivideBy(std::uint64_t* value, std::uint32_t divisor, std::uint32_t carry) {
  std::uint64_t quotient = 0;
  for (int shift = 48; shift >= 0; shift -= 16) {
    // Below divisor * 2^16, so the step's quotient has 16 bits at most.
    const std::uint32_t part = carry << 16 | static_cast<std::uint32_t>(*value >> shift & 0xffff);
    quotient = quotient << 16 | part / divisor;
    carry = part % divisor;
  }
  *value = quotient;
  return carry;
}
