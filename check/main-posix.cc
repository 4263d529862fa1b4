// fendrako-check on Linux: the check's options are the first arguments; the
// rest, joined as fendrako joins its own, is the command tail.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "check/base/memory.h"
#include "check/check.h"
#include "platform/check-calls-posix.h"
#include "platform/path-posix.h"
#include "platform/process-posix.h"
#include "platform/win32.h"

int main(int argc, char** argv) {
  // A reader that closed the pipe (| head) is a write error to report, not
  // a silent end.
  (void)signal(SIGPIPE, SIG_IGN);  // fails only for a signal number that is none
  // Opens that follow no link into the check's own process, before any.
  posix_layer::fileCalls = posix_layer::CheckFileCalls(posix_layer::SystemFileCalls());
  // Every user's walk passes the same directories to the spool.
  posix_layer::RememberWalks(true);
  OptionReader reader;
  int i = 1;
  WordRead read = WordRead::kOption;
  while (i < argc && (read = ReadWord(&reader, Text(argv[i]))) == WordRead::kOption) ++i;
  if (read == WordRead::kBad) {
    for (int k = i + 1; k < argc && ReadWord(&reader, Text(argv[k])) == WordRead::kBad; ++k) {
    }
  }
  if (FinishWords(&reader) == WordRead::kBad) return RefuseOptions(reader);
  const int tailStart = read == WordRead::kEnd && i < argc ? i + 1 : i;

  // fendrako's own join of its arguments gives the tail, behind a name that
  // needs no quotes.
  const int count = argc - tailStart + 1;
  char** arguments = static_cast<char**>(std::malloc(sizeof(char*) * (count + 1)));
  if (arguments == nullptr) ExitOutOfMemory();
  static char name[] = "fendrako";
  arguments[0] = name;
  for (int k = 1; k < count; ++k) arguments[k] = argv[tailStart + k - 1];
  arguments[count] = nullptr;
  win::SetProcessArguments(count, arguments);
  // The joined command line holds at least the name, the joined environment
  // every non-empty entry: empty, they could not be had.
  if (*win::GetCommandLineA() == '\0') ExitOutOfMemory();
  if (*win::GetEnvironmentStringsA() == '\0' && environ[0] != nullptr && *environ[0] != '\0') {
    ExitOutOfMemory();
  }
  return RunCheck(reader.options, TakeProcessStart(), isatty(STDERR_FILENO) != 0);
}
