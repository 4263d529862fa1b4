#include "check/each_user.h"

#include "measure/directory.h"

namespace {

bool IsUser(const ExplainedEntry& entry) {
  return entry.verdict == EntryVerdict::kDirectory &&
         (entry.attributes & (win::kAttributeHidden | win::kAttributeSystem)) == 0;
}

// Byte order, a shorter name first when it is the other's start.
bool NameBefore(const Text& a, const Text& b) {
  const std::uint32_t common = a.Length() < b.Length() ? a.Length() : b.Length();
  for (std::uint32_t i = 0; i < common; ++i) {
    if (a.Bytes()[i] != b.Bytes()[i]) return a.Bytes()[i] < b.Bytes()[i];
  }
  return a.Length() < b.Length();
}

bool Before(const UserExplanation& a, const UserExplanation& b) {
  if (a.explanation.decision.usedSize != b.explanation.decision.usedSize) {
    return a.explanation.decision.usedSize > b.explanation.decision.usedSize;
  }
  return NameBefore(a.user, b.user);
}

}  // namespace

EachUser ExplainEachUser(const Text& directory, const Text& pmuserValue, const Text& tail,
                         const Progress& progress) {
  EachUser all;
  all.directory = directory;
  Explanation listing;
  {
    const EntryCollector collector(&listing);
    for (Text name = FirstEntryName(Concat(directory, "\\*.*")); !TextEquals(name, Text());
         name = NextEntryName()) {
    }
  }
  all.pattern = listing.pattern;
  all.listed = listing.listed;
  all.listingRefusal = listing.listingRefusal;

  List<Text> names;
  for (const ExplainedEntry& entry : listing.entries) {
    if (IsUser(entry)) names.Add(Text(entry.name));
  }
  for (std::uint32_t i = 0; i < names.Count(); ++i) {
    UserExplanation user{names[i], Explain(names[i], pmuserValue, tail)};
    if (user.explanation.decision.boxDue) ++all.boxesDue;
    all.bytes += user.explanation.bytes;
    // Insertion keeps the list sorted; equal users keep the listing's order.
    all.users.Add(static_cast<UserExplanation&&>(user));
    for (std::uint32_t at = all.users.Count() - 1;
         at > 0 && Before(all.users[at], all.users[at - 1]); --at) {
      UserExplanation moved = static_cast<UserExplanation&&>(all.users[at]);
      all.users[at] = static_cast<UserExplanation&&>(all.users[at - 1]);
      all.users[at - 1] = static_cast<UserExplanation&&>(moved);
    }
    progress.report(progress.context, i + 1, names.Count());
  }
  return all;
}
