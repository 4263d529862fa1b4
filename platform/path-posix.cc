#include "platform/path-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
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

bool IsDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

enum class Listed { kAsWanted, kFolded, kNot };

// How directory lists wanted: under that very spelling, or only under one
// that equals it after case folding, which goes into found (the least in
// byte order when several do). Folding keeps the length, so a name found
// fits as wanted does.
Listed FindSpelling(int directory, const char* wanted, char (&found)[kLongestName + 1]) {
  const int listing = fileCalls.openAt(directory, ".", kListingFlags);
  if (listing < 0) return Listed::kNot;
  DIR* entries = fdopendir(listing);
  if (entries == nullptr) {
    close(listing);
    return Listed::kNot;
  }
  Listed listed = Listed::kNot;
  while (const dirent* entry = fileCalls.readDirectory(entries)) {
    if (std::strcmp(entry->d_name, wanted) == 0) {
      listed = Listed::kAsWanted;
      break;
    }
    if (FoldedEqual(entry->d_name, wanted) &&
        (listed == Listed::kNot || std::strcmp(entry->d_name, found) < 0)) {
      std::strcpy(found, entry->d_name);
      listed = Listed::kFolded;
    }
  }
  closedir(entries);
  return listed;
}

// The directory's casefold attribute, which ext4, f2fs and tmpfs give
// directories one by one.
bool HasCasefoldAttribute(int directory) {
  const int opened = fileCalls.openAt(directory, ".", kListingFlags);
  if (opened < 0) return false;
  int flags = 0;
  const bool casefold = ioctl(opened, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL);
  close(opened);
  return casefold;
}

}  // namespace

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::size_t DirectoryPartLength(const char* name, std::size_t length) {
  std::size_t end = length;
  while (end > 0 && !IsSeparator(name[end - 1])) --end;
  if (end == 0 && StartsWithDrive(name, length)) end = 2;
  return end;
}

bool MayFoldCase(int directory) {
  struct statfs fileSystem;
  if (fileCalls.statFileSystem(directory, &fileSystem) != 0) return true;
  switch (static_cast<unsigned long>(fileSystem.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return HasCasefoldAttribute(directory);
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case RAMFS_MAGIC:
    case SQUASHFS_MAGIC:
    case EROFS_SUPER_MAGIC_V1:
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
      return false;
    default:
      return true;
  }
}

// A name that opens as written is listed so on every case-sensitive file
// system, which is asked first, so these cost no listing; the rest list the
// directory once per component.
int OpenFoldedEntry(int directory, const char* name, std::size_t length, int flags) {
  if (length > kLongestName) {
    errno = ENAMETOOLONG;
    return -1;
  }
  char component[kLongestName + 1];
  std::memcpy(component, name, length);
  component[length] = '\0';
  const int fd = fileCalls.openAt(directory, component, flags);
  if (fd < 0 && errno != ENOENT) return fd;
  if (fd >= 0 && (IsDotName(component) || !MayFoldCase(directory))) return fd;
  char spelling[kLongestName + 1];
  const Listed listed = FindSpelling(directory, component, spelling);
  if (fd < 0) {
    if (listed == Listed::kFolded) return fileCalls.openAt(directory, spelling, flags);
    errno = ENOENT;  // whatever the scan met, the name is not there
    return -1;
  }
  if (listed != Listed::kFolded) return fd;
  const int onDisk = fileCalls.openAt(directory, spelling, flags);
  if (onDisk < 0) return fd;  // gone since: the entry opened as written stands
  close(fd);
  return onDisk;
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
