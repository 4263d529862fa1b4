// Measuring one login with the identity chosen for it, the one way of
// --user and of each user of --each-user: take the identity, explain the
// login (or say why it was not measured), go back to the caller's identity.
#pragma once

#include "check/explain/explain.h"
#include "check/explain/summary.h"
#include "check/workers/pool.h"
#include "platform/spool.h"
#include "text/text.h"

// Whose identity measures a login.
enum class Measurer {
  kCaller,        // the check's own: not root, --as-caller, or Windows
  kGivenAccount,  // --user NAME as root: NAME's account; the caller's own view for one of
                  // uid 0; nobody without one
  kEntryOwner,    // --each-user as root: the account named like the entry, where the
                  // entry is that account's (or root's, in a spool only root and its group
                  // may write) and the path reaches it; nobody otherwise
};

struct MeasureRequest {
  Text login;  // the account name: the caller's login name, --user's, or the entry's name
  Text pmuserValue;
  Text tail;
  Measurer measurer = Measurer::kCaller;
  Text caller;                        // the caller's account, which kCaller measures as
  const SpoolEntry* entry = nullptr;  // --each-user: the user's entry in spool
  Text spool;                         // --each-user: the directory as given
  Text spoolOnDisk;                   // and as the file system names it; empty where unknown
  EntryStream* stream = nullptr;      // where the entries go as they are met, if anywhere
  bool aloneRefused = false;          // measured again beside others: Turn::aloneRefused
};

struct Measured {
  Explanation explanation;
  UserSummary summary;  // named by the entry's name for --each-user, else by the login name
};

// Measures the login as the request says, a link entry followed only with
// the identity taken for it. For kEntryOwner the entry is held open as
// itself: its owner decides, and where the listing does not reach it (the
// path leads elsewhere, or the entry was swapped since) the user is
// measured again, as nobody. A login that is not measured (an entry whose
// name holds a "\", no identity that can be taken, an account that could not
// be looked up, a link that identity cannot follow to a directory) has the
// reason and no decision. Back to the caller's identity after, for
// kEntryOwner to its uid only (TakeCallerUser: TakeCallerIdentity once the
// users are measured). Ends the process when the caller's identity cannot
// be taken back.
Measured MeasureLogin(const MeasureRequest& request);

// "timed out after 120 s", "timed out after 50 s (--timeout of the whole
// run)", "the measuring process ended by signal 9", "the measuring process
// ended with exit status 1", ...
Text InterruptionReason(const Interruption& why);

// The login of the request that why stopped before it was measured, with
// the request's inputs and nothing listed: its reason InterruptionReason(why),
// its summary named as MeasureLogin names it and marked with the time limit
// that passed, where one did. The request's identity and stream do not
// count.
Measured InterruptedLogin(const MeasureRequest& request, const Interruption& why);

// Whether path names directory or lies below it: byte for byte where
// typed is false (names on disk), else as fendrako reads typed paths, "\"
// and "/" alike and case folded.
bool LiesWithin(const Text& path, const Text& directory, bool typed);
