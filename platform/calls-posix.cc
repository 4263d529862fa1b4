#include "platform/calls-posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statfs.h>

namespace posix_layer {
namespace {

// openat without a mode: the layer never creates anything.
int OpenAt(int directory, const char* name, int flags) { return openat(directory, name, flags); }

}  // namespace

FileCalls SystemFileCalls() { return FileCalls{OpenAt, flock, readdir, fstatfs}; }

FileCalls fileCalls = SystemFileCalls();

}  // namespace posix_layer
