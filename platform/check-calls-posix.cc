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
//   OpenAt, StatAt,  the table's entries
//   CheckFileCalls
#include "platform/check-calls-posix.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/path-posix.h"

namespace posix_layer {
namespace {

constexpr int kMostLinks = 40;  // in one resolution, as the kernel allows
constexpr int kLookFlags = O_PATH | O_CLOEXEC;
constexpr int kThroughFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

struct Check {
  FileCalls calls;        // what the check's calls are made of
  bool kernelResolves;    // openat2 answers
  bool rootInForce;       // root's effective uid, as NoteRootInForce was last told
  int protectedSymlinks;  // fs.protected_symlinks; -1 until read
};
Check check;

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

// Follows the link open as link (status its fstat), found in the walk's
// directory: its body becomes the text resolved next. Refuses a link in
// procfs, one the kernel would not follow for this identity, and the link
// past the kernel's limit.
bool Follow(Walk* walk, int link, const struct stat& status) {
  int error = 0;
  struct stat directory;
  if (InProc(link)) {
    error = EXDEV;
  } else if (status.st_uid != geteuid() && ProtectsSymlinks() &&
             fstat(walk->directory, &directory) == 0 &&
             (directory.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) &&
             directory.st_uid != status.st_uid) {
    error = EACCES;
  } else if (++walk->links > kMostLinks) {
    error = ELOOP;
  }
  char* body = error == 0 ? static_cast<char*>(std::malloc(PATH_MAX)) : nullptr;
  if (error == 0 && body == nullptr) error = ENOMEM;
  const ssize_t length = body != nullptr ? readlinkat(link, "", body, PATH_MAX) : 0;
  if (error == 0 && length < 0) error = errno;
  if (error == 0 && length == 0) error = ENOENT;
  if (error == 0 && length >= PATH_MAX) error = ENAMETOOLONG;
  close(link);
  if (error != 0) {
    std::free(body);
    errno = error;
    return false;
  }
  body[length] = '\0';
  walk->frames[walk->depth++] = Frame{body, body};
  if (body[0] == '/') {
    const int root = check.calls.openAt(AT_FDCWD, "/", kThroughFlags);
    if (root < 0) return false;
    MoveTo(walk, root);
  }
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
    if (errno == ELOOP) {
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
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", looked);
  const int fd = check.calls.openAt(AT_FDCWD, self, flags);
  const int error = errno;
  close(looked);
  // Without /proc there is no reopening what was looked at.
  errno = error == ENOENT ? EACCES : error;
  return fd;
}

int OpenAt(int directory, const char* name, int flags) {
  // Opens for a path or a directory open no device.
  if (check.rootInForce && (flags & (O_PATH | O_DIRECTORY)) == 0) {
    return OpenRegularOnly(directory, name, flags);
  }
  return Resolve(directory, name, flags);
}

// Only a link is followed, and as the opens follow it.
int StatAt(int directory, const char* name, struct stat* status) {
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

}  // namespace

void NoteRootInForce(bool root) { check.rootInForce = root; }

FileCalls CheckFileCalls(const FileCalls& calls) {
  check.calls = calls;
  const int probe = calls.openAtResolving(AT_FDCWD, "/", kLookFlags, kResolveNoMagicLinks);
  check.kernelResolves = probe >= 0 || !Unsupported(errno);
  if (probe >= 0) close(probe);
  check.rootInForce = geteuid() == 0;
  check.protectedSymlinks = -1;
  FileCalls own = calls;
  own.openAt = OpenAt;
  own.statAt = StatAt;
  return own;
}

}  // namespace posix_layer
