#include "check/explain.h"

#include "check/output.h"
#include "platform/listed-directory.h"
#include "run/pass.h"
#include "run/usage.h"
#include "text/fields.h"
#include "warn/warn.h"

namespace {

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

void SizeRead(void* context, win::Dword lastError, double size) {
  ExplainedEntry& entry = Of(context).entries.Last();
  entry.sizeAsked = true;
  entry.sizeRefusal = lastError;
  entry.size = size;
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
      {33, "lock violation"},
      {53, "network path not found"},
      {win::kErrorInvalidName, "invalid name"},
      {267, "directory name invalid"},
      {1920, "file cannot be accessed"},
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

Explanation Explain(const Text& loginName, const Text& pmuserValue, const Text& tail) {
  Explanation e;
  e.tail = tail;
  e.loginName = loginName;
  e.pmuserValue = pmuserValue;
  Run run;
  run.loginName = loginName;
  run.pmuserValue = pmuserValue;
  run.commandTail = tail;
  bool optionsRead;
  {
    const EntryCollector collector(&e);
    optionsRead = InterpretAndMeasure(&run);
  }
  e.fieldCount = run.fieldCount;
  if (!optionsRead) {
    e.usageDue = true;
    e.boxDue = true;
    e.boxTitle = kUsageTitle;
    e.boxText = UsageText();
    return e;
  }
  // Field by field, for the report: what each one set on its way to the
  // settings InterpretOptions gave.
  FieldCursor cursor(tail, "-");
  Text field;
  Settings settings;
  for (std::int32_t i = 1; i <= run.fieldCount && cursor.Next(&field); ++i) {
    FieldEffect effect;
    effect.option = OptionOfField(field);
    ApplyField(field, loginName, pmuserValue, &settings);
    effect.field = field;
    effect.after = settings;
    e.fields.Add(static_cast<FieldEffect&&>(effect));
  }
  e.settings = run.settings;
  if (e.listed) e.resolved = ListedDirectoryOnDisk();
  for (const ExplainedEntry& entry : e.entries) {
    if (ReasonOf(entry) == Reason::kCounted) ++e.filesCounted;
  }
  e.usedSize = run.usedSize;
  e.bytes = run.usedSize * 1048576.0;  // the division was exact
  e.boxDue = WarningDue(run.usedSize, run.settings.warningSize);
  if (e.boxDue) {
    e.boxTitle = kWarningTitle;
    e.boxText = WarningText(run.settings.maximumSize, run.usedSize);
  }
  return e;
}
