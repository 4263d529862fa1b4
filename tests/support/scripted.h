// A scripted stand-in for the calls of win32.h that the measurement and the
// warning make, linked into unit tests in place of a real backend. It gives
// the answers of a script, in order, and records every request with the error
// mode and the last-error value in force when it came.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace scripted {

enum class Call {
  kFindFirstFile,
  kFindNextFile,
  kFindClose,
  kCreateFile,
  kGetFileType,
  kGetFileSize,
  kCloseHandle,
  kMessageBox,
};
std::ostream& operator<<(std::ostream& out, Call call);

// The answer to one request, which must be of the answer's call.
struct Answer {
  Call call;
  win::Handle handle;    // FindFirstFileA's and CreateFileA's result
  bool succeeds;         // FindNextFileA's, FindClose's and CloseHandle's result
  win::Dword value;      // GetFileType's type, GetFileSize's low part, an entry's attributes
  win::Dword high;       // GetFileSize's high part
  std::string name;      // a listed entry's name
  win::Dword lastError;  // left as the thread's last-error value
};

// FindFirstFileA starting a listing whose first entry is name.
Answer Listing(win::Handle search, const char* name, win::Dword attributes);
// FindNextFileA giving the entry name.
Answer Entry(const char* name, win::Dword attributes);
// CreateFileA opening a file.
Answer Opened(win::Handle file);
Answer TypeIs(win::Dword type);
Answer SizeIs(win::Dword low, win::Dword high);
// FindClose, CloseHandle or MessageBoxA doing what is asked.
Answer Done(Call call);
// call refused: InvalidHandle(), false or a low part of 0xFFFFFFFF, with lastError.
Answer Refused(Call call, win::Dword lastError);
// answer, leaving lastError behind.
Answer Leaving(Answer answer, win::Dword lastError);

struct Request {
  Call call;
  std::string name;     // FindFirstFileA's pattern, CreateFileA's name, MessageBoxA's text
  std::string caption;  // MessageBoxA's
  win::Handle handle;   // the search, file or box owner the request names
  win::Dword access;    // CreateFileA's, then its share mode, disposition, attributes
  win::Dword shareMode;
  win::Dword disposition;
  win::Dword attributes;
  const void* security;  // CreateFileA's, and its template file
  win::Handle templateFile;
  unsigned boxType;      // MessageBoxA's
  unsigned errorMode;    // the process error mode when the request came
  win::Dword lastError;  // the thread's last-error value when the request came
};

// Starts a script: answers in order, an empty record, the given error mode
// and last-error 0.
void Play(std::vector<Answer> answers, unsigned errorMode = 0);
// Each mode SetErrorMode was given since Play, in order.
const std::vector<unsigned>& ErrorModesSet();
// Every request since Play, in order.
const std::vector<Request>& Requests();
std::vector<Call> Calls();
// The answers not yet given.
std::size_t AnswersLeft();
// Requests that found no answer of their call; each was refused with
// kErrorGeneralFailure and took no answer.
const std::vector<std::string>& Unanswered();

}  // namespace scripted
