// Linux: worker processes, since the identity a user is measured with
// belongs to the whole process, as does the platform layer's listing. Worker
// w measures the users w, w + jobs, w + 2 jobs, ... and sends each user's
// part of the report and its summary down a pipe of its own; this process
// reads the pipes in turn, so the parts come out in the users' order and a
// worker runs ahead of the writing by no more than its pipe holds.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

// One user's record on the pipe: the part's length, the summary's length,
// the part, the summary.
[[noreturn]] void Work(std::uint32_t first, std::uint32_t step, std::uint32_t count,
                       const UserTask& task, int pipe) {
  for (std::uint32_t i = first; i < count; i += step) {
    char* part = nullptr;
    std::size_t partLength = 0;
    std::FILE* chunk = open_memstream(&part, &partLength);
    if (chunk == nullptr) _exit(1);
    const Text summary = SummaryBytes(task.measure(task.context, i, chunk));
    if (std::fclose(chunk) != 0) _exit(1);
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

bool StartWorkers(std::uint32_t jobs, std::uint32_t count, const UserTask& task,
                  List<Worker>& workers) {
  for (std::uint32_t w = 0; w < jobs; ++w) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    fcntl(ends[1], F_SETPIPE_SZ, kPipeRoom);  // more room to run ahead, where allowed
    const pid_t process = fork();
    if (process < 0) {
      close(ends[0]);
      close(ends[1]);
      return false;
    }
    if (process == 0) {
      close(ends[0]);
      for (Worker& earlier : workers) close(earlier.pipe);
      Work(w, jobs, count, task, ends[1]);
    }
    close(ends[1]);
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
  List<Worker> workers;
  if (!StartWorkers(jobs, count, task, workers)) {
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
