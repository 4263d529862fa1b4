// POSIX backend: the error state of the file calls.
//
//   ErrorFromErrno     the one table from errno to last-error values; only
//                      reads are ever asked for, so the errors of writing
//                      never arise, and EXDEV only from fendrako-check's
//                      refusal of a link into /proc (check-calls-posix.h)
//   FailFromErrno,     the last-error value of a failed system call
//   FailOpeningDirectory
//   SetErrorMode       the process error mode, which has no boxes to switch
//                      off here but is kept and given back as Windows does
//   SetLastError,      the calling thread's last-error value
//   GetLastError
#include "platform/errors-posix.h"

#include <cerrno>

namespace posix_layer {

win::Dword ErrorFromErrno(int error) {
  struct Mapping {
    int errnoValue;
    win::Dword error;
  };
  static const Mapping kMappings[] = {
      {ENOENT, win::kErrorFileNotFound},          {ENOTDIR, win::kErrorPathNotFound},
      {EACCES, win::kErrorAccessDenied},          {EPERM, win::kErrorAccessDenied},
      {EWOULDBLOCK, win::kErrorSharingViolation}, {ENOMEDIUM, win::kErrorNotReady},
      {ENAMETOOLONG, win::kErrorInvalidName},     {EBADF, win::kErrorInvalidHandle},
      {EXDEV, win::kErrorCantAccessFile},
  };
  for (const Mapping& mapping : kMappings) {
    if (mapping.errnoValue == error) return mapping.error;
  }
  return win::kErrorGeneralFailure;
}

void FailFromErrno() { win::SetLastError(ErrorFromErrno(errno)); }

void FailOpeningDirectory() {
  win::SetLastError(errno == ENOENT ? win::kErrorPathNotFound : ErrorFromErrno(errno));
}

}  // namespace posix_layer

namespace win {
namespace {

thread_local Dword lastError = 0;
unsigned errorMode = 0;

}  // namespace

unsigned SetErrorMode(unsigned mode) {
  const unsigned previous = errorMode;
  errorMode = mode;
  return previous;
}

void SetLastError(Dword error) { lastError = error; }

Dword GetLastError() { return lastError; }

}  // namespace win
