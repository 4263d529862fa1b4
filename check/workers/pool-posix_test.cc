// The users of a run measured within their time limits: a task whose
// measurement never ends for chosen users, as a file on a mount that never
// answers would, or whose worker dies there or sends what is no summary,
// with one job and with several.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/workers/pool.h"
#include "tests/text_util.h"

namespace {

// A user as Pass found it.
struct Seen {
  std::uint32_t index;        // Pass's
  std::string summary;        // the bytes the pool carried
  bool interrupted;           // Interrupted gave the summary
  Interruption::Kind kind{};  // and why
  std::uint32_t code = 0;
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

// One write to part refused on the way, the ones after it taken, as a
// memory file that is full for a moment would: the worker's memory file,
// which a filler past what it holds in memory reaches, is held to one byte
// meanwhile.
void LoseAWrite(std::FILE* part) {
  ASSERT_EQ(std::fflush(part), 0);
  rlimit kept{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
  rlimit oneByte = kept;
  oneByte.rlim_cur = 1;
  ASSERT_NE(signal(SIGXFSZ, SIG_IGN), SIG_ERR);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &oneByte), 0);
  (void)std::fputs("lost\n", part);
  EXPECT_NE(std::fflush(part), 0);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &kept), 0);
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

// A task whose summary is a line of text naming the user, which the pool
// carries as it is; the bytes "garbled" are none. A write to part that
// fails is the pool's to find in its error indicator, as with the check's
// own writers.
class Task final : public UserTask {
 public:
  Task(const std::set<std::uint32_t>& stuck, std::size_t filler, const char* fates)
      : stuck_(stuck), filler_(filler), fates_(fates) {}

  void Measure(std::uint32_t index, std::FILE* part, Turn*) override {
    // Before a stuck user sticks, in small writes as a user's entries are.
    const std::string filler = Filler(index, filler_);
    for (std::size_t at = 0; at < filler.size(); at += 100) {
      (void)std::fwrite(filler.data() + at, 1, std::min<std::size_t>(100, filler.size() - at),
                        part);
    }
    if (stuck_.count(index) > 0) {
      for (;;) pause();
    }
    const char fate = index < std::strlen(fates_) ? fates_[index] : 'm';
    Die(fate);
    if (fate == 'h') LoseAWrite(part);
    // The process that measured, so that the test sees where it ran.
    (void)std::fprintf(part, "%u measured in %d\n", index, static_cast<int>(getpid()));
    kept_ = Seen{};
    kept_.summary = fate == 'g' ? "garbled" : std::to_string(index) + " measured";
  }

  Text SummaryAsBytes() override { return Txt(kept_.summary); }

  bool SummaryFromBytes(const unsigned char* bytes, std::uint32_t length) override {
    kept_ = Seen{};
    kept_.summary.assign(reinterpret_cast<const char*>(bytes), length);
    return kept_.summary != "garbled";
  }

  void Interrupted(std::uint32_t index, const Interruption& why, std::FILE* part) override {
    (void)std::fprintf(part, "%u not measured\n", index);
    kept_ = Seen{0, std::to_string(index) + " not measured", true, why.kind, why.code};
  }

  void Pass(std::uint32_t index) override {
    kept_.index = index;
    seen.push_back(kept_);
  }

  std::vector<Seen> seen;  // in the order of Pass

 private:
  std::set<std::uint32_t> stuck_;  // users whose measurement never ends
  std::size_t filler_;             // bytes of filler each user writes first
  const char* fates_;              // per user as LimitCase's outcomes say
  Seen kept_{};
};

struct Measured {
  bool complete;
  std::string report;
  std::vector<Seen> seen;
  std::uint64_t milliseconds;
};

Measured MeasureWith(std::uint32_t count, std::uint32_t jobs, const TimeLimits& limits,
                     const std::set<std::uint32_t>& stuck, std::size_t filler = 0,
                     const char* fates = "") {
  Task task(stuck, filler, fates);
  char* bytes = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&bytes, &length);
  const std::uint64_t start = RunClock();
  const bool complete = RunPool(count, jobs, limits, task, out);
  const std::uint64_t took = RunClock() - start;
  EXPECT_EQ(std::fclose(out), 0);
  Measured run{complete, std::string(bytes, length), task.seen, took};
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
  // write of its part lost on the way, for which its worker ends (status 1);
  // g its worker sent what is no summary.
  const char* outcomes;
  std::uint64_t seconds;   // the run takes
  std::size_t filler = 0;  // bytes each user writes first
};

// Why a user of outcome o, in a run of case c, was not measured.
Interruption WhyNot(char o, const LimitCase& c) {
  switch (o) {
    case 'u':
      return Interruption{Interruption::Kind::kUserLimit, c.user};
    case 'r':
      return Interruption{Interruption::Kind::kRunLimit, c.run};
    case 'k':
      return Interruption{Interruption::Kind::kSignal, 9};
    case 's':
      return Interruption{Interruption::Kind::kSignal, 11};
    case 'x':
      return Interruption{Interruption::Kind::kExit, 3};
    case 'h':
      return Interruption{Interruption::Kind::kExit, 1};
    default:
      return Interruption{Interruption::Kind::kGarbled, 0};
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
  ASSERT_EQ(run.seen.size(), c.count);
  for (std::uint32_t i = 0; i < c.count; ++i) {
    SCOPED_TRACE(testing::Message() << "user " << i);
    const bool measured = c.outcomes[i] == 'm';
    const std::string outcome = std::to_string(i) + (measured ? " measured" : " not measured");
    // A user not measured leaves no byte of what it wrote.
    expected += measured ? Filler(i, c.filler) + outcome + "\n" : outcome + "\n";
    const Seen& seen = run.seen[i];
    EXPECT_EQ(seen.index, i);
    EXPECT_EQ(seen.summary, outcome);
    EXPECT_EQ(seen.interrupted, !measured);
    if (measured || !seen.interrupted) continue;
    const Interruption why = WhyNot(c.outcomes[i], c);
    EXPECT_EQ((std::pair{seen.kind, seen.code}), (std::pair{why.kind, why.code}));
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
    // What is no summary leaves its user not measured, its part out, and
    // the users after it measured.
    {"one job: a summary garbled", 4, 1, 5, 0, {}, "mgmm", 0},
    {"several jobs: summaries garbled", 6, 2, 0, 0, {}, "gmmgmm", 0, 1 << 20},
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
      Task task({}, 0, "");
      std::FILE* out = std::fopen("/dev/full", "w");
      ASSERT_NE(out, nullptr);
      // Unbuffered, so that the first part's write fails.
      ASSERT_EQ(std::setvbuf(out, nullptr, _IONBF, 0), 0);
      EXPECT_FALSE(RunPool(50, jobs, TimeLimits{user, 0, RunClock()}, task, out));
      EXPECT_TRUE(std::ferror(out));
      EXPECT_EQ(task.seen.size(), 1u);
      (void)std::fclose(out);  // refused already, as the test wants
    }
  }
}

}  // namespace
