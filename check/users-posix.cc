// Linux: the spool listed in a worker process where the run has a limit,
// its users sent back as bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check/measure_as.h"
#include "check/memory.h"
#include "check/users.h"

namespace {

// The listing sent from a worker: each user's entry as its name's length,
// the name and a byte of its marks.
enum EntryMark : unsigned char { kDirectory = 1, kLink = 2 };

// A failed write shows in out's error indicator, for which the worker ends
// without sending its part.
void PutEntry(std::FILE* out, const SpoolEntry& entry) {
  const std::uint32_t length = entry.name.Length();
  const unsigned char marks = (entry.directory ? kDirectory : 0) | (entry.link ? kLink : 0);
  (void)std::fwrite(&length, sizeof length, 1, out);
  (void)std::fwrite(entry.name.Bytes(), 1, length, out);
  (void)std::fwrite(&marks, 1, 1, out);
}

// The entries PutEntry wrote; false for bytes that are none.
bool GetEntries(const char* bytes, std::size_t length, List<SpoolEntry>* entries) {
  for (std::size_t at = 0; at < length;) {
    std::uint32_t nameLength = 0;
    if (length - at < sizeof nameLength) return false;
    std::memcpy(&nameLength, bytes + at, sizeof nameLength);
    at += sizeof nameLength;
    SpoolEntry entry;
    if (length - at < std::size_t{nameLength} + 1) return false;
    entry.name = Text(reinterpret_cast<const unsigned char*>(bytes + at), nameLength);
    const unsigned char marks = static_cast<unsigned char>(bytes[at + nameLength]);
    at += nameLength + 1;
    entry.directory = (marks & kDirectory) != 0;
    entry.link = (marks & kLink) != 0;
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

}  // namespace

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
