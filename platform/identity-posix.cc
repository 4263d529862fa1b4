// Linux: run as root, the check takes the account's identity for the
// measurement of each user. Only the effective ids change (and with them the
// file-system ids the kernel checks opens against); the real and saved uid
// stay 0, so the way back stays open and the user whose identity is taken
// can neither signal nor trace the process. glibc applies each set*id call
// to every thread; the check has just the one.
//
// Between two users the way back takes only the uid back (TakeCallerUser):
// the groups of the one are left in force until the next switch, which sets
// only the ids that differ. Each credential change costs about a twentieth
// of a user of ten files, and nobody after nobody needs no change of group.
//
// Every switch, to a user and back, is read back (getresuid, getresgid,
// getgroups) and held to what was meant: real and saved ids the caller's,
// the effective ones and the supplementary groups those asked for. Any
// difference ends the process, which must not measure with ids it did not
// mean to have, nor go on after. Whether another identity is in force is
// kept here alone; the check's opens read it (identity-posix.h).
//
// Where identities cannot be taken at all (no CAP_SETUID or CAP_SETGID, a
// user namespace that denies setgroups or maps no other ids), the trial
// switch to nobody says so before any user; where only some can (a partly
// mapped namespace), the refused switch is undone step by step, so that
// the process is back to the caller's identity and never half changed.
#include "platform/identity-posix.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/accounts-posix.h"
#include "platform/capabilities-posix.h"
#include "platform/identity.h"
#include "platform/scratch-posix.h"
#include "text/number_text.h"

namespace {

constexpr std::size_t kFirstRoom = 4096;
constexpr std::size_t kMostRoom = std::size_t{1} << 20;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr std::size_t kLongestUidName = 255;

IdentityCalls calls = SystemIdentityCalls();

struct Identity {
  uid_t user;
  gid_t group;
  gid_t* groups;  // supplementary, malloc'd, in ascending order
  int groupCount;
};

// The caller's identity, taken before the first change: its effective ids
// and groups, and the real and saved ids every switch keeps.
struct Caller {
  Identity own;
  uid_t realUser;
  uid_t savedUser;
  gid_t realGroup;
  gid_t savedGroup;
};
Caller caller;
bool callerKept = false;
bool otherInForce = false;
// The effective gid and supplementary groups in force (groups malloc'd):
// the caller's, or those of the identity last taken.
Identity groupsInForce{};
int groupsRoom = 0;

// The account named name: uid, primary group, supplementary groups.
AccountLookup LookUpAccount(const char* name, Identity* identity) {
  Account account{};
  const AccountLookup found = FindAccount(name, &account);
  if (found == AccountLookup::kFound) {
    std::sort(account.groups, account.groups + account.groupCount);
    *identity = Identity{account.user, account.group, account.groups, account.groupCount};
  }
  return found;
}

// lookup(bytes, room) with scratch of its own, grown on ERANGE, freed after.
template <typename Lookup>
void LookUpOnce(Lookup lookup) {
  posix_layer::Scratch scratch;
  posix_layer::LookUpWithScratch(&scratch, kFirstRoom, kMostRoom, lookup);
  std::free(scratch.bytes);
}

gid_t GroupNamed(const char* name, gid_t otherwise) {
  gid_t group = otherwise;
  const auto lookup = [&](char* bytes, std::size_t room) {
    struct group entry;
    struct group* result = nullptr;
    const int error = getgrnam_r(name, &entry, bytes, room, &result);
    if (error == 0 && result != nullptr) group = result->gr_gid;
    return error;
  };
  LookUpOnce(lookup);
  return group;
}

// The uid and primary group of the account named name, as getpwnam_r gives
// them; false without one. Its groups are not asked for: getgrouplist would
// read the whole group file.
bool UserNamed(const char* name, uid_t* user, gid_t* group) {
  bool found = false;
  const auto lookup = [&](char* bytes, std::size_t room) {
    passwd entry;
    passwd* result = nullptr;
    const int error = getpwnam_r(name, &entry, bytes, room, &result);
    found = error == 0 && result != nullptr;
    if (found) {
      *user = result->pw_uid;
      *group = result->pw_gid;
    }
    return error;
  };
  LookUpOnce(lookup);
  return found;
}

// nobody and nogroup, without supplementary groups; their usual numbers
// where the system has no such entries.
Identity Nobody() {
  static Identity nobody{};
  static bool known = false;
  if (!known) {
    uid_t user = 0;
    gid_t group = 0;
    if (UserNamed("nobody", &user, &group) && user != 0) {
      nobody.user = user;
      nobody.group = GroupNamed("nogroup", group);
    } else {
      nobody.user = kNobody;
      nobody.group = GroupNamed("nogroup", kNogroup);
    }
    if (nobody.group == 0) nobody.group = kNogroup;
    known = true;
  }
  return nobody;
}

[[noreturn]] void EndMeasuring(const char* why) {
  // The process ends whether or not the line can be written.
  (void)std::fprintf(stderr, "fendrako-check: %s: the measuring process stops\n", why);
  std::abort();
}

bool SameSupplementary(const Identity& a, const Identity& b) {
  return a.groupCount == b.groupCount && std::equal(a.groups, a.groups + a.groupCount, b.groups);
}

bool SameGroups(const Identity& a, const Identity& b) {
  return a.group == b.group && SameSupplementary(a, b);
}

// Notes identity's groups (supplementary, and the gid where withGroup) as
// the ones in force.
void NoteGroupsInForce(const Identity& identity, bool withGroup) {
  if (identity.groupCount > groupsRoom) {
    // NOLINTNEXTLINE(clang-analyzer-optin.portability.UnixAPI): more than groupsRoom, never 0
    void* grown = std::realloc(groupsInForce.groups, sizeof(gid_t) * identity.groupCount);
    // Without the record the next switch could not tell what to change.
    if (grown == nullptr) EndMeasuring("no memory for the groups in force");
    groupsInForce.groups = static_cast<gid_t*>(grown);
    groupsRoom = identity.groupCount;
  }
  std::copy(identity.groups, identity.groups + identity.groupCount, groupsInForce.groups);
  groupsInForce.groupCount = identity.groupCount;
  if (withGroup) groupsInForce.group = identity.group;
}

int SetGroups(std::size_t count, const gid_t* groups) { return setgroups(count, groups); }
int GetSupplementaryGroups(int room, gid_t* groups) { return getgroups(room, groups); }

bool KeepCaller() {
  if (callerKept) return true;
  if (calls.getUsers(&caller.realUser, &caller.own.user, &caller.savedUser) != 0 ||
      calls.getGroups(&caller.realGroup, &caller.own.group, &caller.savedGroup) != 0) {
    return false;
  }
  const int count = calls.getSupplementaryGroups(0, nullptr);
  if (count < 0) return false;
  std::free(caller.own.groups);
  caller.own.groups = static_cast<gid_t*>(std::malloc(sizeof(gid_t) * (count + 1)));
  if (caller.own.groups == nullptr) return false;
  caller.own.groupCount = calls.getSupplementaryGroups(count, caller.own.groups);
  if (caller.own.groupCount < 0) return false;
  std::sort(caller.own.groups, caller.own.groups + caller.own.groupCount);
  NoteGroupsInForce(caller.own, true);
  callerKept = true;
  return true;
}

// The supplementary groups in force, ascending, into scratch kept for the
// next read, where there are at most expected; false when there are more or
// they cannot be read.
bool GroupsInForce(int expected, gid_t** groups, int* count) {
  static gid_t* scratch = nullptr;
  static int room = 0;
  // One more than expected: a read that fills it found too many.
  if (expected + 1 > room) {
    gid_t* grown = static_cast<gid_t*>(std::realloc(scratch, sizeof(gid_t) * (expected + 1)));
    if (grown == nullptr) return false;
    scratch = grown;
    room = expected + 1;
  }
  *count = calls.getSupplementaryGroups(expected + 1, scratch);
  if (*count < 0) return false;
  std::sort(scratch, scratch + *count);
  *groups = scratch;
  return true;
}

// Ends the process unless the ids in force are the caller's real and saved
// ones with identity's effective ids and supplementary groups.
void EndUnlessInForce(const Identity& identity) {
  uid_t users[3];
  gid_t groups[3];
  gid_t* supplementary = nullptr;
  int count = 0;
  const bool held =
      calls.getUsers(&users[0], &users[1], &users[2]) == 0 && users[0] == caller.realUser &&
      users[1] == identity.user && users[2] == caller.savedUser &&
      calls.getGroups(&groups[0], &groups[1], &groups[2]) == 0 && groups[0] == caller.realGroup &&
      groups[1] == identity.group && groups[2] == caller.savedGroup &&
      GroupsInForce(identity.groupCount, &supplementary, &count) && count == identity.groupCount &&
      std::equal(supplementary, supplementary + count, identity.groups);
  if (!held) EndMeasuring("the ids in force are not the ones meant");
}

// Back to the caller's uid and capabilities from wherever a switch got to,
// the groups in force left.
void GoBackToCallerUser() {
  if (!RestoreEffectiveCapabilities() || calls.setEffectiveUser(caller.own.user) != 0) {
    EndMeasuring("the caller's identity cannot be taken back");
  }
  otherInForce = false;
}

// Back to the caller's ids from wherever a switch got to, read back.
void GoBack() {
  GoBackToCallerUser();
  if (calls.setEffectiveGroup(caller.own.group) != 0 ||
      calls.setGroups(static_cast<std::size_t>(caller.own.groupCount), caller.own.groups) != 0) {
    EndMeasuring("the caller's identity cannot be taken back");
  }
  NoteGroupsInForce(caller.own, true);
  EndUnlessInForce(caller.own);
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

// Takes identity's groups, group and user, in that order, each where it is
// not in force already, and reads them back; empty when taken. A refused
// step undoes the steps before it and says why it was refused.
Text Become(const Identity& identity) {
  if (!SameSupplementary(groupsInForce, identity)) {
    if (calls.setGroups(static_cast<std::size_t>(identity.groupCount), identity.groups) != 0) {
      return Refusal("setgroups", errno, "a supplementary group");
    }
    NoteGroupsInForce(identity, false);
  }
  Text refused;
  if (groupsInForce.group != identity.group && calls.setEffectiveGroup(identity.group) != 0) {
    refused = Refusal("setegid", errno, IdText("gid ", identity.group));
  } else if (calls.setEffectiveUser(identity.user) != 0) {
    refused = Refusal("seteuid", errno, IdText("uid ", identity.user));
  }
  if (refused.Length() > 0) {
    GoBack();
    return refused;
  }
  groupsInForce.group = identity.group;
  otherInForce = true;
  EndUnlessInForce(identity);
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

// Why account may not stand for login, owned as owner says; empty when it
// may.
Text WhyNotTheAccount(AccountLookup lookup, const Identity& account, const Text& login,
                      AccountUse use, const EntryOwner& owner) {
  if (lookup != AccountLookup::kFound) return "no such account";
  if (use == AccountUse::kGiven) return Text();
  if (account.user == 0) return "the account is root's, which a directory's name never stands for";
  if (owner.refusal.Length() > 0) return owner.refusal;
  if (owner.uid == account.user || (owner.uid == 0 && owner.rootStands)) return Text();
  const char* where = owner.uid == 0 ? " in a spool others may write, not by " : ", not by ";
  return Concat(Concat(IdText("owned by uid ", owner.uid), where), login);
}

// The uid the kernel shows for an owner this user namespace does not map.
uid_t OverflowUid() {
  std::FILE* setting = std::fopen("/proc/sys/kernel/overflowuid", "re");
  unsigned long uid = kNobody;
  if (setting != nullptr) {
    if (std::fscanf(setting, "%lu", &uid) != 1) uid = kNobody;
    (void)std::fclose(setting);  // only read: a failed close loses nothing
  }
  return static_cast<uid_t>(uid);
}

// Whether this process's user namespace maps uid; taken as mapped where the
// map cannot be read.
bool UidMapped(uid_t uid) {
  std::FILE* map = std::fopen("/proc/self/uid_map", "re");
  if (map == nullptr) return true;
  unsigned long inside = 0;
  unsigned long outside = 0;
  unsigned long count = 0;
  bool read = false;
  bool mapped = false;
  while (std::fscanf(map, "%lu %lu %lu", &inside, &outside, &count) == 3) {
    read = true;
    mapped = mapped || (uid >= inside && uid - inside < count);
  }
  (void)std::fclose(map);  // only read: a failed close loses nothing
  return mapped || !read;
}

}  // namespace

IdentityCalls SystemIdentityCalls() {
  return IdentityCalls{SetGroups, setegid, seteuid, getresuid, getresgid, GetSupplementaryGroups};
}

void UseIdentityCalls(const IdentityCalls& swapped) {
  calls = swapped;
  callerKept = false;
}

bool OtherIdentityInForce() { return otherInForce; }

bool MayTakeIdentities() { return geteuid() == 0; }

Text CallerAccount() {
  const Text name = NameOfUid(geteuid());
  return name.Length() > 0 ? name : IdText("uid ", geteuid());
}

Text IdentityRefusal() {
  static Text refused;
  static bool tried = false;
  if (tried) return refused;
  tried = true;
  if (!KeepCaller()) return refused = "the check's own groups cannot be read";
  refused = MissingCapabilities();
  if (refused.Length() > 0) return refused;
  // The way back sets the caller's groups again, which a namespace may
  // refuse even where it lets others be set: tried first, changing nothing.
  if (calls.setGroups(static_cast<std::size_t>(caller.own.groupCount), caller.own.groups) != 0) {
    return refused = Refusal("setgroups", errno, "a group of the check's own");
  }
  refused = Become(Nobody());
  TakeCallerIdentity();
  return refused;
}

IdentityTaken TakeIdentityOf(const Text& login, AccountUse use, const EntryOwner& owner) {
  IdentityTaken taken;
  if (!KeepCaller()) {
    taken.reason = "the check's own groups cannot be read";
    return taken;
  }
  // A spool's users: many names follow, answered from one read.
  if (use == AccountUse::kDirectoryName) ExpectManyLookups();
  const NulTerminated name(login);
  Identity account{};
  const AccountLookup lookup =
      login.Length() > 0 ? LookUpAccount(name.Get(), &account) : AccountLookup::kNoSuchAccount;
  if (lookup == AccountLookup::kFailed) {
    taken.reason = "the account could not be looked up";
    return taken;
  }
  // Root named by the administrator measures as root does with --as-caller:
  // cleared capabilities would hide from root what root's fendrako counts.
  const bool rootNamed =
      lookup == AccountLookup::kFound && use == AccountUse::kGiven && account.user == 0;
  Text refused;
  if (rootNamed) {
    taken.reason = "an account of uid 0, measured with the check's own view as --as-caller does";
  } else {
    taken.reason = WhyNotTheAccount(lookup, account, login, use, owner);
    // In a partly mapped user namespace an owner it does not map shows as
    // the overflow uid: the account's own identity is what cannot be had.
    if (taken.reason.Length() > 0 && lookup == AccountLookup::kFound &&
        owner.refusal.Length() == 0 && owner.uid == OverflowUid() && !UidMapped(account.user)) {
      refused = Concat(IdText("uid ", account.user), " not mapped in this user namespace");
    }
    if (taken.reason.Length() > 0) {
      std::free(account.groups);
      account = Nobody();
    }
    if (refused.Length() == 0) refused = Become(account);
    // No capability may be left in effect to open what the account could not.
    if (refused.Length() == 0 && !ClearEffectiveCapabilities()) {
      refused = "the capabilities left in effect cannot be cleared";
      TakeCallerIdentity();
    }
  }
  std::free(account.groups);
  if (refused.Length() > 0) {
    taken.reason = Concat(Concat("its identity cannot be taken (", refused), ")");
    return taken;
  }
  const bool own = taken.reason.Length() == 0 || rootNamed;
  taken.account = rootNamed ? CallerAccount() : own ? login : Text("nobody");
  if (own) taken.uidName = NameOfUid(account.user);
  return taken;
}

void TakeCallerIdentity() {
  if (otherInForce || !SameGroups(groupsInForce, caller.own)) GoBack();
}

void TakeCallerUser() {
  if (!otherInForce) return;
  GoBackToCallerUser();
  EndUnlessInForce(Identity{caller.own.user, groupsInForce.group, groupsInForce.groups,
                            groupsInForce.groupCount});
}
