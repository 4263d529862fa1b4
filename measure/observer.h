// What the measurement sees, for a program that explains its outcome. The
// listing and the file access report each step here when an observer is
// installed; fendrako installs none, so each step costs one null test.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// The filter's verdict on a listed entry; the first that applies, in this order.
enum class EntryVerdict { kPasses, kDotEntry, kDirectory, kHidden, kSystem };

// Every member is called, none may be null; context is handed back each time.
struct MeasureObserver {
  void* context;
  // FindFirstFileA for pattern: started, or refused with lastError.
  void (*listingStarted)(void* context, const char* pattern, bool started, win::Dword lastError);
  // An entry the listing gave, with the filter's verdict.
  void (*entryListed)(void* context, const win::FindData& entry, EntryVerdict verdict);
  // A FindNextFileA refused: the listing ends (kErrorNoMoreFiles at its end).
  void (*fetchRefused)(void* context, win::Dword lastError);
  // OpenForSize: the name as the platform gets it (length bytes), whether
  // the full name was longer and cut, and whether a request is made at all
  // (not for an empty name or one holding a wildcard).
  void (*nameToOpen)(void* context, const char* name, std::uint32_t length, bool cut,
                     bool requested);
  // A CreateFileA with access refused with lastError.
  void (*openRefused)(void* context, win::Dword access, win::Dword lastError);
  // The opened file's GetFileType answer.
  void (*opened)(void* context, win::Dword fileType);
  // GetFileSize: lastError 0 and the size in bytes, or refused.
  void (*sizeRead)(void* context, win::Dword lastError, std::uint64_t size);
};

// Installs observer (nullptr for none) for every later step.
void ObserveMeasurement(const MeasureObserver* observer);

template <typename... Parameters, typename... Arguments>
void ReportStep(void (*MeasureObserver::*step)(void*, Parameters...),
                const Arguments&... arguments);

// Where the installed observer is kept: written by ObserveMeasurement alone,
// read by ReportStep alone.
class InstalledObserver {
  static const MeasureObserver* observer;  // nullptr at the start
  friend void ObserveMeasurement(const MeasureObserver* observer);
  template <typename... Parameters, typename... Arguments>
  friend void ReportStep(void (*MeasureObserver::*step)(void*, Parameters...),
                         const Arguments&... arguments);
};

// Hands one step to the installed observer with its context, as in
// ReportStep(&MeasureObserver::opened, fileType); nothing when none is installed.
template <typename... Parameters, typename... Arguments>
void ReportStep(void (*MeasureObserver::*step)(void*, Parameters...),
                const Arguments&... arguments) {
  const MeasureObserver* observer = InstalledObserver::observer;
  if (observer != nullptr) (observer->*step)(observer->context, arguments...);
}
