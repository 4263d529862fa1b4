// Linux: the submission child. As root it takes the submitter's groups,
// group and user as its real, effective and saved ids, so that neither it
// nor the program it runs can get root back, and reads each back before the
// program runs: a kernel or a security module that left any id as it was
// would otherwise have the program run as root. Its standard output and
// error come back through one pipe, of which only the last line is kept.
#include "platform/submit-posix.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/accounts-posix.h"

namespace {

constexpr int kIdentityRefused = 126;
constexpr int kNotRun = 127;
constexpr std::size_t kKept = 4096;  // of the program's output, its end
constexpr uid_t kNobody = 65534;

std::uint64_t Milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

// One line on the child's standard error, then its end with status.
[[noreturn]] void Fail(const char* what, const char* detail, int status) {
  const char* parts[] = {"fendrako-check: ", what, detail, "\n"};
  for (const char* part : parts) {
    if (write(STDERR_FILENO, part, std::strlen(part)) < 0) break;
  }
  _exit(status);
}

bool InGroups(gid_t group, const gid_t* groups, int count) {
  for (int i = 0; i < count; ++i) {
    if (groups[i] == group) return true;
  }
  return false;
}

// The submitter's ids taken for good and read back.
void DropForGood(const Submitter& s) {
  if (setgroups(static_cast<std::size_t>(s.groupCount), s.groups) != 0 ||
      setresgid(s.group, s.group, s.group) != 0 || setresuid(s.user, s.user, s.user) != 0) {
    Fail("the submitter's identity cannot be taken: ", std::strerror(errno), kIdentityRefused);
  }
  uid_t ruid = 0, euid = 0, suid = 0;
  gid_t rgid = 0, egid = 0, sgid = 0;
  gid_t* groups = static_cast<gid_t*>(std::malloc(sizeof(gid_t) * (s.groupCount + 1)));
  if (groups == nullptr) Fail("no memory to read the groups back", "", kIdentityRefused);
  const int count = getgroups(s.groupCount + 1, groups);
  bool same = getresuid(&ruid, &euid, &suid) == 0 && getresgid(&rgid, &egid, &sgid) == 0 &&
              ruid == s.user && euid == s.user && suid == s.user && rgid == s.group &&
              egid == s.group && sgid == s.group && count == s.groupCount;
  for (int i = 0; same && i < count; ++i) same = InGroups(groups[i], s.groups, s.groupCount);
  if (!same) Fail("the submitter's identity reads back otherwise", "", kIdentityRefused);
}

[[noreturn]] void RunProgram(const SubmitRequest& r, int input, int output) {
  if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
      dup2(output, STDERR_FILENO) < 0) {
    _exit(kNotRun);
  }
  // The check's pipes, its workers' and its report stay its own.
  syscall(SYS_close_range, 3U, ~0U, 0U);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  (void)signal(SIGPIPE, SIG_DFL);  // fails only for a signal number that is none
  if (chdir("/") != 0) Fail("cannot change to /: ", std::strerror(errno), kNotRun);
  if (r.submitter->drop) DropForGood(*r.submitter);
  char* const arguments[] = {const_cast<char*>(r.program),
                             const_cast<char*>("-i"),
                             const_cast<char*>("-f"),
                             const_cast<char*>(r.envelope),
                             const_cast<char*>("--"),
                             const_cast<char*>(r.recipient),
                             nullptr};
  char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char* const environment[] = {path, nullptr};
  execve(r.program, arguments, environment);
  Fail("cannot run the submission program: ", std::strerror(errno), kNotRun);
}

// The last line of what the program wrote, without its line end.
Text LastLine(const char* kept, std::size_t length) {
  while (length > 0 && (kept[length - 1] == '\n' || kept[length - 1] == '\r')) --length;
  std::size_t start = length;
  while (start > 0 && kept[start - 1] != '\n') --start;
  return Text(reinterpret_cast<const unsigned char*>(kept + start),
              static_cast<std::uint32_t>(length - start));
}

struct Exchange {
  int input = -1;   // the program's standard input, -1 once all is written
  int output = -1;  // its output, -1 at its end
  const Text* message = nullptr;
  std::size_t written = 0;
  char kept[kKept];
  std::size_t keptLength = 0;
};

// Reads what the output pipe holds; false once nothing more is there now.
bool TakeOutput(Exchange* x) {
  char block[1024];
  const ssize_t got = read(x->output, block, sizeof block);
  if (got < 0 && errno == EINTR) return true;
  if (got < 0 && errno == EAGAIN) return false;
  if (got <= 0) {
    close(x->output);
    x->output = -1;
    return false;
  }
  const std::size_t n = static_cast<std::size_t>(got);
  if (x->keptLength + n > kKept) {
    const std::size_t drop = x->keptLength + n - kKept;
    const std::size_t left = drop < x->keptLength ? x->keptLength - drop : 0;
    std::memmove(x->kept, x->kept + x->keptLength - left, left);
    x->keptLength = left;
  }
  const std::size_t taken = n < kKept ? n : kKept;
  std::memcpy(x->kept + x->keptLength, block + n - taken, taken);
  x->keptLength += taken;
  return true;
}

void GiveInput(Exchange* x) {
  const std::size_t length = x->message->Length();
  if (x->written < length) {
    const ssize_t put = write(x->input, x->message->Bytes() + x->written, length - x->written);
    if (put > 0) x->written += static_cast<std::size_t>(put);
    // The program ended or closed its input: what it says tells why.
    if (put < 0 && errno != EINTR && errno != EAGAIN) x->written = length;
  }
  if (x->written == length) {
    close(x->input);
    x->input = -1;
  }
}

// Whether the child has ended, its status in *status; one that cannot be
// waited for counts as not run.
bool Reaped(pid_t child, int* status) {
  pid_t reaped;
  do {
    reaped = waitpid(child, status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped < 0) *status = kNotRun << 8;
  return reaped != 0;
}

}  // namespace

Text SubmitterRefusal(const char* name, Submitter* submitter) {
  Account account{};
  const AccountLookup found = FindAccount(name, &account);
  if (found == AccountLookup::kFailed) return "the account could not be looked up";
  if (found != AccountLookup::kFound) return "no such account";
  Account nobody{};
  const bool nobodyFound = FindAccount("nobody", &nobody) == AccountLookup::kFound;
  if (nobodyFound) std::free(nobody.groups);
  Text refused;
  if (account.user == 0) {
    refused = "the account has uid 0: the submission program never runs as root";
  } else if (account.user == kNobody || (nobodyFound && account.user == nobody.user)) {
    refused = "nobody measures the users whose directories are not their own";
  }
  if (refused.Length() > 0) {
    std::free(account.groups);
    return refused;
  }
  *submitter = Submitter{true, account.user, account.group, account.groups, account.groupCount};
  return Text();
}

Text ProgramRefusal(const char* program) {
  struct stat about {};
  if (stat(program, &about) != 0) return Text(std::strerror(errno));
  if (!S_ISREG(about.st_mode)) return "not a regular file";
  const uid_t self = geteuid();
  if (about.st_uid != 0 && about.st_uid != self) {
    return self == 0 ? "not owned by root" : "owned neither by root nor by the caller";
  }
  if ((about.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by its group or by others";
  if ((about.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return "not executable";
  return Text();
}

SubmitResult Submit(const SubmitRequest& r) {
  SubmitResult result;
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0) return result;
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return result;
  }
  const pid_t child = fork();
  if (child == 0) RunProgram(r, input[0], output[1]);
  close(input[0]);
  close(output[1]);
  if (child < 0) {
    close(input[1]);
    close(output[0]);
    return result;
  }
  Exchange x;
  x.input = input[1];
  x.output = output[0];
  x.message = r.message;
  fcntl(x.input, F_SETFL, O_NONBLOCK);
  fcntl(x.output, F_SETFL, O_NONBLOCK);
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  const std::uint64_t end = r.limit > 0 ? Milliseconds() + r.limit : UINT64_MAX;
  int status = 0;
  bool ended = false;
  bool timedOut = false;
  // A program may leave a process of its own holding the output pipe: the
  // exchange ends when the child does.
  while (!ended) {
    pollfd watched[3];
    nfds_t n = 0;
    if (x.input >= 0) watched[n++] = pollfd{x.input, POLLOUT, 0};
    if (x.output >= 0) watched[n++] = pollfd{x.output, POLLIN, 0};
    if (pidfd >= 0) watched[n++] = pollfd{pidfd, POLLIN, 0};
    const std::uint64_t now = Milliseconds();
    if (now >= end) {
      timedOut = true;
      break;
    }
    const std::uint64_t left = end - now;
    // Without a pidfd the child is looked at every 10 ms.
    int wait = left > 60000 ? 60000 : static_cast<int>(left);
    if (pidfd < 0 && wait > 10) wait = 10;
    if (end == UINT64_MAX && pidfd >= 0) wait = -1;
    poll(watched, n, wait);
    if (x.input >= 0) GiveInput(&x);
    if (x.output >= 0) TakeOutput(&x);
    ended = Reaped(child, &status);
  }
  if (timedOut) {
    kill(child, SIGKILL);
    // Reaped within a moment where it can be; one stuck in the kernel is
    // left to end when the kernel lets it.
    for (int tries = 0; tries < 10 && !Reaped(child, &status); ++tries) {
      pollfd ending{pidfd, POLLIN, 0};
      poll(&ending, pidfd >= 0 ? 1 : 0, 10);
    }
  }
  // What is there now, however much a process left behind goes on writing.
  for (int blocks = 0; blocks < 64 && x.output >= 0 && TakeOutput(&x); ++blocks) {
  }
  if (x.output >= 0) close(x.output);
  if (x.input >= 0) close(x.input);
  if (pidfd >= 0) close(pidfd);
  result.lastLine = LastLine(x.kept, x.keptLength);
  if (timedOut) {
    result.kind = SubmitResult::Kind::kTimedOut;
  } else if (WIFSIGNALED(status)) {
    result.kind = SubmitResult::Kind::kSignal;
    result.code = WTERMSIG(status);
  } else {
    result.kind = WEXITSTATUS(status) == 0 ? SubmitResult::Kind::kSent : SubmitResult::Kind::kExit;
    result.code = WEXITSTATUS(status);
  }
  return result;
}
