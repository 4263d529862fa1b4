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
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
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

static unsigned long long MeasureSpool(DIR* spool) {
  const int directory = dirfd(spool);
  unsigned long long total = 0;
  for (struct dirent* entry; (entry = readdir(spool)) != NULL;) {
    if (entry->d_name[0] == '.' || entry->d_type != DT_DIR) continue;
    const int user = openat(directory, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = user >= 0 ? fdopendir(user) : NULL;
    if (listing != NULL) {
      total += Measure(listing);
    } else if (user >= 0) {
      close(user);
    }
  }
  closedir(spool);
  return total;
}

int main(int argc, char** argv) {
  const int spool = argc == 3 && strcmp(argv[1], "--spool") == 0;
  if (argc != 2 && !spool) {
    fprintf(stderr, "usage: bare_loop [--spool] DIR\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  DIR* listing = opendir(path);
  if (listing == NULL) {
    perror(path);
    return 1;
  }
  printf("%llu\n", spool ? MeasureSpool(listing) : Measure(listing));
  return 0;
}
