// fendrako-check on Linux: the check's options are the first arguments; the
// rest, joined as fendrako joins its own, is the command tail.
#include <unistd.h>

#include <cstdlib>

#include "check/check.h"
#include "platform/process-posix.h"

int main(int argc, char** argv) {
  OptionReader reader;
  int i = 1;
  WordRead read = WordRead::kOption;
  while (i < argc && (read = ReadWord(&reader, Text(argv[i]))) == WordRead::kOption) ++i;
  if (i == argc) read = FinishWords(&reader);
  if (read == WordRead::kBad) return RefuseOptions(reader);
  const int tailStart = read == WordRead::kEnd && i < argc ? i + 1 : i;

  // fendrako's own join of its arguments gives the tail, behind a name that
  // needs no quotes.
  const int count = argc - tailStart + 1;
  char** arguments = static_cast<char**>(std::malloc(sizeof(char*) * (count + 1)));
  if (arguments == nullptr) std::abort();
  static char name[] = "fendrako";
  arguments[0] = name;
  for (int k = 1; k < count; ++k) arguments[k] = argv[tailStart + k - 1];
  arguments[count] = nullptr;
  win::SetProcessArguments(count, arguments);
  return RunCheck(reader.options, TakeProcessStart(), isatty(STDERR_FILENO) != 0);
}
