/* The least work that measuring a mail directory takes, as the yardstick for
 * fendrako's own time: list the directory once and, for every entry that
 * would count (not hidden, not a directory, not a device, pipe or socket),
 * open it without creating it, take the exclusive lock that stands for "no
 * sharing", read its size and close it. Prints the byte total.
 *
 *   bare_loop DIR
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bare_loop DIR\n");
    return 2;
  }
  DIR* listing = opendir(argv[1]);
  if (listing == NULL) {
    perror(argv[1]);
    return 1;
  }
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
  printf("%llu\n", total);
  return 0;
}
