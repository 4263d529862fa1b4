// The users of a run measured within their time limits: a task whose
// measurement never ends for chosen users, as a file on a mount that never
// answers would, or whose worker dies there, with one job and with several;
// and every format's report of --each-user where the layer's open of one
// user's file never returns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "check/each_user.h"
#include "check/jobs.h"
#include "check/measure_as.h"
#include "check/report_json.h"
#include "check/report_metrics.h"
#include "check/report_plugin.h"
#include "check/report_text.h"
#include "check/report_tsv.h"
#include "platform/calls-posix.h"
#include "tests/support/test_directory.h"
#include "tests/text_util.h"

namespace {

struct Seen {
  std::uint32_t index;
  TimeLimit limit;
  std::string reason;
};

struct Task {
  std::set<std::uint32_t> stuck;  // users whose measurement never ends
  std::size_t filler;             // bytes of filler each user writes first
  std::vector<Seen> seen;         // in the order measured was called
  const char* fates = "";         // per user: k, s, x or h as LimitCase's outcomes say
};

// Ends the worker as fate says, after the filler: SIGKILL, SIGSEGV (without a
// core dump) or exit status 3. signal and raise fail only for a signal number
// that is none.
void Die(char fate) {
  if (fate == 'k') (void)raise(SIGKILL);
  if (fate == 's') {
    prctl(PR_SET_DUMPABLE, 0);
    (void)signal(SIGSEGV, SIG_DFL);
    (void)raise(SIGSEGV);
  }
  if (fate == 'x') _exit(3);
}

// Lines of user index up to bytes or a little more, each numbered, so that
// the report shows whose they are and any left out or out of order.
std::string Filler(std::uint32_t index, std::size_t bytes) {
  std::string filler;
  for (std::uint32_t line = 0; filler.size() < bytes; ++line) {
    filler += std::to_string(index) + " filler " + std::to_string(line) + "\n";
  }
  return filler;
}

// One write to chunk refused on the way, the ones after it taken, as a
// memory file that is full for a moment would: the worker's memory file,
// which a filler past what it holds in memory reaches, is held to one byte
// meanwhile.
void LoseAWrite(std::FILE* chunk) {
  ASSERT_EQ(std::fflush(chunk), 0);
  rlimit kept{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
  rlimit oneByte = kept;
  oneByte.rlim_cur = 1;
  ASSERT_NE(signal(SIGXFSZ, SIG_IGN), SIG_ERR);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &oneByte), 0);
  (void)std::fputs("lost\n", chunk);
  EXPECT_NE(std::fflush(chunk), 0);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &kept), 0);
}

// A write to chunk that fails is the pool's to find in its error indicator,
// as with the check's own writers.
UserSummary Measure(void* context, std::uint32_t index, std::FILE* chunk, Turn*) {
  const Task& task = *static_cast<const Task*>(context);
  // Before a stuck user sticks, in small writes as a user's entries are.
  const std::string filler = Filler(index, task.filler);
  for (std::size_t at = 0; at < filler.size(); at += 100) {
    (void)std::fwrite(filler.data() + at, 1, std::min<std::size_t>(100, filler.size() - at), chunk);
  }
  if (task.stuck.count(index) > 0) {
    for (;;) pause();
  }
  if (index < std::strlen(task.fates)) Die(task.fates[index]);
  if (index < std::strlen(task.fates) && task.fates[index] == 'h') LoseAWrite(chunk);
  // The process that measured, so that the test sees where it ran.
  (void)std::fprintf(chunk, "%u measured in %d\n", index, static_cast<int>(getpid()));
  UserSummary summary;
  summary.user = Txt(std::to_string(index));
  summary.listed = true;
  return summary;
}

UserSummary Interrupted(void*, std::uint32_t index, const Interruption& why, std::FILE* chunk) {
  (void)std::fprintf(chunk, "%u not measured\n", index);
  UserSummary summary;
  summary.user = Txt(std::to_string(index));
  summary.timedOut = LimitOf(why);
  summary.reason = InterruptionReason(why);
  return summary;
}

void UserMeasured(void* context, std::uint32_t index, UserSummary&& summary) {
  EXPECT_EQ(Str(summary.user), std::to_string(index));
  static_cast<Task*>(context)->seen.push_back(Seen{index, summary.timedOut, Str(summary.reason)});
}

struct Measured {
  bool complete;
  std::string report;
  std::vector<Seen> seen;
  std::uint64_t milliseconds;
};

Measured MeasureWith(std::uint32_t count, std::uint32_t jobs, const TimeLimits& limits,
                     const std::set<std::uint32_t>& stuck, std::size_t filler = 0,
                     const char* fates = "") {
  Task context{stuck, filler, {}, fates};
  const UserTask task{&context, Measure, Interrupted, UserMeasured};
  char* bytes = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&bytes, &length);
  const std::uint64_t start = RunClock();
  const bool complete = MeasureUsers(count, jobs, limits, task, out);
  const std::uint64_t took = RunClock() - start;
  EXPECT_EQ(std::fclose(out), 0);
  Measured run{complete, std::string(bytes, length), context.seen, took};
  std::free(bytes);
  return run;
}

// "0 measured\n1 timed out\n..." from the report, with the processes left out.
std::string Outcomes(const std::string& report) {
  std::string outcomes;
  std::size_t at = 0;
  while (at < report.size()) {
    const std::size_t end = report.find('\n', at);
    const std::string line = report.substr(at, end - at);
    outcomes += line.substr(0, line.find(" in ")) + "\n";
    at = end + 1;
  }
  return outcomes;
}

struct LimitCase {
  const char* what;
  std::uint32_t count;
  std::uint32_t jobs;
  std::uint32_t user;  // seconds
  std::uint32_t run;
  std::set<std::uint32_t> stuck;
  // Each user in index order: m measured, u past its own limit, r the run's;
  // k, s, x its worker ended there by SIGKILL, SIGSEGV, exit status 3; h a
  // write of its part lost on the way, for which its worker ends (status 1).
  const char* outcomes;
  std::uint64_t seconds;   // the run takes
  std::size_t filler = 0;  // bytes each user writes first
};

// The reason a user of outcome o gets, in a run of case c.
std::string ReasonOf(char o, const LimitCase& c) {
  switch (o) {
    case 'u':
      return "timed out after " + std::to_string(c.user) + " s";
    case 'r':
      return "timed out after " + std::to_string(c.run) + " s (--timeout of the whole run)";
    case 'k':
      return "the measuring process ended by signal 9";
    case 's':
      return "the measuring process ended by signal 11";
    case 'x':
      return "the measuring process ended with exit status 3";
    case 'h':
      return "the measuring process ended with exit status 1";
    default:
      return "";
  }
}

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.what; }

class TimeLimitsTest : public testing::TestWithParam<LimitCase> {};

TEST_P(TimeLimitsTest, StopOnlyTheUsersPastThemAndReportEveryUserInOrder) {
  const LimitCase& c = GetParam();
  SCOPED_TRACE(c.what);
  const std::uint64_t start = RunClock();
  const Measured run =
      MeasureWith(c.count, c.jobs, TimeLimits{c.user, c.run, start}, c.stuck, c.filler, c.outcomes);
  EXPECT_TRUE(run.complete);
  std::string expected;
  std::string kinds;
  ASSERT_EQ(run.seen.size(), c.count);
  for (std::uint32_t i = 0; i < c.count; ++i) {
    const bool measured = c.outcomes[i] == 'm';
    // A user not measured leaves no byte of what it wrote.
    expected += measured ? Filler(i, c.filler) + std::to_string(i) + " measured\n"
                         : std::to_string(i) + " not measured\n";
    EXPECT_EQ(run.seen[i].index, i);
    const TimeLimit limit = c.outcomes[i] == 'u'   ? TimeLimit::kUser
                            : c.outcomes[i] == 'r' ? TimeLimit::kRun
                                                   : TimeLimit::kNone;
    EXPECT_EQ(run.seen[i].limit, limit) << "user " << i;
    EXPECT_EQ(run.seen[i].reason, ReasonOf(c.outcomes[i], c)) << "user " << i;
  }
  EXPECT_EQ(Outcomes(run.report), expected);
  // The users measured in worker processes, never in this one.
  EXPECT_EQ(run.report.find(" in " + std::to_string(getpid()) + "\n"), std::string::npos);
  // A stuck user costs its limit and no more.
  EXPECT_GE(run.milliseconds + 50, c.seconds * 1000);
  EXPECT_LT(run.milliseconds, c.seconds * 1000 + 2000);
}

const LimitCase kLimitCases[] = {
    {"one job: the stuck user's worker is killed and replaced", 5, 1, 1, 0, {1, 3}, "mumum", 2},
    // Both stuck users are worker 1's, one after the other.
    {"several jobs: the users of the stuck one's worker go on", 7, 3, 1, 0, {1, 4}, "mummumm", 2},
    {"the first and the last user", 4, 2, 1, 0, {0, 3}, "ummu", 1},
    // Once the run's limit passes, the users not yet measured are timed out;
    // what the other workers sent before is kept.
    {"the run's limit with one job", 5, 1, 0, 1, {2}, "mmrrr", 1},
    {"the run's limit with several jobs", 6, 2, 0, 1, {0}, "rmrmrm", 1},
    {"the run's limit below the user's", 3, 1, 5, 1, {1}, "mrr", 1},
    // Parts larger than a worker holds in memory: each comes whole and in
    // order, and a stuck user's, which had begun, not at all.
    {"one job: parts past the held size", 4, 1, 1, 0, {1}, "mumm", 1, 1 << 20},
    {"the run's limit with one job, parts past the held size", 4, 1, 0, 1, {2}, "mmrr", 1, 1 << 20},
    {"several jobs: parts past the held size", 5, 2, 1, 0, {3}, "mmmum", 1, 1 << 20},
    // A worker that dies leaves its user not measured, saying how it ended,
    // and a new worker goes on; with or without limits.
    {"one job: workers killed, crashed and exited", 6, 1, 5, 0, {}, "mkmsxm", 0},
    {"several jobs: a worker killed", 5, 2, 0, 0, {}, "mmkmm", 0},
    {"several jobs: deaths and a stuck user", 7, 3, 1, 0, {4}, "kmsmumm", 1, 1 << 20},
    {"the run's limit after a death", 4, 1, 0, 1, {2}, "kmrr", 1},
    // A part with a hole is no part: its worker ends rather than send it.
    {"one job: a write of a part lost on the way", 3, 1, 5, 0, {}, "mhm", 0, 1 << 20},
    {"several jobs: a write of a part lost on the way", 4, 2, 0, 0, {}, "mmhm", 0, 1 << 20},
};
INSTANTIATE_TEST_SUITE_P(Jobs, TimeLimitsTest, testing::ValuesIn(kLimitCases));

TEST(TimeLimits, NoneWithOneJobMeasuresInThisProcess) {
  const Measured run = MeasureWith(3, 1, TimeLimits{}, {});
  EXPECT_TRUE(run.complete);
  const std::string here = " measured in " + std::to_string(getpid()) + "\n";
  EXPECT_EQ(run.report, "0" + here + "1" + here + "2" + here);
}

TEST(Output, AFailedWriteStopsTheMeasuring) {
  for (const std::uint32_t jobs : {1u, 3u}) {
    for (const std::uint32_t user : {0u, 10u}) {
      SCOPED_TRACE(testing::Message() << jobs << " jobs, limit " << user);
      Task context{{}, 0, {}};
      const UserTask task{&context, Measure, Interrupted, UserMeasured};
      std::FILE* out = std::fopen("/dev/full", "w");
      ASSERT_NE(out, nullptr);
      // Unbuffered, so that the first part's write fails.
      ASSERT_EQ(std::setvbuf(out, nullptr, _IONBF, 0), 0);
      EXPECT_FALSE(MeasureUsers(50, jobs, TimeLimits{user, 0, RunClock()}, task, out));
      EXPECT_TRUE(std::ferror(out));
      EXPECT_EQ(context.seen.size(), 1u);
      (void)std::fclose(out);  // refused already, as the test wants
    }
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
  EachUserWriter (*writer)();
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
  char* bytes = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&bytes, &length);
  const Progress quiet{nullptr, [](void*, std::uint32_t, std::uint32_t) {}};
  const EachUserOutcome outcome = MeasureEachUser(request, c.writer(), out, quiet);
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
     TextEachUserWriter,
     {"(not measured: timed out after 1 s)",
      "3 users, 2 boxes due, 1 not listed, 3145728 bytes in all"}},
    {"json",
     JsonEachUserWriter,
     {"{\"user\":\"jsmith\",\"link\":false,\"measuredAs\":null,\"reason\":\"timed out after 1 s\",",
      "\"notListed\":1,\"bytes\":3145728}"}},
    {"tsv",
     TsvEachUserWriter,
     {"\njsmith\t0\t0\t0\t1\t0\tno\tnot measured: timed out after 1 s\n",
      "\nzed\t1\t2097152\t2\t1\t0\tyes\t\n"}},
    {"prometheus", MetricsEachUserWriter, {",user=\"jsmith\"} 0\n", ",user=\"zed\"} 2097152\n"}},
    {"nagios",
     PluginEachUserWriter,
     {"FENDRAKO UNKNOWN - 3 users, 2 boxes due, 0 at the maximum, 1 not measured, largest zed 2.0 "
      "MiB"}},
};
INSTANTIATE_TEST_SUITE_P(EachUser, TimedOutReport, testing::ValuesIn(kFormatCases));

}  // namespace
