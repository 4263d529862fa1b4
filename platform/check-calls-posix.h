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
// tape or watchdog device is not opened, yet has its type. Whether root's
// identity is in force the opens learn from the identity code
// (identity-posix.h), which tells when another account's is.
#pragma once

#include <sys/stat.h>

#include "platform/calls-posix.h"

namespace posix_layer {

// The check's calls made of calls (the system's, or a test's): openAt,
// statAt and readDirectory are the check's, the rest as given. Asks calls.openAtResolving once
// whether the kernel has openat2; where it has none, or a seccomp filter
// refuses it, the links are followed step by step, with the same answers.
FileCalls CheckFileCalls(const FileCalls& calls);

// The entry of a spool that a user's measurement must reach, held while it
// runs: entry open as itself (O_PATH | O_NOFOLLOW, status its fstat), a
// directory or a link, owned from now on, and spool, the directory it lies
// in, which must stay open until the release; the last hold released. While an entry is held the
// opens note the directories they reach through it: the entry itself, what a walk reaches by
// following that very link, and what lies below either.
void HoldEntry(int spool, int entry, const struct stat& status);
// Closes the held entry and ends what holding it refused.
void ReleaseEntry();
// Whether the listing opened last (listed) or, for a listing that did not
// start, some directory opened since the hold was reached through the held
// entry; true where none is held. False refuses every open, look and fetch
// after it until ReleaseEntry, so that nothing of the place reached
// instead is read.
bool ReachedHeldEntry(bool listed);
// Opens as a look (O_PATH) what the held link leads to, with the identity in
// force: its body read from the hold and resolved from the spool as the opens
// follow a link, and in a sticky world-writable spool only where the kernel
// would follow it. -1 with errno set when refused.
int OpenHeldLinkEnd();

}  // namespace posix_layer
