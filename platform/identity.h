// Whose identity the check measures with: where the platform allows it (run
// as root on Linux), the account of the user being measured, so that the
// check opens only what that user could open and sees what fendrako run as
// that user sees.
#pragma once

#include "text/text.h"

// Whether identities of other accounts can be taken.
bool MayTakeIdentities();

// The account the process runs as, by name ("uid N" without one).
Text CallerAccount();

// Which accounts may stand for a login name.
enum class AccountUse {
  kGiven,          // an account the administrator named: any, root included
  kDirectoryName,  // a directory's name: never root; nobody stands for root
};

// Takes the identity of login's account for every later request: its uid,
// primary group and supplementary groups; nobody (and nogroup) where there
// is no such account or use rules it out. The name of the account taken;
// empty when no identity could be taken, the caller's being kept.
Text TakeIdentityOf(const Text& login, AccountUse use);

// Back to the caller's identity after TakeIdentityOf; false when that
// fails, after which the process must not go on.
bool TakeCallerIdentity();
