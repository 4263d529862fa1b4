// Answers each name read from standard input, one a line, twice: from the
// check's account module and from getpwnam_r and getgrouplist themselves,
// which the module must equal. Prints a line a name: NAME TAB MODULE TAB
// CALLS, each "found UID GID G1,G2,..." (the groups sorted, once each),
// "none" or "failed"; flushed after every line, so that a test may change
// the databases between two names. A line "uid:N" asks for the name of uid
// N instead, from the module and from getpwuid_r: "found NAME", "none" or
// "failed".
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/accounts-posix.h"

namespace {

std::string Found(uid_t user, gid_t group, const gid_t* groups, int count) {
  const std::set<gid_t> set(groups, groups + count);
  std::ostringstream line;
  line << "found " << user << ' ' << group << ' ';
  const char* comma = "";
  for (const gid_t g : set) {
    line << comma << g;
    comma = ",";
  }
  return line.str();
}

// found for an account found, else how the lookup ended.
std::string Outcome(AccountLookup lookup, const std::string& found) {
  if (lookup == AccountLookup::kFound) return found;
  return lookup == AccountLookup::kNoSuchAccount ? "none" : "failed";
}

std::string FromModule(const std::string& name) {
  Account account{};
  const AccountLookup lookup = FindAccount(name.c_str(), &account);
  if (lookup != AccountLookup::kFound) return Outcome(lookup, "");
  std::string found = Found(account.user, account.group, account.groups, account.groupCount);
  free(account.groups);
  return found;
}

std::string UidFromModule(uid_t uid) {
  const char* name = nullptr;
  const AccountLookup lookup = FindUidName(uid, &name);
  return Outcome(lookup, lookup == AccountLookup::kFound ? std::string("found ") + name : "");
}

std::string UidFromCalls(uid_t uid) {
  std::vector<char> room(1 << 16);
  passwd entry;
  passwd* found = nullptr;
  const int error = getpwuid_r(uid, &entry, room.data(), room.size(), &found);
  if (found == nullptr) return error == 0 || error == ENOENT || error == ESRCH ? "none" : "failed";
  return std::string("found ") + found->pw_name;
}

std::string FromCalls(const std::string& name) {
  std::vector<char> room(1 << 16);
  passwd entry;
  passwd* found = nullptr;
  const int error = getpwnam_r(name.c_str(), &entry, room.data(), room.size(), &found);
  if (found == nullptr) return error == 0 || error == ENOENT || error == ESRCH ? "none" : "failed";
  std::vector<gid_t> groups(65536);
  int count = static_cast<int>(groups.size());
  if (getgrouplist(name.c_str(), found->pw_gid, groups.data(), &count) < 0) return "failed";
  return Found(found->pw_uid, found->pw_gid, groups.data(), count);
}

}  // namespace

int main() {
  const std::string uidPrefix = "uid:";
  for (std::string name; std::getline(std::cin, name);) {
    if (name.compare(0, uidPrefix.size(), uidPrefix) == 0) {
      const uid_t uid = static_cast<uid_t>(std::stoul(name.substr(uidPrefix.size())));
      const std::string module = UidFromModule(uid);
      std::cout << name << '\t' << module << '\t' << UidFromCalls(uid) << std::endl;
      continue;
    }
    const std::string module = FromModule(name);
    std::cout << name << '\t' << module << '\t' << FromCalls(name) << std::endl;
  }
  return 0;
}
