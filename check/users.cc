#include "check/users.h"

namespace {

int CompareEntries(const SpoolEntry& a, const SpoolEntry& b) {
  return CompareNames(a.name, b.name);
}

// The users among the spool's entries.
struct Listing final : SpoolEntrySink {
  explicit Listing(const EachUserHead& spoolHead) : head(spoolHead) {}
  void Take(SpoolEntry&& entry) override;
  const EachUserHead& head;
  List<SpoolEntry> users;
};

// Whether a link, followed as the caller, leads to something other than a
// directory or nowhere: no user, as a file lying there is none.
bool LeadsToNoDirectory(const Text& spool, const Text& name) {
  const win::Dword followed = FollowSpoolLink(spool, name);
  return followed == win::kErrorDirectoryNameInvalid || followed == win::kErrorFileNotFound ||
         followed == win::kErrorPathNotFound;
}

// A user is a directory or a link that is neither hidden nor system. A
// link measured as its user is followed only with that user's identity;
// as the caller it is followed now, and one it cannot follow is a user
// whose listing will say why.
void Listing::Take(SpoolEntry&& entry) {
  if (entry.hidden || entry.system || !(entry.directory || entry.link)) return;
  if (!entry.directory && !head.eachAsItself && LeadsToNoDirectory(head.directory, entry.name)) {
    return;
  }
  users.Add(static_cast<SpoolEntry&&>(entry));
}

}  // namespace

List<SpoolEntry> ListUsers(EachUserHead* head, Text* onDisk) {
  Listing listing(*head);
  const SpoolListing listed = ListSpool(head->directory, &listing);
  head->listed = listed.refusal == 0;
  head->listingRefusal = listed.refusal;
  *onDisk = listed.onDisk;
  const Order<SpoolEntry, CompareEntries> order(listing.users);
  List<SpoolEntry> users;
  for (std::uint32_t i = 0; i < order.Count(); ++i) users.Add(static_cast<SpoolEntry&&>(order[i]));
  return users;
}
