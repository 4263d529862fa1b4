#include "check/each_user.h"

#include <cstdlib>
#include <cstring>

#include "check/jobs.h"
#include "check/measure_as.h"
#include "check/memory.h"
#include "platform/clock.h"
#include "platform/identity.h"
#include "platform/spool.h"

namespace {

// Byte order, a shorter name first when it is the other's start.
int CompareNames(const Text& a, const Text& b) {
  const std::uint32_t common = a.Length() < b.Length() ? a.Length() : b.Length();
  for (std::uint32_t i = 0; i < common; ++i) {
    if (a.Bytes()[i] != b.Bytes()[i]) return a.Bytes()[i] < b.Bytes()[i] ? -1 : 1;
  }
  return a.Length() < b.Length() ? -1 : a.Length() > b.Length() ? 1 : 0;
}

int CompareEntries(const void* a, const void* b) {
  return CompareNames((*static_cast<const SpoolEntry* const*>(a))->name,
                      (*static_cast<const SpoolEntry* const*>(b))->name);
}

struct Listing {
  const EachUserHead& head;
  List<SpoolEntry> users;
};

// Whether a link, followed as the caller, leads to something other than a
// directory or nowhere: no user, as a file lying there is none.
bool LeadsToNoDirectory(const Text& spool, const Text& name) {
  const win::Dword followed = FollowSpoolLink(spool, name);
  return followed == kErrorDirectoryName || followed == win::kErrorFileNotFound ||
         followed == win::kErrorPathNotFound;
}

// A user is a directory or a link that is neither hidden nor system. A
// link measured as its user is followed only with that user's identity;
// as the caller it is followed now, and one it cannot follow is a user
// whose listing will say why.
void TakeIfUser(void* context, SpoolEntry&& entry) {
  Listing& listing = *static_cast<Listing*>(context);
  if (entry.hidden || entry.system || !(entry.directory || entry.link)) return;
  if (!entry.directory && !listing.head.eachAsItself &&
      LeadsToNoDirectory(listing.head.directory, entry.name)) {
    return;
  }
  listing.users.Add(static_cast<SpoolEntry&&>(entry));
}

// The users of the directory, in name order; the listing's outcome in *head
// and the directory's name on disk in *onDisk.
List<SpoolEntry> ListUsers(EachUserHead* head, Text* onDisk) {
  Listing listing{*head, List<SpoolEntry>()};
  const SpoolListing listed = ListSpool(head->directory, TakeIfUser, &listing);
  head->listed = listed.refusal == 0;
  head->listingRefusal = listed.refusal;
  *onDisk = listed.onDisk;
  const std::uint32_t n = listing.users.Count();
  SpoolEntry** order = static_cast<SpoolEntry**>(std::malloc(sizeof(SpoolEntry*) * (n + 1)));
  if (order == nullptr) ExitOutOfMemory();
  for (std::uint32_t i = 0; i < n; ++i) order[i] = &listing.users[i];
  std::qsort(order, n, sizeof *order, CompareEntries);
  List<SpoolEntry> users;
  for (std::uint32_t i = 0; i < n; ++i) users.Add(static_cast<SpoolEntry&&>(*order[i]));
  std::free(order);
  return users;
}

// The listing sent from a worker: each user's entry as its name's length,
// the name, a byte of its marks and its owner.
enum EntryMark : unsigned char { kDirectory = 1, kLink = 2, kOwnerKnown = 4 };

void PutEntry(std::FILE* out, const SpoolEntry& entry) {
  const std::uint32_t length = entry.name.Length();
  const unsigned char marks = (entry.directory ? kDirectory : 0) | (entry.link ? kLink : 0) |
                              (entry.ownerKnown ? kOwnerKnown : 0);
  std::fwrite(&length, sizeof length, 1, out);
  std::fwrite(entry.name.Bytes(), 1, length, out);
  std::fwrite(&marks, 1, 1, out);
  std::fwrite(&entry.owner, sizeof entry.owner, 1, out);
}

// The entries PutEntry wrote; false for bytes that are none.
bool GetEntries(const char* bytes, std::size_t length, List<SpoolEntry>* entries) {
  for (std::size_t at = 0; at < length;) {
    std::uint32_t nameLength = 0;
    if (length - at < sizeof nameLength) return false;
    std::memcpy(&nameLength, bytes + at, sizeof nameLength);
    at += sizeof nameLength;
    SpoolEntry entry;
    if (length - at < std::size_t{nameLength} + 1 + sizeof entry.owner) return false;
    entry.name = Text(reinterpret_cast<const unsigned char*>(bytes + at), nameLength);
    const unsigned char marks = static_cast<unsigned char>(bytes[at + nameLength]);
    std::memcpy(&entry.owner, bytes + at + nameLength + 1, sizeof entry.owner);
    at += nameLength + 1 + sizeof entry.owner;
    entry.directory = (marks & kDirectory) != 0;
    entry.link = (marks & kLink) != 0;
    entry.ownerKnown = (marks & kOwnerKnown) != 0;
    entries->Add(static_cast<SpoolEntry&&>(entry));
  }
  return true;
}

// The listing as a task of one user, so that it runs in a worker within the
// run's limit, as the users do: this process then touches nothing of the
// spool, which may hang on a mount that never answers.
struct SpoolListingTask {
  EachUserHead& head;
  Text listedOnDisk;
  Text stopped;  // why the listing did not end, where it did not
};

UserSummary ListInTask(void* context, std::uint32_t, std::FILE* chunk, Turn*) {
  SpoolListingTask& task = *static_cast<SpoolListingTask*>(context);
  Text onDisk;
  const List<SpoolEntry> users = ListUsers(&task.head, &onDisk);
  for (const SpoolEntry& user : users) PutEntry(chunk, user);
  UserSummary summary;
  summary.listed = task.head.listed;
  summary.listingRefusal = task.head.listingRefusal;
  summary.measuredDirectory = onDisk;
  return summary;
}

UserSummary ListingInterrupted(void* context, std::uint32_t, const Interruption& why, std::FILE*) {
  static_cast<SpoolListingTask*>(context)->stopped = InterruptionReason(why);
  return UserSummary();
}

void ListingDone(void* context, std::uint32_t, UserSummary&& summary) {
  SpoolListingTask& task = *static_cast<SpoolListingTask*>(context);
  task.head.listed = summary.listed;
  task.head.listingRefusal = summary.listingRefusal;
  task.listedOnDisk = summary.measuredDirectory;
}

// The users of the directory, listed within the run's limit; why the
// listing did not end in *stopped, where it did not.
List<SpoolEntry> ListUsersWithin(const TimeLimits& limits, EachUserHead* head, Text* onDisk,
                                 Text* stopped) {
  SpoolListingTask listing{*head, Text(), Text()};
  const UserTask task{&listing, ListInTask, ListingInterrupted, ListingDone};
  char* bytes = nullptr;
  std::size_t length = 0;
  std::FILE* entries = open_memstream(&bytes, &length);
  if (entries == nullptr) ExitOutOfMemory();
  const bool written =
      MeasureUsers(1, 1, TimeLimits{0, limits.run, limits.runStart}, task, entries);
  List<SpoolEntry> users;
  const bool whole = std::fclose(entries) == 0 && written && GetEntries(bytes, length, &users);
  std::free(bytes);
  if (!whole) ExitOutOfMemory();
  *onDisk = listing.listedOnDisk;
  *stopped = listing.stopped;
  if (stopped->Length() > 0) head->listed = false;
  return users;
}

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
  EachUserTotals& totals = outcome.totals;
  for (const UserSummary& summary : measuring.summaries) CountUser(&totals, summary);
  totals.identitiesRefused = head.identitiesRefused.Length() > 0;
  totals.bytes = BytesOfDistinctDirectories(measuring.summaries);
  totals.seconds = RunningSeconds() - started;
  if (outcome.complete) writer.end(out, head, measuring.summaries, totals);
  return outcome;
}
