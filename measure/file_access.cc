#include "measure/file_access.h"

#include <cstring>

namespace {

constexpr std::int32_t kLongestFullName = 255;

// One CreateFileA of an existing file without sharing; InvalidHandle() when refused.
win::Handle OpenExisting(const char* name, win::Dword access) {
  win::Handle handle = win::InvalidHandle();
  GuardedSystemCall([&] {
    handle = win::CreateFileA(name, access, 0, nullptr, win::kOpenExisting, win::kAttributeNormal,
                              nullptr);
  });
  return handle;
}

bool HoldsWildcard(const Text& name) {
  return std::memchr(name.Bytes(), '*', name.Length()) != nullptr ||
         std::memchr(name.Bytes(), '?', name.Length()) != nullptr;
}

}  // namespace

OpenFile OpenForSize(const Text& fullName) {
  OpenFile file;
  const Text name = Substring(fullName, 1, kLongestFullName);
  if (name.Length() == 0 || HoldsWildcard(name)) return file;
  const NulTerminated nameString(name);
  file.handle = OpenExisting(nameString.Get(), win::kGenericRead | win::kGenericWrite);
  // Read-only files and others that refuse writing still have a size.
  if (file.handle == win::InvalidHandle()) {
    file.handle = OpenExisting(nameString.Get(), win::kGenericRead);
  }
  if (file.handle == win::InvalidHandle()) return file;
  win::Dword type = win::kFileTypeUnknown;
  GuardedSystemCall([&] { type = win::GetFileType(file.handle); });
  file.isDisk = type == win::kFileTypeDisk;
  return file;
}

double FileSize(const OpenFile& file) {
  if (file.handle == win::InvalidHandle() || !file.isDisk) return 0.0;
  win::Dword low = 0;
  win::Dword high = 0;
  if (GuardedSystemCall([&] { low = win::GetFileSize(file.handle, &high); }) != 0) return 0.0;
  return static_cast<double>((std::uint64_t{high} << 32) | low);
}

void CloseFile(const OpenFile& file) {
  if (file.handle == win::InvalidHandle()) return;
  GuardedSystemCall([&] { win::CloseHandle(file.handle); });
}
