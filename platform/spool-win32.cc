// Windows: the spool's entries as FindFirstFileA lists them, which gives a
// link's own attributes (a directory link is a directory and a reparse
// point); owners are not numbers here, and the check measures as the caller.
#include "platform/spool.h"

namespace {

// With these bits set, a drive that is not ready comes back as an error value instead of a system
// box that would hold up the run.
constexpr unsigned kNoErrorBoxes = win::kFailCriticalErrors | win::kNoOpenFileErrorBox;

// Each test runs only after the one before it matched, so no byte past the NUL is read; "..a"
// still counts as an entry.
bool IsDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A directory link carries both bits (0x410) and so sets directory and link together. ownerKnown
// stays false, which leaves owner without meaning.
SpoolEntry EntryOf(const win::FindData& found) {
  SpoolEntry entry;
  entry.name = Text(found.name);
  entry.directory = (found.attributes & win::kAttributeDirectory) != 0;
  entry.link = (found.attributes & win::kAttributeReparsePoint) != 0;
  entry.hidden = (found.attributes & win::kAttributeHidden) != 0;
  entry.system = (found.attributes & win::kAttributeSystem) != 0;
  return entry;
}

}  // namespace

SpoolListing ListSpool(const Text& directory, SpoolEntrySink* sink) {
  SpoolListing listing;
  const unsigned mode = win::SetErrorMode(kNoErrorBoxes);
  const NulTerminated pattern(Concat(directory, "\\*.*"));
  win::FindData found;
  const win::Handle search = win::FindFirstFileA(pattern.Get(), &found);
  if (search == win::InvalidHandle()) {
    listing.refusal = win::GetLastError();
  } else {
    do {
      if (!IsDotName(found.name)) sink->Take(EntryOf(found));
    } while (win::FindNextFileA(search, &found));
    const win::Dword end = win::GetLastError();
    if (end != win::kErrorNoMoreFiles) listing.refusal = end;
    win::FindClose(search);
  }
  win::SetErrorMode(mode);
  return listing;
}

// The entry name of directory as FindFirstFileA finds it, into *found; 0,
// or the last-error value of the refusal.
win::Dword LookAt(const Text& directory, const Text& name, win::FindData* found) {
  const unsigned mode = win::SetErrorMode(kNoErrorBoxes);
  const NulTerminated path(Concat(Concat(directory, "\\"), name));
  const win::Handle search = win::FindFirstFileA(path.Get(), found);
  const win::Dword error = search == win::InvalidHandle() ? win::GetLastError() : 0;
  if (search != win::InvalidHandle()) win::FindClose(search);
  win::SetErrorMode(mode);
  return error;
}

win::Dword FollowSpoolLink(const Text& directory, const Text& name) {
  win::FindData found;
  const win::Dword error = LookAt(directory, name, &found);
  if (error != 0) return error;
  return (found.attributes & win::kAttributeDirectory) != 0 ? 0 : win::kErrorDirectoryNameInvalid;
}

// Nothing is held open here: the check measures as the caller, whose view is
// its own wherever a path leads.
HeldEntry HoldSpoolEntry(const Text& directory, const Text& name) {
  win::FindData found;
  HeldEntry held;
  held.refusal = LookAt(directory, name, &found);
  if (held.refusal == 0) {
    const SpoolEntry entry = EntryOf(found);
    held.directory = entry.directory;
    held.link = entry.link;
  }
  return held;
}

void ReleaseSpoolEntry() {}

bool ListingReachedHeldEntry(bool) { return true; }
