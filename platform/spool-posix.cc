// Linux: the spool's entries as the listing types them (lstat where it gives
// no type), never following a link a user placed there; the directory itself
// is found as fendrako finds a typed path (path-posix.h). A user's entry is held open
// as itself (O_PATH | O_NOFOLLOW) by the check's opens, which note what the
// measurement reaches through it (check-calls-posix.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/calls-posix.h"
#include "platform/check-calls-posix.h"
#include "platform/directory-stream-posix.h"
#include "platform/errors-posix.h"
#include "platform/listed-directory-posix.h"
#include "platform/path-posix.h"
#include "platform/spool.h"

namespace {

// The directory named the Windows way, as an O_PATH descriptor; -1 with
// errno set when refused.
int OpenSpool(const Text& directory) {
  const NulTerminated name(directory);
  return posix_layer::OpenDirectory(name.Get(), std::strlen(name.Get()));
}

win::Dword ErrorOpeningSpool() {
  return errno == ENOENT ? win::kErrorPathNotFound : posix_layer::ErrorFromErrno(errno);
}

// The spool the last hold opened, kept for the holds that follow, with its
// name on disk and whether others may write in it; the entry the last hold
// found, and whether it is still held.
struct Holding {
  Text directory;
  int spool;
  Text onDisk;
  bool othersMayWrite;
  Text name;
  bool found;  // a directory, at device and inode
  dev_t device;
  ino_t inode;
  bool held;
};
Holding holding{Text(), -1, Text(), false, Text(), false, 0, 0, false};

bool IsDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The entry found in directory, of the type the listing gives it; looked at
// (lstat) only where the file system gives none, so that a cold spool is not
// read entry by entry before any user is measured. The entry may change
// before its user's turn, where its hold looks at it again.
SpoolEntry EntryOf(int directory, const dirent& found) {
  SpoolEntry entry;
  entry.name = Text(found.d_name);
  entry.hidden = found.d_name[0] == '.';
  unsigned char type = found.d_type;
  struct stat status;
  if (type == DT_UNKNOWN && !entry.hidden &&
      fstatat(directory, found.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    type = IFTODT(status.st_mode);
  }
  entry.directory = type == DT_DIR;
  entry.link = type == DT_LNK;
  entry.system = type != DT_DIR && type != DT_LNK && type != DT_REG && type != DT_UNKNOWN;
  return entry;
}

}  // namespace

SpoolListing ListSpool(const Text& directory, SpoolEntrySink* sink) {
  SpoolListing listing;
  const int spool = OpenSpool(directory);
  if (spool < 0) {
    listing.refusal = ErrorOpeningSpool();
    return listing;
  }
  listing.onDisk = posix_layer::DirectoryOnDisk(spool);
  const int opened = openat(spool, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) {
    listing.refusal = posix_layer::ErrorFromErrno(errno);
    close(spool);
    return listing;
  }
  posix_layer::DirectoryStream entries;
  posix_layer::OpenDirectoryStream(&entries, opened);
  for (;;) {
    errno = 0;
    const dirent* found = posix_layer::fileCalls.readDirectory(&entries);
    if (found == nullptr) {
      // A listing cut short would leave users out without a word.
      if (errno != 0) listing.refusal = posix_layer::ErrorFromErrno(errno);
      break;
    }
    if (!IsDotName(found->d_name)) sink->Take(EntryOf(spool, *found));
  }
  posix_layer::CloseDirectoryStream(&entries);
  close(spool);
  return listing;
}

win::Dword FollowSpoolLink(const Text& directory, const Text& name) {
  if (holding.held && TextEquals(name, holding.name) && TextEquals(directory, holding.directory)) {
    const int end = posix_layer::OpenHeldLinkEnd();
    struct stat status;
    const bool stated = end >= 0 && fstat(end, &status) == 0;
    const int error = errno;
    if (end >= 0) close(end);
    if (!stated) return posix_layer::ErrorFromErrno(error);
    return S_ISDIR(status.st_mode) ? 0 : win::kErrorDirectoryNameInvalid;
  }
  const int spool = OpenSpool(directory);
  if (spool < 0) return ErrorOpeningSpool();
  const NulTerminated entry(name);
  struct stat status;
  // Through the layer's table, where the check refuses links into /proc.
  const int followed = posix_layer::fileCalls.statAt(spool, entry.Get(), &status);
  const int error = errno;
  close(spool);
  if (followed != 0) return posix_layer::ErrorFromErrno(error);
  return S_ISDIR(status.st_mode) ? 0 : win::kErrorDirectoryNameInvalid;
}

HeldEntry HoldSpoolEntry(const Text& directory, const Text& name) {
  ReleaseSpoolEntry();
  holding.found = false;
  HeldEntry held;
  // Found and looked at once for the users that follow, as the listing
  // found it once.
  if (holding.spool < 0 || !TextEquals(directory, holding.directory)) {
    if (holding.spool >= 0) close(holding.spool);
    holding.directory = directory;
    holding.spool = OpenSpool(directory);
    struct stat spool;
    if (holding.spool >= 0 && fstat(holding.spool, &spool) != 0) {
      close(holding.spool);
      holding.spool = -1;
    }
    if (holding.spool < 0) {
      held.refusal = ErrorOpeningSpool();
      return held;
    }
    holding.onDisk = posix_layer::DirectoryOnDisk(holding.spool);
    holding.othersMayWrite = (spool.st_mode & S_IWOTH) != 0;
  }
  const NulTerminated entryName(name);
  // Through the layer's table, as every open of the check.
  const int entry = posix_layer::fileCalls.openAt(holding.spool, entryName.Get(),
                                                  O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat status;
  if (entry < 0 || fstat(entry, &status) != 0) {
    held.refusal = posix_layer::ErrorFromErrno(errno);
    if (entry >= 0) close(entry);
    return held;
  }
  held.directory = S_ISDIR(status.st_mode);
  held.link = S_ISLNK(status.st_mode);
  held.ownerKnown = true;
  held.owner = status.st_uid;
  held.othersMayWrite = holding.othersMayWrite;
  posix_layer::HoldEntry(holding.spool, entry, status);
  holding.name = name;
  holding.found = held.directory;
  holding.device = status.st_dev;
  holding.inode = status.st_ino;
  holding.held = true;
  return held;
}

void ReleaseSpoolEntry() {
  if (!holding.held) return;
  posix_layer::ReleaseEntry();
  holding.held = false;
}

bool ListingReachedHeldEntry(bool started) { return posix_layer::ReachedHeldEntry(started); }

// A listing of the directory the last hold found, still there and still
// linked, is named from the spool's name on disk and the entry's, as /proc
// would name it, without asking /proc for every user: the spool is found
// once, the entry was found by that name.
Text ListedDirectoryOnDisk() {
  const int listed = posix_layer::ListedDirectory();
  const bool rooted = holding.onDisk.Length() > 0 && holding.onDisk.Bytes()[0] == '/';
  struct stat status;
  if (holding.found && rooted && listed >= 0 && fstat(listed, &status) == 0 &&
      status.st_dev == holding.device && status.st_ino == holding.inode && status.st_nlink > 0) {
    const bool atRoot = holding.onDisk.Length() == 1;
    return Concat(atRoot ? holding.onDisk : Concat(holding.onDisk, "/"), holding.name);
  }
  return posix_layer::DirectoryOnDisk(listed);
}
