// POSIX backend for the file calls of win32.h: Windows-style names on a Linux
// file system. "\" and "/" both separate, a drive letter stands for the root,
// a name that does not exist as written is looked for with its case folded.
// Files are opened read-only and never created, truncated or written.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/listed-directory.h"
#include "platform/win32.h"
#include "text/text.h"

namespace win {
namespace {

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr int kListingFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr std::size_t kLongestName = 255;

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

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool StartsWithDrive(const char* name, std::size_t length) {
  if (length < 2 || name[1] != ':') return false;
  const unsigned char letter = static_cast<unsigned char>(name[0]) | 0x20;
  return letter >= 'a' && letter <= 'z';
}

// Length of name's directory part: up to its last separator, or the drive
// of "C:name"; the rest is the last component.
std::size_t DirectoryPartLength(const char* name, std::size_t length) {
  std::size_t end = length;
  while (end > 0 && !IsSeparator(name[end - 1])) --end;
  if (end == 0 && StartsWithDrive(name, length)) end = 2;
  return end;
}

bool FoldedEqual(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (UpperCaseByte(static_cast<unsigned char>(*a)) !=
        UpperCaseByte(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  return *a == *b;
}

// The entry of directory whose name equals wanted after case folding, the
// least in byte order when several do; false when none does.
bool FindFoldedName(int directory, const char* wanted, char (&found)[kLongestName + 1]) {
  const int listing = openat(directory, ".", kListingFlags);
  if (listing < 0) return false;
  DIR* entries = fdopendir(listing);
  if (entries == nullptr) {
    close(listing);
    return false;
  }
  bool any = false;
  while (const dirent* entry = readdir(entries)) {
    if (FoldedEqual(entry->d_name, wanted) && (!any || std::strcmp(entry->d_name, found) < 0)) {
      std::strcpy(found, entry->d_name);
      any = true;
    }
  }
  closedir(entries);
  return any;
}

// Opens the entry name[0, length) of directory with flags: as written when it
// exists, else by its folded name. -1 with the last-error value set when refused.
int OpenEntry(int directory, const char* name, std::size_t length, int flags) {
  char component[kLongestName + 1];
  if (length > kLongestName) {
    Fail(ErrorFromErrno(ENAMETOOLONG));
    return -1;
  }
  std::memcpy(component, name, length);
  component[length] = '\0';
  int fd = openat(directory, component, flags);
  if (fd < 0 && errno == ENOENT) {
    char folded[kLongestName + 1];
    if (FindFoldedName(directory, component, folded)) {
      fd = openat(directory, folded, flags);
    } else {
      errno = ENOENT;  // whatever the scan met, the name is not there
    }
  }
  if (fd < 0) FailFromErrno();
  return fd;
}

// Opens (O_PATH) the directory that name[0, length) names, Windows style.
// -1 with the last-error value set when refused.
int OpenDirectory(const char* name, std::size_t length) {
  const char* at = name;
  const char* end = name + length;
  bool fromRoot = length > 0 && IsSeparator(name[0]);
  if (StartsWithDrive(name, length)) {
    fromRoot = true;
    at += 2;
  }
  int directory = open(fromRoot ? "/" : ".", kDirectoryFlags);
  if (directory < 0) {
    FailFromErrno();
    return -1;
  }
  for (;;) {
    while (at < end && IsSeparator(*at)) ++at;
    const char* component = at;
    while (at < end && !IsSeparator(*at)) ++at;
    if (at == component) return directory;
    const int next = OpenEntry(directory, component, at - component, kDirectoryFlags);
    close(directory);
    if (next < 0) {
      if (lastError == kErrorFileNotFound) Fail(kErrorPathNotFound);
      return -1;
    }
    directory = next;
  }
}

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

// Win32 mask matching, both sides case-folded. "?" is one character, or none
// before a "." or the end; "*" followed by "." does not take the name's last
// dot; a "." followed by "*", "?" or the mask's end may also match the end.
// So "*.*" matches every name and "*." the names without a dot.
bool MaskMatches(const char* mask, const char* name) {
  const std::size_t n = std::strlen(name);
  const std::size_t m = std::strlen(mask);
  const char* lastDot = std::strrchr(name, '.');
  const std::size_t lastDotAt = lastDot != nullptr ? lastDot - name : n;
  // rest[i]: mask from j on matches the name from i on; j runs backwards.
  bool rest[kLongestName + 2];
  bool next[kLongestName + 2];
  for (std::size_t i = 0; i <= n; ++i) next[i] = i == n;
  for (std::size_t j = m; j-- > 0;) {
    const char c = mask[j];
    const char after = mask[j + 1];
    for (std::size_t i = n + 1; i-- > 0;) {
      const bool atEnd = i == n;
      const bool atDot = !atEnd && name[i] == '.';
      bool matches;
      if (c == '*') {
        const bool mayTake = !atEnd && (after != '.' || i != lastDotAt);
        matches = next[i] || (mayTake && rest[i + 1]);
      } else if (c == '?') {
        matches = (!atEnd && !atDot && next[i + 1]) || ((atEnd || atDot) && next[i]);
      } else if (c == '.' && (after == '*' || after == '?' || after == '\0')) {
        matches = (atDot && next[i + 1]) || (atEnd && next[i]);
      } else {
        matches = !atEnd &&
                  UpperCaseByte(static_cast<unsigned char>(name[i])) ==
                      UpperCaseByte(static_cast<unsigned char>(c)) &&
                  next[i + 1];
      }
      rest[i] = matches;
    }
    std::memcpy(next, rest, n + 1);
  }
  return next[0];
}

unsigned char TypeOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISREG(mode)) return DT_REG;
  return DT_UNKNOWN;
}

// Attributes from the entry's type; only links and entries of unknown type
// cost a stat. A dangling link is an ordinary file, whose open will fail.
Dword AttributesOf(int directory, const char* name, unsigned char type) {
  if (type == DT_LNK || type == DT_UNKNOWN) {
    struct stat status;
    type = fstatat(directory, name, &status, 0) == 0 ? TypeOfMode(status.st_mode)
                                                     : static_cast<unsigned char>(DT_REG);
  }
  Dword attributes = type == DT_DIR ? kAttributeDirectory : type == DT_REG ? 0 : kAttributeSystem;
  if (name[0] == '.') attributes |= kAttributeHidden;
  return attributes != 0 ? attributes : kAttributeNormal;
}

bool IsDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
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
      const dirent* found = readdir(search->entries);
      if (found == nullptr) {
        Fail(errno != 0 ? ErrorFromErrno(errno) : kErrorNoMoreFiles);
        return false;
      }
      name = found->d_name;
      type = found->d_type;
      if (IsDotName(name)) continue;
    }
    if (!search->matchesAll && !MaskMatches(search->mask, name)) continue;
    entry->attributes = AttributesOf(dirfd(search->entries), name, type);
    std::strcpy(entry->name, name);
    return true;
  }
}

Search* OpenSearch(int directory, const char* mask) {
  const std::size_t maskLength = std::strlen(mask);
  const int listing = openat(directory, ".", kListingFlags);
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

// An open file and the one fstat that answers GetFileType and GetFileSize.
struct OpenedFile {
  int fd;
  struct stat status;
};

}  // namespace

Handle FindFirstFileA(const char* pattern, FindData* entry) {
  const std::size_t length = std::strlen(pattern);
  const std::size_t directoryLength = DirectoryPartLength(pattern, length);
  const char* wildcard = std::strpbrk(pattern, "*?");
  if (wildcard != nullptr && wildcard < pattern + directoryLength) {
    Fail(kErrorInvalidName);
    return InvalidHandle();
  }
  const int directory = OpenDirectory(pattern, directoryLength);
  if (directory < 0) return InvalidHandle();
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

// A request for write access is refused, with access denied, when the file's
// mode bits keep this process from writing; the file itself is opened
// read-only either way, so nothing announces a write when it closes. A share
// mode of 0 takes a non-blocking exclusive flock, held until CloseHandle.
// Every disposition opens an existing file.
Handle CreateFileA(const char* name, Dword access, Dword shareMode, void*, Dword, Dword, Handle) {
  const std::size_t length = std::strlen(name);
  const std::size_t directoryLength = DirectoryPartLength(name, length);
  const char* fileName = name + directoryLength;
  std::size_t fileNameLength = length - directoryLength;
  if (fileNameLength == 0) {  // names a directory, which is not opened as a file
    fileName = ".";
    fileNameLength = 1;
  }
  const bool known = IsLastDirectory(name, directoryLength);
  const int directory = known ? lastDirectory.fd : OpenDirectory(name, directoryLength);
  if (directory < 0) return InvalidHandle();
  const int fd = OpenEntry(directory, fileName, fileNameLength, kFileFlags);
  if (!known) close(directory);
  if (fd < 0) return InvalidHandle();

  OpenedFile file{fd, {}};
  Dword refusal = 0;
  if (fstat(fd, &file.status) != 0) {
    refusal = ErrorFromErrno(errno);
  } else if (S_ISDIR(file.status.st_mode)) {
    refusal = kErrorAccessDenied;
  } else if ((access & kGenericWrite) != 0) {
    if (known) {
      if (!MayWrite(lastDirectory.credentials, file.status)) refusal = kErrorAccessDenied;
    } else {
      Credentials credentials = TakeCredentials();
      if (!MayWrite(credentials, file.status)) refusal = kErrorAccessDenied;
      DropCredentials(credentials);
    }
  }
  if (refusal == 0 && shareMode == 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    refusal = ErrorFromErrno(errno);
  }
  OpenedFile* handle =
      refusal == 0 ? static_cast<OpenedFile*>(std::malloc(sizeof(OpenedFile))) : nullptr;
  if (refusal == 0 && handle == nullptr) refusal = kErrorGeneralFailure;
  if (refusal != 0) {
    close(fd);
    Fail(refusal);
    return InvalidHandle();
  }
  *handle = file;
  return handle;
}

Dword GetFileType(Handle file) {
  if (file == nullptr || file == InvalidHandle()) {
    Fail(kErrorInvalidHandle);
    return kFileTypeUnknown;
  }
  const mode_t mode = static_cast<OpenedFile*>(file)->status.st_mode;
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
  const auto size = static_cast<std::uint64_t>(static_cast<OpenedFile*>(file)->status.st_size);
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
  std::free(file);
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
