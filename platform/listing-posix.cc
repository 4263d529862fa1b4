// POSIX backend for the listing calls of win32.h: FindFirstFileA,
// FindNextFileA and FindClose over a directory named the Windows way
// (path-posix.h) and filtered by a Win32 mask (mask-posix.h).
//
//   Search             an open listing: the directory's entries and the mask
//   AttributesOf       Win32 attributes from the entry's type and name
//   NextMatch          the next entry a Windows directory could hold that
//                      matches the mask
//   OpenSearch,        a listing's start and end
//   CloseSearch
//   FindFirstFileA,    the calls; FindFirstFileA records the directory it
//   FindNextFileA,     opened (listed-directory-posix.h), where the open
//   FindClose          then finds the names it lists, and NextMatch the name
//                      it gave last
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/calls-posix.h"
#include "platform/directory-stream-posix.h"
#include "platform/errors-posix.h"
#include "platform/listed-directory-posix.h"
#include "platform/mask-posix.h"
#include "platform/path-posix.h"
#include "platform/win32.h"

namespace win {
namespace {

using posix_layer::fileCalls;
using posix_layer::kLongestName;

constexpr int kListingFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// An open listing. The directory's own "." and ".." come first, as Windows
// lists them, except at the root, which has neither.
struct Search {
  posix_layer::DirectoryStream entries;
  int dotsToList;
  bool matchesAll;
  char* mask;  // NUL-terminated, in the same allocation, after the search
};

// The process's root, looked at once: the programs never change it.
bool IsRoot(int fd) {
  static struct stat root;
  static const bool rootKnown = stat("/", &root) == 0;
  struct stat directory;
  return rootKnown && fstat(fd, &directory) == 0 && directory.st_dev == root.st_dev &&
         directory.st_ino == root.st_ino;
}

unsigned char TypeOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISREG(mode)) return DT_REG;
  return DT_UNKNOWN;
}

// Attributes from the entry's type; only links and entries of unknown type
// cost a stat. A link is a reparse point, as Windows lists one, with the
// attributes of what it leads to; a dangling link is an ordinary file, whose
// open will fail, and so is a link the stat may not follow.
Dword AttributesOf(int directory, const char* name, unsigned char type) {
  const Dword link = type == DT_LNK ? kAttributeReparsePoint : 0;
  if (type == DT_LNK || type == DT_UNKNOWN) {
    struct stat status;
    type = fileCalls.statAt(directory, name, &status) == 0 ? TypeOfMode(status.st_mode)
                                                           : static_cast<unsigned char>(DT_REG);
  }
  Dword attributes = type == DT_DIR ? kAttributeDirectory : type == DT_REG ? 0 : kAttributeSystem;
  if (name[0] == '.') attributes |= kAttributeHidden;
  attributes |= link;
  return attributes != 0 ? attributes : kAttributeNormal;
}

bool IsDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The search's next matching entry into *entry, its name the listing's own
// until the next read; false with the last-error value set at the end or on
// a read error. A name a Windows directory could not hold is left out: one
// longer than a listing entry takes, or one with a "\", which would split
// it into a path reaching past the directory.
bool NextMatch(Search* search, FindData* entry) {
  posix_layer::RecordListedName(nullptr);  // the next read may reuse the last name's memory
  for (;;) {
    const char* name;
    unsigned char type = DT_DIR;
    if (search->dotsToList > 0) {
      name = search->dotsToList == 2 ? "." : "..";
      --search->dotsToList;
    } else {
      errno = 0;
      const dirent* found = fileCalls.readDirectory(&search->entries);
      if (found == nullptr) {
        SetLastError(errno != 0 ? posix_layer::ErrorFromErrno(errno) : kErrorNoMoreFiles);
        return false;
      }
      name = found->d_name;
      type = found->d_type;
      if (IsDotName(name)) continue;
    }
    // One scan finds the end, a "\" or a wildcard, whichever comes first;
    // after a wildcard the rest is scanned for a "\".
    std::size_t length = std::strcspn(name, "\\*?");
    const bool wildcard = name[length] == '*' || name[length] == '?';
    if (wildcard) length = strchrnul(name + length, '\\') - name;
    if (name[length] != '\0' || length > kLongestName) continue;
    if (!search->matchesAll && !posix_layer::MaskMatches(search->mask, name)) continue;
    entry->attributes = AttributesOf(search->entries.fd, name, type);
    entry->name = name;
    entry->nameLength = static_cast<Dword>(length);
    entry->nameHoldsWildcard = wildcard;
    posix_layer::RecordListedName(name);
    return true;
  }
}

// The search of directory, open for reading already where readable.
Search* OpenSearch(int directory, bool readable, const char* mask) {
  const std::size_t maskLength = std::strlen(mask);
  const int listing = readable ? fcntl(directory, F_DUPFD_CLOEXEC, 0)
                               : fileCalls.openAt(directory, ".", kListingFlags);
  if (listing < 0) {
    posix_layer::FailFromErrno();
    return nullptr;
  }
  Search* search = static_cast<Search*>(std::malloc(sizeof(Search) + maskLength + 1));
  if (search == nullptr) {
    SetLastError(kErrorGeneralFailure);
    close(listing);
    return nullptr;
  }
  posix_layer::OpenDirectoryStream(&search->entries, listing);
  search->dotsToList = IsRoot(listing) ? 0 : 2;
  search->matchesAll = std::strcmp(mask, "*") == 0 || std::strcmp(mask, "*.*") == 0;
  search->mask = reinterpret_cast<char*>(search + 1);
  std::memcpy(search->mask, mask, maskLength + 1);
  return search;
}

void CloseSearch(Search* search) {
  posix_layer::RecordListedName(nullptr);
  posix_layer::CloseDirectoryStream(&search->entries);
  std::free(search);
}

bool IsSearch(Handle search) { return search != nullptr && search != InvalidHandle(); }

}  // namespace

Handle FindFirstFileA(const char* pattern, FindData* entry) {
  const std::size_t length = std::strlen(pattern);
  const std::size_t directoryLength = posix_layer::DirectoryPartLength(pattern, length);
  const char* wildcard = std::strpbrk(pattern, "*?");
  if (wildcard != nullptr && wildcard < pattern + directoryLength) {
    SetLastError(kErrorInvalidName);
    return InvalidHandle();
  }
  bool readable = false;
  const int directory = posix_layer::OpenDirectoryToList(pattern, directoryLength, &readable);
  if (directory < 0) {
    posix_layer::FailOpeningDirectory();
    return InvalidHandle();
  }
  Search* search = OpenSearch(directory, readable, pattern + directoryLength);
  posix_layer::RecordListedDirectory(pattern, directoryLength, directory);
  if (search == nullptr) return InvalidHandle();
  if (!NextMatch(search, entry)) {
    if (GetLastError() == kErrorNoMoreFiles) SetLastError(kErrorFileNotFound);
    CloseSearch(search);
    return InvalidHandle();
  }
  return search;
}

bool FindNextFileA(Handle search, FindData* entry) {
  if (!IsSearch(search)) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return NextMatch(static_cast<Search*>(search), entry);
}

bool FindClose(Handle search) {
  if (!IsSearch(search)) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  CloseSearch(static_cast<Search*>(search));
  return true;
}

}  // namespace win
