#include "check/users.h"

#include <cstdlib>

#include "check/memory.h"

int CompareNames(const Text& a, const Text& b) {
  const std::uint32_t common = a.Length() < b.Length() ? a.Length() : b.Length();
  for (std::uint32_t i = 0; i < common; ++i) {
    if (a.Bytes()[i] != b.Bytes()[i]) return a.Bytes()[i] < b.Bytes()[i] ? -1 : 1;
  }
  return a.Length() < b.Length() ? -1 : a.Length() > b.Length() ? 1 : 0;
}

namespace {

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

}  // namespace

List<SpoolEntry> ListUsers(EachUserHead* head, Text* onDisk) {
  Listing listing{*head, List<SpoolEntry>()};
  const SpoolListing listed = ListSpool(head->directory, TakeIfUser, &listing);
  head->listed = listed.refusal == 0;
  head->listingRefusal = listed.refusal;
  *onDisk = listed.onDisk;
  const std::uint32_t n = listing.users.Count();
  // NOLINTBEGIN(bugprone-sizeof-expression): the entries sorted through pointers
  SpoolEntry** order = static_cast<SpoolEntry**>(std::malloc(sizeof(SpoolEntry*) * (n + 1)));
  if (order == nullptr) ExitOutOfMemory();
  for (std::uint32_t i = 0; i < n; ++i) order[i] = &listing.users[i];
  std::qsort(order, n, sizeof *order, CompareEntries);
  // NOLINTEND(bugprone-sizeof-expression)
  List<SpoolEntry> users;
  for (std::uint32_t i = 0; i < n; ++i) users.Add(static_cast<SpoolEntry&&>(*order[i]));
  std::free(order);
  return users;
}
