// A directory's entries as getdents64 gives them, read into the stream's own
// buffer: what readdir answers, without the looks fdopendir takes at the
// descriptor (fstat, two fcntl) nor an allocation of its own, for each of the
// check's users and every listing of fendrako.
#pragma once

#include <dirent.h>

#include <cstddef>

namespace posix_layer {

struct DirectoryStream {
  int fd;
  std::size_t next;  // the next entry's offset in bytes
  std::size_t end;   // the bytes the last read gave
  alignas(dirent) char bytes[32768];
};

// Makes *stream read the directory open (O_RDONLY | O_DIRECTORY) as fd, from
// where fd stands; the stream owns fd from now on.
void OpenDirectoryStream(DirectoryStream* stream, int fd);
// The next entry, valid until the next read; nullptr at the end, with errno
// as it was, or when the read is refused, with errno set.
dirent* ReadDirectoryStream(DirectoryStream* stream);
// Closes the stream's descriptor.
void CloseDirectoryStream(DirectoryStream* stream);

}  // namespace posix_layer
