#include "check/explain.h"

#include "check/memory.h"
#include "measure/directory.h"
#include "platform/listed-directory.h"
#include "run/decision.h"
#include "run/process_inputs.h"
#include "text/number_text.h"

namespace {

// The NUL that ends an entry and the empty entry that ends the block.
const unsigned char kEndOfBlock[2] = {0, 0};

Explanation& Of(void* context) { return *static_cast<Explanation*>(context); }

void ListingStarted(void* context, const char* pattern, bool started, win::Dword lastError) {
  Explanation& e = Of(context);
  e.pattern = Text(pattern);
  e.listed = started;
  e.listingRefusal = started ? 0 : lastError;
}

void EntryListed(void* context, const win::FindData& entry, EntryVerdict verdict) {
  ExplainedEntry listed;
  listed.name = Text(entry.name);
  listed.attributes = entry.attributes;
  listed.verdict = verdict;
  Of(context).entries.Add(static_cast<ExplainedEntry&&>(listed));
}

void FetchRefused(void* context, win::Dword lastError) { Of(context).listingEnd = lastError; }

// The file events belong to the entry listed last: the measurement opens
// each passing entry before it fetches the next.
void NameToOpen(void* context, const char*, std::uint32_t, bool cut, bool requested) {
  ExplainedEntry& entry = Of(context).entries.Last();
  entry.cut = cut;
  entry.requested = requested;
}

void OpenRefused(void* context, win::Dword access, win::Dword lastError) {
  ExplainedEntry& entry = Of(context).entries.Last();
  (access & win::kGenericWrite ? entry.writeRefusal : entry.readRefusal) = lastError;
}

void Opened(void* context, win::Dword fileType) {
  ExplainedEntry& entry = Of(context).entries.Last();
  entry.opened = true;
  entry.fileType = fileType;
}

void SizeRead(void* context, win::Dword lastError, std::uint64_t size) {
  Explanation& e = Of(context);
  if (lastError == 0) e.bytes = AddBytes(e.bytes, size);
  ExplainedEntry& entry = e.entries.Last();
  entry.sizeAsked = true;
  entry.sizeRefusal = lastError;
  entry.size = size;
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
  Of(context).fields.Add(static_cast<FieldEffect&&>(effect));
}

// What fendrako reads as PMUSER from an environment whose entry PMUSER=value
// comes first: the value up to its first NUL, as every entry ends there.
Text AsEnvironmentValue(const Text& value) {
  const Text entry = Concat(Concat("PMUSER=", value), Text(kEndOfBlock, 2));
  ExitIfMemoryRanOut();
  return EnvironmentValueIn(reinterpret_cast<const char*>(entry.Bytes()), "PMUSER");
}

}  // namespace

EntryCollector::EntryCollector(Explanation* explanation)
    : observer{explanation, ListingStarted, EntryListed, FetchRefused,
               NameToOpen,  OpenRefused,    Opened,      SizeRead} {
  ObserveMeasurement(&observer);
}

EntryCollector::~EntryCollector() { ObserveMeasurement(nullptr); }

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

Explanation Explain(const Text& accountName, const Text& pmuserValue, const Text& tail) {
  Explanation e;
  e.tail = tail;
  e.accountName = accountName;
  e.loginName = LoginNameOf(accountName);
  e.loginNameTooLong = accountName.Length() > kLongestLoginName;
  e.pmuserValue = AsEnvironmentValue(pmuserValue);
  const Inputs inputs{e.loginName, e.pmuserValue, tail};
  const FieldObserver fields{&e, FieldRead};
  {
    const EntryCollector collector(&e);
    e.decision = Decide(inputs, &fields);
  }
  ExitIfMemoryRanOut();
  if (e.decision.usageDue) return e;
  if (e.listed) e.resolved = ListedDirectoryOnDisk();
  // A listing of the path itself finds a file there (an mbox) without
  // opening it; a directory would not pass the listing's filter, nor would
  // a link the listing may not follow be known as a file.
  const Text& path = e.decision.settings.mailDirectoryPath;
  if (!e.listed && path.Length() > 0 && e.listingRefusal != win::kErrorCantAccessFile) {
    e.pathIsFile = FirstEntryName(path).Length() > 0;
  }
  for (const ExplainedEntry& entry : e.entries) {
    if (ReasonOf(entry) == Reason::kCounted) ++e.filesCounted;
  }
  return e;
}

bool SawFileHeld(const Explanation& explanation) {
  for (const ExplainedEntry& entry : explanation.entries) {
    if (entry.writeRefusal == win::kErrorSharingViolation ||
        entry.readRefusal == win::kErrorSharingViolation) {
      return true;
    }
  }
  return false;
}
