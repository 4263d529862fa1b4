// The directory the last listing opened: the listing records it, and the
// open opens the names built from it there, as listed, without resolving
// the path again.
#pragma once

#include <cstddef>

#include "text/text.h"

namespace posix_layer {

// Makes the directory fd, opened for the pattern's directory part
// directoryPart[0, length) as written, the record of the listing that
// starts; the record owns fd from now on and closes the last one's.
void RecordListedDirectory(const char* directoryPart, std::size_t length, int fd);
// The listed directory's fd when name lies directly in it, written with the
// same directory part, and *fileName the rest of name; -1 otherwise (also
// before the first listing, and for a pattern without a directory part).
int ListedDirectoryOf(const char* name, const char** fileName);
// Notes the bare name the listing gave last (no separator in it), which
// stays valid until the listing's next fetch or its end, or nullptr for none:
// a full name whose rest equals it needs no scan for separators.
void RecordListedName(const char* name);
// The directory fd as the file system names it (its absolute path, from
// /proc); empty when it cannot be told.
Text DirectoryOnDisk(int fd);
// The directory fd recorded last; -1 before the first listing.
int ListedDirectory();
// How many listings have been recorded: what is taken once per listing is
// stale when this has changed.
unsigned ListingsRecorded();

}  // namespace posix_layer
