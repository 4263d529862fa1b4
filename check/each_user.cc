#include "check/each_user.h"

#include <cstdlib>

#include "check/base/memory.h"
#include "check/base/order.h"
#include "check/measure_as.h"
#include "check/summary_task.h"
#include "check/users.h"
#include "check/workers/pool.h"
#include "platform/clock.h"
#include "platform/identity.h"
#include "platform/spool.h"

namespace {

// The users of the spool as the pool measures them, each user's part
// written through the format's writer.
class EachUserTask final : public SummaryTask {
 public:
  EachUserTask(const EachUserRequest& request, const EachUserHead& head, const Text& spoolOnDisk,
               const EachUserWriter& writer, const List<SpoolEntry>& users,
               const Progress& progress)
      : request_(request),
        head_(head),
        spoolOnDisk_(spoolOnDisk),
        writer_(writer),
        users_(users),
        progress_(progress) {}

  void Measure(std::uint32_t index, std::FILE* part, Turn* turn) override {
    const SpoolEntry& user = users_[index];
    MeasureRequest request;
    request.login = user.name;
    request.pmuserValue = request_.pmuserValue;
    request.tail = request_.tail;
    request.measurer = head_.eachAsItself ? Measurer::kEntryOwner : Measurer::kCaller;
    request.caller = head_.caller;
    request.entry = &user;
    request.spool = head_.directory;
    request.spoolOnDisk = spoolOnDisk_;
    request.aloneRefused = turn->aloneRefused;
    UserStart start{part, index, user.name, user.link};
    const EntryStream entries =
        writer_.entries != nullptr ? writer_.entries(&start) : EntryStream{};
    if (writer_.entries != nullptr) request.stream = &entries;
    Measured measured = MeasureLogin(request);
    turn->held = SawFileHeld(measured.explanation);
    writer_.user(part, head_, UserResult{index, measured.summary, measured.explanation});
    summary = static_cast<UserSummary&&>(measured.summary);
  }

  void Interrupted(std::uint32_t index, const Interruption& why, std::FILE* part) override {
    const SpoolEntry& user = users_[index];
    const Explanation explanation =
        ::Interrupted(user.name, request_.pmuserValue, request_.tail, why);
    summary = SummarizeUser(user.name, explanation);
    summary.link = user.link;
    summary.timedOut = LimitOf(why);
    writer_.user(part, head_, UserResult{index, summary, explanation});
  }

  void Pass(std::uint32_t index) override {
    const UserHandedOn& handedOn = request_.handedOn;
    if (handedOn.handed != nullptr) handedOn.handed(handedOn.context, index, summary);
    summaries.Add(static_cast<UserSummary&&>(summary));
    progress_.report(progress_.context, index + 1, users_.Count());
  }

  List<UserSummary> summaries;

 private:
  const EachUserRequest& request_;
  const EachUserHead& head_;
  const Text& spoolOnDisk_;
  const EachUserWriter& writer_;
  const List<SpoolEntry>& users_;
  const Progress& progress_;
};

int CompareDirectories(const void* a, const void* b) {
  return CompareNames((*static_cast<const UserSummary* const*>(a))->measuredDirectory,
                      (*static_cast<const UserSummary* const*>(b))->measuredDirectory);
}

// Each listed directory's bytes once, however many users measured it. Only
// listed users are sorted: an unlisted one may have a listed one's key (the
// pattern, where the directory's name on disk is unknown) and, sorted
// between two equal keys, would have the directory counted twice.
ByteCount BytesOfDistinctDirectories(const List<UserSummary>& summaries) {
  const std::uint32_t n = summaries.Count();
  if (n == 0) return ByteCount();
  const UserSummary** order =
      static_cast<const UserSummary**>(std::malloc(sizeof(UserSummary*) * n));
  if (order == nullptr) ExitOutOfMemory();
  std::uint32_t listed = 0;
  for (const UserSummary& summary : summaries) {
    if (summary.listed) order[listed++] = &summary;
  }
  std::qsort(order, listed, sizeof *order, CompareDirectories);
  ByteCount bytes;
  for (std::uint32_t i = 0; i < listed; ++i) {
    if (i > 0 && CompareNames(order[i - 1]->measuredDirectory, order[i]->measuredDirectory) == 0) {
      continue;
    }
    bytes = AddBytes(bytes, order[i]->bytes);
  }
  std::free(order);
  return bytes;
}

}  // namespace

EachUserOutcome WriteEachUserReport(const EachUserRequest& request, const EachUserWriter& writer,
                                    std::FILE* out, const Progress& progress) {
  const double started = RunningSeconds();
  EachUserHead head;
  head.directory = request.directory;
  head.eachAsItself = !request.asCaller && MayTakeIdentities();
  if (head.eachAsItself) head.identityRefusal = IdentitiesRefused();
  head.caller = CallerAccount();
  head.checkOptionInTail = request.checkOptionInTail;
  Text spoolOnDisk;
  Text listingStopped;
  const List<SpoolEntry> users =
      ListUsersWithin(request.limits, &head, &spoolOnDisk, &listingStopped);
  writer.begin(out, head);

  EachUserTask task(request, head, spoolOnDisk, writer, users, progress);
  EachUserOutcome outcome;
  outcome.listed = head.listed;
  outcome.listingRefusal = head.listingRefusal;
  outcome.listingStopped = listingStopped;
  outcome.complete = RunPool(users.Count(), request.jobs, request.limits, task, out);
  TakeCallerIdentity();  // where the users were measured in this process
  RunTotals& totals = outcome.totals;
  for (const UserSummary& summary : task.summaries) CountUser(&totals, summary);
  totals.identitiesRefused = head.identityRefusal.Length() > 0;
  totals.bytes = BytesOfDistinctDirectories(task.summaries);
  totals.seconds = RunningSeconds() - started;
  if (outcome.complete) writer.end(out, head, task.summaries, totals);
  return outcome;
}
