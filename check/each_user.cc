#include "check/each_user.h"

#include <cstdlib>

#include "check/jobs.h"
#include "check/memory.h"
#include "measure/directory.h"
#include "platform/clock.h"
#include "platform/identity.h"

namespace {

struct UserDirectory {
  Text name;
  bool link;
};

bool IsUser(const ExplainedEntry& entry) {
  return entry.verdict == EntryVerdict::kDirectory &&
         (entry.attributes & (win::kAttributeHidden | win::kAttributeSystem)) == 0;
}

// Byte order, a shorter name first when it is the other's start.
int CompareNames(const Text& a, const Text& b) {
  const std::uint32_t common = a.Length() < b.Length() ? a.Length() : b.Length();
  for (std::uint32_t i = 0; i < common; ++i) {
    if (a.Bytes()[i] != b.Bytes()[i]) return a.Bytes()[i] < b.Bytes()[i] ? -1 : 1;
  }
  return a.Length() < b.Length() ? -1 : a.Length() > b.Length() ? 1 : 0;
}

int CompareUserDirectories(const void* a, const void* b) {
  return CompareNames((*static_cast<const UserDirectory* const*>(a))->name,
                      (*static_cast<const UserDirectory* const*>(b))->name);
}

void ListingTried(void*, const Explanation&) {}

void AddIfUser(void* context, const ExplainedEntry& entry, std::uint32_t) {
  if (!IsUser(entry)) return;
  static_cast<List<UserDirectory>*>(context)->Add(
      UserDirectory{entry.name, (entry.attributes & win::kAttributeReparsePoint) != 0});
}

// The users of the directory, in name order; the listing's outcome in *head.
List<UserDirectory> ListUsers(const Text& directory, EachUserHead* head) {
  List<UserDirectory> listed;
  {
    Explanation listing;
    const EntryStream users{&listed, ListingTried, AddIfUser};
    {
      const EntryCollector collector(&listing, &users);
      ListEveryEntry(Concat(directory, "\\*.*"));
    }
    head->pattern = listing.pattern;
    head->listed = listing.listed;
    head->listingRefusal = listing.listingRefusal;
  }
  const std::uint32_t n = listed.Count();
  UserDirectory** order =
      static_cast<UserDirectory**>(std::malloc(sizeof(UserDirectory*) * (n + 1)));
  if (order == nullptr) ExitOutOfMemory();
  for (std::uint32_t i = 0; i < n; ++i) order[i] = &listed[i];
  std::qsort(order, n, sizeof *order, CompareUserDirectories);
  List<UserDirectory> users;
  for (std::uint32_t i = 0; i < n; ++i) users.Add(static_cast<UserDirectory&&>(*order[i]));
  std::free(order);
  return users;
}

struct Measuring {
  const EachUserRequest& request;
  const EachUserHead& head;
  const EachUserWriter& writer;
  const List<UserDirectory>& users;
  const Progress& progress;
  List<UserSummary> summaries;
};

UserSummary MeasureUser(void* context, std::uint32_t index, std::FILE* chunk, bool* held) {
  const Measuring& m = *static_cast<const Measuring*>(context);
  const UserDirectory& user = m.users[index];
  Text measuredAs = m.head.caller;
  if (m.head.eachAsItself) measuredAs = TakeIdentityOf(user.name, AccountUse::kDirectoryName);
  Explanation explanation;
  UserStart start{chunk, index, user.name, user.link, measuredAs};
  const bool streamed = m.writer.entries != nullptr;
  const EntryStream entries = streamed ? m.writer.entries(&start) : EntryStream{};
  if (measuredAs.Length() > 0) {
    explanation =
        Explain(user.name, m.request.pmuserValue, m.request.tail, streamed ? &entries : nullptr);
  } else {
    // No identity could be taken: nothing is measured, as root least of all.
    explanation.loginName = user.name;
    explanation.tail = m.request.tail;
    explanation.listingRefusal = win::kErrorAccessDenied;
  }
  // Measuring on as this user would be worse than stopping.
  if (m.head.eachAsItself && !TakeCallerIdentity()) std::abort();
  *held = SawFileHeld(explanation);
  UserSummary summary = SummarizeUser(user.name, explanation);
  summary.link = user.link;
  summary.measuredAs = measuredAs;
  m.writer.user(chunk, UserResult{index, summary, explanation});
  return summary;
}

void UserMeasured(void* context, std::uint32_t index, UserSummary&& summary) {
  Measuring& m = *static_cast<Measuring*>(context);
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

EachUserOutcome MeasureEachUser(const EachUserRequest& request, const EachUserWriter& writer,
                                std::FILE* out, const Progress& progress) {
  const double started = RunningSeconds();
  EachUserHead head;
  head.directory = request.directory;
  head.eachAsItself = !request.asCaller && MayTakeIdentities();
  head.caller = CallerAccount();
  const List<UserDirectory> users = ListUsers(request.directory, &head);
  writer.begin(out, head);

  Measuring measuring{request, head, writer, users, progress, List<UserSummary>()};
  const UserTask task{&measuring, MeasureUser, UserMeasured};
  EachUserOutcome outcome;
  outcome.listed = head.listed;
  outcome.listingRefusal = head.listingRefusal;
  outcome.complete = MeasureUsers(users.Count(), request.jobs, task, out);
  EachUserTotals& totals = outcome.totals;
  for (const UserSummary& summary : measuring.summaries) CountUser(&totals, summary);
  totals.bytes = BytesOfDistinctDirectories(measuring.summaries);
  totals.seconds = RunningSeconds() - started;
  if (outcome.complete) writer.end(out, head, measuring.summaries, totals);
  return outcome;
}
