// POSIX backend: the record of the directory the last listing opened.
//
//   RecordListedDirectory   kept when a listing starts, until the next
//   RecordListedName        the name the listing gave last
//   ListedDirectoryOf       whether a full name lies directly in it: one
//                           comparison of its directory part, then of the
//                           rest with the last listed name, else a scan of
//                           the rest for a separator
//   ListingsRecorded        for what the open takes once per listing
//   DirectoryOnDisk         a directory's name on disk, from /proc, for
//                           explaining the measurement
//   ListedDirectory         the directory recorded last
#include "platform/listed-directory-posix.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/proc-fd-posix.h"

namespace posix_layer {
namespace {

struct ListedDirectory {
  char* directoryPart = nullptr;  // as the pattern wrote it, malloc'd
  std::size_t length = 0;
  int fd = -1;
  unsigned listings = 0;
  const char* lastName = nullptr;  // owned by the listing
};
ListedDirectory listed;

}  // namespace

void RecordListedDirectory(const char* directoryPart, std::size_t length, int fd) {
  ++listed.listings;
  std::free(listed.directoryPart);
  if (listed.fd >= 0) close(listed.fd);
  listed.directoryPart = static_cast<char*>(std::malloc(length + 1));
  listed.fd = listed.directoryPart != nullptr ? fd : -1;
  if (listed.fd < 0) {
    close(fd);
    listed.length = 0;
    return;
  }
  std::memcpy(listed.directoryPart, directoryPart, length);
  listed.length = length;
}

// The directory part of a pattern ends in a separator, or is a drive ("C:"),
// so a name that starts with it and has no separator after it has it as its
// own directory part.
int ListedDirectoryOf(const char* name, const char** fileName) {
  if (listed.fd < 0 || listed.length == 0 ||
      std::strncmp(name, listed.directoryPart, listed.length) != 0) {
    return -1;
  }
  const char* rest = name + listed.length;
  // The name just listed is the usual rest, and one compare costs less than the scans.
  if (listed.lastName == nullptr || std::strcmp(rest, listed.lastName) != 0) {
    // Two single-byte scans cost less than one scan for a set of two.
    const char* end = strchrnul(rest, '\\');
    if (*end != '\0' || std::memchr(rest, '/', end - rest) != nullptr) return -1;
  }
  *fileName = rest;
  return listed.fd;
}

void RecordListedName(const char* name) { listed.lastName = name; }

unsigned ListingsRecorded() { return listed.listings; }

Text DirectoryOnDisk(int fd) {
  if (fd < 0) return Text();
  char target[4096];
  const ssize_t length = readlink(ProcFdLinkOf(fd).path, target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return Text();
  return Text(reinterpret_cast<const unsigned char*>(target), static_cast<std::uint32_t>(length));
}

int ListedDirectory() { return listed.fd; }

}  // namespace posix_layer
