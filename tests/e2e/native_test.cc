// Starts the native program on every end-to-end case that has a native form:
// an exact argument vector, a real directory in a fresh current directory,
// and the box read back from standard output.
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/cases.h"

extern char** environ;

namespace e2e {
namespace {

constexpr int kTimeoutMilliseconds = 10000;

// The argument vector whose command line, joined the way the program's POSIX
// layer joins it (argv[0] as it is when it is a plain word, otherwise in
// double quotes; then each argument after one blank), is exactly
// commandLine; none when no vector is.
std::optional<std::vector<std::string>> ArgumentsFor(const std::string& commandLine) {
  std::vector<std::string> arguments;
  std::size_t rest;
  if (!commandLine.empty() && commandLine[0] == '"') {
    const std::size_t close = commandLine.find('"', 1);
    if (close == std::string::npos) return std::nullopt;
    arguments.push_back(commandLine.substr(1, close - 1));
    rest = close + 1;
  } else {
    rest = std::min(commandLine.find(' '), commandLine.size());
    arguments.push_back(commandLine.substr(0, rest));
  }
  if (rest < commandLine.size()) arguments.push_back(commandLine.substr(rest + 1));

  std::string joined = arguments[0];
  const bool plain = std::all_of(joined.begin(), joined.end(), [](char c) {
    return static_cast<unsigned char>(c) > ' ' && c != '"';
  });
  if (!plain) joined = "\"" + joined + "\"";
  for (std::size_t i = 1; i < arguments.size(); ++i) joined += " " + arguments[i];
  if (joined != commandLine || arguments[0].empty()) return std::nullopt;
  return arguments;
}

std::string LoginName() {
  const passwd* entry = getpwuid(geteuid());
  return entry != nullptr ? entry->pw_name : "";
}

std::string NativePath(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A fresh directory that is removed with everything in it.
struct ScratchDirectory {
  std::string path;
  ScratchDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fendrako-e2e-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchDirectory() {
    if (path.empty()) return;
    nftw(
        path.c_str(), [](const char* name, const struct stat*, int, FTW*) { return remove(name); },
        16, FTW_DEPTH | FTW_PHYS);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
};

// What a write would change: every entry below a directory with its type,
// mode, size and modification and change times. Unreadable directories are
// recorded themselves, without what they hold.
using Snapshot =
    std::map<std::string, std::tuple<unsigned, std::int64_t, std::int64_t, std::int64_t>>;

// Where the nftw callback, which takes no context, records the entries.
Snapshot* snapshotInProgress = nullptr;

Snapshot TakeSnapshot(const std::string& root) {
  Snapshot snapshot;
  snapshotInProgress = &snapshot;
  nftw(
      root.c_str(),
      [](const char* name, const struct stat* info, int type, FTW*) {
        const auto nanoseconds = [](const timespec& t) {
          return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
        };
        // An entry the test's user may not stat is there, and that is all.
        if (type == FTW_NS) {
          (*snapshotInProgress)[name] = {};
          return 0;
        }
        (*snapshotInProgress)[name] = {static_cast<unsigned>(info->st_mode),
                                       static_cast<std::int64_t>(info->st_size),
                                       nanoseconds(info->st_mtim), nanoseconds(info->st_ctim)};
        return 0;
      },
      16, FTW_PHYS);
  snapshotInProgress = nullptr;
  return snapshot;
}

void MakeParents(const std::string& root, const std::string& relative) {
  for (std::size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1)) {
    mkdir((root + "/" + relative.substr(0, slash)).c_str(), 0755);
  }
}

// Makes the fixture below root; gives the descriptors that hold files open.
std::vector<int> MakeFixture(const std::string& root, const Case& c, const std::string& login) {
  std::vector<int> held;
  for (const Entry& entry : c.fixture) {
    const std::string relative = NativePath(WithLoginName(entry.path, login));
    const std::string path = root + "/" + relative;
    MakeParents(root, relative);
    if (entry.flags & kHidden) {
      EXPECT_EQ(BaseName(relative)[0], '.')
          << path << ": hidden needs a dot name natively; mark the case Windows-only";
    }
    if (entry.flags & kDirectory) {
      EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path << ": " << std::strerror(errno);
      continue;
    }
    if (entry.flags & kSystem) {
      EXPECT_EQ(mkfifo(path.c_str(), 0644), 0) << path << ": " << std::strerror(errno);
      continue;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
    if (fd < 0) continue;
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(entry.size)), 0) << path;
    close(fd);
    if (entry.flags & kReadOnly) {
      EXPECT_EQ(chmod(path.c_str(), 0444), 0) << path;
    }
    if (entry.flags & kHeldOpen) {
      const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      EXPECT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0) << path << ": " << std::strerror(errno);
      held.push_back(holder);
    }
  }
  return held;
}

// The test's environment without the display variables (the program's
// terminal form is wanted) and without PMUSER, then the case's variables.
std::vector<std::string> ChildEnvironment(const Case& c) {
  std::vector<std::string> names = {"DISPLAY", "WAYLAND_DISPLAY", "PMUSER"};
  for (const Variable& v : c.environment) names.push_back(v.name);
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool dropped = false;
    for (const std::string& n : names) dropped = dropped || n == name;
    if (!dropped) out.push_back(text);
  }
  for (const Variable& v : c.environment) out.push_back(std::string(v.name) + "=" + v.value);
  return out;
}

struct Outcome {
  bool finished = false;  // ended by itself within the time limit
  int status = 0;         // as waitpid gives it
  std::string out;
  std::string err;
};

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Where the program's standard output goes.
enum class Output {
  kCollected,     // a pipe that the test reads
  kClosedPipe,    // a pipe whose reading end is closed
  kFullDevice,    // /dev/full
  kClosed,        // no descriptor at all
  kPastSizeLimit  // a file, with a file size limit of one byte
};

// Standard output of the child as output says; false when it cannot be had.
bool RedirectOutput(Output output, int collected) {
  switch (output) {
    case Output::kCollected:
      return dup2(collected, 1) >= 0;
    case Output::kClosedPipe: {
      int ends[2];
      if (pipe(ends) != 0) return false;
      close(ends[0]);
      return dup2(ends[1], 1) >= 0;
    }
    case Output::kFullDevice: {
      const int full = open("/dev/full", O_WRONLY);
      return full >= 0 && dup2(full, 1) >= 0;
    }
    case Output::kClosed:
      return close(1) == 0;
    case Output::kPastSizeLimit: {
      std::FILE* file = std::tmpfile();
      const rlimit oneByte{1, 1};
      return file != nullptr && setrlimit(RLIMIT_FSIZE, &oneByte) == 0 &&
             dup2(fileno(file), 1) >= 0;
    }
  }
  return false;
}

// Runs program in directory with stdin on /dev/null and collects standard
// error, and standard output unless output sends it elsewhere; kills it when
// it outlives the time limit.
Outcome RunProgram(const char* program, std::vector<std::string> arguments,
                   std::vector<std::string> environment, const std::string& directory,
                   Output output = Output::kCollected) {
  Outcome outcome;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return outcome;
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(err[1], 2) < 0 || chdir(directory.c_str()) != 0 ||
        !RedirectOutput(output, out[1])) {
      _exit(127);
    }
    execve(program, argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return outcome;
  }

  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int streamsOpen = 2;
  bool timedOut = false;
  while (streamsOpen > 0 && !timedOut) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long elapsed =
        (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    timedOut = elapsed >= kTimeoutMilliseconds;
    if (timedOut || poll(streams, 2, static_cast<int>(kTimeoutMilliseconds - elapsed)) < 0)
      continue;
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(streams[i].fd);
        streams[i].fd = -1;
        --streamsOpen;
      }
    }
  }
  if (timedOut) kill(pid, SIGKILL);
  for (const pollfd& stream : streams) {
    if (stream.fd >= 0) close(stream.fd);
  }
  while (waitpid(pid, &outcome.status, 0) < 0 && errno == EINTR) {
  }
  outcome.finished = !timedOut;
  return outcome;
}

std::vector<Case> NativeCases() {
  std::vector<Case> cases;
  for (const Case& c : Cases()) {
    if (!c.windowsOnly) cases.push_back(c);
  }
  return cases;
}

class NativeProgram : public testing::TestWithParam<Case> {};

// fendrako-check on the same tail in the same directory, while the same
// files are held; what it decided is kept for check_equality.py.
void RunCheck(const Case& c, const std::vector<std::string>& arguments,
              const std::string& directory) {
  ForgetCheckResult(FENDRAKO_CHECK_RESULTS, c);
  std::vector<std::string> checkArguments = {"fendrako-check", "--json", "--"};
  checkArguments.insert(checkArguments.end(), arguments.begin() + 1, arguments.end());
  const Outcome outcome =
      RunProgram(FENDRAKO_CHECK_PROGRAM, checkArguments, ChildEnvironment(c), directory);
  ASSERT_TRUE(outcome.finished) << "fendrako-check still running after " << kTimeoutMilliseconds
                                << " ms";
  ASSERT_TRUE(WIFEXITED(outcome.status)) << "fendrako-check ended by a signal:\n" << outcome.err;
  KeepCheckResult(FENDRAKO_CHECK_RESULTS, c, outcome.out, WEXITSTATUS(outcome.status), outcome.err);
}

TEST_P(NativeProgram, ShowsTheDueBoxOnStandardOutputAndWritesNothing) {
  const Case& c = GetParam();
  const std::optional<std::vector<std::string>> arguments = ArgumentsFor(c.commandLine);
  ASSERT_TRUE(arguments.has_value())
      << "no argument vector gives this command line; mark the case Windows-only";

  ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path.empty()) << std::strerror(errno);
  const std::vector<int> held = MakeFixture(scratch.path, c, LoginName());
  const Snapshot before = TakeSnapshot(scratch.path);

  const Outcome outcome =
      RunProgram(FENDRAKO_PROGRAM, *arguments, ChildEnvironment(c), scratch.path);
  RunCheck(c, *arguments, scratch.path);

  for (int fd : held) close(fd);
  ASSERT_TRUE(outcome.finished) << "still running after " << kTimeoutMilliseconds << " ms";
  ASSERT_TRUE(WIFEXITED(outcome.status))
      << "ended by signal " << WTERMSIG(outcome.status) << "; standard error:\n"
      << outcome.err;
  EXPECT_EQ(WEXITSTATUS(outcome.status), 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");

  const std::string expected = c.boxTitle != nullptr ? TerminalForm(c.boxTitle, c.boxText) : "";
  if (c.measuresDriveRoot) {
    // The root's own files are not ours: everything but the used figure.
    EXPECT_EQ(WithoutUsedFigure(outcome.out), WithoutUsedFigure(expected));
  } else {
    EXPECT_EQ(outcome.out, expected);
  }
  EXPECT_EQ(TakeSnapshot(scratch.path), before)
      << "fendrako or fendrako-check changed the directory";
}

INSTANTIATE_TEST_SUITE_P(Cases, NativeProgram, testing::ValuesIn(NativeCases()),
                         [](const testing::TestParamInfo<Case>& param) {
                           return param.param.name;
                         });

// The rule that maps the table's command lines onto argument vectors.
TEST(NativeArguments, FollowTheProgramsJoinRule) {
  struct Row {
    const char* commandLine;
    std::vector<std::string> arguments;  // empty: no vector gives the line
  };
  const Row rows[] = {
      {"fendrako.exe", {"fendrako.exe"}},
      {"fendrako.exe   ", {"fendrako.exe", "  "}},
      {"fendrako.exe -Pa -S1", {"fendrako.exe", "-Pa -S1"}},
      {"fendrako.exe\t-Pa -W1", {}},
      {"\"fendrako\t.exe\" -Pa", {"fendrako\t.exe", "-Pa"}},
      {"\"C:\\a b\\f.exe\" -Px", {"C:\\a b\\f.exe", "-Px"}},
      {"\"C:\\a b\\f.exe\"", {"C:\\a b\\f.exe"}},
      {"\"C:\\a b\\f.exe\"-Px", {}},
      {"\"f.exe\" -Px", {}},
      {" f.exe -Px", {}},
      {"\"unclosed -Px", {}},
  };
  for (const Row& row : rows) {
    const auto arguments = ArgumentsFor(row.commandLine);
    if (row.arguments.empty()) {
      EXPECT_FALSE(arguments.has_value()) << "[" << row.commandLine << "]";
    } else {
      ASSERT_TRUE(arguments.has_value()) << "[" << row.commandLine << "]";
      EXPECT_EQ(*arguments, row.arguments) << "[" << row.commandLine << "]";
    }
  }
}

constexpr std::uint64_t kMiB = 1048576;

// The warning box's terminal form for the given limit and used figures.
std::string WarningBox(const char* limit, const char* used) {
  return TerminalForm("Your mail directory needs clearing",
                      std::string("Your mailbox is limited to ") + limit +
                          "  Mbytes. You have used " + used + " Mbytes!");
}

// A case of only a fixture, for the tests below that make their own runs.
Case FixtureOnly(std::vector<Entry> fixture) {
  Case c{};
  c.fixture = std::move(fixture);
  return c;
}

// The program's name is never part of the options, whatever bytes it holds.
TEST(NativeArguments, AnyProgramNameGivesTheSameBox) {
  const char* const names[] = {"fendrako",  "my fendrako", "fen\"drako", "\"fendrako",
                               "a \"b\" c", "\"",          "fen\tdrako", "-W99"};
  ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path.empty()) << std::strerror(errno);
  MakeFixture(scratch.path,
              FixtureOnly({{"MAIL\\inbox", 10 * kMiB, kFile}, {"MAIL\\sent", 6 * kMiB, kFile}}),
              LoginName());
  for (const char* name : names) {
    const Outcome outcome =
        RunProgram(FENDRAKO_PROGRAM, {name, "-Pmail", "-S20", "-W15"}, {}, scratch.path);
    ASSERT_TRUE(outcome.finished) << name;
    EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) << name;
    EXPECT_EQ(outcome.out, WarningBox(" 20.0", " 16.0")) << "[" << name << "]";
  }
}

TEST(NativeEnvironment, AnEmptyEntryHidesNoEntryAfterIt) {
  ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path.empty()) << std::strerror(errno);
  MakeFixture(scratch.path, FixtureOnly({{"MAIL\\js01\\inbox", 3 * kMiB, kFile}}), LoginName());
  const Outcome outcome = RunProgram(FENDRAKO_PROGRAM, {"fendrako", "-Pmail\\~E", "-S20"},
                                     {"", "A=1", "", "PMUSER=js01"}, scratch.path);
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.out, WarningBox(" 20.0", "  3.0"));
}

// A box nobody can see is no failure of the run: exit code 0, nothing on
// standard error, no signal.
TEST(NativeOutput, AWriteThatFailsStillEndsTheRunWithZero) {
  const struct {
    const char* name;
    Output output;
  } rows[] = {
      {"closed pipe", Output::kClosedPipe},
      {"full device", Output::kFullDevice},
      {"closed descriptor", Output::kClosed},
      {"past the file size limit", Output::kPastSizeLimit},
  };
  ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path.empty()) << std::strerror(errno);
  MakeFixture(scratch.path, FixtureOnly({{"MAIL\\inbox", kMiB, kFile}}), LoginName());
  for (const auto& row : rows) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"fendrako", "-Pmail", "-S9"}, {"fendrako"}}) {
      const Outcome outcome = RunProgram(FENDRAKO_PROGRAM, arguments, {}, scratch.path, row.output);
      ASSERT_TRUE(outcome.finished) << row.name;
      ASSERT_TRUE(WIFEXITED(outcome.status))
          << row.name << ": ended by signal " << WTERMSIG(outcome.status);
      EXPECT_EQ(WEXITSTATUS(outcome.status), 0) << row.name;
      EXPECT_EQ(outcome.err, "") << row.name;
    }
  }
}

// Whether the child ends within the time; it is left running when not.
bool EndsWithin(pid_t pid, int* status, int milliseconds) {
  for (int waited = 0; waited <= milliseconds; waited += 10) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    const timespec tenMilliseconds{0, 10000000};
    nanosleep(&tenMilliseconds, nullptr);
  }
  return false;
}

// Reads fd until wanted has arrived (until its writers are gone when wanted
// is empty), or until nothing comes for the given time.
std::string ReadUntil(int fd, const std::string& wanted, int milliseconds) {
  std::string got;
  pollfd stream{fd, POLLIN, 0};
  while ((wanted.empty() || got.find(wanted) == std::string::npos) &&
         poll(&stream, 1, milliseconds) > 0) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a terminal with no one left on it reads as an error
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Someone at a terminal is told that Enter closes the box, and the run
// waits for it; where input or output is no terminal, nothing changes.
TEST(NativeTerminal, PromptsForEnterOnlyWhenInputAndOutputAreTerminals) {
  const std::string prompt = "Press Enter to close.\n";
  const std::string box = WarningBox("  5.0", "  0.0");
  const struct {
    bool inputIsTerminal;
    bool outputIsTerminal;
  } rows[] = {{true, true}, {true, false}, {false, true}};
  ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path.empty()) << std::strerror(errno);
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "input a terminal: " << row.inputIsTerminal
                                    << ", output a terminal: " << row.outputIsTerminal);
    const bool prompted = row.inputIsTerminal && row.outputIsTerminal;
    int terminal, device, piped[2];
    ASSERT_EQ(openpty(&terminal, &device, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(pipe(piped), 0);
    // What the program writes arrives as written; what the test types is not echoed.
    termios modes;
    tcgetattr(device, &modes);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(device, TCSANOW, &modes);

    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      if (setsid() < 0 || dup2(row.inputIsTerminal ? device : null, 0) < 0 ||
          dup2(row.outputIsTerminal ? device : piped[1], 1) < 0 || dup2(null, 2) < 0 ||
          chdir(scratch.path.c_str()) != 0) {
        _exit(127);
      }
      char* const argv[] = {const_cast<char*>("fendrako"), const_cast<char*>("-Pnowhere"),
                            const_cast<char*>("-S5"), nullptr};
      char* const envp[] = {nullptr};
      execve(FENDRAKO_PROGRAM, argv, envp);
      _exit(127);
    }
    close(device);
    close(piped[1]);
    ASSERT_GT(pid, 0);
    const int output = row.outputIsTerminal ? terminal : piped[0];

    std::string shown = ReadUntil(output, prompted ? prompt : "", kTimeoutMilliseconds);
    int status = 0;
    if (prompted) {
      EXPECT_FALSE(EndsWithin(pid, &status, 200)) << "the box did not wait for Enter";
      EXPECT_EQ(write(terminal, "\n", 1), 1);
    }
    const bool ended = EndsWithin(pid, &status, kTimeoutMilliseconds);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    shown += ReadUntil(output, "", 100);
    close(terminal);
    close(piped[0]);
    ASSERT_TRUE(ended) << "still running; it showed:\n" << shown;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(shown, prompted ? box + prompt : box);
  }
}

}  // namespace
}  // namespace e2e
