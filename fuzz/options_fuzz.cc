// The command tail through InterpretOptions and CleanPath, with any bytes in
// the tail, the login name and PMUSER, and any field count.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/input.h"
#include "run/options.h"
#include "tests/text_util.h"
#include "text/decimal.h"
#include "text/fields.h"

namespace {

bool SameNumber(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameSettings(const Settings& a, const Settings& b) {
  return TextEquals(a.mailDirectoryPath, b.mailDirectoryPath) &&
         SameNumber(a.maximumSize, b.maximumSize) && SameNumber(a.warningSize, b.warningSize);
}

bool HasAny(const std::string& bytes, const char* set) {
  return bytes.find_first_of(set, 0, std::strlen(set)) != std::string::npos;
}

void CheckCleanPath(const Text& value, const Text& login, const Text& pmuser) {
  const std::string path = Str(CleanPath(value, login, pmuser));
  FUZZ_CHECK(path.empty() || path.back() != '\\');
  // Upper-casing comes first, so the case of the value does not matter.
  FUZZ_CHECK(Str(CleanPath(UpperCase(value), login, pmuser)) == path);
  // With names that bring in no quote, blank, lower-case letter or
  // placeholder, the path is upper case and starts with neither a quote nor a blank.
  const std::string names = Str(login) + Str(pmuser);
  if (login.Length() > 0 && pmuser.Length() > 0 && TextEquals(UpperCase(Txt(names)), Txt(names)) &&
      !HasAny(names, "\" ~")) {
    FUZZ_CHECK(TextEquals(UpperCase(Txt(path)), Txt(path)));
    FUZZ_CHECK(path.empty() || (path[0] != '"' && path[0] != ' '));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in{data, size};
  const Text login = TakeText(in);
  const Text pmuser = TakeText(in);
  const std::uint8_t letterChoice = TakeByte(in);
  std::string value = Str(TakeText(in));
  value.erase(std::min(value.find('-'), value.size()));
  const Text tail = TakeText(in);
  const std::int32_t fieldCount = CountFields(tail, "-");
  const std::int32_t givenCount = TakeInteger(in, fieldCount);
  const Settings settings = InterpretOptions(tail, fieldCount, login, pmuser);

  // One more field changes only its own option, and only when it is one.
  const char letters[] = "PpSsWwXx-";
  const char letter = letters[letterChoice % (sizeof letters - 1)];
  const std::string field = std::string(1, letter) + value;
  const Text longer = Txt(Str(tail) + "-" + field);
  const Settings after = InterpretOptions(longer, fieldCount + 1, login, pmuser);
  Settings expected = settings;
  const Text valueText = Substring(Txt(field), 2, 2147483647);
  switch (letter) {
    case 'P':
    case 'p':
      expected.mailDirectoryPath = CleanPath(valueText, login, pmuser);
      break;
    case 'S':
    case 's':
      expected.maximumSize = ParseDecimal(valueText);
      break;
    case 'W':
    case 'w':
      expected.warningSize = ParseDecimal(valueText);
      break;
    default:
      break;
  }
  FUZZ_CHECK(SameSettings(after, expected));

  // Only the first fields count up to the given number; past the last field
  // the rest is empty and a count of zero or less reads nothing.
  const Settings counted = InterpretOptions(tail, givenCount, login, pmuser);
  if (givenCount <= 0) {
    FUZZ_CHECK(SameSettings(counted, Settings{}));
  } else if (givenCount >= fieldCount) {
    FUZZ_CHECK(SameSettings(counted, settings));
  } else {
    std::string head;
    for (std::int32_t i = 1; i <= givenCount; ++i)
      head += (i > 1 ? "-" : "") + Str(ExtractField(tail, "-", i));
    FUZZ_CHECK(SameSettings(counted, InterpretOptions(Txt(head), givenCount, login, pmuser)));
  }

  CheckCleanPath(Txt(value), login, pmuser);
  CheckCleanPath(tail, login, pmuser);
  return 0;
}
