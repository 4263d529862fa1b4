// ParseDecimal on any bytes: what follows a number never changes it, signs
// and leading blanks act as they should, short decimals come out as the
// nearest double and short radix numbers as their integer, and the length it
// says it read is a start of the text with the same value, 0 exactly when
// no number stands there.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/input.h"
#include "tests/text_util.h"
#include "text/decimal.h"

namespace {

// Bytes that no state of the reading can take as part of a number: not a
// digit, letter, point, sign, radix mark, suffix or skipped blank.
std::string Stoppers() {
  std::string stoppers;
  for (int c = 0; c < 256; ++c) {
    if (std::strchr("0123456789.+-%&? \t\n", c) == nullptr || c == 0) {
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
        stoppers.push_back(static_cast<char>(c));
    }
  }
  return stoppers;
}

bool SameNumber(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double Parse(const std::string& bytes) { return ParseDecimal(Txt(bytes)); }

int BaseDigit(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'Z') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'z') return byte - 'a' + 10;
  return 99;
}

// Whether a number stands at the start, by the notation's grammar alone:
// after blanks, tabs and line feeds, a sign, a point and a digit (each of
// the first two optional), or "&", a base letter and a digit of that base.
bool NumberStandsAt(const std::string& bytes) {
  std::size_t at = bytes.find_first_not_of(" \t\n");
  if (at == std::string::npos) return false;
  if (bytes[at] == '&') {
    int base = 8;
    const char letter = ++at < bytes.size() ? bytes[at] : '\0';
    if (std::strchr("Hh", letter) != nullptr && letter != '\0') base = 16;
    if (std::strchr("Bb", letter) != nullptr && letter != '\0') base = 2;
    if (std::strchr("HhOoQqBb", letter) != nullptr && letter != '\0') ++at;
    return at < bytes.size() && BaseDigit(static_cast<unsigned char>(bytes[at])) < base;
  }
  if (bytes[at] == '+' || bytes[at] == '-') ++at;
  if (at < bytes.size() && bytes[at] == '.') ++at;
  return at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9';
}

void CheckText(const std::string& bytes, FuzzInput& in) {
  static const std::string stoppers = Stoppers();
  std::uint32_t length = 0;
  const double value = ParseDecimal(Txt(bytes), &length);
  FUZZ_CHECK(!std::isnan(value));
  FUZZ_CHECK(length <= bytes.size());
  FUZZ_CHECK((length == 0) == !NumberStandsAt(bytes));
  if (length > 0) FUZZ_CHECK(SameNumber(Parse(bytes.substr(0, length)), value));

  // Nothing after the number counts, once a byte has stopped it.
  const std::string suffix = stoppers[TakeByte(in) % stoppers.size()] + Str(TakeText(in));
  FUZZ_CHECK(SameNumber(Parse(bytes + suffix), value));

  // Blanks, tabs and line feeds in front are skipped.
  FUZZ_CHECK(SameNumber(Parse(std::string(" \t\n", 1 + TakeByte(in) % 3) + bytes), value));

  // A sign in front of an unsigned decimal: "+" changes nothing, "-" negates.
  if (bytes.empty() || std::strchr(" \t\n+-&", bytes[0]) == nullptr || bytes[0] == '\0') {
    FUZZ_CHECK(SameNumber(Parse("+" + bytes), value));
    FUZZ_CHECK(SameNumber(Parse("-" + bytes), -value));
  }
}

// Up to 15 significant digits with a point and an exponent of at most 7, so
// the integer and the power of ten are both exact: the result must be the
// nearest double, as the C library's correctly rounded strtod gives it.
std::string ShortDecimal(FuzzInput& in) {
  std::string digits;
  for (int n = TakeByte(in) % 15 + 1; n > 0; --n)
    digits.push_back(static_cast<char>('0' + TakeByte(in) % 10));
  std::string text = digits;
  text.insert(TakeByte(in) % (digits.size() + 1), ".");
  const std::uint8_t exponentChoice = TakeByte(in);
  if (exponentChoice % 2 == 1) {
    text += "EeDd"[exponentChoice / 2 % 4];
    const int exponent = TakeByte(in) % 15 - 7;
    text += (exponent < 0            ? "-"
             : TakeByte(in) % 2 == 1 ? "+"
                                     : "") +
            std::to_string(std::abs(exponent));
  }
  std::string forStrtod = text;
  for (char& c : forStrtod) {
    if (c == 'D' || c == 'd') c = 'e';
  }
  FUZZ_CHECK(SameNumber(Parse(text), std::strtod(forStrtod.c_str(), nullptr)));
  return text;
}

// A radix number that fits in 63 bits: with "?" it is its value, and with no
// suffix, up to four hex digits, it is read as a 16-bit integer.
std::string ShortRadix(FuzzInput& in) {
  struct Base {
    char letter;
    int radix;
    int maxDigits;
  };
  const Base bases[] = {{'H', 16, 15}, {'h', 16, 15}, {'O', 8, 20},
                        {'Q', 8, 20},  {'B', 2, 62},  {'b', 2, 62}};
  const Base base = bases[TakeByte(in) % (sizeof bases / sizeof bases[0])];
  std::string digits;
  for (int n = TakeByte(in) % base.maxDigits + 1; n > 0; --n) {
    const int digit = TakeByte(in) % base.radix;
    digits.push_back(digit < 10 ? static_cast<char>('0' + digit)
                                : static_cast<char>('A' + digit - 10));
  }
  if (digits[0] == '0') digits[0] = '1';
  const std::uint64_t v = std::strtoull(digits.c_str(), nullptr, base.radix);
  const std::string text = std::string("&") + base.letter + digits;
  FUZZ_CHECK(SameNumber(Parse(text + "?"), static_cast<double>(v)));
  if (base.radix == 16 && digits.size() <= 4) {
    FUZZ_CHECK(SameNumber(Parse(text), static_cast<double>(static_cast<std::int16_t>(v))));
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in{data, size};
  const std::uint8_t form = TakeByte(in) % 3;
  const std::string bytes = form == 0   ? Str(TakeText(in))
                            : form == 1 ? ShortDecimal(in)
                                        : ShortRadix(in);
  CheckText(bytes, in);
  return 0;
}
