/*
 * Ranks two names by their first differing byte, else by length.
 */
#include "check/base/order.h"

int CompareNames(const Text& a, const Text& b) {
  const std::uint32_t common = a.Length() < b.Length() ? a.Length() : b.Length();
  for (std::uint32_t i = 0; i < common; ++i) {
    if (a.Bytes()[i] != b.Bytes()[i]) return a.Bytes()[i] < b.Bytes()[i] ? -1 : 1;
  }
  // No common byte differed: "ab" against "abc" gives -1.
  return a.Length() < b.Length() ? -1 : a.Length() > b.Length() ? 1 : 0;
}
