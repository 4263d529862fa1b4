// Linux: run as root, the check takes the account's identity for the
// measurement of each user. Only the effective ids change (and with them the
// file-system ids the kernel checks opens against); the real and saved uid
// stay 0, so the way back stays open and the user whose identity is taken
// can neither signal nor trace the process. glibc applies each set*id call
// to every thread; the check has just the one.
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/accounts-posix.h"
#include "platform/capabilities-posix.h"
#include "platform/identity.h"
#include "platform/process-posix.h"

namespace {

constexpr std::size_t kFirstRoom = 4096;
constexpr std::size_t kMostRoom = std::size_t{1} << 20;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

struct Identity {
  uid_t user;
  gid_t group;
  gid_t* groups;  // supplementary, malloc'd
  int groupCount;
};

// The caller's identity, taken before the first change.
Identity caller;
bool callerKept = false;

// Asks lookup with scratch of growing size while it answers ERANGE; false
// when there is no entry or no memory.
template <typename Lookup>
bool WithScratch(Lookup lookup) {
  for (std::size_t room = kFirstRoom;; room *= 2) {
    char* scratch = static_cast<char*>(std::malloc(room));
    if (scratch == nullptr) return false;
    const int error = lookup(scratch, room);
    std::free(scratch);
    if (error != ERANGE || room >= kMostRoom) return error == 0;
  }
}

// The account named name: uid, primary group, supplementary groups.
AccountLookup LookUpAccount(const char* name, Identity* identity) {
  Account account{};
  const AccountLookup found = FindAccount(name, &account);
  if (found == AccountLookup::kFound) {
    *identity = Identity{account.user, account.group, account.groups, account.groupCount};
  }
  return found;
}

gid_t GroupNamed(const char* name, gid_t otherwise) {
  gid_t group = otherwise;
  WithScratch([&](char* scratch, std::size_t room) {
    struct group entry;
    struct group* result = nullptr;
    const int error = getgrnam_r(name, &entry, scratch, room, &result);
    if (error == 0 && result != nullptr) group = result->gr_gid;
    return error;
  });
  return group;
}

// nobody and nogroup, without supplementary groups; their usual numbers
// where the system has no such entries.
Identity Nobody() {
  static Identity nobody{};
  static bool known = false;
  if (!known) {
    Identity found{};
    const bool looked = LookUpAccount("nobody", &found) == AccountLookup::kFound;
    std::free(found.groups);
    if (looked && found.user != 0) {
      nobody.user = found.user;
      nobody.group = GroupNamed("nogroup", found.group);
    } else {
      nobody.user = kNobody;
      nobody.group = GroupNamed("nogroup", kNogroup);
    }
    if (nobody.group == 0) nobody.group = kNogroup;
    known = true;
  }
  return nobody;
}

bool KeepCaller() {
  if (callerKept) return true;
  caller.user = geteuid();
  caller.group = getegid();
  const int count = getgroups(0, nullptr);
  if (count < 0) return false;
  caller.groups = static_cast<gid_t*>(std::malloc(sizeof(gid_t) * (count + 1)));
  if (caller.groups == nullptr) return false;
  caller.groupCount = getgroups(count, caller.groups);
  callerKept = caller.groupCount >= 0;
  return callerKept;
}

bool Become(const Identity& identity) {
  return setgroups(static_cast<std::size_t>(identity.groupCount), identity.groups) == 0 &&
         setegid(identity.group) == 0 && seteuid(identity.user) == 0;
}

}  // namespace

bool MayTakeIdentities() { return geteuid() == 0; }

Text CallerAccount() {
  char name[256];
  win::Dword size = sizeof name;
  if (win::AccountName(geteuid(), kFirstRoom, name, &size)) return Text(name);
  char number[32];
  std::snprintf(number, sizeof number, "uid %lu", static_cast<unsigned long>(geteuid()));
  return Text(number);
}

Text TakeIdentityOf(const Text& login, AccountUse use) {
  if (!KeepCaller()) return Text();
  const NulTerminated name(login);
  Identity account{};
  const AccountLookup found =
      login.Length() > 0 ? LookUpAccount(name.Get(), &account) : AccountLookup::kNoSuchAccount;
  // Nobody stands only for a name without an account, never for one the
  // database could not answer.
  if (found == AccountLookup::kFailed) return Text();
  const bool usable =
      found == AccountLookup::kFound && (use == AccountUse::kGiven || account.user != 0);
  if (!usable) {
    std::free(account.groups);
    account = Nobody();
  }
  // No capability may be left to open what the account could not.
  const bool taken = Become(account) && ClearEffectiveCapabilities();
  std::free(account.groups);
  if (!taken) {
    // Half a change is no identity to measure with: back to the caller's.
    if (!TakeCallerIdentity()) std::abort();
    return Text();
  }
  return usable ? login : Text("nobody");
}

bool TakeCallerIdentity() {
  if (!callerKept) return true;
  return RestoreEffectiveCapabilities() && seteuid(caller.user) == 0 &&
         setegid(caller.group) == 0 &&
         setgroups(static_cast<std::size_t>(caller.groupCount), caller.groups) == 0;
}
