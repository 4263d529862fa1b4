/* The least work that measuring a mail directory takes, as the yardstick for
 * fendrako's own time: list the directory once and, for every entry that
 * would count (not hidden, not a directory, not a device, pipe or socket),
 * open it without creating it, take the exclusive lock that stands for "no
 * sharing", read its size and close it. Prints the byte total.
 *
 *   bare_loop DIR
 *   bare_loop --spool DIR   the same for every user directory in DIR (each
 *                           subdirectory that is not hidden), one after the
 *                           other, as fendrako-check --each-user measures them
 *   bare_loop --spool --threads N DIR
 *                           the same on N threads: the spool listed first,
 *                           then each thread takes the next user in the
 *                           listing's order, as --jobs N measures N at a time
 */
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

/* The byte total of the listing's countable files; closes the listing. */
static unsigned long long Measure(DIR* listing) {
  const int directory = dirfd(listing);
  unsigned long long total = 0;
  for (struct dirent* entry; (entry = readdir(listing)) != NULL;) {
    if (entry->d_name[0] == '.') continue; /* hidden, and "." and ".." */
    if (entry->d_type != DT_REG) {
      struct stat target;
      if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
      if (fstatat(directory, entry->d_name, &target, 0) != 0 || !S_ISREG(target.st_mode)) continue;
    }
    const int fd = openat(directory, entry->d_name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat status;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
      total += (unsigned long long)status.st_size;
    }
    close(fd);
  }
  closedir(listing);
  return total;
}

/* The byte total of the user directory name in the spool directory. */
static unsigned long long MeasureUser(int directory, const char* name) {
  const int user = openat(directory, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = user >= 0 ? fdopendir(user) : NULL;
  if (listing != NULL) return Measure(listing);
  if (user >= 0) close(user);
  return 0;
}

static int IsUser(const struct dirent* entry) {
  return entry->d_name[0] != '.' && entry->d_type == DT_DIR;
}

static unsigned long long MeasureSpool(DIR* spool) {
  const int directory = dirfd(spool);
  unsigned long long total = 0;
  for (struct dirent* entry; (entry = readdir(spool)) != NULL;) {
    if (IsUser(entry)) total += MeasureUser(directory, entry->d_name);
  }
  closedir(spool);
  return total;
}

/* The users of a spool, shared by the threads that measure them. */
struct Users {
  int directory;
  char** names;
  size_t count;
  size_t next; /* taken atomically */
  unsigned long long total;
};

static void* MeasureUsers(void* context) {
  struct Users* users = (struct Users*)context;
  unsigned long long total = 0;
  for (size_t i; (i = __atomic_fetch_add(&users->next, 1, __ATOMIC_RELAXED)) < users->count;) {
    total += MeasureUser(users->directory, users->names[i]);
  }
  __atomic_fetch_add(&users->total, total, __ATOMIC_RELAXED);
  return NULL;
}

static int Fail(const char* what) {
  perror(what);
  return 1;
}

static int MeasureSpoolOnThreads(DIR* spool, int threadCount) {
  struct Users users = {dirfd(spool), NULL, 0, 0, 0};
  size_t room = 0;
  for (struct dirent* entry; (entry = readdir(spool)) != NULL;) {
    if (!IsUser(entry)) continue;
    if (users.count == room) {
      room = room == 0 ? 1024 : room * 2;
      users.names = (char**)realloc(users.names, room * sizeof *users.names);
      if (users.names == NULL) return Fail("realloc");
    }
    users.names[users.count] = strdup(entry->d_name);
    /* NOLINTNEXTLINE(clang-analyzer-unix.Malloc): the program ends on any failure */
    if (users.names[users.count++] == NULL) return Fail("strdup");
  }
  pthread_t* threads = (pthread_t*)malloc(sizeof *threads * (size_t)threadCount);
  if (threads == NULL) return Fail("malloc");
  for (int i = 0; i < threadCount; ++i) {
    if (pthread_create(&threads[i], NULL, MeasureUsers, &users) != 0) return Fail("pthread_create");
  }
  for (int i = 0; i < threadCount; ++i) pthread_join(threads[i], NULL);
  printf("%llu\n", users.total);
  return 0;
}

int main(int argc, char** argv) {
  const int spool = argc >= 3 && strcmp(argv[1], "--spool") == 0;
  const int threaded = spool && argc == 5 && strcmp(argv[2], "--threads") == 0;
  const int threadCount = threaded ? atoi(argv[3]) : 1;
  if ((argc != 2 && !(spool && argc == 3) && !threaded) || threadCount < 1) {
    (void)fprintf(stderr, "usage: bare_loop [--spool [--threads N]] DIR\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  DIR* listing = opendir(path);
  if (listing == NULL) return Fail(path);
  if (threaded) return MeasureSpoolOnThreads(listing, threadCount);
  printf("%llu\n", spool ? MeasureSpool(listing) : Measure(listing));
  return 0;
}
