/*
 * Collects a stream's bytes in a growing heap buffer, then in a memory file once the buffer would
 * pass kHeldInMemory. Flushes of the stream reach HoldBytes through WriteHeld, and WriteHeldBytes
 * plays everything back in the order it came.
 */
#include "check/workers/held_bytes-posix.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace {

ssize_t WriteHeld(void* cookie, const char* bytes, std::size_t n) {
  return HoldBytes(static_cast<HeldBytes*>(cookie), bytes, n) ? static_cast<ssize_t>(n) : -1;
}

}  // namespace

int OpenMemoryFile(const char* name) { return memfd_create(name, MFD_CLOEXEC); }

bool WriteAll(int fd, iovec* pieces, int n) {
  while (n > 0) {
    const ssize_t written = writev(fd, pieces, n);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    std::size_t done = static_cast<std::size_t>(written);
    // With pieces of 5 and 10 bytes and 8 written, the first is dropped and the second resumes at
    // its byte 3 with 7 left.
    while (n > 0 && done >= pieces->iov_len) {
      done -= pieces->iov_len;
      ++pieces;
      --n;
    }
    if (n > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + done;
      pieces->iov_len -= done;
    }
  }
  return true;
}

bool HoldBytes(HeldBytes* held, const char* bytes, std::size_t n) {
  if (n == 0) return true;
  // Once the file holds bytes, later ones must follow them there; put in memory, they would be
  // played back too early.
  if (held->inFile == 0 && (held->length + n <= kHeldInMemory || held->memoryFile < 0)) {
    if (held->length + n > held->room) {
      // At least doubles: with a room of 100, a total of 120 gives 200, and 250 gives 250.
      const std::size_t room =
          held->length + n > 2 * held->room ? held->length + n : 2 * held->room;
      char* grown = static_cast<char*>(std::realloc(held->bytes, room));
      if (grown == nullptr) return false;
      held->bytes = grown;
      held->room = room;
    }
    std::memcpy(held->bytes + held->length, bytes, n);
    held->length += n;
    return true;
  }
  iovec piece{const_cast<char*>(bytes), n};
  if (!WriteAll(held->memoryFile, &piece, 1)) return false;
  held->inFile += n;
  return true;
}

bool EmptyHeld(HeldBytes* held) {
  // The buffer itself is kept for the next user.
  held->length = 0;
  if (held->inFile == 0) return true;
  held->inFile = 0;
  // Truncating does not move the file offset; without the seek, the next write would leave a gap
  // of zeros in front.
  return ftruncate(held->memoryFile, 0) == 0 && lseek(held->memoryFile, 0, SEEK_SET) == 0;
}

std::FILE* OpenHeldStream(HeldBytes* held) {
  std::FILE* stream =
      fopencookie(held, "w", cookie_io_functions_t{nullptr, WriteHeld, nullptr, nullptr});
  if (stream == nullptr || std::setvbuf(stream, nullptr, _IOFBF, kStreamBuffer) != 0) {
    return nullptr;
  }
  return stream;
}

void WriteHeldBytes(const HeldBytes& held, std::FILE* out) {
  if (held.length > 0) (void)std::fwrite(held.bytes, 1, held.length, out);
  ForEachBlockInFile(
      held, [&](const char* block, std::size_t n) { return std::fwrite(block, 1, n, out) == n; });
}
