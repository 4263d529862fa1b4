// The system calls of the POSIX file layer that a test may replace, to play
// answers a real file system seldom gives: a lock refused the way NFS refuses
// it, a name longer than Windows allows, a file system that folds case. The layer makes each call
// through this table where it would make the system call, so the seam adds none.
// fendrako-check puts its own opens here (check-calls-posix.h).
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace posix_layer {

struct DirectoryStream;  // directory-stream-posix.h

// openat2's resolve flags that the check's opens use.
constexpr unsigned long long kResolveNoMagicLinks = 0x02;  // no /proc/<pid>/fd/N, cwd, root...
constexpr unsigned long long kResolveNoSymlinks = 0x04;

// Made around the table on purpose, since no test needs to play them:
// - looks that follow no link (fstatat with AT_SYMLINK_NOFOLLOW): nothing for the check to refuse;
// - calls on a descriptor the table opened (fstat, readlinkat of a link opened as
//   itself, the spool's "." opened for reading, a listing's copy of a directory opened for
//   reading): no name is resolved;
// - a walk's start, the root or the working directory: no user names it;
// - a directory's name read from the check's own /proc/self/fd link, which its opens refuse;
// - the kernel's settings and the account files (fs.protected_symlinks, uid_map, nsswitch.conf):
//   the walk follows links as the kernel's own setting says;
// - a worker's /dev/null: as root the check's opens would hand the device on unopened.
struct FileCalls {
  int (*openAt)(int directory, const char* name, int flags);
  int (*flock)(int fd, int operation);
  dirent* (*readDirectory)(DirectoryStream* entries);
  int (*statFileSystem)(int fd, struct statfs* status);
  // What name leads to, following a link: the listing's look at a link's type.
  int (*statAt)(int directory, const char* name, struct stat* status);
  // openat2 with the resolve flags given; -1 with ENOSYS where the kernel has
  // none. Only the check's opens make it.
  int (*openAtResolving)(int directory, const char* name, int flags, unsigned long long resolve);
};

// The calls of the system itself.
FileCalls SystemFileCalls();
// The calls the layer makes: the system's unless a test has put others here.
extern FileCalls fileCalls;

}  // namespace posix_layer
