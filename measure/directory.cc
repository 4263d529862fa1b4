#include "measure/directory.h"

#include <cstring>

#include "measure/file_access.h"
#include "measure/observer.h"
#include "platform/win32.h"

namespace {

constexpr std::int32_t kLongestPattern = 256;
constexpr win::Dword kUncounted =
    win::kAttributeHidden | win::kAttributeSystem | win::kAttributeDirectory;

// The listing in progress: its search stays open until the next listing
// starts or the process ends.
win::Handle listingSearch = win::InvalidHandle();
win::FindData listingEntry;

bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

EntryVerdict FilterVerdict(const win::FindData& entry) {
  if (IsDotEntry(entry.name)) return EntryVerdict::kDotEntry;
  if ((entry.attributes & kUncounted) == 0) return EntryVerdict::kPasses;
  if (entry.attributes & win::kAttributeDirectory) return EntryVerdict::kDirectory;
  if (entry.attributes & win::kAttributeHidden) return EntryVerdict::kHidden;
  return EntryVerdict::kSystem;
}

// The next entry into listingEntry; false when the fetch is refused.
bool FetchNext() {
  const win::Dword lastError =
      GuardedSystemCall([] { win::FindNextFileA(listingSearch, &listingEntry); });
  if (lastError == 0) return true;
  ReportStep(&MeasureObserver::fetchRefused, lastError);
  return false;
}

// Fetches entries until one passes the filter; the listing's entry, which
// holds it until the next fetch, or nullptr when a fetch is refused or the
// name is empty, which ends the listing as the empty Text does.
const win::FindData* FirstPassingFromCurrent() {
  for (;;) {
    const EntryVerdict verdict = FilterVerdict(listingEntry);
    ReportStep(&MeasureObserver::entryListed, listingEntry, verdict);
    if (verdict == EntryVerdict::kPasses) {
      return listingEntry.name[0] != '\0' ? &listingEntry : nullptr;
    }
    if (!FetchNext()) return nullptr;
  }
}

// Ends the listing in progress and starts one of pattern as it is; the
// first passing entry, or nullptr as FirstPassingFromCurrent gives it.
const win::FindData* StartListing(const Text& pattern) {
  if (listingSearch != win::InvalidHandle()) {
    GuardedSystemCall([] { win::FindClose(listingSearch); });
    listingSearch = win::InvalidHandle();
  }
  const NulTerminated patternString(pattern);
  win::Handle search = win::InvalidHandle();
  const win::Dword lastError =
      GuardedSystemCall([&] { search = win::FindFirstFileA(patternString.Get(), &listingEntry); });
  ReportStep(&MeasureObserver::listingStarted, patternString.Get(), search != win::InvalidHandle(),
             lastError);
  if (search == win::InvalidHandle()) return nullptr;
  listingSearch = search;
  return FirstPassingFromCurrent();
}

// FirstEntryName and NextEntryName without a Text for each name: the entry,
// or nullptr where they give the empty Text.
const win::FindData* FirstListedEntry(const Text& pattern) {
  Text cut = Substring(pattern, 1, kLongestPattern);
  const Text last = Substring(cut, -1, 1);
  if (TextEquals(last, ":") || TextEquals(last, "\\")) cut = Concat(cut, "*.*");
  return StartListing(cut);
}

const win::FindData* NextListedEntry() {
  if (listingSearch == win::InvalidHandle() || !FetchNext()) return nullptr;
  return FirstPassingFromCurrent();
}

Text NameOf(const win::FindData* entry) { return entry != nullptr ? Text(entry->name) : Text(); }

}  // namespace

Text FirstEntryName(const Text& pattern) { return NameOf(FirstListedEntry(pattern)); }

Text NextEntryName() { return NameOf(NextListedEntry()); }

void ListEveryEntry(const Text& pattern) {
  const win::FindData* entry = StartListing(pattern);
  while (entry != nullptr) entry = NextListedEntry();
}

// Each full name is cut on the stack, straight from the listing's entry, so
// that no listed file costs an allocation, and only its own name is copied.
double MeasureDirectory(const Text& path) {
  double byteTotal = 0.0;
  const Text directoryPart = Concat(path, "\\");
  const win::FindData* entry = FirstListedEntry(Concat(directoryPart, "*.*"));
  FullNames fullNames = FullNamesIn(directoryPart);
  while (entry != nullptr) {
    const OpenFile file = OpenForSize(
        FullNameOf(fullNames, entry->name, entry->nameLength, entry->nameHoldsWildcard));
    byteTotal += FileSize(file);
    CloseFile(file);
    entry = NextListedEntry();
  }
  return byteTotal;
}
