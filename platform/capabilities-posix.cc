// Linux: the capability sets through the capget and capset system calls
// (version 3, 64 capabilities), without a library; where capget is refused
// (a seccomp filter), the effective set is read from /proc/self/status, and
// a set that is not empty then cannot be cleared.
#include "platform/capabilities-posix.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

namespace {

struct Capabilities {
  __user_cap_header_struct header;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
};

// The set as ClearEffectiveCapabilities found it, while it is cleared.
Capabilities found;
bool cleared = false;

bool Get(Capabilities* sets) {
  sets->header = {_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &sets->header, sets->data) == 0;
}

bool Set(Capabilities* sets) {
  sets->header = {_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capset, &sets->header, sets->data) == 0;
}

// The CapEff line of /proc/self/status says the effective set is empty.
bool StatusShowsNoneEffective() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return false;
  char line[256];
  bool none = false;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    unsigned long long effective = 0;
    if (std::sscanf(line, "CapEff: %llx", &effective) == 1) {
      none = effective == 0;
      break;
    }
  }
  (void)std::fclose(status);  // only read: a failed close loses nothing
  return none;
}

}  // namespace

bool ClearEffectiveCapabilities() {
  Capabilities sets;
  if (!Get(&sets)) return StatusShowsNoneEffective();
  bool any = false;
  for (__user_cap_data_struct& data : sets.data) {
    any = any || data.effective != 0;
  }
  if (!any) return true;
  found = sets;
  for (__user_cap_data_struct& data : sets.data) data.effective = 0;
  if (!Set(&sets)) return false;
  cleared = true;
  return true;
}

bool RestoreEffectiveCapabilities() {
  if (!cleared) return true;
  if (!Set(&found)) return false;
  cleared = false;
  return true;
}
