/*
 * Passes on the arguments before the process start is taken, runs the pass and exits with 0.
 */
#include "platform/process-posix.h"
#include "platform/win32.h"
#include "run/pass.h"

int main(int argc, char** argv) {
  win::SetProcessArguments(argc, argv);
  RunPass(TakeProcessStart());
  win::ExitProcess(0);
}
