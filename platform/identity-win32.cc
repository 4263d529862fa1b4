// Windows: the check measures as the caller, whatever account it runs as.
#include "platform/identity.h"
#include "platform/win32.h"

bool MayTakeIdentities() { return false; }

Text CallerAccount() {
  char name[257] = {};
  win::Dword size = sizeof name;
  return win::GetUserNameA(name, &size) ? Text(name) : Text();
}

Text TakeIdentityOf(const Text&, AccountUse) { return CallerAccount(); }

bool TakeCallerIdentity() { return true; }
