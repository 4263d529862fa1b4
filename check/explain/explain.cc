#include "check/explain/explain.h"

#include "check/base/memory.h"
#include "measure/directory.h"
#include "platform/listed-directory.h"
#include "platform/spool.h"
#include "run/decision.h"
#include "run/process_inputs.h"
#include "text/fields.h"
#include "text/number_text.h"

namespace {

// The NUL that ends an entry and the empty entry that ends the block.
const unsigned char kEndOfBlock[2] = {0, 0};

EntryCollector& Of(void* context) { return *static_cast<EntryCollector*>(context); }

bool IsSharingViolation(win::Dword error) { return error == win::kErrorSharingViolation; }

// Counts the entry listed last into the figures and hands it on, once its
// name is known to have been copied whole.
void CloseEntry(EntryCollector& c) {
  if (!c.entryOpen) return;
  c.entryOpen = false;
  const ExplainedEntry& entry = c.entry;
  EntryFigures& figures = c.explanation->figures;
  const Reason reason = ReasonOf(entry);
  if (reason == Reason::kCounted) ++c.explanation->filesCounted;
  if (reason == Reason::kDirectory) {
    ++figures.subdirectories;
    for (const char* part : {"cur", "new", "tmp"}) {
      if (TextEquals(entry.name, part)) ++figures.maildirParts;
    }
  }
  if (reason == Reason::kRefused && IsSharingViolation(entry.readRefusal)) ++figures.heldOpen;
  if (reason == Reason::kNameCut) ++figures.namesCut;
  if (IsSharingViolation(entry.writeRefusal) || IsSharingViolation(entry.readRefusal)) {
    figures.fileHeld = true;
  }
  if (c.stream != nullptr) {
    ExitIfMemoryRanOut();
    c.stream->Entry(entry, figures.entries);
  }
  ++figures.entries;
}

// The last field that names a path set the one the measurement lists; the
// options are all read before the listing starts.
Text PathSetBy(const List<FieldEffect>& fields) {
  for (std::uint32_t i = fields.Count(); i > 0; --i) {
    if (fields[i - 1].option == Option::kPath) return fields[i - 1].path;
  }
  return Text();
}

void ListingStarted(void* context, const char* pattern, bool started, win::Dword lastError) {
  EntryCollector& c = Of(context);
  Explanation& e = *c.explanation;
  // Decided before anything of the place reached goes anywhere.
  if (!ListingReachedHeldEntry(started)) {
    e.reachedElsewhere = true;
    c.stream = nullptr;
    return;
  }
  e.pattern = Text(pattern);
  e.listingTried = true;
  e.listed = started;
  e.listingRefusal = started ? 0 : lastError;
  if (started) e.resolved = ListedDirectoryOnDisk();
  if (c.stream == nullptr) return;
  // What a report shows of the decision before the entries, ahead of it.
  e.decision.fieldCount = CountFields(e.tail, "-");
  e.decision.settings.mailDirectoryPath = PathSetBy(e.fields);
  ExitIfMemoryRanOut();
  c.stream->ListingTried(e);
}

void EntryListed(void* context, const win::FindData& entry, EntryVerdict verdict) {
  EntryCollector& c = Of(context);
  CloseEntry(c);
  c.entry = ExplainedEntry();
  // The name goes to the stream, and counts a directory among a Maildir's
  // parts; nothing else reads it, and a copy for each entry would cost
  // every user an allocation per file.
  if (c.stream != nullptr || verdict == EntryVerdict::kDirectory) c.entry.name = Text(entry.name);
  c.entry.attributes = entry.attributes;
  c.entry.verdict = verdict;
  c.entryOpen = true;
}

void FetchRefused(void* context, win::Dword lastError) {
  EntryCollector& c = Of(context);
  CloseEntry(c);
  c.explanation->listingEnd = lastError;
}

// The file events belong to the entry listed last: the measurement opens
// each passing entry before it fetches the next.
void NameToOpen(void* context, const char*, std::uint32_t, bool cut, bool requested) {
  ExplainedEntry& entry = Of(context).entry;
  entry.cut = cut;
  entry.requested = requested;
}

void OpenRefused(void* context, win::Dword access, win::Dword lastError) {
  ExplainedEntry& entry = Of(context).entry;
  (access & win::kGenericWrite ? entry.writeRefusal : entry.readRefusal) = lastError;
}

void Opened(void* context, win::Dword fileType) {
  ExplainedEntry& entry = Of(context).entry;
  entry.opened = true;
  entry.fileType = fileType;
}

void SizeRead(void* context, win::Dword lastError, std::uint64_t size) {
  EntryCollector& c = Of(context);
  Explanation& e = *c.explanation;
  if (lastError == 0) e.bytes = AddBytes(e.bytes, size);
  c.entry.sizeAsked = true;
  c.entry.sizeRefusal = lastError;
  c.entry.size = size;
}

// Keeps what the field set, not the whole settings: a tail of many fields
// would otherwise hold a copy of the path for each.
void FieldRead(void* context, const Text& field, Option option, const Settings& settings) {
  FieldEffect effect;
  effect.field = field;
  effect.option = option;
  if (option == Option::kPath) effect.path = settings.mailDirectoryPath;
  if (option == Option::kWarningSize) effect.size = settings.warningSize;
  if (option == Option::kMaximumSize) effect.size = settings.maximumSize;
  static_cast<Explanation*>(context)->fields.Add(static_cast<FieldEffect&&>(effect));
}

// What fendrako reads as PMUSER from an environment whose entry PMUSER=value
// comes first: the value up to its first NUL, as every entry ends there.
Text AsEnvironmentValue(const Text& value) {
  const Text entry = Concat(Concat("PMUSER=", value), Text(kEndOfBlock, 2));
  ExitIfMemoryRanOut();
  return EnvironmentValueIn(reinterpret_cast<const char*>(entry.Bytes()), "PMUSER");
}

// The explanation with fendrako's inputs and whose identity measures.
Explanation WithInputs(const Text& accountName, const Text& pmuserValue, const Text& tail,
                       const MeasuredWith& with) {
  Explanation e;
  e.tail = tail;
  e.accountName = accountName;
  e.loginName = LoginNameOf(accountName);
  e.loginNameTooLong = accountName.Length() > kLongestLoginName;
  e.pmuserValue = AsEnvironmentValue(pmuserValue);
  e.measuredAs = with.account;
  e.reason = with.reason;
  return e;
}

}  // namespace

EntryCollector::EntryCollector(Explanation* into, EntryStream* entries)
    : observer{this,       ListingStarted, EntryListed, FetchRefused,
               NameToOpen, OpenRefused,    Opened,      SizeRead},
      explanation(into),
      stream(entries) {
  ObserveMeasurement(&observer);
}

// The last entry has no event after it: a listing may end on an entry the
// measurement then does not open.
EntryCollector::~EntryCollector() {
  ObserveMeasurement(nullptr);
  CloseEntry(*this);
}

Reason ReasonOf(const ExplainedEntry& entry) {
  switch (entry.verdict) {
    case EntryVerdict::kDotEntry:
      return Reason::kDotEntry;
    case EntryVerdict::kDirectory:
      return Reason::kDirectory;
    case EntryVerdict::kHidden:
      return Reason::kHidden;
    case EntryVerdict::kSystem:
      return Reason::kSystem;
    case EntryVerdict::kPasses:
      break;
  }
  // FileSize asks only an opened disk file for its size.
  const bool counted = entry.sizeAsked && entry.sizeRefusal == 0;
  if (counted) return Reason::kCounted;
  if (entry.cut) return Reason::kNameCut;
  if (!entry.requested) return Reason::kWildcard;
  if (!entry.opened) return Reason::kRefused;
  if (entry.fileType != win::kFileTypeDisk) return Reason::kNotDisk;
  return Reason::kSizeUnreadable;
}

Text ErrorName(win::Dword error) {
  struct Name {
    win::Dword error;
    const char* name;
  };
  static const Name kNames[] = {
      {win::kErrorFileNotFound, "file not found"},
      {win::kErrorPathNotFound, "path not found"},
      {win::kErrorAccessDenied, "access denied"},
      {win::kErrorInvalidHandle, "invalid handle"},
      {win::kErrorNoMoreFiles, "no more files"},
      {win::kErrorNotReady, "drive not ready"},
      {win::kErrorGeneralFailure, "general failure"},
      {win::kErrorSharingViolation, "sharing violation"},
      {win::kErrorLockViolation, "lock violation"},
      {win::kErrorBadNetworkPath, "network path not found"},
      {win::kErrorInvalidName, "invalid name"},
      {win::kErrorDirectoryNameInvalid, "directory name invalid"},
      {win::kErrorCantAccessFile, "file cannot be accessed"},
  };
  for (const Name& name : kNames) {
    if (name.error == error) return name.name;
  }
  return Concat("error ", IntegerText(error));
}

Text ReasonText(const ExplainedEntry& entry) {
  switch (ReasonOf(entry)) {
    case Reason::kCounted:
      return Text();
    case Reason::kDotEntry:
      return "dot entry";
    case Reason::kDirectory:
      return "directory";
    case Reason::kHidden:
      return "hidden";
    case Reason::kSystem:
      return "system";
    case Reason::kNameCut:
      return "name cut at 255 bytes";
    case Reason::kWildcard:
      return "name with a wildcard";
    case Reason::kRefused:
      return Concat("refused: ", ErrorName(entry.readRefusal));
    case Reason::kNotDisk:
      return "not a disk file";
    case Reason::kSizeUnreadable:
      return Concat("size not readable: ", ErrorName(entry.sizeRefusal));
  }
  return Text();
}

Explanation Unmeasured(const Text& accountName, const Text& pmuserValue, const Text& tail,
                       const MeasuredWith& with) {
  Explanation e = WithInputs(accountName, pmuserValue, tail, with);
  // The fields read as fendrako reads them, which needs no identity.
  e.decision.fieldCount = CountFields(tail, "-");
  if (e.decision.fieldCount >= 2) {
    const FieldObserver fields{&e, FieldRead};
    e.decision.settings =
        InterpretOptions(tail, e.decision.fieldCount, e.loginName, e.pmuserValue, &fields);
  }
  ExitIfMemoryRanOut();
  return e;
}

Explanation Explain(const Text& accountName, const Text& pmuserValue, const Text& tail,
                    EntryStream* stream, const MeasuredWith& with) {
  Explanation e = WithInputs(accountName, pmuserValue, tail, with);
  const Inputs inputs{e.loginName, e.pmuserValue, tail};
  const FieldObserver fields{&e, FieldRead};
  {
    const EntryCollector collector(&e, stream);
    e.decision = Decide(inputs, &fields);
  }
  ExitIfMemoryRanOut();
  if (e.decision.usageDue) return e;
  // A listing of the path itself finds a file there (an mbox) without
  // opening it; a directory would not pass the listing's filter, nor would
  // a link the listing may not follow be known as a file.
  const Text& path = e.decision.settings.mailDirectoryPath;
  if (!e.listed && path.Length() > 0 && e.listingRefusal != win::kErrorCantAccessFile) {
    e.pathIsFile = FirstEntryName(path).Length() > 0;
  }
  return e;
}

bool SawFileHeld(const Explanation& explanation) { return explanation.figures.fileHeld; }
