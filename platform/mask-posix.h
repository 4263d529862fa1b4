// Win32 mask matching for the POSIX listing.
#pragma once

#include "platform/path-posix.h"

namespace posix_layer {

// Whether name matches the Win32 mask, both sides case-folded. "?" is one
// character, or none before a "." or the end; "*" followed by "." does not
// take the name's last dot; a "." followed by "*", "?" or the mask's end may
// also match the end. So "*.*" matches every name and "*." the names without
// a dot. A name longer than kLongestName never matches.
bool MaskMatches(const char* mask, const char* name);

}  // namespace posix_layer
