// The entries at the top of a spool, where fendrako-check finds its users:
// each entry as it is itself, a link not followed, under every name the
// system lists, also those fendrako's own listing leaves out.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "text/text.h"

// One entry of the spool, "." and ".." never among them.
struct SpoolEntry {
  Text name;
  bool directory = false;  // the entry itself is one (Windows: a directory link too)
  bool link = false;       // a symbolic link (Windows: a reparse point)
  bool hidden = false;     // a name starting with "." (Windows: the hidden attribute)
  bool system = false;     // a FIFO, socket or device (Windows: the system attribute)
};

// What listing the spool gave besides its entries.
struct SpoolListing {
  win::Dword refusal = 0;  // 0 when every entry was listed, else the last-error value
  Text onDisk;             // the directory as the file system names it; empty where unknown
};

// Where ListSpool hands the entries.
class SpoolEntrySink {
 public:
  // One entry, in the order listed.
  virtual void Take(SpoolEntry&& entry) = 0;

 protected:
  ~SpoolEntrySink() = default;
};

// Lists directory, named the Windows way and at any length the system
// takes, with the identity in force, handing each entry to sink.
SpoolListing ListSpool(const Text& directory, SpoolEntrySink* sink);

// Follows the link name, an entry of directory, with the identity in force:
// 0 when it leads to a directory, win::kErrorDirectoryNameInvalid when it leads to
// something else, else the last-error value of the refusal. The entry
// held for that name (HoldSpoolEntry) is followed as it was held.
win::Dword FollowSpoolLink(const Text& directory, const Text& name);

// An entry of the spool as HoldSpoolEntry found it.
struct HeldEntry {
  win::Dword refusal = 0;       // 0 when found, else the last-error value of the refusal
  bool directory = false;       // the entry itself is one
  bool link = false;            // a symbolic link (Windows: a reparse point)
  bool ownerKnown = false;      // natively, where found
  std::uint32_t owner = 0;      // the uid owning the entry itself, not what a link leads to
  bool othersMayWrite = false;  // the spool lets others than its owner and group write in it,
                                // as the process's first hold in it found the spool
};

// Looks at the entry name of directory as it is itself, with the identity
// in force, and natively holds it open so, until ReleaseSpoolEntry or the
// next hold: the owner that decides whose identity measures is the owner
// of what is measured. A listing of the user's directory must then reach
// it (ListingReachedHeldEntry).
HeldEntry HoldSpoolEntry(const Text& directory, const Text& name);

// Ends the hold, and what ListingReachedHeldEntry refused.
void ReleaseSpoolEntry();

// Whether the listing that has just started (started), or tried and failed,
// reached the held entry: lists the entry itself or a directory below it,
// or what the held link leads to or one below that, reached through that
// very link; true where nothing is held (always on Windows, where the check
// measures as the caller). False refuses the rest of that measurement, every
// open and fetch, until ReleaseSpoolEntry.
bool ListingReachedHeldEntry(bool started);
