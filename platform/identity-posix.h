// Linux: the calls through which the check changes and reads back its ids,
// and whether another account's identity is in force, for the check's opens
// to read.
#pragma once

#include <sys/types.h>

#include <cstddef>

// The calls of a switch, in a table a test may swap to play a kernel that
// answers otherwise.
struct IdentityCalls {
  int (*setGroups)(std::size_t count, const gid_t* groups);
  int (*setEffectiveGroup)(gid_t group);
  int (*setEffectiveUser)(uid_t user);
  int (*getUsers)(uid_t* real, uid_t* effective, uid_t* saved);
  int (*getGroups)(gid_t* real, gid_t* effective, gid_t* saved);
  int (*getSupplementaryGroups)(int room, gid_t* groups);
};

// The system's calls.
IdentityCalls SystemIdentityCalls();

// Makes calls the switch's from now on; the caller's ids read through the
// ones before are read again. Only while no other identity is in force.
void UseIdentityCalls(const IdentityCalls& calls);

// Whether another account's identity is in force: TakeIdentityOf took one
// and neither TakeCallerIdentity nor TakeCallerUser has gone back yet.
bool OtherIdentityInForce();
