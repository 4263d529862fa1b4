// Whether an account is the superuser's, which no warning is mailed to.
#pragma once

#include "text/text.h"

// Whether the account named name has uid 0 (Linux); false where there is
// no such account, and on Windows, which has none.
bool IsRootAccount(const Text& name);
