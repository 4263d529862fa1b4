// POSIX: the real-time clock, the local zone as localtime_r gives it (TZ,
// /etc/localtime), getpid and getrandom.
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/stamp.h"

std::uint32_t WallSeconds(std::int32_t* zoneMinutes) {
  const time_t now = time(nullptr);
  tm local{};
  *zoneMinutes =
      localtime_r(&now, &local) != nullptr ? static_cast<std::int32_t>(local.tm_gmtoff / 60) : 0;
  return static_cast<std::uint32_t>(now);
}

std::uint32_t ProcessNumber() { return static_cast<std::uint32_t>(getpid()); }

bool RandomBytes(unsigned char* into, std::uint32_t n) {
  while (n > 0) {
    const ssize_t got = getrandom(into, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    n -= static_cast<std::uint32_t>(got);
  }
  return true;
}
