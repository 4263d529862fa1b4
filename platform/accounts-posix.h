// Linux: the accounts the check measures users with, as getpwnam_r and
// getgrouplist give them, and the names of uids as getpwuid_r gives them. A process that asks for
// many names (every user of a spool) has them answered from one read of the whole database where
// the name service configuration makes that read give exactly the same answers; elsewhere every
// name is asked for on its own.
#pragma once

#include <sys/types.h>

#include <cstddef>

enum class AccountLookup {
  kFound,
  kNoSuchAccount,
  kFailed,  // the database could not answer: no identity may stand for the name
};

struct Account {
  uid_t user;
  gid_t group;     // primary, as the account names it
  gid_t* groups;   // the primary and every supplementary group, once each; malloc'd
  int groupCount;  // of groups
};

// The account named name: getpwnam_r's uid and primary group, getgrouplist's
// groups as a set. *account is set (and groups is the caller's to free) only
// when found.
AccountLookup FindAccount(const char* name, Account* account);

// getpwuid_r's name for uid. *name is set only when found, and stays valid
// until the next lookup.
AccountLookup FindUidName(uid_t uid, const char** name);

// From now on the first lookup decides whether the one read answers, instead
// of the fifth: for a process about to look up many names, as the users of a
// spool, for which the first lookups one by one would be spent.
void ExpectManyLookups();

// Whether nsswitch.conf's text lets one read of every account answer every
// name as getpwnam_r and getgrouplist do: the passwd and group lines (and
// initgroups, where given) name only sources that list all their accounts,
// files and systemd, without action items.
bool OneReadIsExact(const char* configuration, std::size_t length);
