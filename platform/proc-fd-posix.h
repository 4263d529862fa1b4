// A descriptor reached again through its link in /proc/self/fd: opened,
// the link gives a new open file description of what the descriptor refers
// to, however that was reached; read, the file's path as the kernel knows it.
#pragma once

#include <cstdio>

namespace posix_layer {

// "/proc/self/fd/N" for the descriptor N, NUL-terminated.
struct ProcFdLink {
  char path[sizeof "/proc/self/fd/-2147483648"];
};

// The link of this process's descriptor fd in /proc/self/fd.
inline ProcFdLink ProcFdLinkOf(int fd) {
  ProcFdLink link;
  (void)std::snprintf(link.path, sizeof link.path, "/proc/self/fd/%d", fd);  // any descriptor fits
  return link;
}

}  // namespace posix_layer
