// POSIX backend for the file calls of win32.h: Windows-style names on a Linux
// file system (posix-path.h resolves them), listings filtered by Win32 masks
// (posix-mask.h). Files are opened read-only and never created, truncated or
// written.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix-calls.h"
#include "platform/posix-mask.h"
#include "platform/posix-path.h"
#include "platform/listed-directory.h"
#include "platform/win32.h"

namespace win {
namespace {

using posix_layer::fileCalls;
using posix_layer::kLongestName;

constexpr int kListingFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

thread_local Dword lastError = 0;
unsigned errorMode = 0;

void Fail(Dword error) { lastError = error; }

// The one translation of errno into last-error values; only reads are ever
// asked for, so the errors of writing never arise.
Dword ErrorFromErrno(int error) {
  struct Mapping {
    int errnoValue;
    Dword error;
  };
  static const Mapping kMappings[] = {
      {ENOENT, kErrorFileNotFound},          {ENOTDIR, kErrorPathNotFound},
      {EACCES, kErrorAccessDenied},          {EPERM, kErrorAccessDenied},
      {EWOULDBLOCK, kErrorSharingViolation}, {ENOMEDIUM, kErrorNotReady},
      {ENAMETOOLONG, kErrorInvalidName},     {EBADF, kErrorInvalidHandle},
  };
  for (const Mapping& mapping : kMappings) {
    if (mapping.errnoValue == error) return mapping.error;
  }
  return kErrorGeneralFailure;
}

void FailFromErrno() { Fail(ErrorFromErrno(errno)); }

// A directory part that cannot be opened: a missing component is a missing path.
void FailOpeningDirectory() { Fail(errno == ENOENT ? kErrorPathNotFound : ErrorFromErrno(errno)); }

// Who this process is, for deciding from mode bits whether it may write.
struct Credentials {
  uid_t user;
  gid_t group;
  gid_t* groups;  // supplementary groups, malloc'd
  int groupCount;
};

Credentials TakeCredentials() {
  Credentials credentials{geteuid(), getegid(), nullptr, 0};
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    credentials.groups = static_cast<gid_t*>(std::malloc(sizeof(gid_t) * count));
    if (credentials.groups != nullptr)
      credentials.groupCount = getgroups(count, credentials.groups);
    if (credentials.groupCount < 0) credentials.groupCount = 0;
  }
  return credentials;
}

void DropCredentials(Credentials& credentials) {
  std::free(credentials.groups);
  credentials.groups = nullptr;
  credentials.groupCount = 0;
}

bool InGroup(const Credentials& credentials, gid_t group) {
  if (group == credentials.group) return true;
  for (int i = 0; i < credentials.groupCount; ++i) {
    if (credentials.groups[i] == group) return true;
  }
  return false;
}

bool MayWrite(const Credentials& credentials, const struct stat& status) {
  if (credentials.user == 0) return true;
  if (status.st_uid == credentials.user) return (status.st_mode & S_IWUSR) != 0;
  if (InGroup(credentials, status.st_gid)) return (status.st_mode & S_IWGRP) != 0;
  return (status.st_mode & S_IWOTH) != 0;
}

// The directory the last listing resolved, so that the full names built from
// it open with openat and the bare name instead of resolving the path again.
struct ResolvedDirectory {
  char* directoryPart = nullptr;  // as the pattern wrote it, malloc'd
  std::size_t length = 0;
  int fd = -1;
  Credentials credentials{};
};
ResolvedDirectory lastDirectory;

void Remember(const char* directoryPart, std::size_t length, int fd) {
  std::free(lastDirectory.directoryPart);
  if (lastDirectory.fd >= 0) close(lastDirectory.fd);
  DropCredentials(lastDirectory.credentials);
  lastDirectory.directoryPart = static_cast<char*>(std::malloc(length + 1));
  lastDirectory.fd = lastDirectory.directoryPart != nullptr ? fd : -1;
  if (lastDirectory.fd < 0) {
    close(fd);
    return;
  }
  std::memcpy(lastDirectory.directoryPart, directoryPart, length);
  lastDirectory.length = length;
  lastDirectory.credentials = TakeCredentials();
}

bool IsLastDirectory(const char* directoryPart, std::size_t length) {
  return lastDirectory.fd >= 0 && length > 0 && length == lastDirectory.length &&
         std::memcmp(directoryPart, lastDirectory.directoryPart, length) == 0;
}

// An open listing. The directory's own "." and ".." come first, as Windows
// lists them, except at the root, which has neither.
struct Search {
  DIR* entries;
  int dotsToList;
  bool matchesAll;
  char* mask;  // NUL-terminated, in the same allocation, after the search
};

bool IsRoot(int fd) {
  struct stat directory;
  struct stat root;
  return fstat(fd, &directory) == 0 && stat("/", &root) == 0 && directory.st_dev == root.st_dev &&
         directory.st_ino == root.st_ino;
}

unsigned char TypeOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISREG(mode)) return DT_REG;
  return DT_UNKNOWN;
}

// Attributes from the entry's type; only links and entries of unknown type
// cost a stat. A link is a reparse point, as Windows lists one, with the
// attributes of what it leads to; a dangling link is an ordinary file, whose
// open will fail.
Dword AttributesOf(int directory, const char* name, unsigned char type) {
  const Dword link = type == DT_LNK ? kAttributeReparsePoint : 0;
  if (type == DT_LNK || type == DT_UNKNOWN) {
    struct stat status;
    type = fstatat(directory, name, &status, 0) == 0 ? TypeOfMode(status.st_mode)
                                                     : static_cast<unsigned char>(DT_REG);
  }
  Dword attributes = type == DT_DIR ? kAttributeDirectory : type == DT_REG ? 0 : kAttributeSystem;
  if (name[0] == '.') attributes |= kAttributeHidden;
  attributes |= link;
  return attributes != 0 ? attributes : kAttributeNormal;
}

bool IsDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Whether a Windows directory could hold the name of length bytes: no longer
// than a listing entry takes, and without "\", which would split it into a
// path reaching past the directory. Other names are left out of the listing.
bool CouldBeWindowsName(const char* name, std::size_t length) {
  return length <= kLongestName && std::memchr(name, '\\', length) == nullptr;
}

// The search's next matching entry into *entry; false with the last-error
// value set at the end or on a read error.
bool NextMatch(Search* search, FindData* entry) {
  for (;;) {
    const char* name;
    unsigned char type = DT_DIR;
    if (search->dotsToList > 0) {
      name = search->dotsToList == 2 ? "." : "..";
      --search->dotsToList;
    } else {
      errno = 0;
      const dirent* found = fileCalls.readDirectory(search->entries);
      if (found == nullptr) {
        Fail(errno != 0 ? ErrorFromErrno(errno) : kErrorNoMoreFiles);
        return false;
      }
      name = found->d_name;
      type = found->d_type;
      if (IsDotName(name)) continue;
    }
    const std::size_t length = strnlen(name, kLongestName + 1);
    if (!CouldBeWindowsName(name, length)) continue;
    if (!search->matchesAll && !posix_layer::MaskMatches(search->mask, name)) continue;
    entry->attributes = AttributesOf(dirfd(search->entries), name, type);
    std::memcpy(entry->name, name, length + 1);
    return true;
  }
}

Search* OpenSearch(int directory, const char* mask) {
  const std::size_t maskLength = std::strlen(mask);
  const int listing = fileCalls.openAt(directory, ".", kListingFlags);
  if (listing < 0) {
    FailFromErrno();
    return nullptr;
  }
  Search* search = static_cast<Search*>(std::malloc(sizeof(Search) + maskLength + 1));
  DIR* entries = search != nullptr ? fdopendir(listing) : nullptr;
  if (entries == nullptr) {
    Fail(kErrorGeneralFailure);
    std::free(search);
    close(listing);
    return nullptr;
  }
  search->entries = entries;
  search->dotsToList = IsRoot(listing) ? 0 : 2;
  search->matchesAll = std::strcmp(mask, "*") == 0 || std::strcmp(mask, "*.*") == 0;
  search->mask = reinterpret_cast<char*>(search + 1);
  std::memcpy(search->mask, mask, maskLength + 1);
  return search;
}

void CloseSearch(Search* search) {
  closedir(search->entries);
  std::free(search);
}

// Takes the lock that stands for share mode 0: exclusive, else shared where
// the file system refuses an exclusive lock on a read-only descriptor (NFS),
// else none where it has no locks to give (nolock mounts). Only a lock that
// another opener holds refuses the open.
bool LockAgainstOthers(int fd) {
  static const int kOperations[] = {LOCK_EX | LOCK_NB, LOCK_SH | LOCK_NB};
  for (const int operation : kOperations) {
    if (fileCalls.flock(fd, operation) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
  }
  return true;
}

// An open file and what its one fstat answers for GetFileType and GetFileSize.
struct OpenedFile {
  int fd;
  mode_t mode;
  off_t size;
};

// The block of the last closed file, kept for the next open: a directory is
// measured one file at a time, so its files cost no allocation of their own.
OpenedFile* spareFile = nullptr;

OpenedFile* NewOpenedFile() {
  OpenedFile* file = spareFile;
  spareFile = nullptr;
  return file != nullptr ? file : static_cast<OpenedFile*>(std::malloc(sizeof(OpenedFile)));
}

void DeleteOpenedFile(OpenedFile* file) {
  if (spareFile == nullptr) {
    spareFile = file;
  } else {
    std::free(file);
  }
}

// Whether this process may write the file, as the mode bits tell.
bool MayWriteFile(bool inLastDirectory, const struct stat& status) {
  if (inLastDirectory) return MayWrite(lastDirectory.credentials, status);
  Credentials credentials = TakeCredentials();
  const bool mayWrite = MayWrite(credentials, status);
  DropCredentials(credentials);
  return mayWrite;
}

}  // namespace

Handle FindFirstFileA(const char* pattern, FindData* entry) {
  const std::size_t length = std::strlen(pattern);
  const std::size_t directoryLength = posix_layer::DirectoryPartLength(pattern, length);
  const char* wildcard = std::strpbrk(pattern, "*?");
  if (wildcard != nullptr && wildcard < pattern + directoryLength) {
    Fail(kErrorInvalidName);
    return InvalidHandle();
  }
  const int directory = posix_layer::OpenDirectory(pattern, directoryLength);
  if (directory < 0) {
    FailOpeningDirectory();
    return InvalidHandle();
  }
  Search* search = OpenSearch(directory, pattern + directoryLength);
  Remember(pattern, directoryLength, directory);
  if (search == nullptr) return InvalidHandle();
  if (!NextMatch(search, entry)) {
    if (lastError == kErrorNoMoreFiles) Fail(kErrorFileNotFound);
    CloseSearch(search);
    return InvalidHandle();
  }
  return search;
}

bool FindNextFileA(Handle search, FindData* entry) {
  if (search == nullptr || search == InvalidHandle()) {
    Fail(kErrorInvalidHandle);
    return false;
  }
  return NextMatch(static_cast<Search*>(search), entry);
}

bool FindClose(Handle search) {
  if (search == nullptr || search == InvalidHandle()) {
    Fail(kErrorInvalidHandle);
    return false;
  }
  CloseSearch(static_cast<Search*>(search));
  return true;
}

// A name in the directory the last listing resolved came from that listing,
// and is opened exactly as listed: one that has vanished since is refused,
// never taken for a sibling whose name differs only in case. Other names are
// typed paths, whose every component may be found with its case folded.
//
// A request for write access is refused, with access denied, when the file's
// mode bits keep this process from writing; the file itself is opened
// read-only either way, so nothing announces a write when it closes. A share
// mode of 0 takes a non-blocking lock, held until CloseHandle. Every
// disposition opens an existing file.
Handle CreateFileA(const char* name, Dword access, Dword shareMode, void*, Dword, Dword, Handle) {
  const std::size_t length = std::strlen(name);
  const std::size_t directoryLength = posix_layer::DirectoryPartLength(name, length);
  const char* fileName = name + directoryLength;
  std::size_t fileNameLength = length - directoryLength;
  if (fileNameLength == 0) {  // names a directory, which is not opened as a file
    fileName = ".";
    fileNameLength = 1;
  }
  const bool listed = IsLastDirectory(name, directoryLength);
  const int directory =
      listed ? lastDirectory.fd : posix_layer::OpenDirectory(name, directoryLength);
  if (directory < 0) {
    FailOpeningDirectory();
    return InvalidHandle();
  }
  const int fd =
      listed ? fileCalls.openAt(directory, fileName, kFileFlags)
             : posix_layer::OpenFoldedEntry(directory, fileName, fileNameLength, kFileFlags);
  if (fd < 0) FailFromErrno();
  if (!listed) close(directory);
  if (fd < 0) return InvalidHandle();

  struct stat status;
  Dword refusal = 0;
  if (fstat(fd, &status) != 0) {
    refusal = ErrorFromErrno(errno);
  } else if (S_ISDIR(status.st_mode)) {
    refusal = kErrorAccessDenied;
  } else if ((access & kGenericWrite) != 0 && !MayWriteFile(listed, status)) {
    refusal = kErrorAccessDenied;
  } else if (shareMode == 0 && !LockAgainstOthers(fd)) {
    refusal = kErrorSharingViolation;
  }
  OpenedFile* handle = refusal == 0 ? NewOpenedFile() : nullptr;
  if (refusal == 0 && handle == nullptr) refusal = kErrorGeneralFailure;
  if (refusal != 0) {
    close(fd);
    Fail(refusal);
    return InvalidHandle();
  }
  *handle = OpenedFile{fd, status.st_mode, status.st_size};
  return handle;
}

Dword GetFileType(Handle file) {
  if (file == nullptr || file == InvalidHandle()) {
    Fail(kErrorInvalidHandle);
    return kFileTypeUnknown;
  }
  const mode_t mode = static_cast<OpenedFile*>(file)->mode;
  if (S_ISREG(mode)) return kFileTypeDisk;
  if (S_ISCHR(mode)) return kFileTypeChar;
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return kFileTypePipe;
  return kFileTypeUnknown;
}

Dword GetFileSize(Handle file, Dword* high) {
  if (file == nullptr || file == InvalidHandle()) {
    Fail(kErrorInvalidHandle);
    return 0xFFFFFFFF;
  }
  const auto size = static_cast<std::uint64_t>(static_cast<OpenedFile*>(file)->size);
  if (high != nullptr) *high = static_cast<Dword>(size >> 32);
  return static_cast<Dword>(size);
}

bool CloseHandle(Handle object) {
  if (object == nullptr || object == InvalidHandle()) {
    Fail(kErrorInvalidHandle);
    return false;
  }
  OpenedFile* file = static_cast<OpenedFile*>(object);
  close(file->fd);
  DeleteOpenedFile(file);
  return true;
}

unsigned SetErrorMode(unsigned mode) {
  const unsigned previous = errorMode;
  errorMode = mode;
  return previous;
}

void SetLastError(Dword error) { lastError = error; }

Dword GetLastError() { return lastError; }

}  // namespace win

Text ListedDirectoryOnDisk() {
  if (win::lastDirectory.fd < 0) return Text();
  char link[32];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", win::lastDirectory.fd);
  const ssize_t length = readlink(link, target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return Text();
  return Text(reinterpret_cast<const unsigned char*>(target), static_cast<std::uint32_t>(length));
}
