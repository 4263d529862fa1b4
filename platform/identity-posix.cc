// Linux: run as root, the check takes the account's identity for the
// measurement of each user. Only the effective ids change (and with them the
// file-system ids the kernel checks opens against); the real and saved uid
// stay 0, so the way back stays open and the user whose identity is taken
// can neither signal nor trace the process. glibc applies each set*id call
// to every thread; the check has just the one.
//
// Where identities cannot be taken at all (no CAP_SETUID or CAP_SETGID, a
// user namespace that denies setgroups or maps no other ids), the trial
// switch to nobody says so before any user; where only some can (a partly
// mapped namespace), the refused switch is undone step by step, so that
// the process is back to the caller's identity and never half changed.
#include <grp.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/accounts-posix.h"
#include "platform/capabilities-posix.h"
#include "platform/check-calls-posix.h"
#include "platform/identity.h"
#include "text/number_text.h"

namespace {

constexpr std::size_t kFirstRoom = 4096;
constexpr std::size_t kMostRoom = std::size_t{1} << 20;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr std::size_t kLongestUidName = 255;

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

// The account database's name for uid, as getpwuid_r gives it; empty
// without one and for a name of more than kLongestUidName bytes.
Text NameOfUid(uid_t uid) {
  const char* name = nullptr;
  if (FindUidName(uid, &name) != AccountLookup::kFound) return Text();
  return std::strlen(name) <= kLongestUidName ? Text(name) : Text();
}

Text IdText(const char* kind, unsigned long id) { return Concat(kind, IntegerText(id)); }

// Why a set*id call refused id, from its errno: a user namespace answers
// EINVAL for an id it does not map.
Text Refusal(const char* call, int error, const Text& id) {
  if (error == EINVAL) return Concat(id, " not mapped in this user namespace");
  if (error == EPERM && std::strcmp(call, "setgroups") == 0) return "setgroups denied";
  return Concat(Concat(Concat(call, ": "), id), Concat(" refused: ", std::strerror(error)));
}

// Takes identity's groups, group and user, in that order; empty when taken.
// A refused step undoes the steps before it and says why it was refused.
Text Become(const Identity& identity) {
  if (setgroups(static_cast<std::size_t>(identity.groupCount), identity.groups) != 0) {
    return Refusal("setgroups", errno, "a supplementary group");
  }
  if (setegid(identity.group) != 0) {
    const Text refused = Refusal("setegid", errno, IdText("gid ", identity.group));
    if (setgroups(static_cast<std::size_t>(caller.groupCount), caller.groups) != 0) std::abort();
    return refused;
  }
  if (seteuid(identity.user) != 0) {
    const Text refused = Refusal("seteuid", errno, IdText("uid ", identity.user));
    if (!TakeCallerIdentity()) std::abort();
    return refused;
  }
  posix_layer::NoteRootInForce(identity.user == 0);
  return Text();
}

// The capabilities that taking identities needs and the process lacks.
Text MissingCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, sets) != 0) return Text();  // the trial will tell
  const bool user = (sets[0].effective & (1u << CAP_SETUID)) != 0;
  const bool group = (sets[0].effective & (1u << CAP_SETGID)) != 0;
  if (!user && !group) return "no CAP_SETUID and CAP_SETGID";
  if (!user) return "no CAP_SETUID";
  return group ? Text() : Text("no CAP_SETGID");
}

// Why account may not stand for login, owned by owner; empty when it may.
Text WhyNotTheAccount(AccountLookup lookup, const Identity& account, const Text& login,
                      AccountUse use, std::uint32_t owner) {
  if (lookup != AccountLookup::kFound) return "no such account";
  if (use == AccountUse::kGiven) return Text();
  if (account.user == 0) return "the account is root's, which a directory's name never stands for";
  if (owner == account.user || owner == 0) return Text();
  return Concat(Concat(IdText("owned by uid ", owner), ", not by "), login);
}

}  // namespace

bool MayTakeIdentities() { return geteuid() == 0; }

Text CallerAccount() {
  const Text name = NameOfUid(geteuid());
  return name.Length() > 0 ? name : IdText("uid ", geteuid());
}

Text IdentitiesRefused() {
  static Text refused;
  static bool tried = false;
  if (tried) return refused;
  tried = true;
  if (!KeepCaller()) return refused = "the check's own groups cannot be read";
  refused = MissingCapabilities();
  if (refused.Length() > 0) return refused;
  // The way back sets the caller's groups again, which a namespace may
  // refuse even where it lets others be set: tried first, changing nothing.
  if (setgroups(static_cast<std::size_t>(caller.groupCount), caller.groups) != 0) {
    return refused = Refusal("setgroups", errno, "a group of the check's own");
  }
  refused = Become(Nobody());
  // Back from a switch that worked: the one failure that ends the process.
  if (refused.Length() == 0 && !TakeCallerIdentity()) std::abort();
  return refused;
}

IdentityTaken TakeIdentityOf(const Text& login, AccountUse use, std::uint32_t owner) {
  IdentityTaken taken;
  if (!KeepCaller()) {
    taken.reason = "the check's own groups cannot be read";
    return taken;
  }
  const NulTerminated name(login);
  Identity account{};
  const AccountLookup lookup =
      login.Length() > 0 ? LookUpAccount(name.Get(), &account) : AccountLookup::kNoSuchAccount;
  if (lookup == AccountLookup::kFailed) {
    taken.reason = "the account could not be looked up";
    return taken;
  }
  taken.reason = WhyNotTheAccount(lookup, account, login, use, owner);
  if (taken.reason.Length() > 0) {
    std::free(account.groups);
    account = Nobody();
  }
  Text refused = Become(account);
  // No capability may be left in effect to open what the account could not.
  if (refused.Length() == 0 && !ClearEffectiveCapabilities()) {
    refused = "the capabilities left in effect cannot be cleared";
    if (!TakeCallerIdentity()) std::abort();
  }
  std::free(account.groups);
  if (refused.Length() > 0) {
    taken.reason = Concat(Concat("its identity cannot be taken (", refused), ")");
    return taken;
  }
  const bool own = taken.reason.Length() == 0;
  taken.account = own ? login : Text("nobody");
  if (own) taken.uidName = NameOfUid(account.user);
  return taken;
}

bool TakeCallerIdentity() {
  if (!callerKept) return true;
  if (!RestoreEffectiveCapabilities() || seteuid(caller.user) != 0) return false;
  posix_layer::NoteRootInForce(caller.user == 0);
  return setegid(caller.group) == 0 &&
         setgroups(static_cast<std::size_t>(caller.groupCount), caller.groups) == 0;
}
