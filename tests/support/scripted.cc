// The scripted backend of scripted.h: the file calls of win32.h and the box.
#include "tests/support/scripted.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

namespace scripted {
namespace {

// Serves every win:: call here from one shared script. A call that needs an answer builds a
// Request with Asking, Take records it and hands back an Answer, and the call returns the field
// that fits its own result. The answers and next form a queue read from the front, while the other
// vectors are the record that tests read back. The error mode and last-error value carry over from
// call to call, so each test starts with Play to drop what an earlier one left.
struct Script {
  std::vector<Answer> answers;
  std::size_t next = 0;
  std::vector<Request> requests;
  std::vector<std::string> unanswered;
  std::vector<unsigned> errorModesSet;
  unsigned errorMode = 0;
  win::Dword lastError = 0;
};
Script script;

// A success by default, with last-error 0: taking such an answer clears the earlier value unless
// Leaving gave it another.
Answer Make(Call call) { return Answer{call, nullptr, true, 0, 0, std::string(), 0}; }

// Records the request and gives the next answer, or a refusal of the call
// when the script holds no answer for it next; the answer's last-error value
// is in force afterwards.
Answer Take(Request request) {
  // Stamped before the answer is chosen, so the record shows the value left by the previous answer
  // or by SetLastError, not by this one.
  request.errorMode = script.errorMode;
  request.lastError = script.lastError;
  script.requests.push_back(request);
  Answer answer;
  // Only the front answer is compared, and a mismatch leaves next in place. With Listing then
  // Done(kFindClose) scripted, a CreateFileA that comes first is refused, and a following
  // FindFirstFileA still gets the Listing.
  if (script.next < script.answers.size() && script.answers[script.next].call == request.call) {
    answer = script.answers[script.next++];
  } else {
    // The request is already stored, so the size is its number counted from 1.
    std::ostringstream what;
    what << "request " << script.requests.size() << ": " << request.call << " " << request.name;
    script.unanswered.push_back(what.str());
    answer = Refused(request.call, win::kErrorGeneralFailure);
  }
  script.lastError = answer.lastError;
  return answer;
}

Request Asking(Call call, win::Handle handle = nullptr, const char* name = "") {
  Request request{};
  request.call = call;
  request.handle = handle;
  request.name = name;
  return request;
}

void Fill(const Answer& answer, win::FindData* entry) {
  entry->attributes = answer.value;
  // A name too long for the room is cut without notice, keeping one byte for the terminator.
  const std::size_t length = std::min(answer.name.size(), sizeof entry->nameRoom - 1);
  std::memcpy(entry->nameRoom, answer.name.data(), length);
  entry->nameRoom[length] = '\0';
  entry->name = entry->nameRoom;
  entry->nameLength = static_cast<win::Dword>(length);
  entry->nameHoldsWildcard = std::strpbrk(entry->nameRoom, "*?") != nullptr;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, Call call) {
  // Indexed by the enumerator's value, so the order must match Call: kCreateFile is 3 and gives
  // "CreateFileA".
  static const char* const kNames[] = {"FindFirstFileA", "FindNextFileA", "FindClose",
                                       "CreateFileA",    "GetFileType",   "GetFileSize",
                                       "CloseHandle",    "MessageBoxA"};
  return out << kNames[static_cast<int>(call)];
}

Answer Listing(win::Handle search, const char* name, win::Dword attributes) {
  Answer answer = Make(Call::kFindFirstFile);
  answer.handle = search;
  answer.name = name;
  answer.value = attributes;
  return answer;
}

Answer Entry(const char* name, win::Dword attributes) {
  Answer answer = Make(Call::kFindNextFile);
  answer.name = name;
  answer.value = attributes;
  return answer;
}

Answer Opened(win::Handle file) {
  Answer answer = Make(Call::kCreateFile);
  answer.handle = file;
  return answer;
}

Answer TypeIs(win::Dword type) {
  Answer answer = Make(Call::kGetFileType);
  answer.value = type;
  return answer;
}

// A size of 4 GiB is low 0, high 1. A low part of 0xFFFFFFFF looks like a refusal, and only
// last-error 0 tells it apart.
Answer SizeIs(win::Dword low, win::Dword high) {
  Answer answer = Make(Call::kGetFileSize);
  answer.value = low;
  answer.high = high;
  return answer;
}

Answer Done(Call call) { return Make(call); }

Answer Refused(Call call, win::Dword lastError) {
  // Sets the failing form of each kind of result at once, since each call reads just its own
  // field.
  Answer answer = Make(call);
  answer.handle = win::InvalidHandle();
  answer.succeeds = false;
  answer.value = call == Call::kGetFileSize ? 0xFFFFFFFF : 0;
  answer.lastError = lastError;
  return answer;
}

Answer Leaving(Answer answer, win::Dword lastError) {
  answer.lastError = lastError;
  return answer;
}

void Play(std::vector<Answer> answers, unsigned errorMode) {
  // Replaces the contents of the same object, so references got earlier from Requests or
  // Unanswered now show the new script.
  script = Script();
  script.answers = std::move(answers);
  script.errorMode = errorMode;
}

const std::vector<unsigned>& ErrorModesSet() { return script.errorModesSet; }

const std::vector<Request>& Requests() { return script.requests; }

std::vector<Call> Calls() {
  std::vector<Call> calls;
  for (const Request& request : script.requests) calls.push_back(request.call);
  return calls;
}

// Cannot wrap below zero, because Take advances next only while it is inside answers.
std::size_t AnswersLeft() { return script.answers.size() - script.next; }

const std::vector<std::string>& Unanswered() { return script.unanswered; }

}  // namespace scripted

namespace win {

using scripted::Asking;
using scripted::Call;

Handle FindFirstFileA(const char* pattern, FindData* entry) {
  const scripted::Answer answer = scripted::Take(Asking(Call::kFindFirstFile, nullptr, pattern));
  // On a refusal the caller's entry stays as it was.
  if (answer.handle != InvalidHandle()) scripted::Fill(answer, entry);
  return answer.handle;
}

bool FindNextFileA(Handle search, FindData* entry) {
  const scripted::Answer answer = scripted::Take(Asking(Call::kFindNextFile, search));
  if (answer.succeeds) scripted::Fill(answer, entry);
  return answer.succeeds;
}

bool FindClose(Handle search) { return scripted::Take(Asking(Call::kFindClose, search)).succeeds; }

Handle CreateFileA(const char* name, Dword access, Dword shareMode, void* security,
                   Dword disposition, Dword attributes, Handle templateFile) {
  scripted::Request request = Asking(Call::kCreateFile, nullptr, name);
  request.access = access;
  request.shareMode = shareMode;
  request.security = security;
  request.disposition = disposition;
  request.attributes = attributes;
  request.templateFile = templateFile;
  return scripted::Take(request).handle;
}

Dword GetFileType(Handle file) { return scripted::Take(Asking(Call::kGetFileType, file)).value; }

Dword GetFileSize(Handle file, Dword* high) {
  const scripted::Answer answer = scripted::Take(Asking(Call::kGetFileSize, file));
  // Written after a refusal too, then with 0.
  if (high != nullptr) *high = answer.high;
  return answer.value;
}

bool CloseHandle(Handle object) {
  return scripted::Take(Asking(Call::kCloseHandle, object)).succeeds;
}

unsigned SetErrorMode(unsigned mode) {
  // Bypasses Take: it uses up no answer and does not appear in Requests, only in ErrorModesSet.
  const unsigned previous = scripted::script.errorMode;
  scripted::script.errorMode = mode;
  scripted::script.errorModesSet.push_back(mode);
  return previous;
}

void SetLastError(Dword error) { scripted::script.lastError = error; }

Dword GetLastError() { return scripted::script.lastError; }

// The box is a request like the others, so that a test sees when it came and
// in which error mode. It answers at once; the pause before it takes no time.
int MessageBoxA(void* owner, const char* text, const char* caption, unsigned type) {
  scripted::Request request = Asking(Call::kMessageBox, owner, text);
  request.caption = caption;
  request.boxType = type;
  // The answer's result is dropped, so even a refused box reports OK; a missing answer shows only
  // in Unanswered and the last-error value.
  scripted::Take(request);
  return 1;  // IDOK
}

void Sleep(Dword) {}

}  // namespace win
