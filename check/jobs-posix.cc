// Linux: worker processes, since the identity a user is measured with
// belongs to the whole process, as does the platform layer's listing. Worker
// w measures the users w, w + jobs, w + 2 jobs, ... and sends each user's
// part of the report and its summary down a pipe of its own; this process
// reads the pipes in turn, so the parts come out in the users' order and a
// worker runs ahead of the writing by no more than its pipe holds.
//
// fendrako locks each file it measures against every other opener for a
// moment, so two workers measuring one directory at once (users sharing it
// through a link, or a path without the user) refuse each other's files.
// Each user is therefore measured holding a shared lock on a file of this
// run's own, and a user whose files were held is measured again holding
// the exclusive lock: once the measurements in flight are done and with no
// other begun, as one job would measure it. A file still held then is held
// outside the check. The locks are flock's, on memory files no other
// program can reach, each worker through a description of its own (a lock
// belongs to the description); a worker that dies drops its locks.
//
// Where a time limit applies, the users are measured in workers also with
// one job. Each user's measurement runs under an alarm of the user's limit,
// whose default action ends the worker even in a wait that only a fatal
// signal interrupts (a file on a network or FUSE mount that never answers).
// Only the measurement is timed: waiting for the locks, or for room in the
// pipe while this process waits for another user, is not. The records a
// worker sent before it ended are still read in order; at the user it was
// measuring, the pipe ends, that user is reported as timed out and a new
// worker goes on with the next of its users. Once the run's limit passes,
// every worker is killed and every user not yet received is timed out.
//
// A user's part goes to the pipe once the user is measured, so that a user
// timed out leaves no trace: held in memory and, past a size, in a memory
// file of the worker (where none can be made, passed on as it is written,
// and a user timed out then cuts the report). A worker that the run's limit
// kills while it sends a part cuts the report too.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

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

constexpr int kPipeRoom = 1 << 20;

struct Worker {
  pid_t process;  // -1 once reaped
  int pipe;       // read end; -1 once closed
  bool killed;    // by this process, when the run's limit passed
};

// The run's two lock files (memory files, never on disk), or a worker's
// descriptions of them; both -1 for a worker that measures alone. measuring
// is held shared while a user is measured, exclusive to measure one alone.
// gate is held shared just while the shared lock is taken, exclusive while
// the exclusive one is sought and held: flock lets shared locks in past an
// exclusive one that waits, so without the gate a worker wanting to measure
// alone could wait as long as the others run ahead.
struct Turns {
  int gate;
  int measuring;
};

// A new description of the open file fd, whose locks are its own; -1 for -1.
int Reopen(int fd) {
  if (fd < 0) return -1;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return open(path, O_RDONLY | O_CLOEXEC);
}

void Close(int fd) {
  if (fd >= 0) close(fd);
}

// Waits for the lock; ends the worker when it cannot be had.
void Lock(int fd, int operation) {
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) _exit(1);
  }
}

// Writes every byte of the n pieces, which it may change.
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

bool ReadAll(int fd, void* bytes, std::size_t n) {
  char* at = static_cast<char*>(bytes);
  while (n > 0) {
    const ssize_t got = read(fd, at, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// A user's part as a worker writes it: held whole, so that a user measured
// again or timed out leaves no trace in the report, up to hold bytes; past
// that (measuring alone, a user of many entries would otherwise take memory
// for each), the rest goes to the memory file spill, whose pages are not
// the worker's resident memory, to be sent once the user is measured. With
// no memory file, the part is passed on to the pipe as it is written, and a
// user timed out then cuts the report. A piece is a record whose summary is
// empty.
struct Part {
  int pipe;
  std::size_t hold;
  int spill;    // -1 where no memory file could be made
  char* bytes;  // held
  std::size_t length;
  std::size_t room;
  std::size_t spilled;  // bytes in spill
  bool passed;          // past hold: the rest went to spill or the pipe
};

// The most of a part held while measuring alone, and the stream's buffer
// (also the pieces a memory file is sent in).
constexpr std::size_t kHeldPart = 256 * 1024;
constexpr std::size_t kPieceBuffer = 64 * 1024;

bool SendRecord(int pipe, const void* part, std::size_t partLength, const Text& summary) {
  std::uint32_t lengths[] = {static_cast<std::uint32_t>(partLength), summary.Length()};
  // One write for the record where the pipe has room for it.
  iovec record[] = {{lengths, sizeof lengths},
                    {const_cast<void*>(part), partLength},
                    {const_cast<unsigned char*>(summary.Bytes()), summary.Length()}};
  return partLength <= UINT32_MAX && WriteAll(pipe, record, 3);
}

ssize_t WritePart(void* cookie, const char* bytes, std::size_t n) {
  Part& part = *static_cast<Part*>(cookie);
  if (!part.passed && part.length + n <= part.hold) {
    if (part.length + n > part.room) {
      const std::size_t room = part.length + n > 2 * part.room ? part.length + n : 2 * part.room;
      char* grown = static_cast<char*>(std::realloc(part.bytes, room));
      if (grown == nullptr) return -1;
      part.bytes = grown;
      part.room = room;
    }
    std::memcpy(part.bytes + part.length, bytes, n);
    part.length += n;
    return static_cast<ssize_t>(n);
  }
  part.passed = true;
  if (part.spill >= 0) {
    iovec piece{const_cast<char*>(bytes), n};
    if (!WriteAll(part.spill, &piece, 1)) return -1;
    part.spilled += n;
    return static_cast<ssize_t>(n);
  }
  const bool sent = (part.length == 0 || SendRecord(part.pipe, part.bytes, part.length, Text())) &&
                    SendRecord(part.pipe, bytes, n, Text());
  part.length = 0;
  return sent ? static_cast<ssize_t>(n) : -1;
}

// Sends the user's part, what it held and then its memory file in pieces,
// and its summary.
bool SendPart(const Part& part, const Text& summary) {
  if (part.spilled == 0) return SendRecord(part.pipe, part.bytes, part.length, summary);
  if (part.length > 0 && !SendRecord(part.pipe, part.bytes, part.length, Text())) return false;
  char block[kPieceBuffer];
  for (std::size_t at = 0; at < part.spilled;) {
    const std::size_t want = part.spilled - at < sizeof block ? part.spilled - at : sizeof block;
    const ssize_t got = pread(part.spill, block, want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || !SendRecord(part.pipe, block, static_cast<std::size_t>(got), Text())) {
      return false;
    }
    at += static_cast<std::size_t>(got);
  }
  return SendRecord(part.pipe, nullptr, 0, summary);
}

// One measurement of user index within seconds (0: no limit) into *part
// (emptied first); its summary's bytes.
Text MeasureOnce(const UserTask& task, std::uint32_t index, std::uint32_t seconds, Part* part,
                 bool* held) {
  part->length = 0;
  if (part->spilled > 0) {
    // Its pages freed for the next user.
    if (ftruncate(part->spill, 0) != 0 || lseek(part->spill, 0, SEEK_SET) != 0) _exit(1);
    part->spilled = 0;
  }
  std::FILE* chunk =
      fopencookie(part, "w", cookie_io_functions_t{nullptr, WritePart, nullptr, nullptr});
  if (chunk == nullptr || std::setvbuf(chunk, nullptr, _IOFBF, kPieceBuffer) != 0) _exit(1);
  if (seconds > 0) alarm(seconds);
  UserSummary summary = task.measure(task.context, index, chunk, held);
  if (seconds > 0) alarm(0);
  // Texts of the part or the summary that came out empty: this process
  // reports the end of the memory.
  ExitIfMemoryRanOut();
  if (std::fclose(chunk) != 0) _exit(1);
  return SummaryBytes(summary);
}

// Measures user index beside the other workers, and again alone when one of
// its files was held (within the limit again).
Text Measure(const UserTask& task, std::uint32_t index, std::uint32_t seconds, const Turns& turns,
             Part* part) {
  bool held = false;
  if (turns.measuring < 0) return MeasureOnce(task, index, seconds, part, &held);
  Lock(turns.gate, LOCK_SH);
  Lock(turns.measuring, LOCK_SH);
  Lock(turns.gate, LOCK_UN);
  Text summary = MeasureOnce(task, index, seconds, part, &held);
  Lock(turns.measuring, LOCK_UN);
  if (!held) return summary;
  Lock(turns.gate, LOCK_EX);
  Lock(turns.measuring, LOCK_EX);
  summary = MeasureOnce(task, index, seconds, part, &held);
  Lock(turns.measuring, LOCK_UN);
  Lock(turns.gate, LOCK_UN);
  return summary;
}

// The measurements of one run: the users, the limits, the lock files of this
// process (both -1 with one job) and a worker for each job.
struct Run {
  std::uint32_t count;
  std::uint32_t jobs;
  const TimeLimits& limits;
  const UserTask& task;
  Turns files;
  List<Worker> workers;
  bool overtime;  // the run's limit has passed
};

// One user's records on the pipe: each the part's length, the summary's
// length, the part, the summary; the summary only in the last.
[[noreturn]] void Work(const Run& run, std::uint32_t first, const Turns& turns, int pipe) {
  // The alarm ends the worker, whatever the check was started with.
  signal(SIGALRM, SIG_DFL);
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
  // Several workers hold every part whole: a user measured again is
  // measured alone.
  const bool alone = turns.measuring < 0;
  const int spill = alone ? memfd_create("fendrako-check part", MFD_CLOEXEC) : -1;
  Part part{pipe, alone ? kHeldPart : SIZE_MAX, spill, nullptr, 0, 0, 0, false};
  for (std::uint32_t i = first; i < run.count; i += run.jobs) {
    part.passed = false;
    const Text summary = Measure(run.task, i, run.limits.user, turns, &part);
    if (summary.Length() == 0 || !SendPart(part, summary)) _exit(1);
  }
  _exit(0);
}

// Starts worker w on the users first, first + jobs, ... Its turns are opened
// here, so that a system without /proc is known before any worker starts,
// and closed here once it has them: a description open in another process
// would keep a dead worker's lock.
bool Start(Run& run, std::uint32_t w, std::uint32_t first) {
  const Turns turns{Reopen(run.files.gate), Reopen(run.files.measuring)};
  int ends[2] = {-1, -1};
  const bool ready = (run.files.measuring < 0 || (turns.gate >= 0 && turns.measuring >= 0)) &&
                     pipe2(ends, O_CLOEXEC) == 0;
  if (ready) fcntl(ends[1], F_SETPIPE_SZ, kPipeRoom);  // more room to run ahead, where allowed
  const pid_t process = ready ? fork() : -1;
  if (process == 0) {
    close(ends[0]);
    for (const Worker& other : run.workers) Close(other.pipe);
    Work(run, first, turns, ends[1]);
  }
  Close(turns.gate);
  Close(turns.measuring);
  Close(ends[1]);
  if (process < 0) {
    Close(ends[0]);
    return false;
  }
  const Worker started{process, ends[0], false};
  if (w < run.workers.Count()) {
    run.workers[w] = started;
  } else {
    run.workers.Add(Worker(started));
  }
  return true;
}

// How a worker ended; waits for it unless it was killed (a kill can wait for
// a request that never answers, and the run must end on time).
int Reap(Worker& worker) {
  Close(worker.pipe);
  worker.pipe = -1;
  int status = 0;
  if (worker.process > 0) {
    while (waitpid(worker.process, &status, worker.killed ? WNOHANG : 0) < 0 && errno == EINTR) {
    }
  }
  worker.process = -1;
  return status;
}

// Ends the workers that still run; true when each ended by itself with 0.
bool ReapAll(Run& run, bool stop) {
  bool clean = true;
  for (Worker& worker : run.workers) {
    if (worker.process <= 0) continue;
    if (stop) {
      kill(worker.process, SIGKILL);
      worker.killed = true;
    }
    const int status = Reap(worker);
    clean = clean && !stop && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return clean;
}

// Waits until worker's pipe has a record to read or has ended. Once the
// run's limit passes, kills every worker: the records sent stay readable.
void AwaitRecord(Run& run, const Worker& worker) {
  // A record not there yet: a millisecond lets the next few gather, as a
  // write to a pipe that no one waits on wakes no one. Woken for every
  // record, this process cost more than the rest of the worker's exchange.
  pollfd there{worker.pipe, POLLIN, 0};
  if (!run.overtime && poll(&there, 1, 0) == 0) {
    const timespec gather{0, 1000000};
    nanosleep(&gather, nullptr);
  }
  while (!run.overtime && run.limits.run > 0) {
    const std::uint64_t end = run.limits.runStart + std::uint64_t{run.limits.run} * 1000;
    const std::uint64_t now = RunClock();
    pollfd ready{worker.pipe, POLLIN, 0};
    const int wait = now >= end ? 0 : end - now > 60000 ? 60000 : static_cast<int>(end - now);
    const int polled = poll(&ready, 1, wait);
    if (polled > 0) return;
    if (polled < 0 && errno != EINTR) return;
    if (polled == 0 && RunClock() >= end) {
      run.overtime = true;
      for (Worker& other : run.workers) {
        if (other.process > 0) kill(other.process, SIGKILL);
        other.killed = true;
      }
    }
  }
}

// How the records of a user came.
enum class Received {
  kWhole,  // its part, written to out, and its summary
  kNone,   // nothing: the worker ended first
  kCut,    // some of its part, written to out: the worker ended then
};

// The records of user index from its worker, its part written to out as it
// comes, its summary in *summary; *record (grown to fit) holds one record.
Received Receive(Run& run, std::uint32_t index, char** record, std::size_t* room,
                 UserSummary* summary, std::FILE* out) {
  const Worker& worker = run.workers[index % run.jobs];
  if (worker.pipe < 0) return Received::kNone;
  for (bool written = false;; written = true) {
    AwaitRecord(run, worker);
    std::uint32_t lengths[2];
    if (!ReadAll(worker.pipe, lengths, sizeof lengths)) {
      return written ? Received::kCut : Received::kNone;
    }
    const std::size_t length = std::size_t{lengths[0]} + lengths[1];
    if (length > *room) {
      char* grown = static_cast<char*>(std::realloc(*record, length));
      if (grown == nullptr) ExitOutOfMemory();
      *record = grown;
      *room = length;
    }
    if (!ReadAll(worker.pipe, *record, length)) return written ? Received::kCut : Received::kNone;
    if (lengths[1] == 0) {
      std::fwrite(*record, 1, lengths[0], out);
      continue;
    }
    if (!ReadSummaryBytes(reinterpret_cast<unsigned char*>(*record) + lengths[0], lengths[1],
                          summary)) {
      return Received::kCut;
    }
    std::fwrite(*record, 1, lengths[0], out);
    return Received::kWhole;
  }
}

// User index, whose worker ended before sending it: the limit that stopped
// it, with a new worker for its next users where its own limit did; kNone
// when the worker failed.
TimeLimit Stopped(Run& run, std::uint32_t index) {
  Worker& worker = run.workers[index % run.jobs];
  if (run.overtime) {
    Reap(worker);
    return TimeLimit::kRun;
  }
  const int status = Reap(worker);
  // The worker has said so on standard error.
  if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemory) std::_Exit(kOutOfMemory);
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGALRM) return TimeLimit::kNone;
  const std::uint32_t next = index + run.jobs;
  if (next < run.count) {
    std::fflush(nullptr);  // nothing buffered here is written again by the worker
    if (!Start(run, index % run.jobs, next)) return TimeLimit::kNone;
  }
  return TimeLimit::kUser;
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
  // What this process has buffered must not be written again by a worker.
  std::fflush(nullptr);
  Run run{count, jobs, limits, task, Turns{-1, -1}, List<Worker>(), false};
  if (jobs > 1) {
    run.files = Turns{memfd_create("fendrako-check gate", MFD_CLOEXEC),
                      memfd_create("fendrako-check measuring", MFD_CLOEXEC)};
  }
  bool started = jobs == 1 || (run.files.gate >= 0 && run.files.measuring >= 0);
  for (std::uint32_t w = 0; started && w < jobs; ++w) started = Start(run, w, w);
  if (!started) {
    ReapAll(run, true);
    Close(run.files.gate);
    Close(run.files.measuring);
    return MeasureUsersInTurn(count, task, out);
  }
  // One buffer for every record, grown to the largest.
  char* record = nullptr;
  std::size_t room = 0;
  bool going = true;
  for (std::uint32_t i = 0; going && i < count; ++i) {
    UserSummary summary;
    const Received received = Receive(run, i, &record, &room, &summary, out);
    if (received != Received::kWhole) {
      // A part cut off cannot be mended: the report stops there.
      const TimeLimit limit = received == Received::kCut ? TimeLimit::kNone : Stopped(run, i);
      going = limit != TimeLimit::kNone;
      if (!going) break;
      const std::uint32_t seconds = limit == TimeLimit::kRun ? limits.run : limits.user;
      summary = task.timedOut(task.context, i, limit, seconds, out);
    }
    task.measured(task.context, i, static_cast<UserSummary&&>(summary));
    going = !std::ferror(out);
  }
  std::free(record);
  Close(run.files.gate);
  Close(run.files.measuring);
  const bool clean = ReapAll(run, !going);
  return going && (clean || run.overtime);
}
