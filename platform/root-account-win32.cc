// Windows: no account has uid 0.
#include "platform/root-account.h"

bool IsRootAccount(const Text&) { return false; }
