// FormatWithMask over every double (NaN, infinities, denormals, -0 among
// them) and masks of "#" places with at most one point: the shape of the
// result, its sign, its width and how close it is to the value.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz/input.h"
#include "tests/text_util.h"
#include "text/mask.h"

namespace {

struct Mask {
  int integerPlaces;
  bool point;
  int decimalPlaces;
  std::string Bytes() const {
    return std::string(integerPlaces, '#') + (point ? "." : "") + std::string(decimalPlaces, '#');
  }
  int Width() const { return integerPlaces + (point ? 1 : 0) + decimalPlaces; }
};

// A number as the mask shows it: sign, integer digits, decimals, exponent.
struct Shown {
  std::string body;  // without the leading spaces
  bool negative = false;
  std::string integerDigits, decimals;
  bool exponentForm = false;
  int exponent = 0;
};

bool IsDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Splits a result; false when it is not of the form the mask allows.
bool Read(const std::string& result, const Mask& mask, Shown* shown) {
  const std::size_t first = result.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  shown->body = result.substr(first);
  std::string rest = shown->body;
  if (rest[0] == '-') {
    shown->negative = true;
    rest.erase(0, 1);
  }
  const std::size_t e = rest.find('E');
  if (e != std::string::npos) {
    shown->exponentForm = true;
    const std::string exponent = rest.substr(e + 1);
    if (exponent.size() < 3 || exponent.size() > 5 || (exponent[0] != '+' && exponent[0] != '-') ||
        !IsDigits(exponent.substr(1))) {
      return false;
    }
    shown->exponent = std::atoi(exponent.c_str());
    rest.erase(e);
  }
  const std::size_t point = rest.find('.');
  if (mask.point != (point != std::string::npos)) return false;
  shown->integerDigits = rest.substr(0, point);
  if (mask.point) shown->decimals = rest.substr(point + 1);
  return IsDigits(shown->integerDigits) &&
         static_cast<int>(shown->decimals.size()) == mask.decimalPlaces &&
         (shown->decimals.empty() || IsDigits(shown->decimals));
}

std::string Format(const Mask& mask, double value) {
  return Str(FormatWithMask(Txt(mask.Bytes()), value));
}

double TakeValue(FuzzInput& in) {
  const double picks[] = {0.0,
                          -0.0,
                          std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::denorm_min(),
                          -std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::min(),
                          std::numeric_limits<double>::max(),
                          -std::numeric_limits<double>::max(),
                          0.05,
                          0.95,
                          9.95,
                          99.95,
                          999.95,
                          -99.95,
                          1e17,
                          9.99e17,
                          1e18,
                          1e19,
                          -1e20};
  const std::uint8_t first = TakeByte(in);
  if (first < 64) return picks[first % (sizeof picks / sizeof picks[0])];
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | TakeByte(in);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void CheckCanonical(const Mask& mask, double value) {
  const std::string result = Format(mask, value);
  Shown shown;
  FUZZ_CHECK(Read(result, mask, &shown));
  // Right-aligned in the width, never cut.
  FUZZ_CHECK(static_cast<int>(result.size()) ==
             std::max(mask.Width(), static_cast<int>(shown.body.size())));
  FUZZ_CHECK(shown.negative == (value < 0));
  if (std::isnan(value) || value == 0) {
    FUZZ_CHECK(result == Format(mask, 0.0));
    FUZZ_CHECK(shown.exponentForm == (1 + mask.decimalPlaces > 19));  // point position 1
    return;
  }
  if (std::isinf(value)) {
    // Nineteen 9s at point 999: rounded up to a power of ten unless every
    // digit is shown.
    const int room = mask.integerPlaces - (value < 0 ? 1 : 0);
    const bool roundsUp = room + mask.decimalPlaces < 19;
    FUZZ_CHECK(shown.exponentForm && shown.exponent == 999 - room + (roundsUp ? 1 : 0));
    FUZZ_CHECK(shown.integerDigits[0] == (roundsUp ? '1' : '9'));
    return;
  }
  const double magnitude = std::fabs(value);
  const double roughPoint = std::floor(std::log10(magnitude)) + 1;
  const double nearestPower = std::round(std::log10(magnitude));
  const bool clearOfPowers = std::fabs(std::log10(magnitude) - nearestPower) > 1e-9;
  if (clearOfPowers) {
    FUZZ_CHECK(shown.exponentForm == (roughPoint >= 0 && roughPoint + mask.decimalPlaces > 19));
  }
  // Within half a unit of the last place shown, plus the few units in the
  // 17th digit that the double product can be off.
  const double shownMagnitude = std::fabs(std::strtod(shown.body.c_str(), nullptr));
  if (!std::isfinite(shownMagnitude)) {
    FUZZ_CHECK(shown.exponentForm && magnitude > 1e307);
  } else if (shown.exponentForm) {
    const int significant = static_cast<int>(shown.integerDigits.size() + shown.decimals.size());
    FUZZ_CHECK(shown.integerDigits[0] != '0');
    FUZZ_CHECK(std::fabs(shownMagnitude - magnitude) <=
               magnitude * (0.5 * std::pow(10.0, 1 - significant) + 1e-15));
  } else if (magnitude >= 1e-19 || mask.decimalPlaces <= 17) {
    // (Below 10^-19 the point position is held at -18, which shows those
    // magnitudes as zero through 17 decimals or fewer; more decimals would
    // show the digits at the wrong place.)
    FUZZ_CHECK(std::fabs(shownMagnitude - magnitude) <=
               0.5 * std::pow(10.0, -mask.decimalPlaces) + magnitude * 1e-15);
  }
  // The sign takes one integer place and plays no other part.
  if (mask.integerPlaces >= 3) {
    const Mask narrower{mask.integerPlaces - 1, mask.point, mask.decimalPlaces};
    Shown positive;
    FUZZ_CHECK(Read(Format(narrower, magnitude), narrower, &positive));
    if (value < 0) FUZZ_CHECK(shown.body == "-" + positive.body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in{data, size};
  const std::uint8_t shape = TakeByte(in);
  const double value = TakeValue(in);
  if (shape < 192) {
    const std::uint8_t places = TakeByte(in);
    // Masks of this form with two or more integer places are fully specified.
    const bool point = shape / 22 % 2 == 1;
    CheckCanonical(Mask{2 + shape % 22, point, point ? places % 24 : 0}, value);
  } else {
    // Any mix of "#" and ".": only that a Text comes back, never empty.
    std::string bytes;
    for (int n = TakeByte(in) % 32; n > 0; --n) bytes.push_back(TakeByte(in) % 2 == 1 ? '#' : '.');
    FUZZ_CHECK(FormatWithMask(Txt(bytes), value).Length() > 0);
  }
  return 0;
}
