/*
 * Turns one user's result into a stream of records and back. Sending gathers heads and pointers to
 * the caller's bytes in a batch, written together; receiving parses a flat buffer in which the
 * pipe may have cut a record anywhere. The receiver relies on kDone coming last, since it alone
 * ends a user.
 */
#include "check/workers/records-posix.h"

#include <cstdlib>
#include <cstring>

#include "check/base/memory.h"

namespace {

// Records gathered for one write.
struct RecordBatch {
  static constexpr int kMostHeads = 32;
  int pipe;
  // The pieces point into heads, so a batch holding records must not be copied or moved before its
  // flush.
  RecordHead heads[kMostHeads];
  iovec pieces[2 * kMostHeads];
  int headCount = 0;
  int pieceCount = 0;
};

bool Flush(RecordBatch* box) {
  const bool sent = WriteAll(box->pipe, box->pieces, box->pieceCount);
  box->headCount = box->pieceCount = 0;
  return sent;
}

// Adds bytes as records of kind, flushing whenever the box is full; the
// bytes must stay until the next flush.
bool Put(RecordBatch* box, RecordKind kind, const char* bytes, std::size_t n) {
  // Runs once even for n = 0, so kDone and an empty summary go out as a bare head; 150000 bytes
  // become records of 65536, 65536 and 18928.
  do {
    if (box->headCount == RecordBatch::kMostHeads && !Flush(box)) return false;
    const std::uint32_t length = n < kRecordMost ? static_cast<std::uint32_t>(n) : kRecordMost;
    RecordHead& head = box->heads[box->headCount++];
    head = RecordHead{kind, length};
    box->pieces[box->pieceCount++] = iovec{&head, sizeof head};
    if (length > 0) box->pieces[box->pieceCount++] = iovec{const_cast<char*>(bytes), length};
    bytes += length;
    n -= length;
  } while (n > 0);
  return true;
}

}  // namespace

bool SendUser(int pipe, const HeldBytes& part, const Text& summary) {
  RecordBatch box;
  box.pipe = pipe;
  if (part.length > 0 && !Put(&box, kPartPiece, part.bytes, part.length)) return false;
  if (part.inFile > 0) {
    if (!Flush(&box)) return false;
    const bool sent = ForEachBlockInFile(part, [&](const char* block, std::size_t n) {
      return Put(&box, kPartPiece, block, n) && Flush(&box);
    });
    if (!sent) return false;
  }
  const char* summaryBytes = reinterpret_cast<const char*>(summary.Bytes());
  return Put(&box, kSummaryPiece, summaryBytes, summary.Length()) && Put(&box, kDone, nullptr, 0) &&
         Flush(&box);
}

std::uint32_t TakeRecords(Inbox* inbox, HeldBytes* part, HeldBytes* summary) {
  while (inbox->end - inbox->begin >= sizeof(RecordHead)) {
    RecordHead head;
    std::memcpy(&head, inbox->bytes + inbox->begin, sizeof head);
    // Checked before waiting for the bytes: a record with too great a length might never fit the
    // inbox.
    if (head.length > kRecordMost || head.kind < kPartPiece || head.kind > kDone ||
        (head.kind == kDone && head.length > 0)) {
      return 0;
    }
    // begin stays at the head, which is read again once more bytes have come.
    if (inbox->end - inbox->begin < sizeof head + head.length) break;
    const char* bytes = inbox->bytes + inbox->begin + sizeof head;
    inbox->begin += sizeof head + head.length;
    if (head.kind == kDone) return kDone;
    if (!HoldBytes(head.kind == kPartPiece ? part : summary, bytes, head.length)) {
      ExitOutOfMemory();
    }
  }
  // Room for the rest of a record.
  if (inbox->begin > 0) {
    // Less than one whole record is left, so room for at least three of the largest is free behind
    // it.
    std::memmove(inbox->bytes, inbox->bytes + inbox->begin, inbox->end - inbox->begin);
    inbox->end -= inbox->begin;
    inbox->begin = 0;
  }
  return kPartPiece;
}

void ClearInbox(Inbox* inbox) {
  std::free(inbox->bytes);
  *inbox = Inbox();
}
