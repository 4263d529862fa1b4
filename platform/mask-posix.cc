/*
 * Decides whether a name matches a Win32 mask by filling a table from the ends of both strings,
 * keeping only two rows, so repeated stars cost no backtracking.
 */
#include "platform/mask-posix.h"

#include <cstring>

#include "text/text.h"

namespace posix_layer {

bool MaskMatches(const char* mask, const char* name) {
  // The bounded scan stops early on an oversized name, and n of at most 255 keeps the indexes
  // below within both rows.
  const std::size_t n = strnlen(name, kLongestName + 1);
  if (n > kLongestName) return false;
  const std::size_t m = std::strlen(mask);
  const char* lastDot = std::strrchr(name, '.');
  const std::size_t lastDotAt = lastDot != nullptr ? lastDot - name : n;
  // rest[i]: mask from j on matches the name from i on; j runs backwards.
  bool rest[kLongestName + 2];
  bool next[kLongestName + 2];
  for (std::size_t i = 0; i <= n; ++i) next[i] = i == n;
  for (std::size_t j = m; j-- > 0;) {
    const char c = mask[j];
    const char after = mask[j + 1];
    // Runs backwards because a star reads rest[i + 1] from the row being filled.
    for (std::size_t i = n + 1; i-- > 0;) {
      const bool atEnd = i == n;
      const bool atDot = !atEnd && name[i] == '.';
      bool matches;
      if (c == '*') {
        // With "*.tar" and "archive.tar.txt" the star may take the dot at 7 but not the last one
        // at 11, where ".tar" fails against ".txt".
        const bool mayTake = !atEnd && (after != '.' || i != lastDotAt);
        matches = next[i] || (mayTake && rest[i + 1]);
      } else if (c == '?') {
        matches = (!atEnd && !atDot && next[i + 1]) || ((atEnd || atDot) && next[i]);
      } else if (c == '.' && (after == '*' || after == '?' || after == '\0')) {
        matches = (atDot && next[i + 1]) || (atEnd && next[i]);
      } else {
        matches = !atEnd &&
                  UpperCaseByte(static_cast<unsigned char>(name[i])) ==
                      UpperCaseByte(static_cast<unsigned char>(c)) &&
                  next[i + 1];
      }
      rest[i] = matches;
    }
    std::memcpy(next, rest, n + 1);
  }
  return next[0];
}

}  // namespace posix_layer
