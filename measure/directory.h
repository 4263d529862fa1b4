// Listing the mail directory and totalling the sizes of the files in it.
#pragma once

#include "text/text.h"

// Ends the listing in progress and starts one of pattern (cut to 256 bytes,
// "*.*" appended after a final ":" or "\"); the first entry name that is
// neither ".", "..", hidden, system nor a directory; empty when there is none.
Text FirstEntryName(const Text& pattern);
// The listing's next entry name that passes the same filter; empty once it
// has run out, or when no listing is in progress.
Text NextEntryName();
// Lists every entry of pattern, taken as it is (the cut is fendrako's rule for
// its own mail directory), so that an observer sees each; the listing stays
// in progress as FirstEntryName's does.
void ListEveryEntry(const Text& pattern);
// The byte total of the countable files lying directly in the directory path.
double MeasureDirectory(const Text& path);
