// Records on a worker's pipe: a head, then at most kRecordMost bytes. A
// user's records are pieces of its part, then pieces of its summary, then
// kDone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "check/workers/held_bytes-posix.h"
#include "text/text.h"

enum RecordKind : std::uint32_t { kPartPiece = 1, kSummaryPiece = 2, kDone = 3 };

struct RecordHead {
  std::uint32_t kind;
  std::uint32_t length;
};

constexpr std::uint32_t kRecordMost = 64 * 1024;

// Sends a user's records down pipe: one write for a user of a small part.
// False once a write fails.
bool SendUser(int pipe, const HeldBytes& part, const Text& summary);

// What a worker's pipe brought that is not yet taken: the bytes from begin
// to end of kInboxRoom.
struct Inbox {
  char* bytes = nullptr;
  std::size_t begin = 0;
  std::size_t end = 0;
};
constexpr std::size_t kInboxRoom = 4 * (kRecordMost + sizeof(RecordHead));

// The records of the inbox taken into *part and *summary; kDone once the
// user's are whole, kPartPiece for more to come, 0 for what is no record.
// Ends the process when memory runs out.
std::uint32_t TakeRecords(Inbox* inbox, HeldBytes* part, HeldBytes* summary);

// The inbox freed and empty.
void ClearInbox(Inbox* inbox);
