// What fendrako decides for one login, and everything the decision rests on,
// collected while fendrako's own pass runs.
#pragma once

#include <cstdint>

#include "check/base/list.h"
#include "measure/observer.h"
#include "platform/win32.h"
#include "run/decision.h"
#include "run/options.h"
#include "text/number_text.h"
#include "text/text.h"

// One entry of the listing and what the measurement did with it.
struct ExplainedEntry {
  Text name;  // where the entries are streamed, and for a directory; empty otherwise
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

// What the hints and the reports read of the entries as a whole, kept as
// the measurement meets them, so that no entry need be kept.
struct EntryFigures {
  std::uint32_t entries = 0;         // listed, of every kind
  std::uint32_t subdirectories = 0;  // Reason::kDirectory
  std::uint32_t maildirParts = 0;    // subdirectories named cur, new or tmp
  std::uint32_t heldOpen = 0;        // refused: sharing violation
  std::uint32_t namesCut = 0;        // Reason::kNameCut
  bool fileHeld = false;             // either open of some file refused with a sharing violation
};

// One field of the tail and what it set.
struct FieldEffect {
  Text field;
  Option option = Option::kNone;
  Text path;          // of a -P field: the path it set
  double size = 0.0;  // of a -W or -S field: the size it set
};

// Whose identity measures a login.
struct MeasuredWith {
  Text account;  // empty when nothing is measured
  Text reason;   // why nothing is, or why another account than the one named (UserSummary)
};

struct Explanation {
  Text tail;
  Text accountName;               // as given: the caller's login name, --user or a directory's name
  Text loginName;                 // as fendrako gets it for that account (LoginNameOf)
  bool loginNameTooLong = false;  // the account name has more than 31 bytes: no login name
  Text pmuserValue;
  Decision decision;  // fendrako's, on these inputs
  List<FieldEffect> fields;
  Text pattern;               // as handed to FindFirstFileA
  bool listingTried = false;  // the measurement asked for the listing (not the usage box)
  bool listed = false;
  win::Dword listingRefusal = 0;
  win::Dword listingEnd = 0;  // the refusal that ended the listing
  Text resolved;              // the directory on disk, where the platform names it
  EntryFigures figures;
  std::uint32_t filesCounted = 0;
  ByteCount bytes;          // of the files counted, exact
  bool pathIsFile = false;  // not listed, because the path names a file
  // Whose identity measured, as UserSummary has it (MeasuredWith).
  Text measuredAs;
  Text reason;
  Text uidAccount;                // where an account's identity measured: the account its uid names
                                  // first, whose login name fendrako run with that uid takes
  Text outsideSpool;              // --each-user: the spool on disk, where the directory measured
                                  // resolved outside it; empty otherwise
  bool reachedElsewhere = false;  // the listing did not reach the spool's entry held for the
                                  // identity (ListingReachedHeldEntry): the rest refused,
                                  // nothing handed to the stream
};

// Where a measurement hands its entries one at a time, for a report that
// shows them as it goes: nothing keeps them all.
class EntryStream {
 public:
  // Once, when the measurement asks for the listing (listingTried): the
  // explanation holds what a report shows before the entries (the inputs,
  // the fields, the decision's field count and path, the pattern, the
  // listing's outcome and the directory on disk).
  virtual void ListingTried(const Explanation& explanation) = 0;
  // An entry the measurement is done with, in listing order, index from 0.
  virtual void Entry(const ExplainedEntry& entry, std::uint32_t index) = 0;

 protected:
  ~EntryStream() = default;
};

// Runs fendrako's decision with the measurement and the fields observed, on
// the inputs fendrako would have: the login name of the account accountName,
// PMUSER holding pmuserValue, and the command tail; the entries go to
// stream, where one is given, and the explanation holds whose identity
// measures (with) from the start, for stream too. Ends the process when
// memory runs out (ExitOutOfMemory), before anything it would have got
// wrong reaches stream.
Explanation Explain(const Text& accountName, const Text& pmuserValue, const Text& tail,
                    EntryStream* stream = nullptr, const MeasuredWith& with = MeasuredWith());
// The same inputs for a login that is not measured (with says why): the
// fields read and the settings they give, but nothing listed or counted.
Explanation Unmeasured(const Text& accountName, const Text& pmuserValue, const Text& tail,
                       const MeasuredWith& with);

// The inputs and the tail's settings as Explain would have them, nothing
// listed or measured, the listing refused with error: a user the check did
// not measure. Ends the process when memory runs out.
Explanation Unmeasured(const Text& accountName, const Text& pmuserValue, const Text& tail,
                       win::Dword error);

// Another opener held some file of the measurement: its read-write or its
// read-only open was refused with a sharing violation.
bool SawFileHeld(const Explanation& explanation);

// Feeds the events of one measurement into *into while it is installed,
// each entry to entries (where given) once the measurement is done with it;
// the last one when the collector ends.
struct EntryCollector {
  EntryCollector(Explanation* into, EntryStream* entries);
  ~EntryCollector();
  EntryCollector(const EntryCollector&) = delete;
  EntryCollector& operator=(const EntryCollector&) = delete;
  MeasureObserver observer;
  Explanation* explanation;
  EntryStream* stream;
  ExplainedEntry entry;    // the entry listed last
  bool entryOpen = false;  // entry is not yet counted and handed on
};
