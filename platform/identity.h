// Whose identity the check measures with: where the platform allows it (run
// as root on Linux), the account of the user being measured, so that the
// check opens only what that user could open and sees what fendrako run as
// that user sees.
#pragma once

#include <cstdint>

#include "text/text.h"

// Whether identities of other accounts can be taken.
bool MayTakeIdentities();

// The account the process runs as, by name ("uid N" without one).
Text CallerAccount();

// What keeps the process from taking other accounts' identities, as a
// trial switch to nobody and back finds it ("no CAP_SETUID and
// CAP_SETGID", "setgroups denied", "uid 65534 not mapped in this user
// namespace"); empty where they can be taken. The trial runs at the first
// call; later calls give its answer again.
Text IdentityRefusal();

// Which accounts may stand for a login name.
enum class AccountUse {
  kGiven,          // an account the administrator named: any; one of uid 0 measures with
                   // the caller's own identity, as --as-caller
  kDirectoryName,  // a directory's name: never root, and only for an entry owned by the
                   // account (or by root, where EntryOwner lets it); nobody stands in otherwise
};

// What decides whether a spool's entry stands for the account named like it
// (kDirectoryName).
struct EntryOwner {
  std::uint32_t uid = 0;    // the uid owning the entry itself
  bool rootStands = false;  // uid 0 stands for the account: a spool only root and its
                            // group may write, where no user can make such an entry
  Text refusal;             // why no account stands for the entry whatever its owner, such
                            // as "its owner cannot be read: file not found"; empty otherwise
};

// The identity TakeIdentityOf took, or why it took none.
struct IdentityTaken {
  Text account;  // whose identity is in force: the login's or "nobody", the caller's for an
                 // account of uid 0 named; empty when none was taken, the caller's kept
  Text reason;   // why not the login's: "no such account", "owned by uid 1001, not by daemon";
                 // why none: "the account could not be looked up", "its identity cannot be
                 // taken (uid 1001 not mapped in this user namespace)"; what measures for an
                 // account of uid 0; empty for the login's own
  Text uidName;  // the name the account database gives the uid taken, which fendrako run with
                 // it takes as its login name; empty unless the login's own account was taken
};

// Takes the identity of login's account for every later request: its uid,
// primary group and supplementary groups; nobody (and nogroup) where there
// is no such account or use rules it out; for an account of uid 0 named
// (kGiven), the caller's identity stays, every capability with it. owner
// decides for kDirectoryName. A refusal part-way is undone.
IdentityTaken TakeIdentityOf(const Text& login, AccountUse use, const EntryOwner& owner);

// Back to the caller's identity after TakeIdentityOf took another (nothing
// to do where none is in force); ends the process when that fails, since
// measuring on as the user would be worse than stopping.
void TakeCallerIdentity();

// Back to the caller's uid and capabilities only, the groups of the identity
// taken left in force: the way back between two users, whose next
// TakeIdentityOf changes only the ids that differ. TakeCallerIdentity takes
// the caller's groups back too, and must follow before the process does
// anything but measure. Ends the process when the uid cannot be taken back.
void TakeCallerUser();
