#include "text/number_text.h"

#include <cmath>
#include <cstring>

#include "text/decimal.h"
#include "text/mask.h"

Text IntegerText(std::uint64_t value) {
  char digits[24];
  char* at = digits + sizeof digits;
  *--at = '\0';
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return at;
}

namespace {

constexpr std::uint64_t kMebibyte = 1048576;

// A value that is a whole number of 2^-20, below 2^63 of them: every digit,
// as a used size of whole bytes always is.
Text ExactText(double mebibytes, bool negative) {
  const auto units = static_cast<std::uint64_t>(mebibytes);
  Text text = Concat(negative ? "-" : "", IntegerText(units / kMebibyte));
  std::uint64_t fraction = units % kMebibyte;
  if (fraction == 0) return text;
  text = Concat(text, ".");
  while (fraction != 0) {
    fraction *= 10;
    text = Concat(text, CharFromCode(static_cast<std::int32_t>('0' + fraction / kMebibyte)));
    fraction %= kMebibyte;
  }
  return text;
}

// 15 significant digits, as many as a decimal of the command line keeps:
// 20.5, 0.1, 1e+20.
Text SignificantText(double value) {
  constexpr int kDigits = 15;
  const DigitString d = DecimalDigits(value);
  char digits[kDigits];
  std::memcpy(digits, d.digits, kDigits);
  int point = d.point;
  if (d.digits[kDigits] >= '5') {
    int i = kDigits - 1;
    for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits[0] = '1';
      ++point;
    }
  }
  int shown = kDigits;
  while (shown > 1 && digits[shown - 1] == '0') --shown;
  const Text significant(reinterpret_cast<const unsigned char*>(digits),
                         static_cast<std::uint32_t>(shown));
  Text text = d.negative ? "-" : "";
  const int exponent = point - 1;
  if (exponent >= kDigits || exponent < -5) {
    text = Concat(text, Substring(significant, 1, 1));
    if (shown > 1) text = Concat(Concat(text, "."), Substring(significant, 2, -1));
    return Concat(Concat(text, exponent < 0 ? "e-" : "e+"),
                  IntegerText(static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent)));
  }
  if (exponent < 0) {
    for (int i = 0; i < -exponent; ++i) text = Concat(text, i == 0 ? "0." : "0");
    return Concat(text, significant);
  }
  text = Concat(text, Substring(significant, 1, exponent + 1));
  for (int i = shown; i <= exponent; ++i) text = Concat(text, "0");
  if (shown <= exponent + 1) return text;
  return Concat(Concat(text, "."), Substring(significant, exponent + 2, -1));
}

}  // namespace

Text NumberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const Text significant = SignificantText(value);
  if (ParseDecimal(significant) == value) return significant;
  const double units = std::fabs(value) * kMebibyte;  // exact: a power of two
  if (units < 9.2e18 && units == std::floor(units)) return ExactText(units, value < 0);
  return significant;
}
