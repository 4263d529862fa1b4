#include "run/options.h"

#include "text/decimal.h"
#include "text/fields.h"

Settings InterpretOptions(const Text& commandTail, std::int32_t fieldCount, const Text& loginName,
                          const Text& pmuserValue) {
  Settings settings;
  // One scan gives field 1, 2, ... as ExtractField would, so a tail of many
  // fields costs linear time.
  FieldCursor cursor(commandTail, "-");
  Text field;
  for (std::int32_t i = 1; i <= fieldCount && cursor.Next(&field); ++i) {
    ApplyField(field, loginName, pmuserValue, &settings);
  }
  return settings;
}

Option OptionOfField(const Text& field) {
  const Text optionLetter = UpperCase(Substring(field, 1, 1));
  if (TextEquals(optionLetter, "P")) return Option::kPath;
  if (TextEquals(optionLetter, "W")) return Option::kWarningSize;
  if (TextEquals(optionLetter, "S")) return Option::kMaximumSize;
  return Option::kNone;
}

void ApplyField(const Text& field, const Text& loginName, const Text& pmuserValue,
                Settings* settings) {
  const Option option = OptionOfField(field);
  if (option == Option::kNone) return;
  const Text valueText = Substring(field, 2, 2147483647);
  if (option == Option::kPath) {
    settings->mailDirectoryPath = CleanPath(valueText, loginName, pmuserValue);
  } else if (option == Option::kWarningSize) {
    settings->warningSize = ParseDecimal(valueText);
  } else {
    settings->maximumSize = ParseDecimal(valueText);
  }
}

Text CleanPath(const Text& valueText, const Text& loginName, const Text& pmuserValue) {
  Text p = UpperCase(valueText);
  const Text trimSet = Concat(CharFromCode(34), " ");
  p = TrimLeftAny(p, trimSet);
  p = TrimRightAny(p, trimSet);
  if (FindText(1, p, "~U") > 0) p = ReplaceAll(p, "~U", loginName);
  if (FindText(1, p, "~E") > 0) p = ReplaceAll(p, "~E", pmuserValue);
  return TrimRightPattern(p, "\\");
}
