/*
 * Turns the command tail into Settings in one left-to-right scan. Each field is classified by its
 * first letter, the remainder is converted to a path or a number, and the result overwrites what
 * an earlier field set. Fields without an option change nothing but still reach the observer.
 */
#include "run/options.h"

#include "text/decimal.h"
#include "text/fields.h"

namespace {

// Sets the option of the field, if it has one, from the rest of the field.
void ApplyField(const Text& field, Option option, const Text& loginName, const Text& pmuserValue,
                Settings* settings) {
  if (option == Option::kNone) return;
  // Positions count from 1, so 2 skips the option letter; the huge count takes all that remains.
  const Text valueText = Substring(field, 2, 2147483647);
  if (option == Option::kPath) {
    settings->mailDirectoryPath = CleanPath(valueText, loginName, pmuserValue);
  } else if (option == Option::kWarningSize) {
    settings->warningSize = ParseDecimal(valueText);
  } else {
    settings->maximumSize = ParseDecimal(valueText);
  }
}

}  // namespace

Settings InterpretOptions(const Text& commandTail, std::int32_t fieldCount, const Text& loginName,
                          const Text& pmuserValue, const FieldObserver* observer) {
  Settings settings;
  // One scan gives field 1, 2, ... as ExtractField would, so a tail of many
  // fields costs linear time.
  FieldCursor cursor(commandTail, "-");
  Text field;
  for (std::int32_t i = 1; i <= fieldCount && cursor.Next(&field); ++i) {
    const Option option = OptionOfField(field);
    ApplyField(field, option, loginName, pmuserValue, &settings);
    if (observer != nullptr) observer->fieldRead(observer->context, field, option, settings);
  }
  return settings;
}

Option OptionOfField(const Text& field) {
  // An empty field gives an empty letter, which matches nothing and ends as kNone.
  const Text optionLetter = UpperCase(Substring(field, 1, 1));
  if (TextEquals(optionLetter, "P")) return Option::kPath;
  if (TextEquals(optionLetter, "W")) return Option::kWarningSize;
  if (TextEquals(optionLetter, "S")) return Option::kMaximumSize;
  return Option::kNone;
}

const char* OptionLetter(Option option) {
  switch (option) {
    case Option::kPath:
      return "P";
    case Option::kWarningSize:
      return "W";
    case Option::kMaximumSize:
      return "S";
    case Option::kNone:
      break;
  }
  return "";
}

Text CleanPath(const Text& valueText, const Text& loginName, const Text& pmuserValue) {
  // Upper-casing comes first so that ~u and ~e are found too, while the names inserted later keep
  // their case.
  Text p = UpperCase(valueText);
  const Text trimSet = Concat(CharFromCode(34), " ");
  p = TrimLeftAny(p, trimSet);
  p = TrimRightAny(p, trimSet);
  if (FindText(1, p, "~U") > 0) p = ReplaceAll(p, "~U", loginName);
  if (FindText(1, p, "~E") > 0) p = ReplaceAll(p, "~E", pmuserValue);
  return TrimRightPattern(p, "\\");
}
