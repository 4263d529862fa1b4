// The turns of the workers, in memory shared by the pool's process and its
// workers.
//
// fendrako locks each file it measures against every other opener for a
// moment, so two workers measuring one directory at once (users sharing it
// through a link, or a path without the user) refuse each other's files. A
// user whose files were held is therefore measured again alone: once the
// measurements in flight are done and with no other begun, as one job would
// measure it; a file still held then is held outside the check. The turns
// are kept in the shared memory, not in locks of the kernel, since a killed
// worker stuck in the kernel would keep those for as long as it is stuck:
// here it is marked gone and no longer counts. It may still hold one of
// fendrako's locks of a file, though, so while such a worker may live, a
// user that needs to be measured alone is measured again at once beside the
// others and says why.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

enum SlotState : std::uint32_t {
  kIdle,     // starting, between users, or waiting for a turn
  kShared,   // measuring user beside the others
  kAlone,    // measuring user alone
  kSending,  // sending user's part
};

// A worker's place in the shared memory; one for every worker started, never
// reused, so that a killed worker's last writes land where no one reads.
struct Slot {
  std::atomic<std::uint32_t> state;  // written by the worker
  std::atomic<std::uint32_t> user;   // the user of the state
  std::atomic<std::uint64_t> since;  // RunClock() when the state began
  std::atomic<std::uint32_t> gone;   // written by this process: the worker ended or was killed
};

// The shared memory: the turns, then the slots.
struct SharedTurns {
  std::atomic<std::uint32_t> aloneOwner;  // slot + 1 of the worker measuring alone, else 0
  std::atomic<std::uint32_t> stuck;       // killed workers that may live on in a turn
  std::atomic<std::uint32_t> slotsUsed;
};

// Shared memory for the turns and slots slots, all zero; its size in
// *size. nullptr where it cannot be had.
SharedTurns* MapSharedTurns(std::uint32_t slots, std::size_t* size);
// Gives back the memory MapSharedTurns gave, of size bytes.
void UnmapSharedTurns(SharedTurns* shared, std::size_t size);

// The slots that follow the turns.
Slot* Slots(SharedTurns* shared);

// The slot's state is state, for user, from now on.
void Enter(Slot& slot, SlotState state, std::uint32_t user);

// Marks slot gone, so that its turn no longer counts; true when it was
// measuring.
bool MarkSlotGone(SharedTurns* shared, std::uint32_t slot);

// A worker's view of the turns.
struct Place {
  SharedTurns* shared;
  std::uint32_t self;  // its slot
  Slot& Own() const { return Slots(shared)[self]; }
};

// Measuring user beside the others, once no live worker measures alone or
// waits to.
void TakeSharedTurn(const Place& place, std::uint32_t user);

// Measuring user alone, once no live worker measures beside it; false,
// holding no turn, while a killed worker may live on in one.
bool TakeAloneTurn(const Place& place, std::uint32_t user);

// The turn TakeAloneTurn took, left.
void LeaveAloneTurn(const Place& place);
