// Linux: the spool listed in a worker process where the run has a limit,
// its users sent back as bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check/base/memory.h"
#include "check/measure_as.h"
#include "check/summary_task.h"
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
// spool, which may hang on a mount that never answers. The listing's
// outcome travels in the summary's fields of the same meaning.
class SpoolListingTask final : public SummaryTask {
 public:
  explicit SpoolListingTask(EachUserHead* head) : head_(*head) {}

  void Measure(std::uint32_t, std::FILE* part, Turn*) override {
    Text onDisk;
    const List<SpoolEntry> users = ListUsers(&head_, &onDisk);
    for (const SpoolEntry& user : users) PutEntry(part, user);
    summary = UserSummary();
    summary.listed = head_.listed;
    summary.listingRefusal = head_.listingRefusal;
    summary.measuredDirectory = onDisk;
  }

  void Interrupted(std::uint32_t, const Interruption& why, std::FILE*) override {
    stopped = InterruptionReason(why);
    summary = UserSummary();
  }

  void Pass(std::uint32_t) override {
    head_.listed = summary.listed;
    head_.listingRefusal = summary.listingRefusal;
    listedOnDisk = summary.measuredDirectory;
  }

  Text listedOnDisk;
  Text stopped;  // why the listing did not end, where it did not

 private:
  EachUserHead& head_;
};

}  // namespace

List<SpoolEntry> ListUsersWithin(const TimeLimits& limits, EachUserHead* head, Text* onDisk,
                                 Text* stopped) {
  SpoolListingTask listing(head);
  char* bytes = nullptr;
  std::size_t length = 0;
  std::FILE* entries = open_memstream(&bytes, &length);
  if (entries == nullptr) ExitOutOfMemory();
  const bool written = RunPool(1, 1, TimeLimits{0, limits.run, limits.runStart}, listing, entries);
  List<SpoolEntry> users;
  const bool whole = std::fclose(entries) == 0 && written && GetEntries(bytes, length, &users);
  std::free(bytes);
  if (!whole) ExitOutOfMemory();
  *onDisk = listing.listedOnDisk;
  *stopped = listing.stopped;
  if (stopped->Length() > 0) head->listed = false;
  return users;
}
