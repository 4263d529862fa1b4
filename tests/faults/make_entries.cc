// Makes the directory entries that the benchmark and the fault cases need,
// faster than a shell could:
//
//   make_entries files DIR COUNT LARGEST   files f0000000, f0000001, ... in DIR,
//                                          file i of i % (LARGEST + 1) bytes,
//                                          sparse; prints their byte total
//   make_entries spool DIR USERS COUNT LARGEST
//                                          directories u0000000, ... in DIR,
//                                          each holding files as above;
//                                          prints their byte total
//   make_entries socket PATH               a bound Unix socket, left behind
//   make_entries churn DIR COUNT SECONDS   for SECONDS, over and over: removes
//                                          c0 ... c(COUNT-1) in DIR, puts a
//                                          directory in each place, removes
//                                          it and makes an empty file again
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Fail(const char* what) {
  std::perror(what);
  return 1;
}

// Files f0000000, ... in directory; their byte total, or -1 after a failure.
long long FillDirectory(int directory, long count, long largest) {
  long long total = 0;
  for (long i = 0; i < count; ++i) {
    char name[32];
    (void)std::snprintf(name, sizeof name, "f%07ld", i);  // a long fits
    const long size = i % (largest + 1);
    // An empty file costs one call; a sized one is extended without data.
    if (size == 0) {
      if (mknodat(directory, name, S_IFREG | 0644, 0) == 0) continue;
      Fail(name);
      return -1;
    }
    const int fd = openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, size) != 0 || close(fd) != 0) {
      Fail(name);
      return -1;
    }
    total += size;
  }
  return total;
}

int MakeFiles(const char* path, long count, long largest) {
  const int directory = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || count < 0 || largest < 0) return Fail(path);
  const long long total = FillDirectory(directory, count, largest);
  if (total < 0) return 1;
  std::printf("%lld\n", total);
  return 0;
}

// users directories u0000000, ... in DIR, each filled as by MakeFiles.
int MakeSpool(const char* path, long users, long count, long largest) {
  const int spool = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (spool < 0 || users < 0 || count < 0 || largest < 0) return Fail(path);
  long long total = 0;
  for (long u = 0; u < users; ++u) {
    char name[32];
    (void)std::snprintf(name, sizeof name, "u%07ld", u);  // a long fits
    if (mkdirat(spool, name, 0755) != 0) return Fail(name);
    const int directory = openat(spool, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return Fail(name);
    const long long bytes = FillDirectory(directory, count, largest);
    close(directory);
    if (bytes < 0) return 1;
    total += bytes;
  }
  std::printf("%lld\n", total);
  return 0;
}

int MakeSocket(const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) return Fail(path);
  std::strcpy(address.sun_path, path);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return Fail(path);
  }
  return 0;
}

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int Churn(const char* path, long count, double seconds) {
  const int directory = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || count < 0) return Fail(path);
  const double end = Now() + seconds;
  while (Now() < end) {
    for (long i = 0; i < count; ++i) {
      char name[32];
      (void)std::snprintf(name, sizeof name, "c%ld", i);  // a long fits
      unlinkat(directory, name, 0);
      if (mkdirat(directory, name, 0755) != 0) return Fail(name);
      if (unlinkat(directory, name, AT_REMOVEDIR) != 0) return Fail(name);
      if (mknodat(directory, name, S_IFREG | 0644, 0) != 0) return Fail(name);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* command = argc > 1 ? argv[1] : "";
  if (std::strcmp(command, "files") == 0 && argc == 5) {
    return MakeFiles(argv[2], std::strtol(argv[3], nullptr, 10), std::strtol(argv[4], nullptr, 10));
  }
  if (std::strcmp(command, "spool") == 0 && argc == 6) {
    return MakeSpool(argv[2], std::strtol(argv[3], nullptr, 10), std::strtol(argv[4], nullptr, 10),
                     std::strtol(argv[5], nullptr, 10));
  }
  if (std::strcmp(command, "socket") == 0 && argc == 3) return MakeSocket(argv[2]);
  if (std::strcmp(command, "churn") == 0 && argc == 5) {
    return Churn(argv[2], std::strtol(argv[3], nullptr, 10), std::strtod(argv[4], nullptr));
  }
  (void)std::fprintf(
      stderr,
      "usage: make_entries files DIR COUNT LARGEST | spool DIR USERS COUNT LARGEST |\n"
      "       socket PATH | churn DIR COUNT SECONDS\n");
  return 2;
}
