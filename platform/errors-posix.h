// The last-error value of the POSIX file calls in Win32's terms: errno
// translated, once, for every call that fails.
#pragma once

#include "platform/win32.h"

namespace posix_layer {

// The last-error value that stands for errno value error.
win::Dword ErrorFromErrno(int error);
// Sets the last-error value for the errno in force.
void FailFromErrno();
// The same for a directory part that could not be opened, where a missing
// component is a missing path.
void FailOpeningDirectory();

}  // namespace posix_layer
