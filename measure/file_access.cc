#include "measure/file_access.h"

#include <cstring>

#include "measure/observer.h"

namespace {

constexpr std::uint32_t kLongestFullName = sizeof(CutName::bytes) - 1;

// One CreateFileA of an existing file without sharing; InvalidHandle() when refused.
win::Handle OpenExisting(const char* name, win::Dword access) {
  win::Handle handle = win::InvalidHandle();
  const win::Dword lastError = GuardedSystemCall([&] {
    handle = win::CreateFileA(name, access, 0, nullptr, win::kOpenExisting, win::kAttributeNormal,
                              nullptr);
  });
  if (handle == win::InvalidHandle() && measureObserver != nullptr) {
    measureObserver->openRefused(measureObserver->context, access, lastError);
  }
  return handle;
}

bool HoldsWildcard(const CutName& name) {
  return std::memchr(name.bytes, '*', name.length) != nullptr ||
         std::memchr(name.bytes, '?', name.length) != nullptr;
}

}  // namespace

CutName CutFullName(const Text& directoryPart, const char* name) {
  CutName cut;
  cut.length =
      directoryPart.Length() < kLongestFullName ? directoryPart.Length() : kLongestFullName;
  if (cut.length > 0) std::memcpy(cut.bytes, directoryPart.Bytes(), cut.length);
  const std::uint32_t room = kLongestFullName - cut.length;
  const std::size_t nameLength = std::strlen(name);
  const std::uint32_t taken = nameLength < room ? static_cast<std::uint32_t>(nameLength) : room;
  std::memcpy(cut.bytes + cut.length, name, taken);
  cut.length += taken;
  cut.bytes[cut.length] = '\0';
  cut.wasCut = directoryPart.Length() > kLongestFullName || taken < nameLength;
  return cut;
}

OpenFile OpenForSize(const Text& fullName) { return OpenForSize(CutFullName(fullName, "")); }

OpenFile OpenForSize(const CutName& name) {
  OpenFile file;
  const bool requested = name.length != 0 && !HoldsWildcard(name);
  if (measureObserver != nullptr) {
    measureObserver->openName(measureObserver->context, name.bytes, name.length, name.wasCut,
                              requested);
  }
  if (!requested) return file;
  file.handle = OpenExisting(name.bytes, win::kGenericRead | win::kGenericWrite);
  // Read-only files and others that refuse writing still have a size.
  if (file.handle == win::InvalidHandle()) {
    file.handle = OpenExisting(name.bytes, win::kGenericRead);
  }
  if (file.handle == win::InvalidHandle()) return file;
  win::Dword type = win::kFileTypeUnknown;
  GuardedSystemCall([&] { type = win::GetFileType(file.handle); });
  if (measureObserver != nullptr) measureObserver->opened(measureObserver->context, type);
  file.isDisk = type == win::kFileTypeDisk;
  return file;
}

double FileSize(const OpenFile& file) {
  if (file.handle == win::InvalidHandle() || !file.isDisk) return 0.0;
  win::Dword low = 0;
  win::Dword high = 0;
  const win::Dword lastError =
      GuardedSystemCall([&] { low = win::GetFileSize(file.handle, &high); });
  const std::uint64_t size = lastError != 0 ? 0 : (std::uint64_t{high} << 32) | low;
  if (measureObserver != nullptr) {
    measureObserver->sizeRead(measureObserver->context, lastError, size);
  }
  return static_cast<double>(size);
}

void CloseFile(const OpenFile& file) {
  if (file.handle == win::InvalidHandle()) return;
  GuardedSystemCall([&] { win::CloseHandle(file.handle); });
}
