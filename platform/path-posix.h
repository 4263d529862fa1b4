// Windows-style names on a Linux file system: "\" and "/" both separate, a
// drive letter stands for the root, and each component of a typed path is
// opened under the spelling its directory lists: as written where it exists
// so, else the one that equals it with case folded.
#pragma once

#include <cstddef>

namespace posix_layer {

// The longest name a Windows directory entry can have, in bytes.
constexpr std::size_t kLongestName = 255;

bool IsSeparator(char c);
// Length of name's directory part: up to its last separator, or the drive of
// "C:name"; the rest is the last component.
std::size_t DirectoryPartLength(const char* name, std::size_t length);
// Opens the entry name[0, length) of directory with flags: as written when it
// exists, else the entry whose name equals it after case folding, the least
// in byte order when several do. Where the file system may fold case, a name
// that opens as written but is not listed so is opened under the spelling
// listed, the one other programs open it by. -1 with errno set when refused.
int OpenFoldedEntry(int directory, const char* name, std::size_t length, int flags);
// Whether the file system of directory may find an entry under a spelling
// other than its own. Only file systems known to be case-sensitive say no:
// ext4, f2fs and tmpfs unless the directory has the casefold attribute, xfs,
// btrfs, overlay and a few more; any other (FUSE, vfat, NFS, CIFS...) may.
bool MayFoldCase(int directory);
// Opens the directory that name[0, length) names, each component as
// OpenFoldedEntry finds it, from the root after a drive or a leading
// separator, else from the current directory; held as an O_PATH descriptor
// for the names in it. -1 with errno set when refused.
int OpenDirectory(const char* name, std::size_t length);
// OpenDirectory for a listing: where the walk opens the path at once (see
// RememberWalks), the directory is opened for reading as well (*readable),
// which saves the listing an open of its own.
int OpenDirectoryToList(const char* name, std::size_t length, bool* readable);
// From now on (remember) each walk of OpenDirectory takes what an earlier
// walk of the process learnt about a directory it passed, by the same path
// as typed, instead of asking the file system again: whether the directory
// may fold case, and how it lists a component (taken only where the
// identity in force may list it too). Every component is still opened,
// with the identity in force; a path whose directories are all known not
// to fold case is opened in one call. For a process that walks the same
// directories again and again, as one user after another, while their
// names and file systems stay as they are. false forgets what was learnt,
// and walks ask again.
void RememberWalks(bool remember);

}  // namespace posix_layer
