#include "measure/directory.h"

#include <cstring>

#include "measure/file_access.h"
#include "platform/win32.h"

namespace {

constexpr std::int32_t kLongestPattern = 256;
constexpr win::Dword kUncounted =
    win::kAttributeHidden | win::kAttributeSystem | win::kAttributeDirectory;

// The listing in progress: its search stays open until the next listing
// starts or the process ends.
win::Handle listingSearch = win::InvalidHandle();
win::FindData listingEntry;

bool PassesFilter(const win::FindData& entry) {
  return std::strcmp(entry.name, ".") != 0 && std::strcmp(entry.name, "..") != 0 &&
         (entry.attributes & kUncounted) == 0;
}

// Fetches entries until one passes the filter; its name, or empty when a
// fetch is refused.
Text FirstPassingFromCurrent() {
  while (!PassesFilter(listingEntry)) {
    if (GuardedSystemCall([] { win::FindNextFileA(listingSearch, &listingEntry); }) != 0) {
      return Text();
    }
  }
  return Text(listingEntry.name);
}

}  // namespace

Text FirstEntryName(const Text& pattern) {
  Text cut = Substring(pattern, 1, kLongestPattern);
  const Text last = Substring(cut, -1, 1);
  if (TextEquals(last, ":") || TextEquals(last, "\\")) cut = Concat(cut, "*.*");
  if (listingSearch != win::InvalidHandle()) {
    GuardedSystemCall([] { win::FindClose(listingSearch); });
    listingSearch = win::InvalidHandle();
  }
  const NulTerminated patternString(cut);
  win::Handle search = win::InvalidHandle();
  GuardedSystemCall([&] { search = win::FindFirstFileA(patternString.Get(), &listingEntry); });
  if (search == win::InvalidHandle()) return Text();
  listingSearch = search;
  return FirstPassingFromCurrent();
}

Text NextEntryName() {
  if (listingSearch == win::InvalidHandle()) return Text();
  if (GuardedSystemCall([] { win::FindNextFileA(listingSearch, &listingEntry); }) != 0) {
    return Text();
  }
  return FirstPassingFromCurrent();
}

double MeasureDirectory(const Text& path) {
  double byteTotal = 0.0;
  const Text directoryPart = Concat(path, "\\");
  Text name = FirstEntryName(Concat(directoryPart, "*.*"));
  while (!TextEquals(name, Text())) {
    const OpenFile file = OpenForSize(Concat(directoryPart, name));
    byteTotal += FileSize(file);
    CloseFile(file);
    name = NextEntryName();
  }
  return byteTotal;
}
