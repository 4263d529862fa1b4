// Linux: worker processes, since the identity a user is measured with
// belongs to the whole process, as does the platform layer's listing. The
// worker at place w measures the users w, w + jobs, w + 2 jobs, ... and
// sends each user's part of the report and its summary down a pipe of its
// own; this process reads the pipes in turn, so the parts come out in the
// users' order and a worker runs ahead of the writing by no more than its
// pipe holds.
//
// The time limits are this process's own. A worker in a wait that even
// SIGKILL does not end (a FUSE daemon or a network file system that took a
// request and never answers) cannot be trusted to end, nor to be reaped:
// each worker notes in memory shared with this process when it starts a
// user, and no wait here, for a record or for a worker, lasts past the run's
// limit or past the limit of a user being measured. At a user's limit its
// worker is killed and abandoned: its pipe closed, never waited for, a new
// worker at its place measuring its next users; at the run's limit every
// worker is. A worker that ends before its user's part is whole (killed from
// outside, the OOM killer, a crash) leaves just that user not measured, and
// a new worker goes on too. So that no user's part is cut off, this process
// writes a part only once its summary has come after it.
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
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "check/jobs.h"
#include "check/list.h"
#include "check/memory.h"

namespace {

// ---------------------------------------------------------------------------
// The turns, in memory shared by this process and its workers.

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

struct Shared {
  std::atomic<std::uint32_t> aloneOwner;  // slot + 1 of the worker measuring alone, else 0
  std::atomic<std::uint32_t> stuck;       // killed workers that may live on in a turn
  std::atomic<std::uint32_t> slotsUsed;
};

constexpr std::size_t kSlotsAt = 64;

Slot* Slots(Shared* shared) {
  return reinterpret_cast<Slot*>(reinterpret_cast<char*>(shared) + kSlotsAt);
}

// Waits a little longer each time, up to 2 ms: the turns are waited for
// rarely and briefly.
void Pause(std::uint32_t* micros) {
  const timespec pause{0, static_cast<long>(*micros) * 1000};
  nanosleep(&pause, nullptr);
  if (*micros < 2000) *micros *= 2;
}

void Enter(Slot& slot, SlotState state, std::uint32_t user) {
  slot.user.store(user);
  slot.since.store(RunClock());
  slot.state.store(state);
}

// A worker's view of the turns.
struct Place {
  Shared* shared;
  std::uint32_t self;  // its slot
  Slot& Own() const { return Slots(shared)[self]; }
};

// Measuring user beside the others, once no live worker measures alone or
// waits to.
void TakeSharedTurn(const Place& place, std::uint32_t user) {
  for (std::uint32_t pause = 100;;) {
    Enter(place.Own(), kShared, user);
    const std::uint32_t owner = place.shared->aloneOwner.load();
    if (owner == 0 || Slots(place.shared)[owner - 1].gone.load() != 0) return;
    place.Own().state.store(kIdle);
    Pause(&pause);
  }
}

// Measuring user alone, once no live worker measures beside it; false,
// holding no turn, while a killed worker may live on in one.
bool TakeAloneTurn(const Place& place, std::uint32_t user) {
  Shared& shared = *place.shared;
  std::uint32_t pause = 100;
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

// ---------------------------------------------------------------------------
// A user's part, held: in memory up to kHeldInMemory, the rest in a memory
// file whose pages are not the process's resident memory (all in memory
// where no memory file can be made). A worker holds a user's part until the
// user is measured, so that a user measured again leaves no trace; this
// process holds it until its summary has come.

constexpr std::size_t kHeldInMemory = std::size_t{256} * 1024;
constexpr std::size_t kStreamBuffer = std::size_t{64} * 1024;

struct HeldBytes {
  int file = -1;  // the memory file, -1 for none
  char* bytes = nullptr;
  std::size_t length = 0;
  std::size_t room = 0;
  std::size_t filed = 0;  // bytes in file, after those in memory
};

bool WriteAll(int fd, iovec* pieces, int n) {
  while (n > 0) {
    const ssize_t written = writev(fd, pieces, n);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    std::size_t done = static_cast<std::size_t>(written);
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

bool Hold(HeldBytes* held, const char* bytes, std::size_t n) {
  if (n == 0) return true;
  if (held->filed == 0 && (held->length + n <= kHeldInMemory || held->file < 0)) {
    if (held->length + n > held->room) {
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
  if (!WriteAll(held->file, &piece, 1)) return false;
  held->filed += n;
  return true;
}

// Empty again, the memory file's pages freed for the next user.
bool Empty(HeldBytes* held) {
  held->length = 0;
  if (held->filed == 0) return true;
  held->filed = 0;
  return ftruncate(held->file, 0) == 0 && lseek(held->file, 0, SEEK_SET) == 0;
}

// Hands the bytes held in the memory file to put, a block at a time.
template <typename Put>
bool ForEachFiledBlock(const HeldBytes& held, Put put) {
  static char block[kStreamBuffer];
  for (std::size_t at = 0; at < held.filed;) {
    const std::size_t want = held.filed - at < sizeof block ? held.filed - at : sizeof block;
    const ssize_t got = pread(held.file, block, want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || !put(block, static_cast<std::size_t>(got))) return false;
    at += static_cast<std::size_t>(got);
  }
  return true;
}

ssize_t WriteHeld(void* cookie, const char* bytes, std::size_t n) {
  return Hold(static_cast<HeldBytes*>(cookie), bytes, n) ? static_cast<ssize_t>(n) : -1;
}

// ---------------------------------------------------------------------------
// Records on a worker's pipe: a head, then at most kRecordMost bytes. A
// user's records are pieces of its part, then pieces of its summary, then
// kDone.

enum RecordKind : std::uint32_t { kPartPiece = 1, kSummaryPiece = 2, kDone = 3 };

struct RecordHead {
  std::uint32_t kind;
  std::uint32_t length;
};

constexpr std::uint32_t kRecordMost = 64 * 1024;

// Records gathered for one write.
struct Outbox {
  static constexpr int kMostHeads = 32;
  int pipe;
  RecordHead heads[kMostHeads];
  iovec pieces[2 * kMostHeads];
  int headCount = 0;
  int pieceCount = 0;
};

bool Flush(Outbox* box) {
  const bool sent = WriteAll(box->pipe, box->pieces, box->pieceCount);
  box->headCount = box->pieceCount = 0;
  return sent;
}

// Adds bytes as records of kind, flushing whenever the box is full; the
// bytes must stay until the next flush.
bool Put(Outbox* box, RecordKind kind, const char* bytes, std::size_t n) {
  do {
    if (box->headCount == Outbox::kMostHeads && !Flush(box)) return false;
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

// Sends a user's records: one write for a user of a small part.
bool SendUser(int pipe, const HeldBytes& part, const Text& summary) {
  Outbox box;
  box.pipe = pipe;
  if (part.length > 0 && !Put(&box, kPartPiece, part.bytes, part.length)) return false;
  if (part.filed > 0) {
    if (!Flush(&box)) return false;
    const bool filed = ForEachFiledBlock(part, [&](const char* block, std::size_t n) {
      return Put(&box, kPartPiece, block, n) && Flush(&box);
    });
    if (!filed) return false;
  }
  const char* summaryBytes = reinterpret_cast<const char*>(summary.Bytes());
  return Put(&box, kSummaryPiece, summaryBytes, summary.Length()) && Put(&box, kDone, nullptr, 0) &&
         Flush(&box);
}

// ---------------------------------------------------------------------------
// The run.

// A worker as this process sees it.
struct Worker {
  pid_t process = 0;  // 0: none at this place
  int pidfd = -1;     // readable once the process has ended; -1 where the system has none
  std::uint32_t slot = 0;
  int pipe = -1;  // read end, non-blocking
  char* inbox = nullptr;
  std::size_t begin = 0;  // the records read and not yet taken
  std::size_t end = 0;
  bool ended = false;  // reaped, with status
  int status = 0;
};

constexpr std::uint32_t kLongestPause = 16;  // milliseconds
constexpr std::size_t kInboxRoom = 4 * (kRecordMost + sizeof(RecordHead));
constexpr int kPipeRoom = 1 << 20;

// A killed worker not yet reaped.
struct Abandoned {
  pid_t process;
  int pidfd;
  bool inTurn;  // was measuring when killed: may live on holding a file
};

struct EndedUser {
  std::uint32_t index;
  Interruption why;
};

struct Run {
  std::uint32_t count;
  std::uint32_t jobs;
  const TimeLimits& limits;
  const UserTask& task;
  Shared* shared = nullptr;
  std::size_t sharedSize = 0;
  List<Worker> workers{};  // one per place
  List<Abandoned> abandoned{};
  std::uint8_t* ended = nullptr;  // per user: interrupted, in endedUsers; workers skip these
  List<EndedUser> endedUsers{};
  bool overtime = false;    // the run's limit has passed
  std::uint32_t pause = 1;  // milliseconds before the pipe being read is looked at again
  HeldBytes part{};         // of the user being received
  char* summary = nullptr;
  std::size_t summaryLength = 0;
  std::size_t summaryRoom = 0;
};

void Close(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

std::uint64_t RunEnd(const Run& run) {
  return run.limits.run > 0 ? run.limits.runStart + std::uint64_t{run.limits.run} * 1000
                            : UINT64_MAX;
}

std::uint64_t UserMilliseconds(const Run& run) { return std::uint64_t{run.limits.user} * 1000; }

void EndUser(Run* run, std::uint32_t index, const Interruption& why) {
  if (index >= run->count || run->ended[index] != 0) return;
  run->ended[index] = 1;
  run->endedUsers.Add(EndedUser{index, why});
}

const Interruption* WhyEnded(const Run& run, std::uint32_t index) {
  if (run.ended[index] == 0) return nullptr;
  for (const EndedUser& user : run.endedUsers) {
    if (user.index == index) return &user.why;
  }
  return nullptr;
}

// One measurement of user index into *part (emptied first); its summary's
// bytes.
Text MeasureOnce(const UserTask& task, std::uint32_t index, Turn* turn, HeldBytes* part) {
  if (!Empty(part)) _exit(1);
  std::FILE* chunk =
      fopencookie(part, "w", cookie_io_functions_t{nullptr, WriteHeld, nullptr, nullptr});
  if (chunk == nullptr || std::setvbuf(chunk, nullptr, _IOFBF, kStreamBuffer) != 0) _exit(1);
  UserSummary summary = task.measure(task.context, index, chunk, turn);
  // Texts of the part or the summary that came out empty: this process
  // reports the end of the memory.
  ExitIfMemoryRanOut();
  // A write refused on the way leaves a hole in the part, of which the
  // close, whose own flush may succeed, says nothing.
  if (std::ferror(chunk) || std::fclose(chunk) != 0) _exit(1);
  return SummaryBytes(summary);
}

// Measures user index beside the other workers, and again alone when one of
// its files was held.
Text MeasureInTurn(const Run& run, const Place& place, std::uint32_t index, HeldBytes* part) {
  Turn turn;
  TakeSharedTurn(place, index);
  Text summary = MeasureOnce(run.task, index, &turn, part);
  place.Own().state.store(kIdle);
  if (!turn.held || run.jobs == 1) return summary;
  turn = Turn();
  if (TakeAloneTurn(place, index)) {
    summary = MeasureOnce(run.task, index, &turn, part);
    LeaveAloneTurn(place);
    return summary;
  }
  turn.aloneRefused = true;
  TakeSharedTurn(place, index);
  summary = MeasureOnce(run.task, index, &turn, part);
  place.Own().state.store(kIdle);
  return summary;
}

[[noreturn]] void Work(const Run& run, const Place& place, std::uint32_t first, int pipe) {
  HeldBytes part;
  part.file = memfd_create("fendrako-check part", MFD_CLOEXEC);
  for (std::uint32_t i = first; i < run.count; i += run.jobs) {
    if (run.ended[i] != 0) continue;
    const Text summary = MeasureInTurn(run, place, i, &part);
    if (summary.Length() == 0) _exit(1);
    Enter(place.Own(), kSending, i);
    if (!SendUser(pipe, part, summary)) _exit(1);
    place.Own().state.store(kIdle);
  }
  _exit(0);
}

int OpenPidfd(pid_t process) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, process, 0));
#else
  return -1;
#endif
}

void ClearInbox(Worker* worker) {
  std::free(worker->inbox);
  worker->inbox = nullptr;
  worker->begin = worker->end = 0;
}

// Starts a worker at place w on its users from first; false, with no worker
// there, where none can be started.
bool Start(Run* run, std::uint32_t w, std::uint32_t first) {
  Worker& worker = run->workers[w];
  worker = Worker();
  const std::uint32_t slot = run->shared->slotsUsed.load();
  if (slot >= run->jobs + run->count) return false;  // never: each new worker follows a user
  int ends[2] = {-1, -1};
  char* inbox = static_cast<char*>(std::malloc(kInboxRoom));
  if (inbox == nullptr) ExitOutOfMemory();
  if (pipe2(ends, O_CLOEXEC) != 0) {
    std::free(inbox);
    return false;
  }
  fcntl(ends[1], F_SETPIPE_SZ, kPipeRoom);  // more room to run ahead, where allowed
  run->shared->slotsUsed.store(slot + 1);
  // Nothing buffered here is written again by the worker. A stream that
  // refuses keeps that in its error indicator, read when its report ends.
  (void)std::fflush(nullptr);
  const pid_t process = fork();
  if (process == 0) {
    // A worker left stuck in the kernel must not hold the report's reader
    // (a monitor waiting for the end of the output) or the reader of its
    // errors: it writes neither, and an end for want of memory this process
    // reports itself.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      close(null);
    }
    close(ends[0]);
    for (Worker& other : run->workers) {
      Close(&other.pipe);
      Close(&other.pidfd);
    }
    for (Abandoned& gone : run->abandoned) Close(&gone.pidfd);
    Close(&run->part.file);
    Work(*run, Place{run->shared, slot}, first, ends[1]);
  }
  close(ends[1]);
  if (process < 0) {
    close(ends[0]);
    std::free(inbox);
    Slots(run->shared)[slot].gone.store(1);
    return false;
  }
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  worker.process = process;
  worker.pidfd = OpenPidfd(process);
  worker.slot = slot;
  worker.pipe = ends[0];
  worker.inbox = inbox;
  return true;
}

// Marks the worker's slot gone, so that its turn no longer counts; true when
// it was measuring.
bool MarkGone(Run* run, const Worker& worker) {
  Slot& slot = Slots(run->shared)[worker.slot];
  slot.gone.store(1);
  std::uint32_t owner = worker.slot + 1;
  run->shared->aloneOwner.compare_exchange_strong(owner, 0);
  const std::uint32_t state = slot.state.load();
  return state == kShared || state == kAlone;
}

// Reaps an ended worker, keeping its status; its pipe is still read.
void Reaped(Run* run, Worker* worker, int status) {
  worker->ended = true;
  worker->status = status;
  Close(&worker->pidfd);
  MarkGone(run, *worker);
}

// The first user of place w from index on.
std::uint32_t FirstOfPlace(const Run& run, std::uint32_t w, std::uint32_t index) {
  const std::uint32_t at = index % run.jobs;
  return index + (w >= at ? w - at : run.jobs - at + w);
}

// Kills the worker, never to wait for it; what it sent stays to be read.
void Kill(Run* run, Worker* worker) {
  if (worker->process > 0 && !worker->ended) {
    kill(worker->process, SIGKILL);
    const bool inTurn = MarkGone(run, *worker);
    int status = 0;
    if (waitpid(worker->process, &status, WNOHANG) != worker->process) {
      run->abandoned.Add(Abandoned{worker->process, worker->pidfd, inTurn});
      if (inTurn) run->shared->stuck.fetch_add(1);
      worker->pidfd = -1;
    }
  }
  Close(&worker->pidfd);
  worker->process = 0;
  worker->ended = false;
}

// Kills the worker at place w and leaves it; a new worker goes on from the
// first user of the place not yet received, index being the one being
// received. The users to skip are ended first, so that the new worker skips
// them too.
void Abandon(Run* run, std::uint32_t w, std::uint32_t index) {
  Worker& worker = run->workers[w];
  Kill(run, &worker);
  Close(&worker.pipe);
  ClearInbox(&worker);
  const std::uint32_t first = FirstOfPlace(*run, w, index);
  if (!run->overtime && first < run->count && !Start(run, w, first)) {
    EndUser(run, first, Interruption{Interruption::Kind::kNoWorker, 0});
  }
}

// The worker at place w passed the limit of the user it measures or sends.
void AbandonAtUserLimit(Run* run, std::uint32_t w, std::uint32_t index) {
  const Slot& slot = Slots(run->shared)[run->workers[w].slot];
  if (slot.state.load() != kIdle) {
    EndUser(run, slot.user.load(), Interruption{Interruption::Kind::kUserLimit, run->limits.user});
  }
  Abandon(run, w, index);
}

// Why a worker that ended by itself did so.
Interruption Ending(int status) {
  if (WIFSIGNALED(status)) {
    return Interruption{Interruption::Kind::kSignal, static_cast<std::uint32_t>(WTERMSIG(status))};
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemory) ExitOutOfMemory();
  return Interruption{Interruption::Kind::kExit, static_cast<std::uint32_t>(WEXITSTATUS(status))};
}

// Every worker killed at the run's limit; the records they sent are still
// read, without waiting for more.
void StopAll(Run* run) {
  run->overtime = true;
  for (Worker& worker : run->workers) Kill(run, &worker);
}

// Reaps process, a worker or an abandoned one, where it has ended, without
// waiting.
void ReapIfEnded(Run* run, pid_t process) {
  int status = 0;
  if (process <= 0 || waitpid(process, &status, WNOHANG) != process) return;
  for (Worker& worker : run->workers) {
    if (worker.process == process && !worker.ended) return Reaped(run, &worker, status);
  }
  for (Abandoned& gone : run->abandoned) {
    if (gone.process != process) continue;
    if (gone.inTurn) run->shared->stuck.fetch_sub(1);
    Close(&gone.pidfd);
    gone.process = 0;
  }
}

// The soonest deadline of the users being measured, their workers killed and
// left where it has passed. index is the user being received.
std::uint64_t EnforceUserLimits(Run* run, std::uint32_t index, std::uint64_t now) {
  std::uint64_t soonest = UINT64_MAX;
  if (run->limits.user == 0) return soonest;
  for (std::uint32_t w = 0; w < run->workers.Count(); ++w) {
    const Worker& worker = run->workers[w];
    if (worker.process <= 0 || worker.ended) continue;
    const Slot& slot = Slots(run->shared)[worker.slot];
    const std::uint32_t state = slot.state.load();
    if (state != kShared && state != kAlone) continue;
    const std::uint64_t deadline = slot.since.load() + UserMilliseconds(*run);
    if (deadline <= now) {
      AbandonAtUserLimit(run, w, index);
    } else if (deadline < soonest) {
      soonest = deadline;
    }
  }
  return soonest;
}

// Waits until the worker at place w may have more to read, a worker has
// ended, or a deadline has passed, and enforces the deadlines: the run's,
// those of the users being measured, and that of the worker sending user
// index, which is stalled once it has sent nothing for a user's limit.
void Wait(Run* run, std::uint32_t w, std::uint32_t index, std::uint64_t lastRead) {
  std::uint64_t now = RunClock();
  if (now >= RunEnd(*run)) return StopAll(run);
  std::uint64_t wake = RunEnd(*run);
  const std::uint64_t soonest = EnforceUserLimits(run, index, now);
  if (soonest < wake) wake = soonest;
  const Worker& worker = run->workers[w];
  if (worker.process <= 0 || run->ended[index] != 0) return;
  if (run->limits.user > 0) {
    const std::uint64_t limit = UserMilliseconds(*run);
    // A user starting now ends no sooner than this.
    if (now + limit < wake) wake = now + limit;
    const Slot& slot = Slots(run->shared)[worker.slot];
    if (slot.state.load() == kSending) {
      const std::uint64_t since = slot.since.load() > lastRead ? slot.since.load() : lastRead;
      if (since + limit <= now) return AbandonAtUserLimit(run, w, index);
      if (since + limit < wake) wake = since + limit;
    }
  }
  // The pipe is looked at again after a pause that grows while nothing
  // comes, not watched: a worker writes once per user, and a write that
  // wakes this process costs the worker a tenth of a user of ten files.
  if (now + run->pause < wake) wake = now + run->pause;
  if (run->pause < kLongestPause) run->pause *= 2;
  // Each process by its pidfd; one without is looked at every 100 ms.
  List<pollfd> watched;
  List<pid_t> whose;
  List<pid_t> blind;
  const auto watch = [&](pid_t process, int pidfd) {
    if (pidfd < 0) {
      blind.Add(pid_t{process});
      return;
    }
    watched.Add(pollfd{pidfd, POLLIN, 0});
    whose.Add(pid_t{process});
  };
  for (const Worker& other : run->workers) {
    if (other.process > 0 && !other.ended) watch(other.process, other.pidfd);
  }
  for (const Abandoned& gone : run->abandoned) {
    if (gone.process > 0) watch(gone.process, gone.pidfd);
  }
  if (blind.Count() > 0 && now + 100 < wake) wake = now + 100;
  const std::uint64_t left = wake == UINT64_MAX ? 0 : wake - now;
  const int timeout = wake == UINT64_MAX ? -1 : left > 60000 ? 60000 : static_cast<int>(left);
  if (poll(watched.begin(), watched.Count(), timeout) < 0 && errno != EINTR) _exit(1);
  for (std::uint32_t k = 0; k < watched.Count(); ++k) {
    if (watched[k].revents != 0) ReapIfEnded(run, whose[k]);
  }
  for (const pid_t process : blind) ReapIfEnded(run, process);
  now = RunClock();
  if (now >= RunEnd(*run)) return StopAll(run);
  EnforceUserLimits(run, index, now);
}

// The records of the worker's inbox taken into run->part and run->summary;
// kDone once the user's are whole, kPartPiece for more to come, 0 for what
// is no record.
std::uint32_t TakeRecords(Run* run, Worker* worker) {
  while (worker->end - worker->begin >= sizeof(RecordHead)) {
    RecordHead head;
    std::memcpy(&head, worker->inbox + worker->begin, sizeof head);
    if (head.length > kRecordMost || head.kind < kPartPiece || head.kind > kDone ||
        (head.kind == kDone && head.length > 0)) {
      return 0;
    }
    if (worker->end - worker->begin < sizeof head + head.length) break;
    const char* bytes = worker->inbox + worker->begin + sizeof head;
    worker->begin += sizeof head + head.length;
    if (head.kind == kDone) return kDone;
    if (head.length == 0) continue;
    if (head.kind == kPartPiece) {
      if (!Hold(&run->part, bytes, head.length)) ExitOutOfMemory();
      continue;
    }
    if (run->summaryLength + head.length > run->summaryRoom) {
      const std::size_t room = 2 * (run->summaryLength + head.length);
      char* grown = static_cast<char*>(std::realloc(run->summary, room));
      if (grown == nullptr) ExitOutOfMemory();
      run->summary = grown;
      run->summaryRoom = room;
    }
    std::memcpy(run->summary + run->summaryLength, bytes, head.length);
    run->summaryLength += head.length;
  }
  // Room for the rest of a record.
  if (worker->begin > 0) {
    std::memmove(worker->inbox, worker->inbox + worker->begin, worker->end - worker->begin);
    worker->end -= worker->begin;
    worker->begin = 0;
  }
  return kPartPiece;
}

// A failed write shows in out's error indicator, which the run reads after
// each user.
void WritePart(const HeldBytes& part, std::FILE* out) {
  if (part.length > 0) (void)std::fwrite(part.bytes, 1, part.length, out);
  ForEachFiledBlock(
      part, [&](const char* block, std::size_t n) { return std::fwrite(block, 1, n, out) == n; });
}

// The worker at place w ended before user index was whole: the user is
// ended by why the worker ended, once it is reaped within the run's limit.
void WorkerEnded(Run* run, std::uint32_t w, std::uint32_t index) {
  Worker& worker = run->workers[w];
  while (!worker.ended) {
    int status = 0;
    const pid_t reaped = waitpid(worker.process, &status, WNOHANG);
    if (reaped == worker.process) {
      Reaped(run, &worker, status);
      break;
    }
    if (reaped < 0 && errno != EINTR) _exit(1);
    const std::uint64_t now = RunClock();
    if (now >= RunEnd(*run)) return StopAll(run);
    // Its pipe is closed: it is in its last steps.
    const std::uint64_t left = RunEnd(*run) - now;
    const int wait = worker.pidfd < 0 || left < 10 ? 10
                     : left > 60000                ? 60000
                                                   : static_cast<int>(left);
    pollfd ended{worker.pidfd, POLLIN, 0};
    poll(&ended, worker.pidfd >= 0 ? 1 : 0, wait);
  }
  EndUser(run, index, Ending(worker.status));
  Abandon(run, w, index);
}

// The records of user index; false with *why where it was not measured.
bool Receive(Run* run, std::uint32_t index, Interruption* why, std::FILE* out,
             UserSummary* summary) {
  if (!Empty(&run->part)) ExitOutOfMemory();
  run->summaryLength = 0;
  const std::uint32_t w = index % run->jobs;
  std::uint64_t lastRead = RunClock();
  const Interruption overtime{Interruption::Kind::kRunLimit, run->limits.run};
  for (;;) {
    if (const Interruption* ended = WhyEnded(*run, index)) {
      *why = *ended;
      return false;
    }
    Worker& worker = run->workers[w];
    if (worker.pipe < 0 && (run->overtime || !Start(run, w, index))) {
      *why = run->overtime ? overtime : Interruption{Interruption::Kind::kNoWorker, 0};
      return false;
    }
    const std::uint32_t taken = TakeRecords(run, &worker);
    if (taken == kDone) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(run->summary);
      if (ReadSummaryBytes(bytes, static_cast<std::uint32_t>(run->summaryLength), summary)) {
        WritePart(run->part, out);
        return true;
      }
    }
    if (taken != kPartPiece) {
      EndUser(run, index, Interruption{Interruption::Kind::kGarbled, 0});
      Abandon(run, w, index);
      continue;
    }
    const ssize_t got = read(worker.pipe, worker.inbox + worker.end, kInboxRoom - worker.end);
    if (got > 0) {
      worker.end += static_cast<std::size_t>(got);
      lastRead = RunClock();
      run->pause = 1;
    } else if (run->overtime && (got == 0 || errno != EINTR)) {
      *why = overtime;
      return false;
    } else if (got == 0) {
      WorkerEnded(run, w, index);
    } else if (errno == EAGAIN) {
      Wait(run, w, index, lastRead);
    } else if (errno != EINTR) {
      _exit(1);
    }
  }
}

bool MakeRun(Run* run) {
  run->sharedSize = kSlotsAt + sizeof(Slot) * (std::size_t{run->jobs} + run->count);
  void* shared = mmap(nullptr, run->sharedSize, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (shared == MAP_FAILED) return false;
  run->shared = static_cast<Shared*>(shared);
  run->ended = static_cast<std::uint8_t*>(std::calloc(run->count, 1));
  if (run->ended == nullptr) ExitOutOfMemory();
  run->part.file = memfd_create("fendrako-check received", MFD_CLOEXEC);
  for (std::uint32_t w = 0; w < run->jobs; ++w) run->workers.Add(Worker());
  return true;
}

// Leaves no worker able to run on: each is killed unless it has ended, and
// reaped where it ends within a moment, so that none is left a zombie; one
// stuck in the kernel is left to end when the kernel lets it.
void EndRun(Run* run) {
  for (Worker& worker : run->workers) {
    ReapIfEnded(run, worker.process);
    Kill(run, &worker);
    Close(&worker.pipe);
    ClearInbox(&worker);
  }
  const std::uint64_t until = RunClock() + 100;
  for (Abandoned& gone : run->abandoned) {
    for (std::uint64_t now = RunClock(); gone.process > 0 && now < until; now = RunClock()) {
      pollfd ended{gone.pidfd, POLLIN, 0};
      poll(&ended, gone.pidfd >= 0 ? 1 : 0, gone.pidfd >= 0 ? static_cast<int>(until - now) : 1);
      ReapIfEnded(run, gone.process);
    }
    Close(&gone.pidfd);
  }
  Close(&run->part.file);
  std::free(run->part.bytes);
  std::free(run->summary);
  std::free(run->ended);
  munmap(run->shared, run->sharedSize);
}

}  // namespace

std::uint64_t RunClock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

bool MeasureUsers(std::uint32_t count, std::uint32_t jobs, const TimeLimits& limits,
                  const UserTask& task, std::FILE* out) {
  if (jobs > count) jobs = count;
  const bool limited = limits.user > 0 || limits.run > 0;
  if (jobs == 0 || (jobs == 1 && !limited)) return MeasureUsersInTurn(count, task, out);
  Run run{count, jobs, limits, task};
  if (!MakeRun(&run)) return MeasureUsersInTurn(count, task, out);
  bool started = true;
  for (std::uint32_t w = 0; started && w < jobs; ++w) started = Start(&run, w, w);
  if (!started) {
    StopAll(&run);
    EndRun(&run);
    return MeasureUsersInTurn(count, task, out);
  }
  bool written = true;
  for (std::uint32_t i = 0; written && i < count; ++i) {
    UserSummary summary;
    Interruption why;
    if (!Receive(&run, i, &why, out, &summary)) {
      summary = task.interrupted(task.context, i, why, out);
    }
    task.measured(task.context, i, static_cast<UserSummary&&>(summary));
    written = !std::ferror(out);
  }
  EndRun(&run);
  return written;
}
