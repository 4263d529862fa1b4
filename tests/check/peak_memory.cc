// Runs a command and prints the largest resident set, in KiB, of the command
// and of every process it waited for (a worker it forked counts): the
// children's ru_maxrss, taken in a process this small because a child
// forked from a large one (a python test) starts with that one's pages
// resident, and the figure would be the parent's.
//
//   peak_memory OUTPUT COMMAND [ARGUMENT]...
//
// The command's standard output goes to the file OUTPUT (/dev/null, say);
// the figure is printed on standard output, and the exit status is the
// command's (125 when it cannot be run, 128 + N when signal N ended it).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    (void)std::fputs("usage: peak_memory OUTPUT COMMAND [ARGUMENT]...\n", stderr);
    return 125;
  }
  const int output = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0) {
    std::perror(argv[1]);
    return 125;
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(output, STDOUT_FILENO);
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(125);
  }
  if (child < 0) {
    std::perror("fork");
    return 125;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      std::perror("waitpid");
      return 125;
    }
  }
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  std::printf("%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
