// A user's part, held: in memory up to kHeldInMemory, the rest in a memory
// file whose pages are not the process's resident memory (all in memory
// where no memory file can be made). A worker holds a user's part until the
// user is measured, so that a user measured again leaves no trace; the
// pool's process holds it until its summary has come.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

constexpr std::size_t kHeldInMemory = std::size_t{256} * 1024;
constexpr std::size_t kStreamBuffer = std::size_t{64} * 1024;

struct HeldBytes {
  int memoryFile = -1;  // -1 for none
  char* bytes = nullptr;
  std::size_t length = 0;
  std::size_t room = 0;
  std::size_t inFile = 0;  // bytes in the memory file, after those in memory
};

// A memory file, named name where the system lists the process's files,
// that no program the process starts inherits; -1 where none can be made.
int OpenMemoryFile(const char* name);

// Writes every byte of the n pieces to fd, through interrupted and short
// writes; false once a write fails. The pieces are advanced past what is
// written.
bool WriteAll(int fd, iovec* pieces, int n);

// Adds n bytes to held; false where they could not be held.
bool HoldBytes(HeldBytes* held, const char* bytes, std::size_t n);

// Empty again, the memory file's pages freed for the next user; false where
// the memory file could not be emptied.
bool EmptyHeld(HeldBytes* held);

// A stream whose bytes are held in held, fully buffered; nullptr where none
// can be had.
std::FILE* OpenHeldStream(HeldBytes* held);

// Writes the bytes held, those in memory then those of the memory file, to
// out. A failed write shows in out's error indicator, which the pool reads
// after each user.
void WriteHeldBytes(const HeldBytes& held, std::FILE* out);

// Hands the bytes held in the memory file to put, a block at a time; false
// once a read or put fails.
template <typename Put>
bool ForEachBlockInFile(const HeldBytes& held, Put put) {
  static char block[kStreamBuffer];
  for (std::size_t at = 0; at < held.inFile;) {
    const std::size_t want = held.inFile - at < sizeof block ? held.inFile - at : sizeof block;
    const ssize_t got = pread(held.memoryFile, block, want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || !put(block, static_cast<std::size_t>(got))) return false;
    at += static_cast<std::size_t>(got);
  }
  return true;
}
