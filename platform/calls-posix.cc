#include "platform/calls-posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "platform/directory-stream-posix.h"

#ifndef SYS_openat2
#define SYS_openat2 437  // the same number on every architecture; older headers lack it
#endif

namespace posix_layer {
namespace {

// The layer never creates anything; the mode 0 given spares the fortified
// build its check of the flags on every open.
int OpenAt(int directory, const char* name, int flags) { return openat(directory, name, flags, 0); }

int StatAt(int directory, const char* name, struct stat* status) {
  return fstatat(directory, name, status, 0);
}

// The kernel's struct open_how, which older headers lack.
struct OpenHow {
  std::uint64_t flags;
  std::uint64_t mode;
  std::uint64_t resolve;
};

int OpenAtResolving(int directory, const char* name, int flags, unsigned long long resolve) {
  OpenHow how{static_cast<std::uint64_t>(static_cast<unsigned>(flags)), 0, resolve};
  return static_cast<int>(syscall(SYS_openat2, directory, name, &how, sizeof how));
}

}  // namespace

FileCalls SystemFileCalls() {
  return FileCalls{OpenAt, flock, ReadDirectoryStream, fstatfs, StatAt, OpenAtResolving};
}

FileCalls fileCalls = SystemFileCalls();

}  // namespace posix_layer
