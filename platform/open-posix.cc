// POSIX backend for the open, size and close calls of win32.h: CreateFileA,
// GetFileType, GetFileSize and CloseHandle. Files are opened read-only and
// never created, truncated or written.
//
//   Credentials        who this process is, to judge from mode bits whether
//                      it may write; taken once per listing for the files
//                      of the listed directory
//   LockAgainstOthers  the lock that stands for share mode 0
//   OpenedFile         a handle: the descriptor and what its one fstat
//                      answers, in a block kept for the next open
//   RefusedWrite       the descriptor a request for writing was refused on,
//                      for the read-only request of the same name after it
//   OpenNamed          the file of a full name: in the listed directory
//                      (listed-directory-posix.h) as listed, else resolved
//                      the Windows way (path-posix.h)
//   CreateFileA, GetFileType, GetFileSize, CloseHandle
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/calls-posix.h"
#include "platform/errors-posix.h"
#include "platform/listed-directory-posix.h"
#include "platform/path-posix.h"
#include "platform/win32.h"

namespace win {
namespace {

using posix_layer::fileCalls;

constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Who this process is, taken as far as a file's mode bits need it: the
// user first, the groups only for a file another user owns.
struct Credentials {
  uid_t user;
  bool groupsTaken;
  gid_t group;
  gid_t* groups;  // supplementary groups, malloc'd
  int groupCount;
};

Credentials TakeUser() { return Credentials{geteuid(), false, 0, nullptr, 0}; }

void TakeGroups(Credentials& credentials) {
  credentials.groupsTaken = true;
  credentials.group = getegid();
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    credentials.groups = static_cast<gid_t*>(std::malloc(sizeof(gid_t) * count));
    if (credentials.groups != nullptr)
      credentials.groupCount = getgroups(count, credentials.groups);
    if (credentials.groupCount < 0) credentials.groupCount = 0;
  }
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

bool MayWrite(Credentials& credentials, const struct stat& status) {
  if (credentials.user == 0) return true;
  if (status.st_uid == credentials.user) return (status.st_mode & S_IWUSR) != 0;
  if (!credentials.groupsTaken) TakeGroups(credentials);
  if (InGroup(credentials, status.st_gid)) return (status.st_mode & S_IWGRP) != 0;
  return (status.st_mode & S_IWOTH) != 0;
}

// The credentials for the files of the listed directory, and the listing
// they were taken for (0: none yet).
Credentials listingCredentials{};
unsigned credentialsListing = 0;

// Whether this process may write the file, as the mode bits tell.
bool MayWriteFile(bool listed, const struct stat& status) {
  if (listed) {
    if (credentialsListing != posix_layer::ListingsRecorded()) {
      DropCredentials(listingCredentials);
      listingCredentials = TakeUser();
      credentialsListing = posix_layer::ListingsRecorded();
    }
    return MayWrite(listingCredentials, status);
  }
  Credentials credentials = TakeUser();
  const bool mayWrite = MayWrite(credentials, status);
  DropCredentials(credentials);
  return mayWrite;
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

// A name in the directory the last listing resolved came from that listing,
// and is opened exactly as listed: one that has vanished since is refused,
// never taken for a sibling whose name differs only in case. Other names are
// typed paths, whose every component may be found with its case folded. A
// name ending in a separator names a directory, which opens as ".". The
// descriptor, or -1 with the last-error value set; *listed tells which.
int OpenNamed(const char* name, bool* listed) {
  const char* fileName = nullptr;
  const int listedDirectory = posix_layer::ListedDirectoryOf(name, &fileName);
  *listed = listedDirectory >= 0;
  if (*listed) {
    const int fd =
        fileCalls.openAt(listedDirectory, *fileName != '\0' ? fileName : ".", kFileFlags);
    if (fd < 0) posix_layer::FailFromErrno();
    return fd;
  }
  const std::size_t length = std::strlen(name);
  const std::size_t directoryLength = posix_layer::DirectoryPartLength(name, length);
  fileName = name + directoryLength;
  std::size_t fileNameLength = length - directoryLength;
  if (fileNameLength == 0) {
    fileName = ".";
    fileNameLength = 1;
  }
  const int directory = posix_layer::OpenDirectory(name, directoryLength);
  if (directory < 0) {
    posix_layer::FailOpeningDirectory();
    return -1;
  }
  const int fd = posix_layer::OpenFoldedEntry(directory, fileName, fileNameLength, kFileFlags);
  if (fd < 0) posix_layer::FailFromErrno();
  close(directory);
  return fd;
}

// A request for writing refused by the mode bits is followed by one for
// reading the same name (the measurement asks once more with read access
// alone): the descriptor and its fstat are kept for it, so that the file
// is not opened twice. Any other request closes it first.
struct RefusedWrite {
  int fd = -1;
  bool listed;
  struct stat status;
  char name[posix_layer::kLongestName + 1];
};
RefusedWrite refusedWrite;

// Keeps fd for the next request, or closes it where name is too long.
void KeepRefusedWrite(int fd, const char* name, bool listed, const struct stat& status) {
  const std::size_t length = std::strlen(name);
  if (length >= sizeof refusedWrite.name) {
    close(fd);
    return;
  }
  std::memcpy(refusedWrite.name, name, length + 1);
  refusedWrite.fd = fd;
  refusedWrite.listed = listed;
  refusedWrite.status = status;
}

// The descriptor kept for this read-only request of the same name, with
// its fstat; -1 otherwise, the kept one closed.
int TakeRefusedWrite(const char* name, Dword access, bool* listed, struct stat* status) {
  const int fd = refusedWrite.fd;
  refusedWrite.fd = -1;
  if ((access & kGenericWrite) == 0 && std::strcmp(name, refusedWrite.name) == 0) {
    *listed = refusedWrite.listed;
    *status = refusedWrite.status;
    return fd;
  }
  close(fd);
  return -1;
}

// The descriptor of name and its fstat: the one kept for this request, else
// a new open; -1 with the last-error value set when refused.
int OpenWithStatus(const char* name, Dword access, bool* listed, struct stat* status) {
  if (refusedWrite.fd >= 0) {
    const int kept = TakeRefusedWrite(name, access, listed, status);
    if (kept >= 0) return kept;
  }
  const int fd = OpenNamed(name, listed);
  if (fd < 0 || fstat(fd, status) == 0) return fd;
  const Dword error = posix_layer::ErrorFromErrno(errno);
  close(fd);
  SetLastError(error);
  return -1;
}

bool IsOpenedFile(Handle file) { return file != nullptr && file != InvalidHandle(); }

}  // namespace

// A request for write access is refused, with access denied, when the file's
// mode bits keep this process from writing; the file itself is opened
// read-only either way, so nothing announces a write when it closes. A share
// mode of 0 takes a non-blocking lock, held until CloseHandle. Every
// disposition opens an existing file.
Handle CreateFileA(const char* name, Dword access, Dword shareMode, void*, Dword, Dword, Handle) {
  bool listed = false;
  struct stat status;
  const int fd = OpenWithStatus(name, access, &listed, &status);
  if (fd < 0) return InvalidHandle();
  Dword refusal = 0;
  if (S_ISDIR(status.st_mode)) {
    refusal = kErrorAccessDenied;
  } else if ((access & kGenericWrite) != 0 && !MayWriteFile(listed, status)) {
    KeepRefusedWrite(fd, name, listed, status);
    SetLastError(kErrorAccessDenied);
    return InvalidHandle();
  } else if (shareMode == 0 && !LockAgainstOthers(fd)) {
    refusal = kErrorSharingViolation;
  }
  OpenedFile* handle = refusal == 0 ? NewOpenedFile() : nullptr;
  if (refusal == 0 && handle == nullptr) refusal = kErrorGeneralFailure;
  if (refusal != 0) {
    close(fd);
    SetLastError(refusal);
    return InvalidHandle();
  }
  *handle = OpenedFile{fd, status.st_mode, status.st_size};
  return handle;
}

Dword GetFileType(Handle file) {
  if (!IsOpenedFile(file)) {
    SetLastError(kErrorInvalidHandle);
    return kFileTypeUnknown;
  }
  const mode_t mode = static_cast<OpenedFile*>(file)->mode;
  if (S_ISREG(mode)) return kFileTypeDisk;
  if (S_ISCHR(mode)) return kFileTypeChar;
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return kFileTypePipe;
  return kFileTypeUnknown;
}

Dword GetFileSize(Handle file, Dword* high) {
  if (!IsOpenedFile(file)) {
    SetLastError(kErrorInvalidHandle);
    return 0xFFFFFFFF;
  }
  const auto size = static_cast<std::uint64_t>(static_cast<OpenedFile*>(file)->size);
  if (high != nullptr) *high = static_cast<Dword>(size >> 32);
  return static_cast<Dword>(size);
}

bool CloseHandle(Handle object) {
  if (!IsOpenedFile(object)) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  OpenedFile* file = static_cast<OpenedFile*>(object);
  close(file->fd);
  DeleteOpenedFile(file);
  return true;
}

}  // namespace win
