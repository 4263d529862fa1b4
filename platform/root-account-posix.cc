// Linux: the account as the check's measurements look it up.
#include <cstdlib>

#include "platform/accounts-posix.h"
#include "platform/root-account.h"

bool IsRootAccount(const Text& name) {
  Account account{};
  const NulTerminated string(name);
  if (name.Length() == 0 || FindAccount(string.Get(), &account) != AccountLookup::kFound) {
    return false;
  }
  std::free(account.groups);
  return account.user == 0;
}
