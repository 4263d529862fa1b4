/*
 * Lists the users below a directory, measures each through a worker pool and writes the report in
 * parts. WriteEachUserReport fills the head from the listing, opens the report, then hands the
 * pool a task. For each user the task either measures or records an interruption, writes that
 * user's part and leaves the result in summary, which Pass then moves into the list. The totals
 * are worked out from that list after the pool returns.
 */
#include "check/each_user.h"

#include "check/base/list.h"
#include "check/base/order.h"
#include "check/users.h"
#include "platform/clock.h"
#include "platform/identity.h"
#include "platform/spool.h"

namespace {

// The users of the spool as the pool measures them, each user's part
// written through the format's writer.
class EachUserTask final : public SummaryTask {
 public:
  // Apart from the written pointer, the arguments are kept as references, so they must outlive the
  // task; WriteEachUserReport holds them until the pool is done.
  EachUserTask(const EachUserRequest& request, const EachUserHead& head, const Text& spoolOnDisk,
               const List<SpoolEntry>& users, const ReportWriter& writer, UserWritten* written)
      : request_(request),
        head_(head),
        spoolOnDisk_(spoolOnDisk),
        users_(users),
        writer_(writer),
        written_(written) {}

  // Turn carries state both ways: aloneRefused goes into the request, and held comes back saying
  // whether a sharing violation was met.
  void Measure(std::uint32_t index, std::FILE* part, Turn* turn) override {
    const SpoolEntry& user = users_[index];
    MeasureRequest request = RequestFor(user);
    request.aloneRefused = turn->aloneRefused;
    const UserStart start{part, index, user.name, user.link};
    UserEntries entries(writer_, start);
    // Without a stream the entries are not handed on one by one. The pointer is to a local, valid
    // only until this call returns.
    if (writer_.ShowsUserEntries()) request.stream = &entries;
    Measured measured = MeasureLogin(request);
    turn->held = SawFileHeld(measured.explanation);
    writer_.WriteUser(part, head_, UserResult{index, measured.summary, measured.explanation});
    // Moved only after WriteUser has read it; Pass picks it up from here.
    summary = static_cast<UserSummary&&>(measured.summary);
  }

  void Interrupted(std::uint32_t index, const Interruption& why, std::FILE* part) override {
    Measured stopped = InterruptedLogin(RequestFor(users_[index]), why);
    writer_.WriteUser(part, head_, UserResult{index, stopped.summary, stopped.explanation});
    summary = static_cast<UserSummary&&>(stopped.summary);
  }

  void Pass(std::uint32_t index) override {
    // Must precede the move below, which may leave summary emptied.
    if (written_ != nullptr) written_->Written(index, users_.Count(), summary);
    summaries.Add(static_cast<UserSummary&&>(summary));
  }

  List<UserSummary> summaries;  // of the users passed, in name order

 private:
  MeasureRequest RequestFor(const SpoolEntry& user) const {
    MeasureRequest request;
    request.login = user.name;
    request.pmuserValue = request_.pmuserValue;
    request.tail = request_.tail;
    request.measurer = request_.measurer;
    request.caller = head_.caller;
    // Points into the user list, which therefore must stay unchanged while requests are in use.
    request.entry = &user;
    request.spool = head_.directory;
    request.spoolOnDisk = spoolOnDisk_;
    return request;
  }

  const EachUserRequest& request_;
  const EachUserHead& head_;
  const Text& spoolOnDisk_;
  const List<SpoolEntry>& users_;
  const ReportWriter& writer_;
  UserWritten* written_;
};

int CompareDirectories(const UserSummary& a, const UserSummary& b) {
  return CompareNames(a.measuredDirectory, b.measuredDirectory);
}

// Each listed directory's bytes once, however many users measured it. Only
// listed users are sorted: an unlisted one may have a listed one's key (the
// pattern, where the directory's name on disk is unknown) and, sorted
// between two equal keys, would have the directory counted twice.
ByteCount BytesOfDistinctDirectories(const List<UserSummary>& summaries) {
  if (summaries.Count() == 0) return ByteCount();
  const Order<const UserSummary, CompareDirectories> order(
      summaries, [](const UserSummary& summary) { return summary.listed; });
  ByteCount bytes;
  for (std::uint32_t i = 0; i < order.Count(); ++i) {
    // Equal keys are neighbours after sorting, so comparing with the previous one is enough: A 10,
    // A 10, B 5 gives 15, not 25. The first of equal entries supplies the bytes.
    if (i > 0 && CompareDirectories(order[i - 1], order[i]) == 0) continue;
    bytes = AddBytes(bytes, order[i].bytes);
  }
  return bytes;
}

}  // namespace

EachUserOutcome WriteEachUserReport(const EachUserRequest& request, const ReportWriter& writer,
                                    std::FILE* out, UserWritten* written) {
  const double started = RunningSeconds();
  EachUserHead head;
  head.directory = request.directory;
  head.eachAsItself = request.measurer == Measurer::kEntryOwner;
  if (head.eachAsItself) head.identityRefusal = IdentityRefusal();
  head.caller = CallerAccount();
  head.checkOptionInTail = request.checkOptionInTail;
  Text spoolOnDisk;
  Text listingStopped;
  // Fills head as well as returning the users, so it has to run before the head is written.
  const List<SpoolEntry> users =
      ListUsersWithin(request.limits, &head, &spoolOnDisk, &listingStopped);
  writer.BeginEachUser(out, head);

  EachUserTask task(request, head, spoolOnDisk, users, writer, written);
  EachUserOutcome outcome;
  outcome.listed = head.listed;
  outcome.listingRefusal = head.listingRefusal;
  outcome.listingStopped = listingStopped;
  outcome.complete = RunPool(users.Count(), request.jobs, request.limits, task, out);
  TakeCallerIdentity();  // where the users were measured in this process
  RunTotals& totals = outcome.totals;
  for (const UserSummary& summary : task.summaries) CountUser(&totals, summary);
  totals.identitiesRefused = head.identityRefusal.Length() > 0;
  // Assigned after the CountUser loop, so this figure stands whatever the loop left in bytes.
  totals.bytes = BytesOfDistinctDirectories(task.summaries);
  totals.seconds = RunningSeconds() - started;
  // A run that did not complete gets no closing part, though its outcome still carries totals for
  // the users passed.
  if (outcome.complete) writer.EndEachUser(out, head, task.summaries, totals);
  return outcome;
}
