// fendrako-check's file calls (check-calls-posix.h).
//
//   InProc           whether a descriptor lies in procfs
//   ProtectsSymlinks fs.protected_symlinks, which the walk applies
//   WalkTo           a resolution step by step, each link looked at before it
//                    is followed (NextComponent, OpenComponent, Follow):
//                    where openat2 cannot be had, and where following a link
//                    failed, to tell a refusal in /proc from the rest
//   Resolve          openat2 without per-process links, else the walk
//   OpenRegularOnly  the open with root's identity: a look first, a regular
//                    file reopened for reading through the look's descriptor
//   Held, Noting     the spool's entry a measurement must reach, and the
//                    directories the opens reached through it
//   OpenAt, StatAt,  the table's entries
//   ReadDirectory,
//   CheckFileCalls
#include "platform/check-calls-posix.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/identity-posix.h"
#include "platform/path-posix.h"
#include "platform/proc-fd-posix.h"

namespace posix_layer {
namespace {

constexpr int kMostLinks = 40;    // in one resolution, as the kernel allows
constexpr int kMostReached = 64;  // directories noted as reached through a held entry
constexpr int kLookFlags = O_PATH | O_CLOEXEC;
constexpr int kThroughFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

struct Check {
  FileCalls calls;        // what the check's calls are made of
  bool kernelResolves;    // openat2 answers
  bool callerIsRoot;      // the process's own effective uid is 0
  int protectedSymlinks;  // fs.protected_symlinks; -1 until read
};
// Until CheckFileCalls, what a held entry needs: the system's calls, walked.
Check check{SystemFileCalls(), false, false, -1};

struct Place {
  dev_t device;
  ino_t inode;
};

// The spool's entry a measurement must reach (HoldEntry), and where the
// opens since have got through it.
struct Held {
  bool active;
  bool link;                    // the entry is a link; else a directory, or what it is
  int spool;                    // O_PATH, the directory the entry lies in; not owned
  int entry;                    // O_PATH, the entry itself
  Place place;                  // the entry's
  Place reached[kMostReached];  // directories reached through the entry
  int reachedCount;
  bool passedLink;   // the resolution under way followed the held link
  bool anyReached;   // some directory was reached through the entry since the hold
  bool lastListing;  // the directory of the last listing opened was
  bool refusing;     // every open, look and fetch is refused until the release
};
Held held{false, false, -1, -1, {}, {}, 0, false, false, false, false};

bool SamePlace(const Place& place, const struct stat& status) {
  return place.device == status.st_dev && place.inode == status.st_ino;
}

bool WasReached(const struct stat& status) {
  for (int i = 0; i < held.reachedCount; ++i) {
    if (SamePlace(held.reached[i], status)) return true;
  }
  return false;
}

// Past the room, a directory stays unnoted: what lies in it then counts as
// reached elsewhere, never the other way round.
void NoteReached(const struct stat& status) {
  held.anyReached = true;
  if (WasReached(status) || held.reachedCount == kMostReached) return;
  held.reached[held.reachedCount++] = Place{status.st_dev, status.st_ino};
}

bool RootInForce() { return check.callerIsRoot && !OtherIdentityInForce(); }

bool InProc(int fd) {
  struct statfs fileSystem;
  return check.calls.statFileSystem(fd, &fileSystem) == 0 &&
         static_cast<unsigned long>(fileSystem.f_type) == PROC_SUPER_MAGIC;
}

// fd, or -1 with EXDEV where it lies in procfs.
int OutsideProc(int fd) {
  if (!InProc(fd)) return fd;
  close(fd);
  errno = EXDEV;
  return -1;
}

// Whether the kernel follows links in sticky world-writable directories only
// for their owners (fs.protected_symlinks), which the walk then does too:
// read once, and taken as set where it cannot be read.
bool ProtectsSymlinks() {
  if (check.protectedSymlinks < 0) {
    check.protectedSymlinks = 1;
    const int fd = open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC);
    char value = '1';
    if (fd >= 0 && read(fd, &value, 1) == 1) check.protectedSymlinks = value != '0';
    if (fd >= 0) close(fd);
  }
  return check.protectedSymlinks != 0;
}

// A text being resolved and how far it has been: the name asked for, below
// the bodies of the links met on the way.
struct Frame {
  char* text;  // a link's body, malloc'd; nullptr for the name asked for
  const char* rest;
};

struct Walk {
  Frame frames[kMostLinks + 1];
  int depth;      // frames in use
  int directory;  // where the next component is looked up
  bool ownsDirectory;
  int links;  // followed so far
};

void MoveTo(Walk* walk, int directory) {
  if (walk->ownsDirectory) close(walk->directory);
  walk->directory = directory;
  walk->ownsDirectory = true;
}

// The next component into component, or "." where a link's body ends in
// the root; *last when nothing follows it, *directoryWanted when a
// separator does.
bool NextComponent(Walk* walk, char (&component)[kLongestName + 1], bool* last,
                   bool* directoryWanted) {
  for (;;) {
    Frame& top = walk->frames[walk->depth - 1];
    while (*top.rest == '/') ++top.rest;
    if (*top.rest != '\0' || walk->depth == 1) break;
    std::free(top.text);
    --walk->depth;
  }
  Frame& top = walk->frames[walk->depth - 1];
  const char* end = strchrnul(top.rest, '/');
  const std::size_t length = end - top.rest;
  if (length > kLongestName || (length == 0 && walk->links == 0)) {
    errno = length > 0 ? ENAMETOOLONG : ENOENT;  // the empty name names nothing
    return false;
  }
  std::memcpy(component, length > 0 ? top.rest : ".", length > 0 ? length : 1);
  component[length > 0 ? length : 1] = '\0';
  top.rest = end;
  *last = true;
  *directoryWanted = false;
  for (int i = walk->depth - 1; i >= 0 && *last; --i) {
    for (const char* at = walk->frames[i].rest; *at != '\0'; ++at) {
      if (*at != '/') {
        *last = false;
        break;
      }
      *directoryWanted = true;
    }
  }
  return true;
}

// Whether the kernel follows link (status its fstat), found in directory,
// for this identity: in a sticky world-writable directory, where
// fs.protected_symlinks is set, only the link's owner or the directory's
// may follow it.
bool MayFollow(int directory, const struct stat& link) {
  struct stat status;
  return link.st_uid == geteuid() || !ProtectsSymlinks() || fstat(directory, &status) != 0 ||
         (status.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) ||
         status.st_uid == link.st_uid;
}

// The body of the link open as link, malloc'd and NUL-terminated; nullptr
// with errno set when it cannot be read whole.
char* LinkBody(int link) {
  char* body = static_cast<char*>(std::malloc(PATH_MAX));
  if (body == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  const ssize_t length = readlinkat(link, "", body, PATH_MAX);
  if (length <= 0 || length >= PATH_MAX) {
    const int error = length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG;
    std::free(body);
    errno = error;
    return nullptr;
  }
  body[length] = '\0';
  return body;
}

// Follows the link open as link (status its fstat), found in the walk's
// directory: its body becomes the text resolved next. Refuses a link in
// procfs, one the kernel would not follow for this identity, and the link
// past the kernel's limit.
bool Follow(Walk* walk, int link, const struct stat& status) {
  int error = 0;
  if (InProc(link)) {
    error = EXDEV;
  } else if (!MayFollow(walk->directory, status)) {
    error = EACCES;
  } else if (++walk->links > kMostLinks) {
    error = ELOOP;
  }
  char* body = error == 0 ? LinkBody(link) : nullptr;
  if (error == 0 && body == nullptr) error = errno;
  close(link);
  if (body == nullptr) {
    errno = error;
    return false;
  }
  if (held.active && held.link && SamePlace(held.place, status)) held.passedLink = true;
  if (body[0] == '/') {
    const int root = check.calls.openAt(AT_FDCWD, "/", kThroughFlags);
    if (root < 0) {
      std::free(body);
      return false;
    }
    MoveTo(walk, root);
  }
  walk->frames[walk->depth++] = Frame{body, body};
  return true;
}

// Opens component of the walk's directory with flags, not following a link
// there: a link instead goes into *link, open as itself, and *status.
int OpenComponent(const Walk& walk, const char* component, int flags, int* link,
                  struct stat* status) {
  *link = -1;
  int fd = check.calls.openAt(walk.directory, component, flags | O_NOFOLLOW);
  // O_PATH alone opens a link as itself; other flags refuse it.
  if (fd >= 0 && (flags & (O_PATH | O_DIRECTORY)) == O_PATH) {
    if (fstat(fd, status) != 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return -1;
    }
    if (S_ISLNK(status->st_mode)) {
      *link = fd;
      fd = -1;
    }
  } else if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
    const int error = errno;
    const int looked = check.calls.openAt(walk.directory, component, kLookFlags | O_NOFOLLOW);
    if (looked >= 0 && fstat(looked, status) == 0 && S_ISLNK(status->st_mode)) {
      *link = looked;
    } else if (looked >= 0) {
      close(looked);
    }
    errno = error;
  }
  return fd;
}

// Resolves name from directory as the kernel would, following each link by
// hand after looking at it (Follow); an end in procfs after a link is
// refused as well.
int WalkTo(int directory, const char* name, int flags) {
  Walk walk{};
  walk.frames[0] = Frame{nullptr, name};
  walk.depth = 1;
  walk.directory = directory;
  int result = -1;
  for (;;) {
    char component[kLongestName + 1];
    bool last = false;
    bool directoryWanted = false;
    if (!NextComponent(&walk, component, &last, &directoryWanted)) break;
    const int wanted = !last ? kThroughFlags : directoryWanted ? flags | O_DIRECTORY : flags;
    int link = -1;
    struct stat status;
    const int fd = OpenComponent(walk, component, wanted, &link, &status);
    if (link >= 0 && last && (flags & O_NOFOLLOW) != 0) {
      // Asked for the link itself: a look gets it, an open is refused.
      if ((flags & O_PATH) != 0) {
        result = link;
      } else {
        close(link);
        errno = ELOOP;
      }
      break;
    }
    if (link >= 0) {
      if (!Follow(&walk, link, status)) break;
      continue;
    }
    if (fd < 0) break;
    if (last) {
      result = walk.links > 0 ? OutsideProc(fd) : fd;
      break;
    }
    MoveTo(&walk, fd);
  }
  const int error = errno;
  for (int i = 1; i < walk.depth; ++i) std::free(walk.frames[i].text);
  if (walk.ownsDirectory) close(walk.directory);
  errno = error;
  return result;
}

// openat2 missing (ENOSYS) or refused by a seccomp filter (EPERM).
bool Unsupported(int error) { return error == ENOSYS || error == EPERM; }

// The open of name with flags, refused with EXDEV where it passes a
// per-process link or, through a link, ends in procfs.
int Resolve(int directory, const char* name, int flags) {
  if (check.kernelResolves) {
    // An entry that is no link, the usual one, costs this one call.
    int fd = check.calls.openAtResolving(directory, name, flags, kResolveNoSymlinks);
    if (fd >= 0 || (errno != ELOOP && !Unsupported(errno))) return fd;
    // Only the walk can tell whether a directory's resolution passes the
    // held link.
    if (errno == ELOOP && !(held.active && held.link && (flags & O_DIRECTORY) != 0)) {
      fd = check.calls.openAtResolving(directory, name, flags, kResolveNoMagicLinks);
      if (fd >= 0) return OutsideProc(fd);
    }
  }
  // A link's refusal may come from /proc: a per-process link refused looks
  // like a loop of links, a /proc/self/fd/N this process lacks is missing.
  // The walk refuses either before /proc is asked, the same in every process.
  return WalkTo(directory, name, flags);
}

// Opens without side effects first: a device, FIFO or socket is handed on
// as that descriptor, which has its type but reads nothing, and a regular
// file is reopened for reading through it, so that what was looked at is
// what is opened. The reopen passes /proc/self/fd, the check's own.
int OpenRegularOnly(int directory, const char* name, int flags) {
  const int looked = Resolve(directory, name, kLookFlags);
  if (looked < 0) return -1;
  struct stat status;
  if (fstat(looked, &status) != 0) {
    const int error = errno;
    close(looked);
    errno = error;
    return -1;
  }
  if (!S_ISREG(status.st_mode)) return looked;
  const int fd = check.calls.openAt(AT_FDCWD, ProcFdLinkOf(looked).path, flags);
  const int error = errno;
  close(looked);
  // Without /proc there is no reopening what was looked at.
  errno = error == ENOENT ? EACCES : error;
  return fd;
}

// Resolve while an entry is held, noting whether the directory opened was
// reached through it: it is the entry or was reached through it before,
// the resolution followed the held link, or it was found (by a name other
// than "..") in a directory reached so. A name of several components that
// reaches neither way is refused with EAGAIN.
int Noting(int directory, const char* name, int flags) {
  held.passedLink = false;
  const int fd = Resolve(directory, name, flags);
  struct stat opened;
  if (fd < 0 || fstat(fd, &opened) != 0) return fd;
  // A name of several components passes directories unseen here: only what
  // is reached itself or through the held link counts, and the rest is the
  // opener's to walk component by component.
  const bool components = std::strchr(name, '/') != nullptr;
  struct stat in;
  const bool through =
      WasReached(opened) || held.passedLink ||
      (!components && std::strcmp(name, "..") != 0 && fstat(directory, &in) == 0 && WasReached(in));
  if (components && !through) {
    close(fd);
    errno = EAGAIN;
    return -1;
  }
  if ((flags & O_PATH) == 0) {
    held.lastListing = through;
    held.anyReached = held.anyReached || through;
  } else if (through) {
    NoteReached(opened);
  }
  return fd;
}

int OpenAt(int directory, const char* name, int flags) {
  if (held.refusing) {
    errno = EACCES;
    return -1;
  }
  // Opens for a path or a directory open no device.
  if ((flags & (O_PATH | O_DIRECTORY)) == 0 && RootInForce()) {
    return OpenRegularOnly(directory, name, flags);
  }
  if (held.active && (flags & O_DIRECTORY) != 0) return Noting(directory, name, flags);
  return Resolve(directory, name, flags);
}

// Only a link is followed, and as the opens follow it.
int StatAt(int directory, const char* name, struct stat* status) {
  if (held.refusing) {
    errno = EACCES;
    return -1;
  }
  if (fstatat(directory, name, status, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISLNK(status->st_mode)) return 0;
  const int fd = Resolve(directory, name, kLookFlags);
  if (fd < 0) return -1;
  const int stated = fstat(fd, status);
  const int error = errno;
  close(fd);
  errno = error;
  return stated;
}

dirent* ReadDirectory(DirectoryStream* entries) {
  if (held.refusing) {
    errno = EACCES;
    return nullptr;
  }
  return check.calls.readDirectory(entries);
}

}  // namespace

FileCalls CheckFileCalls(const FileCalls& calls) {
  check.calls = calls;
  const int probe = calls.openAtResolving(AT_FDCWD, "/", kLookFlags, kResolveNoMagicLinks);
  check.kernelResolves = probe >= 0 || !Unsupported(errno);
  if (probe >= 0) close(probe);
  check.callerIsRoot = geteuid() == 0;
  check.protectedSymlinks = -1;
  FileCalls own = calls;
  own.openAt = OpenAt;
  own.statAt = StatAt;
  own.readDirectory = ReadDirectory;
  return own;
}

void HoldEntry(int spool, int entry, const struct stat& status) {
  ReleaseEntry();
  held.active = true;
  held.link = S_ISLNK(status.st_mode);
  held.spool = spool;
  held.entry = entry;
  held.place = Place{status.st_dev, status.st_ino};
  // A directory is reached through itself; a link only by following it.
  held.reachedCount = held.link ? 0 : 1;
  held.reached[0] = held.place;
  held.passedLink = false;
  held.anyReached = false;
  held.lastListing = false;
}

void ReleaseEntry() {
  if (held.active) close(held.entry);
  held.active = false;
  held.refusing = false;
}

bool ReachedHeldEntry(bool listed) {
  if (!held.active) return true;
  const bool reached = listed ? held.lastListing : held.anyReached;
  if (!reached) held.refusing = true;
  return reached;
}

int OpenHeldLinkEnd() {
  struct stat link;
  if (!held.active || fstat(held.entry, &link) != 0) {
    errno = ENOENT;
    return -1;
  }
  if (!MayFollow(held.spool, link)) {
    errno = EACCES;
    return -1;
  }
  char* body = LinkBody(held.entry);
  if (body == nullptr) return -1;
  const int from = body[0] == '/' ? check.calls.openAt(AT_FDCWD, "/", kThroughFlags) : held.spool;
  const int fd = from >= 0 ? Resolve(from, body, kLookFlags) : -1;
  const int error = errno;
  if (from >= 0 && from != held.spool) close(from);
  std::free(body);
  errno = error;
  return fd >= 0 ? OutsideProc(fd) : -1;
}

}  // namespace posix_layer
