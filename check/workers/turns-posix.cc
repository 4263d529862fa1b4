/*
 * Lets workers measure side by side or one alone, through atomics in shared memory polled with
 * short sleeps. A shared turn announces itself, then looks for an owner; an alone turn claims
 * ownership, then looks for shared turns. Since both write before they read, in sequentially
 * consistent order, at least one sees the other.
 */
#include "check/workers/turns-posix.h"

#include <sys/mman.h>

#include <ctime>

#include "check/workers/pool.h"

namespace {

constexpr std::size_t kSlotsAt = 64;

// Waits a little longer each time, up to 2 ms: the turns are waited for
// rarely and briefly.
void Pause(std::uint32_t* micros) {
  const timespec pause{0, static_cast<long>(*micros) * 1000};
  nanosleep(&pause, nullptr);
  if (*micros < 2000) *micros *= 2;
}

}  // namespace

SharedTurns* MapSharedTurns(std::uint32_t slots, std::size_t* size) {
  *size = kSlotsAt + sizeof(Slot) * std::size_t{slots};
  // Anonymous memory starts zeroed, so every slot is kIdle and the alone turn is free.
  void* shared = mmap(nullptr, *size, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return shared == MAP_FAILED ? nullptr : static_cast<SharedTurns*>(shared);
}

void UnmapSharedTurns(SharedTurns* shared, std::size_t size) { munmap(shared, size); }

Slot* Slots(SharedTurns* shared) {
  return reinterpret_cast<Slot*>(reinterpret_cast<char*>(shared) + kSlotsAt);
}

void Enter(Slot& slot, SlotState state, std::uint32_t user) {
  slot.user.store(user);
  slot.since.store(RunClock());
  // Stored last, so that whoever reads the new state finds its user and start time already there.
  slot.state.store(state);
}

bool MarkSlotGone(SharedTurns* shared, std::uint32_t slot) {
  Slot& own = Slots(shared)[slot];
  own.gone.store(1);
  // Slot 4 owns as 5; the exchange frees the alone turn only if this slot has it.
  std::uint32_t owner = slot + 1;
  shared->aloneOwner.compare_exchange_strong(owner, 0);
  const std::uint32_t state = own.state.load();
  return state == kShared || state == kAlone;
}

void TakeSharedTurn(const Place& place, std::uint32_t user) {
  for (std::uint32_t pause = 100;;) {
    Enter(place.Own(), kShared, user);
    const std::uint32_t owner = place.shared->aloneOwner.load();
    if (owner == 0 || Slots(place.shared)[owner - 1].gone.load() != 0) return;
    // Steps back, since the owner waits for this slot to leave kShared: staying would block both.
    place.Own().state.store(kIdle);
    Pause(&pause);
  }
}

bool TakeAloneTurn(const Place& place, std::uint32_t user) {
  SharedTurns& shared = *place.shared;
  std::uint32_t pause = 100;
  // A failed exchange writes the current owner into none; without the reset the next try would
  // take that owner's turn.
  for (std::uint32_t none = 0;; none = 0) {
    if (shared.stuck.load() > 0) return false;
    if (shared.aloneOwner.compare_exchange_strong(none, place.self + 1)) break;
    Pause(&pause);
  }
  for (bool busy = true; busy;) {
    if (shared.stuck.load() > 0) {
      shared.aloneOwner.store(0);
      return false;
    }
    busy = false;
    const std::uint32_t used = shared.slotsUsed.load();
    for (std::uint32_t k = 0; k < used && !busy; ++k) {
      const Slot& other = Slots(&shared)[k];
      busy = k != place.self && other.gone.load() == 0 && other.state.load() == kShared;
    }
    if (busy) Pause(&pause);
  }
  Enter(place.Own(), kAlone, user);
  return true;
}

void LeaveAloneTurn(const Place& place) {
  place.Own().state.store(kIdle);
  place.shared->aloneOwner.store(0);
}
