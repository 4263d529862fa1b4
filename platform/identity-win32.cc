// Windows: the check measures as the caller, whatever account it runs as.
#include "platform/identity.h"
#include "platform/win32.h"

bool MayTakeIdentities() { return false; }

Text CallerAccount() {
  char name[257] = {};
  win::Dword size = sizeof name;
  return win::GetUserNameA(name, &size) ? Text(name) : Text();
}

Text IdentityRefusal() { return Text(); }

IdentityTaken TakeIdentityOf(const Text&, AccountUse, const EntryOwner&) {
  IdentityTaken taken;
  taken.account = CallerAccount();
  return taken;
}

void TakeCallerIdentity() {}

void TakeCallerUser() {}
