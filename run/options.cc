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
    const Text optionLetter = UpperCase(Substring(field, 1, 1));
    const Text valueText = Substring(field, 2, 2147483647);
    if (TextEquals(optionLetter, "P")) {
      settings.mailDirectoryPath = CleanPath(valueText, loginName, pmuserValue);
    } else if (TextEquals(optionLetter, "W")) {
      settings.warningSize = ParseDecimal(valueText);
    } else if (TextEquals(optionLetter, "S")) {
      settings.maximumSize = ParseDecimal(valueText);
    }
  }
  return settings;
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
