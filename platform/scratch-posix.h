// Scratch for the C library's reentrant account calls (getpwnam_r,
// getpwuid_r, getgrnam_r, getpwent_r...), which answer ERANGE while the
// room they are given cannot hold the entry.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace posix_layer {

// Bytes malloc'd for a lookup, room of them; none until the first lookup.
struct Scratch {
  char* bytes = nullptr;
  std::size_t room = 0;
};

// lookup(bytes, room)'s error, asked again with twice the room while it
// answers ERANGE below most bytes; first bytes where scratch has none yet,
// ENOMEM where it cannot have more. The caller keeps scratch and frees it.
template <typename Lookup>
int LookUpWithScratch(Scratch* scratch, std::size_t first, std::size_t most, Lookup lookup) {
  if (scratch->bytes == nullptr) {
    scratch->bytes = static_cast<char*>(std::malloc(first));
    if (scratch->bytes == nullptr) return ENOMEM;
    scratch->room = first;
  }
  for (;;) {
    const int error = lookup(scratch->bytes, scratch->room);
    if (error != ERANGE || scratch->room >= most) return error;
    char* grown = static_cast<char*>(std::realloc(scratch->bytes, scratch->room * 2));
    if (grown == nullptr) return ENOMEM;
    scratch->bytes = grown;
    scratch->room *= 2;
  }
}

}  // namespace posix_layer
