#include "platform/directory-stream-posix.h"

#include <unistd.h>

#include <cstddef>

namespace posix_layer {

// The kernel's linux_dirent64 is the C library's dirent on every 64-bit
// Linux: the entries are handed on as they lie in the buffer.
static_assert(sizeof(ino_t) == 8 && sizeof(off_t) == 8 && offsetof(dirent, d_reclen) == 16 &&
                  offsetof(dirent, d_type) == 18 && offsetof(dirent, d_name) == 19,
              "dirent is laid out as linux_dirent64");

void OpenDirectoryStream(DirectoryStream* stream, int fd) {
  stream->fd = fd;
  stream->next = 0;
  stream->end = 0;
}

dirent* ReadDirectoryStream(DirectoryStream* stream) {
  if (stream->next >= stream->end) {
    const ssize_t got = getdents64(stream->fd, stream->bytes, sizeof stream->bytes);
    if (got <= 0) return nullptr;
    stream->next = 0;
    stream->end = static_cast<std::size_t>(got);
  }
  dirent* entry = reinterpret_cast<dirent*>(stream->bytes + stream->next);
  stream->next += entry->d_reclen;
  return entry;
}

void CloseDirectoryStream(DirectoryStream* stream) {
  close(stream->fd);
  stream->fd = -1;
}

}  // namespace posix_layer
