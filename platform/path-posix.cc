#include "platform/path-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/calls-posix.h"
#include "text/text.h"

namespace posix_layer {
namespace {

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr int kListingFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool StartsWithDrive(const char* name, std::size_t length) {
  if (length < 2 || name[1] != ':') return false;
  const unsigned char letter = static_cast<unsigned char>(name[0]) | 0x20;
  return letter >= 'a' && letter <= 'z';
}

bool FoldedEqual(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (UpperCaseByte(static_cast<unsigned char>(*a)) !=
        UpperCaseByte(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  return *a == *b;
}

// The entry of directory whose name equals wanted after case folding, the
// least in byte order when several do; false when none does. Folding keeps
// the length, so a name found fits as wanted does.
bool FindFoldedName(int directory, const char* wanted, char (&found)[kLongestName + 1]) {
  const int listing = fileCalls.openAt(directory, ".", kListingFlags);
  if (listing < 0) return false;
  DIR* entries = fdopendir(listing);
  if (entries == nullptr) {
    close(listing);
    return false;
  }
  bool any = false;
  while (const dirent* entry = fileCalls.readDirectory(entries)) {
    if (FoldedEqual(entry->d_name, wanted) && (!any || std::strcmp(entry->d_name, found) < 0)) {
      std::strcpy(found, entry->d_name);
      any = true;
    }
  }
  closedir(entries);
  return any;
}

}  // namespace

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::size_t DirectoryPartLength(const char* name, std::size_t length) {
  std::size_t end = length;
  while (end > 0 && !IsSeparator(name[end - 1])) --end;
  if (end == 0 && StartsWithDrive(name, length)) end = 2;
  return end;
}

int OpenFoldedEntry(int directory, const char* name, std::size_t length, int flags) {
  if (length > kLongestName) {
    errno = ENAMETOOLONG;
    return -1;
  }
  char component[kLongestName + 1];
  std::memcpy(component, name, length);
  component[length] = '\0';
  const int fd = fileCalls.openAt(directory, component, flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  char folded[kLongestName + 1];
  if (!FindFoldedName(directory, component, folded)) {
    errno = ENOENT;  // whatever the scan met, the name is not there
    return -1;
  }
  return fileCalls.openAt(directory, folded, flags);
}

int OpenDirectory(const char* name, std::size_t length) {
  const char* at = name;
  const char* end = name + length;
  bool fromRoot = length > 0 && IsSeparator(name[0]);
  if (StartsWithDrive(name, length)) {
    fromRoot = true;
    at += 2;
  }
  int directory = open(fromRoot ? "/" : ".", kDirectoryFlags);
  while (directory >= 0) {
    while (at < end && IsSeparator(*at)) ++at;
    const char* component = at;
    while (at < end && !IsSeparator(*at)) ++at;
    if (at == component) break;
    const int next = OpenFoldedEntry(directory, component, at - component, kDirectoryFlags);
    const int error = errno;
    close(directory);
    errno = error;
    directory = next;
  }
  return directory;
}

}  // namespace posix_layer
