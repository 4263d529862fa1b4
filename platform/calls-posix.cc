#include "platform/calls-posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statfs.h>

namespace posix_layer {
namespace {

// The layer never creates anything; the mode 0 given spares the fortified
// build its check of the flags on every open.
int OpenAt(int directory, const char* name, int flags) { return openat(directory, name, flags, 0); }

}  // namespace

FileCalls SystemFileCalls() { return FileCalls{OpenAt, flock, readdir, fstatfs}; }

FileCalls fileCalls = SystemFileCalls();

}  // namespace posix_layer
