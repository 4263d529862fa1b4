#include "check/each_user.h"

#include <cstdlib>

#include "check/jobs.h"
#include "check/measure_as.h"
#include "check/memory.h"
#include "check/users.h"
#include "platform/clock.h"
#include "platform/identity.h"
#include "platform/spool.h"

namespace {

struct Measuring {
  const EachUserRequest& request;
  const EachUserHead& head;
  const Text& spoolOnDisk;
  const EachUserWriter& writer;
  const List<SpoolEntry>& users;
  const Progress& progress;
  List<UserSummary> summaries;
};

UserSummary MeasureUser(void* context, std::uint32_t index, std::FILE* chunk, Turn* turn) {
  const Measuring& m = *static_cast<const Measuring*>(context);
  const SpoolEntry& user = m.users[index];
  MeasureRequest request;
  request.login = user.name;
  request.pmuserValue = m.request.pmuserValue;
  request.tail = m.request.tail;
  request.measurer = m.head.eachAsItself ? Measurer::kEntryOwner : Measurer::kCaller;
  request.caller = m.head.caller;
  request.entry = &user;
  request.spool = m.head.directory;
  request.spoolOnDisk = m.spoolOnDisk;
  request.aloneRefused = turn->aloneRefused;
  UserStart start{chunk, index, user.name, user.link};
  const EntryStream entries =
      m.writer.entries != nullptr ? m.writer.entries(&start) : EntryStream{};
  if (m.writer.entries != nullptr) request.stream = &entries;
  Measured measured = MeasureAs(request);
  turn->held = SawFileHeld(measured.explanation);
  m.writer.user(chunk, UserResult{index, measured.summary, measured.explanation});
  return static_cast<UserSummary&&>(measured.summary);
}

UserSummary UserInterrupted(void* context, std::uint32_t index, const Interruption& why,
                            std::FILE* chunk) {
  const Measuring& m = *static_cast<const Measuring*>(context);
  const SpoolEntry& user = m.users[index];
  const Explanation explanation =
      Interrupted(user.name, m.request.pmuserValue, m.request.tail, why);
  UserSummary summary = SummarizeUser(user.name, explanation);
  summary.link = user.link;
  summary.timedOut = LimitOf(why);
  m.writer.user(chunk, UserResult{index, summary, explanation});
  return summary;
}

void UserMeasured(void* context, std::uint32_t index, UserSummary&& summary) {
  Measuring& m = *static_cast<Measuring*>(context);
  const UserHandedOn& handedOn = m.request.handedOn;
  if (handedOn.handed != nullptr) handedOn.handed(handedOn.context, index, summary);
  m.summaries.Add(static_cast<UserSummary&&>(summary));
  m.progress.report(m.progress.context, index + 1, m.users.Count());
}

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
  // NOLINTBEGIN(bugprone-sizeof-expression): the summaries sorted through pointers
  const UserSummary** order =
      static_cast<const UserSummary**>(std::malloc(sizeof(UserSummary*) * n));
  if (order == nullptr) ExitOutOfMemory();
  std::uint32_t listed = 0;
  for (const UserSummary& summary : summaries) {
    if (summary.listed) order[listed++] = &summary;
  }
  std::qsort(order, listed, sizeof *order, CompareDirectories);
  // NOLINTEND(bugprone-sizeof-expression)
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

EachUserOutcome MeasureEachUser(const EachUserRequest& request, const EachUserWriter& writer,
                                std::FILE* out, const Progress& progress) {
  const double started = RunningSeconds();
  EachUserHead head;
  head.directory = request.directory;
  head.eachAsItself = !request.asCaller && MayTakeIdentities();
  if (head.eachAsItself) head.identitiesRefused = IdentitiesRefused();
  head.caller = CallerAccount();
  Text spoolOnDisk;
  Text listingStopped;
  const List<SpoolEntry> users =
      ListUsersWithin(request.limits, &head, &spoolOnDisk, &listingStopped);
  writer.begin(out, head);

  Measuring measuring{request, head, spoolOnDisk, writer, users, progress, List<UserSummary>()};
  const UserTask task{&measuring, MeasureUser, UserInterrupted, UserMeasured};
  EachUserOutcome outcome;
  outcome.listed = head.listed;
  outcome.listingRefusal = head.listingRefusal;
  outcome.listingStopped = listingStopped;
  outcome.complete = MeasureUsers(users.Count(), request.jobs, request.limits, task, out);
  TakeCallerIdentity();  // where the users were measured in this process
  EachUserTotals& totals = outcome.totals;
  for (const UserSummary& summary : measuring.summaries) CountUser(&totals, summary);
  totals.identitiesRefused = head.identitiesRefused.Length() > 0;
  totals.bytes = BytesOfDistinctDirectories(measuring.summaries);
  totals.seconds = RunningSeconds() - started;
  if (outcome.complete) writer.end(out, head, measuring.summaries, totals);
  return outcome;
}
