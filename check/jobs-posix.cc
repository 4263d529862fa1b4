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
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check/jobs.h"
#include "check/list.h"

namespace {

constexpr int kPipeRoom = 1 << 20;

struct Worker {
  pid_t process;
  int pipe;  // read end
};

// The run's two lock files (memory files, never on disk), or a worker's
// descriptions of them. measuring is held shared while a user is measured,
// exclusive to measure one alone. gate is held shared just while the shared
// lock is taken, exclusive while the exclusive one is sought and held:
// flock lets shared locks in past an exclusive one that waits, so without
// the gate a worker wanting to measure alone could wait as long as the
// others run ahead.
struct Turns {
  int gate;
  int measuring;
};

// A new description of the open file fd, whose locks are its own.
int Reopen(int fd) {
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

bool WriteAll(int fd, const void* bytes, std::size_t n) {
  const char* at = static_cast<const char*>(bytes);
  while (n > 0) {
    const ssize_t written = write(fd, at, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    at += written;
    n -= static_cast<std::size_t>(written);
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

// One measurement of user index: its part in *part (to be freed), its
// summary's bytes.
Text MeasureOnce(const UserTask& task, std::uint32_t index, char** part, std::size_t* partLength,
                 bool* held) {
  *part = nullptr;
  std::FILE* chunk = open_memstream(part, partLength);
  if (chunk == nullptr) _exit(1);
  const Text summary = SummaryBytes(task.measure(task.context, index, chunk, held));
  if (std::fclose(chunk) != 0) _exit(1);
  return summary;
}

// Measures user index beside the other workers, and again alone when one of
// its files was held.
Text Measure(const UserTask& task, std::uint32_t index, const Turns& turns, char** part,
             std::size_t* partLength) {
  bool held = false;
  Lock(turns.gate, LOCK_SH);
  Lock(turns.measuring, LOCK_SH);
  Lock(turns.gate, LOCK_UN);
  Text summary = MeasureOnce(task, index, part, partLength, &held);
  Lock(turns.measuring, LOCK_UN);
  if (!held) return summary;
  std::free(*part);
  Lock(turns.gate, LOCK_EX);
  Lock(turns.measuring, LOCK_EX);
  summary = MeasureOnce(task, index, part, partLength, &held);
  Lock(turns.measuring, LOCK_UN);
  Lock(turns.gate, LOCK_UN);
  return summary;
}

// One user's record on the pipe: the part's length, the summary's length,
// the part, the summary.
[[noreturn]] void Work(std::uint32_t first, std::uint32_t step, std::uint32_t count,
                       const UserTask& task, const Turns& turns, int pipe) {
  for (std::uint32_t i = first; i < count; i += step) {
    char* part = nullptr;
    std::size_t partLength = 0;
    const Text summary = Measure(task, i, turns, &part, &partLength);
    const std::uint32_t lengths[] = {static_cast<std::uint32_t>(partLength), summary.Length()};
    if (partLength > UINT32_MAX || summary.Length() == 0 ||
        !WriteAll(pipe, lengths, sizeof lengths) || !WriteAll(pipe, part, partLength) ||
        !WriteAll(pipe, summary.Bytes(), summary.Length())) {
      _exit(1);
    }
    std::free(part);
  }
  _exit(0);
}

// Ends and reaps the workers; true when each ended by itself with 0.
bool Reap(List<Worker>& workers, bool stop) {
  bool clean = true;
  for (Worker& worker : workers) {
    close(worker.pipe);
    if (stop) kill(worker.process, SIGKILL);
    int status = 0;
    while (waitpid(worker.process, &status, 0) < 0 && errno == EINTR) {
    }
    clean = clean && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return clean;
}

// A worker's turns are opened here, so that a system without memory files
// or /proc is known before any worker starts, and closed here once it has
// them: a description open in another process would keep a dead worker's
// lock.
bool StartWorkers(std::uint32_t jobs, std::uint32_t count, const UserTask& task, const Turns& files,
                  List<Worker>& workers) {
  for (std::uint32_t w = 0; w < jobs; ++w) {
    const Turns turns{Reopen(files.gate), Reopen(files.measuring)};
    int ends[2] = {-1, -1};
    const bool ready = turns.gate >= 0 && turns.measuring >= 0 && pipe2(ends, O_CLOEXEC) == 0;
    if (ready) fcntl(ends[1], F_SETPIPE_SZ, kPipeRoom);  // more room to run ahead, where allowed
    const pid_t process = ready ? fork() : -1;
    if (process == 0) {
      close(ends[0]);
      for (Worker& earlier : workers) close(earlier.pipe);
      Work(w, jobs, count, task, turns, ends[1]);
    }
    Close(turns.gate);
    Close(turns.measuring);
    Close(ends[1]);
    if (process < 0) {
      Close(ends[0]);
      return false;
    }
    workers.Add(Worker{process, ends[0]});
  }
  return true;
}

}  // namespace

bool MeasureUsers(std::uint32_t count, std::uint32_t jobs, const UserTask& task, std::FILE* out) {
  if (jobs > count) jobs = count;
  if (jobs <= 1) return MeasureUsersInTurn(count, task, out);
  // What this process has buffered must not be written again by a worker.
  std::fflush(out);
  std::fflush(stderr);
  const Turns files{memfd_create("fendrako-check gate", MFD_CLOEXEC),
                    memfd_create("fendrako-check measuring", MFD_CLOEXEC)};
  List<Worker> workers;
  const bool started =
      files.gate >= 0 && files.measuring >= 0 && StartWorkers(jobs, count, task, files, workers);
  Close(files.gate);
  Close(files.measuring);
  if (!started) {
    Reap(workers, true);
    return MeasureUsersInTurn(count, task, out);
  }
  // One buffer for every record, grown to the largest.
  char* record = nullptr;
  std::size_t room = 0;
  bool read = true;
  for (std::uint32_t i = 0; read && i < count; ++i) {
    const int pipe = workers[i % jobs].pipe;
    std::uint32_t lengths[2];
    read = ReadAll(pipe, lengths, sizeof lengths);
    const std::size_t length = std::size_t{lengths[0]} + lengths[1];
    if (read && length > room) {
      char* grown = static_cast<char*>(std::realloc(record, length));
      read = grown != nullptr;
      if (read) {
        record = grown;
        room = length;
      }
    }
    UserSummary summary;
    read = read && ReadAll(pipe, record, length) &&
           ReadSummaryBytes(reinterpret_cast<unsigned char*>(record) + lengths[0], lengths[1],
                            &summary);
    if (!read) break;
    std::fwrite(record, 1, lengths[0], out);
    task.measured(task.context, i, static_cast<UserSummary&&>(summary));
  }
  std::free(record);
  if (!read) {
    Reap(workers, true);
    return false;
  }
  return Reap(workers, false);
}
