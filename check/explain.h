// What fendrako decides for one login, and everything the decision rests on,
// collected while fendrako's own pass runs.
#pragma once

#include <cstdint>

#include "check/list.h"
#include "measure/observer.h"
#include "platform/win32.h"
#include "run/decision.h"
#include "run/options.h"
#include "text/number_text.h"
#include "text/text.h"

// One entry of the listing and what the measurement did with it.
struct ExplainedEntry {
  Text name;
  win::Dword attributes = 0;
  EntryVerdict verdict = EntryVerdict::kPasses;
  bool cut = false;             // the full name was longer than 255 bytes
  bool requested = false;       // an open was asked for: not empty, no wildcard
  win::Dword writeRefusal = 0;  // last error of the refused read-write open
  win::Dword readRefusal = 0;   // of the refused read-only retry
  bool opened = false;
  win::Dword fileType = win::kFileTypeUnknown;
  bool sizeAsked = false;
  win::Dword sizeRefusal = 0;
  std::uint64_t size = 0;  // bytes read; 0 when not read
};

// Why an entry counted or not, in the order in which the measurement met it.
enum class Reason {
  kCounted,
  kDotEntry,
  kDirectory,
  kHidden,
  kSystem,
  kNameCut,
  kWildcard,
  kRefused,
  kNotDisk,
  kSizeUnreadable,
};
Reason ReasonOf(const ExplainedEntry& entry);
// "hidden", "refused: sharing violation", ...; empty for a counted entry.
Text ReasonText(const ExplainedEntry& entry);
// The Win32 error's name, such as "access denied", or "error N".
Text ErrorName(win::Dword error);

// One field of the tail and what it set.
struct FieldEffect {
  Text field;
  Option option = Option::kNone;
  Text path;          // of a -P field: the path it set
  double size = 0.0;  // of a -W or -S field: the size it set
};

struct Explanation {
  Text tail;
  Text accountName;               // as given: the caller's login name, --user or a directory's name
  Text loginName;                 // as fendrako gets it for that account (LoginNameOf)
  bool loginNameTooLong = false;  // the account name has more than 31 bytes: no login name
  Text pmuserValue;
  Decision decision;  // fendrako's, on these inputs
  List<FieldEffect> fields;
  Text pattern;  // as handed to FindFirstFileA
  bool listed = false;
  win::Dword listingRefusal = 0;
  win::Dword listingEnd = 0;  // the refusal that ended the listing
  Text resolved;              // the directory on disk, where the platform names it
  List<ExplainedEntry> entries;
  std::uint32_t filesCounted = 0;
  ByteCount bytes;          // of the files counted, exact
  bool pathIsFile = false;  // not listed, because the path names a file
  // Whose identity measured, as UserSummary has it: the account (empty when
  // nothing was measured) and the reason, where there is one.
  Text measuredAs;
  Text reason;
  Text uidAccount;    // where an account's identity measured: the account its uid names
                      // first, whose login name fendrako run with that uid takes
  Text outsideSpool;  // --each-user: the spool on disk, where the directory measured
                      // resolved outside it; empty otherwise
};

// Runs fendrako's decision with the measurement and the fields observed, on
// the inputs fendrako would have: the login name of the account accountName,
// PMUSER holding pmuserValue, and the command tail. Ends the process when
// memory runs out (ExitOutOfMemory).
Explanation Explain(const Text& accountName, const Text& pmuserValue, const Text& tail);
// The same inputs for a login that is not measured: the fields read and
// the settings they give, but nothing listed and nothing counted.
Explanation Unmeasured(const Text& accountName, const Text& pmuserValue, const Text& tail);

// Another opener held some file of the measurement: its read-write or its
// read-only open was refused with a sharing violation.
bool SawFileHeld(const Explanation& explanation);

// Feeds the events of one measurement into *explanation while it is installed.
struct EntryCollector {
  explicit EntryCollector(Explanation* explanation);
  ~EntryCollector();
  EntryCollector(const EntryCollector&) = delete;
  EntryCollector& operator=(const EntryCollector&) = delete;
  MeasureObserver observer;
};
