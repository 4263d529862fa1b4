// The system calls of the POSIX file layer that a test may replace, to play
// answers a real file system seldom gives: a lock refused the way NFS refuses
// it, a name longer than Windows allows, a file system that folds case. The layer makes each call
// through this table where it would make the system call, so the seam adds none.
#pragma once

#include <dirent.h>
#include <sys/statfs.h>

namespace posix_layer {

struct FileCalls {
  int (*openAt)(int directory, const char* name, int flags);
  int (*flock)(int fd, int operation);
  dirent* (*readDirectory)(DIR* entries);
  int (*statFileSystem)(int fd, struct statfs* status);
};

// The calls of the system itself.
FileCalls SystemFileCalls();
// The calls the layer makes: the system's unless a test has put others here.
extern FileCalls fileCalls;

}  // namespace posix_layer
