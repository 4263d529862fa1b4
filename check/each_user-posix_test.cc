// --each-user run as root: each user is measured with the identity of its
// account. The layer's opens are swapped for ones that turn a user's file
// into a link to a root-only device node between the listing and the open,
// as a user racing the check would, under fendrako's calls and under the
// check's own. And every format's report of --each-user where the layer's
// open of one user's file never returns.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "check/each_user.h"
#include "check/reports/report_json.h"
#include "check/reports/report_metrics.h"
#include "check/reports/report_plugin.h"
#include "check/reports/report_text.h"
#include "check/reports/report_tsv.h"
#include "platform/calls-posix.h"
#include "platform/check-calls-posix.h"
#include "platform/identity.h"
#include "tests/support/test_directory.h"
#include "tests/text_util.h"

namespace {

constexpr char kUser[] = "fdkswapnoaccount";  // no account: measured as nobody
constexpr char kFile[] = "inbox";

// What the swapping opens saw.
struct Swap {
  std::string target;  // the device node the file becomes a link to
  bool swapped;
  uid_t identity;  // effective uid at the swap
  int readOpens;   // opens for reading that reached the device
};
Swap swap;

void SwapAt(int directory, const char* name) {
  if (swap.swapped || std::strcmp(name, kFile) != 0) return;
  swap.swapped =
      unlinkat(directory, name, 0) == 0 && symlinkat(swap.target.c_str(), directory, name) == 0;
  swap.identity = geteuid();
}

int Recorded(int flags, int fd) {
  const int error = errno;
  struct stat status;
  if (fd >= 0 && (flags & O_PATH) == 0 && fstat(fd, &status) == 0 &&
      (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode))) {
    ++swap.readOpens;
  }
  errno = error;
  return fd;
}

int OpenAtSwapping(int directory, const char* name, int flags) {
  SwapAt(directory, name);
  return Recorded(flags, openat(directory, name, flags));
}

int OpenAtResolvingSwapping(int directory, const char* name, int flags,
                            unsigned long long resolve) {
  SwapAt(directory, name);
  return Recorded(flags,
                  posix_layer::SystemFileCalls().openAtResolving(directory, name, flags, resolve));
}

// The measured user, as the writer got it.
struct Seen {
  int users;
  std::string measuredAs;
  Reason reason;
  win::Dword refusal;  // of the read-only open
};
Seen seen;

// A writer that notes in seen what it got of each user.
struct SeeingWriter final : ReportWriter {
  void WriteLogin(const LoginReport&, const Explanation&, const UserSummary&) const override {}
  bool ShowsUserEntries() const override { return true; }
  void UserEntry(const UserStart&, const ExplainedEntry& entry, std::uint32_t) const override {
    if (Str(entry.name) != kFile) return;
    seen.reason = ReasonOf(entry);
    seen.refusal = entry.readRefusal;
  }
  void WriteUser(std::FILE*, const EachUserHead&, const UserResult& user) const override {
    ++seen.users;
    seen.measuredAs = Str(user.summary.measuredAs);
  }
};

// A scratch directory whose path holds no "-", which would cut the tail.
struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/fendrakoidXXXXXX";
    if (mkdtemp(pattern) != nullptr) path = pattern;
  }
  ~Scratch() {
    std::error_code error;
    if (!path.empty()) std::filesystem::remove_all(path, error);
  }
  std::string path;
};

std::vector<gid_t> Groups() {
  std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)));
  groups.resize(
      static_cast<std::size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
  return groups;
}

TEST(EachUserAsRoot, ASwappedInDeviceIsOpenedForReadingOnlyByFendrakosCallsAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: only root can take a user's identity";
  if (getpwnam(kUser) != nullptr) GTEST_SKIP() << "an account named " << kUser << " exists";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const uid_t nobodyUid = nobody->pw_uid;
  const gid_t nobodyGid = nobody->pw_gid;

  // NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): the columns in reading order
  struct Case {
    bool checkCalls;  // the check's own, else fendrako's
    bool asCaller;
    uid_t identity;  // at the swap
    int readOpens;   // of the device node
    const char* measuredAs;
    Reason reason;
  };
  const Case cases[] = {
      {false, false, nobodyUid, 0, "nobody", Reason::kRefused},
      // The control: with root's identity the swap reaches the device.
      {false, true, 0, 1, "root", Reason::kNotDisk},
      {true, false, nobodyUid, 0, "nobody", Reason::kRefused},
      // Root looks first and opens only regular files: the device keeps its type.
      {true, true, 0, 0, "root", Reason::kNotDisk},
  };
  const gid_t group = getegid();
  const std::vector<gid_t> groups = Groups();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asCaller ? "--as-caller" : "each user as itself");
    SCOPED_TRACE(c.checkCalls ? "the check's calls" : "fendrako's calls");
    const Scratch top;
    ASSERT_EQ(chmod(top.path.c_str(), 0755), 0);
    // The device node lies in a directory only root may enter; a FIFO
    // stands in where no device node may be made.
    const std::string locked = JoinPath(top.path, "rootonly");
    ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
    swap = Swap{JoinPath(locked, "null"), false, 0, 0};
    if (mknod(swap.target.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      ASSERT_EQ(mkfifo(swap.target.c_str(), 0666), 0);
    }
    // The user owns its directory and may change it at any time.
    const std::string spool = JoinPath(top.path, "spool");
    const std::string home = JoinPath(spool, kUser);
    MakeDirectory(spool);
    MakeDirectory(home);
    MakeFile(JoinPath(home, kFile), 100);
    ASSERT_EQ(chown(home.c_str(), nobodyUid, nobodyGid), 0);
    ASSERT_EQ(chown(JoinPath(home, kFile).c_str(), nobodyUid, nobodyGid), 0);

    posix_layer::FileCalls calls = posix_layer::SystemFileCalls();
    calls.openAt = OpenAtSwapping;
    calls.openAtResolving = OpenAtResolvingSwapping;
    const posix_layer::FileCalls kept = posix_layer::fileCalls;
    posix_layer::fileCalls = c.checkCalls ? posix_layer::CheckFileCalls(calls) : calls;
    seen = Seen{0, "", Reason::kCounted, 0};
    EachUserRequest request;
    request.directory = Txt(spool);
    request.tail = Txt("-P" + spool + "\\~U -W1");
    request.measurer = c.asCaller ? Measurer::kCaller : Measurer::kEntryOwner;
    const EachUserOutcome outcome = WriteEachUserReport(request, SeeingWriter{}, stdout, nullptr);
    posix_layer::fileCalls = kept;

    EXPECT_EQ((std::pair{geteuid(), getegid()}), (std::pair{uid_t{0}, group}));
    EXPECT_EQ(Groups(), groups);
    ASSERT_TRUE(swap.swapped);
    EXPECT_EQ(swap.identity, c.identity);
    EXPECT_EQ(swap.readOpens, c.readOpens);
    EXPECT_EQ(seen.refusal, c.reason == Reason::kRefused ? win::kErrorAccessDenied : 0);
    EXPECT_TRUE(outcome.listed && outcome.complete);
    EXPECT_EQ(outcome.totals.users, 1u);
    EXPECT_EQ(seen.users, 1);
    EXPECT_EQ(seen.measuredAs, c.measuredAs);
    EXPECT_EQ(seen.reason, c.reason);
  }
}

// The layer's open of a file named "stuck" never returns.
int OpenAtStuck(int directory, const char* name, int flags) {
  if (std::string(name) == "stuck") {
    for (;;) pause();
  }
  return openat(directory, name, flags, 0);
}

struct FormatCase {
  const char* format;
  const ReportWriter& writer;
  std::vector<std::string> shown;  // in the report
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.format; }

class TimedOutReport : public testing::TestWithParam<FormatCase> {};

TEST_P(TimedOutReport, ShowsTheUserNotMeasuredAndTheOthersMeasured) {
  const FormatCase& c = GetParam();
  char pattern[] = "/tmp/fendrakotimeXXXXXX";  // no "-", which would cut the tail
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string top = pattern;
  ASSERT_EQ(chmod(top.c_str(), 0755), 0);  // root measures these users as nobody
  const std::string spool = JoinPath(top, "mail");
  MakeDirectory(spool);
  for (const char* user : {"anna", "jsmith", "zed"}) MakeDirectory(JoinPath(spool, user));
  MakeFile(JoinPath(spool, "anna/inbox"), 1048576);
  MakeFile(JoinPath(spool, "jsmith/stuck"), 1048576);
  MakeFile(JoinPath(spool, "zed/inbox"), 2097152);

  const posix_layer::FileCalls kept = posix_layer::fileCalls;
  posix_layer::fileCalls.openAt = OpenAtStuck;
  EachUserRequest request;
  request.directory = Txt(spool);
  request.tail = Txt("-P" + spool + "\\~U -W1");
  request.limits = TimeLimits{1, 0, RunClock()};
  // As the run has it: as root, each user as its entry's owner.
  request.measurer = MayTakeIdentities() ? Measurer::kEntryOwner : Measurer::kCaller;
  char* bytes = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&bytes, &length);
  const EachUserOutcome outcome = WriteEachUserReport(request, c.writer, out, nullptr);
  EXPECT_EQ(std::fclose(out), 0);
  posix_layer::fileCalls = kept;
  const std::string report(bytes, length);
  std::free(bytes);
  std::error_code ignored;
  std::filesystem::remove_all(top, ignored);

  EXPECT_TRUE(outcome.listed && outcome.complete);
  EXPECT_EQ((std::pair{outcome.totals.users, outcome.totals.notListed}), (std::pair{3u, 1u}));
  EXPECT_EQ(outcome.totals.bytes.low, 3145728u);
  EXPECT_FALSE(outcome.totals.overtime);
  for (const std::string& shown : c.shown)
    EXPECT_NE(report.find(shown), std::string::npos) << shown << " in\n" << report;
}

const FormatCase kFormatCases[] = {
    {"text",
     kTextWriter,
     {"(not measured: timed out after 1 s)",
      "3 users, 2 boxes due, 1 not listed, 3145728 bytes in all"}},
    {"json",
     kJsonWriter,
     {"{\"user\":\"jsmith\",\"link\":false,\"measuredAs\":null,\"reason\":\"timed out after 1 s\",",
      "\"notListed\":1,\"bytes\":3145728}"}},
    {"tsv",
     kTsvWriter,
     {"\njsmith\t0\t0\t0\t1\t0\tno\tnot measured: timed out after 1 s\n",
      "\nzed\t1\t2097152\t2\t1\t0\tyes\t\n"}},
    {"prometheus", kMetricsWriter, {",user=\"jsmith\"} 0\n", ",user=\"zed\"} 2097152\n"}},
    {"nagios",
     kPluginWriter,
     {"FENDRAKO UNKNOWN - 3 users, 2 boxes due, 0 at the maximum, 1 not measured, largest zed 2.0 "
      "MiB"}},
};
INSTANTIATE_TEST_SUITE_P(EachUser, TimedOutReport, testing::ValuesIn(kFormatCases));

}  // namespace
