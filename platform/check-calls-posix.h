// fendrako-check's own file calls on Linux, put in the layer's table
// (calls-posix.h) at start-up; fendrako keeps the system's.
//
// A user's directory may hold links into the check's own process:
// /proc/self/cwd, /proc/self/fd/1 (the report being written), /proc/self/root.
// Followed, they would count the check's files, a different set in each
// worker process. So no open of the check and no look at a link's type passes
// a per-process link of /proc or ends in /proc: such an entry is refused with
// EXDEV, ERROR_CANT_ACCESS_FILE in Win32's terms, whoever measures. With
// root's identity (--as-caller) a file is looked at before it is opened, and
// only a regular file is opened for reading: an entry swapped for a link to a
// tape or watchdog device is not opened, yet has its type.
#pragma once

#include "platform/calls-posix.h"

namespace posix_layer {

// The check's calls made of calls (the system's, or a test's): openAt and
// statAt are the check's, the rest as given. Asks calls.openAtResolving once
// whether the kernel has openat2; where it has none, or a seccomp filter
// refuses it, the links are followed step by step, with the same answers.
FileCalls CheckFileCalls(const FileCalls& calls);

// Tells the check's opens whether root's effective uid is in force, after
// each change of the identity, so that an open need not ask the kernel.
void NoteRootInForce(bool root);

}  // namespace posix_layer
