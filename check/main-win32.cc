// fendrako-check on Windows, a console program: the check's options are the
// first words after its name; the rest of the raw command line is the tail.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "check/check.h"
#include "platform/win32.h"

int main() {
  OptionReader reader;
  WordRead read;
  const char* tail = ReadRawOptions(&reader, CommandTailStart(win::GetCommandLineA()), &read);
  // The formats for programs end their lines in LF, the same bytes as on
  // Linux (the exposition's parsers refuse CR); the report for people keeps
  // the console's CR LF.
  if (!reader.options.format->forPeople) _setmode(_fileno(stdout), _O_BINARY);
  if (read == WordRead::kBad) return RefuseOptions(reader);
  const ProcessStart start{tail, win::GetEnvironmentStringsA()};
  return RunCheck(reader.options, start, _isatty(_fileno(stderr)) != 0);
}
