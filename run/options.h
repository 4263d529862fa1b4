// The options -P, -S and -W of the command tail.
#pragma once

#include <cstdint>

#include "text/text.h"

// What the options set; an option that never occurs leaves its initial value.
struct Settings {
  Text mailDirectoryPath;
  double maximumSize = 0.0;  // megabytes, only shown
  double warningSize = 0.0;  // megabytes, the trigger
};

// The option a field sets: its first byte, upper-cased, P, W or S.
enum class Option { kNone, kPath, kWarningSize, kMaximumSize };
Option OptionOfField(const Text& field);
// The option's letter as a Text: "P", "W" or "S"; empty for kNone.
const char* OptionLetter(Option option);

// Told of every field InterpretOptions reads, in order, with the settings as
// that field has left them; none is the plain run's case.
struct FieldObserver {
  void* context;
  void (*fieldRead)(void* context, const Text& field, Option option, const Settings& settings);
};

// Reads fields 1 to fieldCount of the tail (cut at every "-"). A field whose
// first byte is P, W or S in either case sets that option from the rest of
// the field; the rightmost occurrence wins and anything else is skipped.
// "-Pc:\mail\~u -S20 -W15" with login jsmith gives C:\MAIL\jsmith, 20, 15.
Settings InterpretOptions(const Text& commandTail, std::int32_t fieldCount, const Text& loginName,
                          const Text& pmuserValue, const FieldObserver* observer = nullptr);

// The -P value as a path: upper-cased, quotes and blanks trimmed at both
// ends, ~U then ~E replaced, trailing backslashes removed.
// "\"c:\my mail\~E\" " with PMUSER JS01 gives C:\MY MAIL\JS01.
Text CleanPath(const Text& valueText, const Text& loginName, const Text& pmuserValue);
