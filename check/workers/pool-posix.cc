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
// Whose turn it is to measure is kept in memory shared with the workers
// (turns-posix.h); a user's part is held in memory or a memory file until
// it is whole (held_bytes-posix.h) and travels down the pipe in records
// (records-posix.h).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "check/base/exit_status.h"
#include "check/base/list.h"
#include "check/base/memory.h"
#include "check/workers/held_bytes-posix.h"
#include "check/workers/pool.h"
#include "check/workers/records-posix.h"
#include "check/workers/turns-posix.h"

namespace {

// A worker as this process sees it.
struct Worker {
  pid_t process = 0;  // 0: none at this place
  int pidfd = -1;     // readable once the process has ended; -1 where the system has none
  std::uint32_t slot = 0;
  int pipe = -1;  // read end, non-blocking
  Inbox inbox;
  bool ended = false;  // reaped, with status
  int status = 0;
};

constexpr std::uint32_t kLongestPause = 16;  // milliseconds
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
  UserTask& task;
  SharedTurns* shared = nullptr;
  std::size_t sharedSize = 0;
  List<Worker> workers{};  // one per place
  List<Abandoned> abandoned{};
  std::uint8_t* ended = nullptr;  // per user: interrupted, in endedUsers; workers skip these
  List<EndedUser> endedUsers{};
  bool overtime = false;    // the run's limit has passed
  std::uint32_t pause = 1;  // milliseconds before the pipe being read is looked at again
  HeldBytes part{};         // of the user being received
  HeldBytes summary{};      // of the user being received, in memory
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
Text MeasureIntoPart(UserTask& task, std::uint32_t index, Turn* turn, HeldBytes* part) {
  if (!EmptyHeld(part)) _exit(1);
  std::FILE* chunk = OpenHeldStream(part);
  if (chunk == nullptr) _exit(1);
  task.Measure(index, chunk, turn);
  // Texts of the part or the summary that came out empty: this process
  // reports the end of the memory.
  ExitIfMemoryRanOut();
  // A write refused on the way leaves a hole in the part, of which the
  // close, whose own flush may succeed, says nothing.
  if (std::ferror(chunk) || std::fclose(chunk) != 0) _exit(1);
  return task.SummaryAsBytes();
}

// Measures user index beside the other workers, and again alone when one of
// its files was held.
Text MeasureTakingTurns(const Run& run, const Place& place, std::uint32_t index, HeldBytes* part) {
  Turn turn;
  TakeSharedTurn(place, index);
  Text summary = MeasureIntoPart(run.task, index, &turn, part);
  place.Own().state.store(kIdle);
  if (!turn.held || run.jobs == 1) return summary;
  turn = Turn();
  if (TakeAloneTurn(place, index)) {
    summary = MeasureIntoPart(run.task, index, &turn, part);
    LeaveAloneTurn(place);
    return summary;
  }
  turn.aloneRefused = true;
  TakeSharedTurn(place, index);
  summary = MeasureIntoPart(run.task, index, &turn, part);
  place.Own().state.store(kIdle);
  return summary;
}

[[noreturn]] void Work(const Run& run, const Place& place, std::uint32_t first, int pipe) {
  HeldBytes part;
  part.memoryFile = OpenMemoryFile("fendrako-check part");
  for (std::uint32_t i = first; i < run.count; i += run.jobs) {
    if (run.ended[i] != 0) continue;
    const Text summary = MeasureTakingTurns(run, place, i, &part);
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
    Close(&run->part.memoryFile);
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
  worker.inbox.bytes = inbox;
  return true;
}

// Marks the worker's slot gone, so that its turn no longer counts; true when
// it was measuring.
bool MarkGone(Run* run, const Worker& worker) { return MarkSlotGone(run->shared, worker.slot); }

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
  ClearInbox(&worker.inbox);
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

// The records of user index, its summary handed to the task and its part
// written to out; false with *why where it was not measured.
bool Receive(Run* run, std::uint32_t index, Interruption* why, std::FILE* out) {
  if (!EmptyHeld(&run->part) || !EmptyHeld(&run->summary)) ExitOutOfMemory();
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
    const std::uint32_t taken = TakeRecords(&worker.inbox, &run->part, &run->summary);
    if (taken == kDone) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(run->summary.bytes);
      if (run->task.SummaryFromBytes(bytes, static_cast<std::uint32_t>(run->summary.length))) {
        WriteHeldBytes(run->part, out);
        return true;
      }
    }
    if (taken != kPartPiece) {
      EndUser(run, index, Interruption{Interruption::Kind::kGarbled, 0});
      Abandon(run, w, index);
      continue;
    }
    Inbox& inbox = worker.inbox;
    const ssize_t got = read(worker.pipe, inbox.bytes + inbox.end, kInboxRoom - inbox.end);
    if (got > 0) {
      inbox.end += static_cast<std::size_t>(got);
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
  run->shared = MapSharedTurns(run->jobs + run->count, &run->sharedSize);
  if (run->shared == nullptr) return false;
  run->ended = static_cast<std::uint8_t*>(std::calloc(run->count, 1));
  if (run->ended == nullptr) ExitOutOfMemory();
  run->part.memoryFile = OpenMemoryFile("fendrako-check received");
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
    ClearInbox(&worker.inbox);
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
  Close(&run->part.memoryFile);
  std::free(run->part.bytes);
  std::free(run->summary.bytes);
  std::free(run->ended);
  UnmapSharedTurns(run->shared, run->sharedSize);
}

}  // namespace

std::uint64_t RunClock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

bool RunPool(std::uint32_t count, std::uint32_t jobs, const TimeLimits& limits, UserTask& task,
             std::FILE* out) {
  if (jobs > count) jobs = count;
  const bool limited = limits.user > 0 || limits.run > 0;
  if (jobs == 0 || (jobs == 1 && !limited)) return RunInThisProcess(count, task, out);
  Run run{count, jobs, limits, task};
  if (!MakeRun(&run)) return RunInThisProcess(count, task, out);
  bool started = true;
  for (std::uint32_t w = 0; started && w < jobs; ++w) started = Start(&run, w, w);
  if (!started) {
    StopAll(&run);
    EndRun(&run);
    return RunInThisProcess(count, task, out);
  }
  bool written = true;
  for (std::uint32_t i = 0; written && i < count; ++i) {
    Interruption why;
    if (!Receive(&run, i, &why, out)) task.Interrupted(i, why, out);
    task.Pass(i);
    written = !std::ferror(out);
  }
  EndRun(&run);
  return written;
}
