// The request rules of the measurement and the warning, played against the
// scripted stand-in for the Win32 calls: which requests are made, in which
// order and error mode, and what each answer makes of the total.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "measure/directory.h"
#include "measure/file_access.h"
#include "run/decision.h"
#include "tests/support/scripted.h"
#include "tests/text_util.h"
#include "warn/warn.h"

namespace {

using scripted::Answer;
using scripted::Call;
using scripted::Done;
using scripted::Entry;
using scripted::Leaving;
using scripted::Listing;
using scripted::Opened;
using scripted::Refused;
using scripted::Request;
using scripted::SizeIs;
using scripted::TypeIs;

// Differs from kOwnMode, so the recorded mode of a request tells whether it ran inside
// GuardedSystemCall.
constexpr unsigned kGuardMode = win::kFailCriticalErrors | win::kNoOpenFileErrorBox;
// The process's own error mode in these tests: no box for alignment faults.
constexpr unsigned kOwnMode = 0x0004;
// Attribute bits that do not keep a file from being counted: RO.DAT below carries both and is
// still opened.
constexpr win::Dword kReadOnly = 0x1;
constexpr win::Dword kArchive = 0x20;
// Stands for a last-error value that a granted open leaves behind.
constexpr win::Dword kErrorAlreadyExists = 183;

// NOLINTNEXTLINE(performance-no-int-to-ptr): a handle is a number the pointer holds
win::Handle HandleNumbered(std::intptr_t n) { return reinterpret_cast<win::Handle>(n); }
// The search and file handles have different numbers, so a request made with the wrong one fails
// the handle checks.
const win::Handle kSearch = HandleNumbered(0x100);
const win::Handle kFile = HandleNumbered(0x200);

// The answers that open, size and close one disk file of size bytes.
std::vector<Answer> CountedFile(std::uint64_t size) {
  // The order follows OpenForSize, FileSize and CloseFile. The size is split into halves as the
  // platform reports it: 4294967295 becomes low 0xFFFFFFFF and high 0.
  return {Opened(kFile), TypeIs(win::kFileTypeDisk),
          SizeIs(static_cast<win::Dword>(size), static_cast<win::Dword>(size >> 32)),
          Done(Call::kCloseHandle)};
}

// Strings groups of answers together in order, so a whole file from CountedFile can stand between
// single answers.
std::vector<Answer> Joined(std::initializer_list<std::vector<Answer>> parts) {
  std::vector<Answer> all;
  for (const std::vector<Answer>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Gives pointers into the request log rather than copies, so read them before the next Play.
std::vector<const Request*> RequestsOf(Call call) {
  std::vector<const Request*> found;
  for (const Request& request : scripted::Requests()) {
    if (request.call == call) found.push_back(&request);
  }
  return found;
}

// A test gives Play its answers in the order the requests should come, runs the code, and ends
// with ExpectScriptPlayedAndGuarded. A missing, extra or reordered request therefore fails even
// where the result happens to be right.
class Rules : public ::testing::Test {
 protected:
  // Starts the script with no listing in progress: the listing is
  // process-wide, and an earlier case may have left one.
  void Play(std::vector<Answer> answers) {
    // The close is there for a listing that an earlier case left open; the refused start after it
    // leaves none in progress.
    scripted::Play(
        {Done(Call::kFindClose), Refused(Call::kFindFirstFile, win::kErrorFileNotFound)});
    FirstEntryName("C:\\NONE\\*.*");
    // The test's own script starts here, so the requests made for the reset above do not count in
    // its checks.
    scripted::Play(std::move(answers), kOwnMode);
  }

  // Every answer was given to a request of its call, and every file-system
  // request was guarded: made in error mode 0x8001 with last-error cleared,
  // the own mode set again after it. The box came in the own mode.
  void ExpectScriptPlayedAndGuarded() {
    // Answers left over mean too few requests were made; unanswered requests mean too many, or one
    // of another kind than the script has next.
    EXPECT_EQ(scripted::AnswersLeft(), 0u);
    for (const std::string& request : scripted::Unanswered()) ADD_FAILURE() << request;
    // A guarded request sets the mode twice, to the guard mode and back. Three requests therefore
    // give six entries, alternating 0x8001 and 0x0004.
    std::vector<unsigned> expectedModes;
    for (const Request& request : scripted::Requests()) {
      // The box is shown without the guard, so it adds nothing to the expected mode changes.
      if (request.call == Call::kMessageBox) {
        EXPECT_EQ(request.errorMode, kOwnMode) << "the box";
        continue;
      }
      EXPECT_EQ(request.errorMode, kGuardMode) << request.call << " " << request.name;
      EXPECT_EQ(request.lastError, 0u) << request.call << " " << request.name;
      expectedModes.push_back(kGuardMode);
      expectedModes.push_back(kOwnMode);
    }
    // Comparing the whole sequence catches a mode that was not restored as well as a guard nested
    // in another.
    EXPECT_EQ(scripted::ErrorModesSet(), expectedModes);
  }
};

TEST_F(Rules, AnOpenAsksForReadAndWriteThenReadAloneThenTheType) {
  constexpr win::Dword kReadWrite = win::kGenericRead | win::kGenericWrite;
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    std::vector<win::Dword> accesses;  // of the CreateFileA requests, in order
    // Kept apart from isDisk because a character device opens with a valid handle and still is no
    // disk file.
    bool opened;
    bool isDisk;
  };
  // Success is read from the handle alone. A granted open that leaves 183 behind is not tried
  // again, while a refusal with last-error 0 still leads to the second, read-only try.
  const Case cases[] = {
      {"read and write granted",
       {Opened(kFile), TypeIs(win::kFileTypeDisk)},
       {kReadWrite},
       true,
       true},
      {"read-only file",
       {Refused(Call::kCreateFile, win::kErrorAccessDenied), Opened(kFile),
        TypeIs(win::kFileTypeDisk)},
       {kReadWrite, win::kGenericRead},
       true,
       true},
      {"held by another program",
       {Refused(Call::kCreateFile, win::kErrorSharingViolation),
        Refused(Call::kCreateFile, win::kErrorSharingViolation)},
       {kReadWrite, win::kGenericRead},
       false,
       false},
      {"no medium",
       {Refused(Call::kCreateFile, win::kErrorNotReady),
        Refused(Call::kCreateFile, win::kErrorNotReady)},
       {kReadWrite, win::kGenericRead},
       false,
       false},
      {"granted, leaving a last-error value",
       {Leaving(Opened(kFile), kErrorAlreadyExists), TypeIs(win::kFileTypeDisk)},
       {kReadWrite},
       true,
       true},
      {"refused without a last-error value",
       {Refused(Call::kCreateFile, 0), Opened(kFile), TypeIs(win::kFileTypeDisk)},
       {kReadWrite, win::kGenericRead},
       true,
       true},
      {"a character device",
       {Opened(kFile), TypeIs(win::kFileTypeChar)},
       {kReadWrite},
       true,
       false},
      {"the type taken as it comes",
       {Opened(kFile), Leaving(TypeIs(win::kFileTypeDisk), win::kErrorInvalidHandle)},
       {kReadWrite},
       true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Play(c.answers);
    // The file is not closed here, so the scripts hold no answer for kCloseHandle.
    const OpenFile file = OpenForSize("C:\\MAIL\\INBOX.MBX");
    EXPECT_EQ(file.handle, c.opened ? kFile : win::InvalidHandle());
    EXPECT_EQ(file.isDisk, c.isDisk);
    // The longest path is two opens and one type request.
    EXPECT_LE(scripted::Requests().size(), 3u);
    std::vector<win::Dword> accesses;
    // Both tries must agree in everything but the access they ask for.
    for (const Request* open : RequestsOf(Call::kCreateFile)) {
      accesses.push_back(open->access);
      EXPECT_EQ(open->name, "C:\\MAIL\\INBOX.MBX");
      EXPECT_EQ(open->shareMode, 0u);
      EXPECT_EQ(open->security, nullptr);
      EXPECT_EQ(open->disposition, win::kOpenExisting);
      EXPECT_EQ(open->attributes, win::kAttributeNormal);
      EXPECT_EQ(open->templateFile, nullptr);
    }
    EXPECT_EQ(accesses, c.accesses);
    // The type is asked of the handle just opened. Where both opens were refused the script has no
    // type answer, so asking anyway would show up as unanswered.
    if (c.opened) {
      EXPECT_EQ(RequestsOf(Call::kGetFileType).at(0)->handle, kFile);
    }
    ExpectScriptPlayedAndGuarded();
  }
}

// An empty name or one with a wildcard makes OpenForSize return before its first request. FileSize
// and CloseFile then receive an invalid handle and must do nothing with it.
TEST_F(Rules, NoOpenFileMakesNoRequest) {
  for (const char* name : {"", "C:\\MAIL\\A?C", "C:\\MAIL\\*", "*"}) {
    SCOPED_TRACE(name);
    // With an empty script, a single request is enough to fail the case.
    Play({});
    const OpenFile file = OpenForSize(name);
    EXPECT_EQ(FileSize(file), 0);
    CloseFile(file);
    EXPECT_TRUE(scripted::Requests().empty());
    ExpectScriptPlayedAndGuarded();
  }
}

TEST_F(Rules, ASizeIsRefusedByItsLastErrorValueAlone) {
  struct Case {
    const char* what;
    win::Dword type;
    // Empty for types other than disk, since FileSize returns 0 for them without asking.
    std::vector<Answer> sizeAnswers;
    double size;
  };
  // The same low half can be a size or a failure. 0xFFFFFFFF with last-error 0 is a real size of
  // 4294967295, while a harmless-looking 5 with a last-error value counts as 0.
  const Case cases[] = {
      {"small", win::kFileTypeDisk, {SizeIs(100, 0)}, 100},
      {"low part all ones, last-error 0",
       win::kFileTypeDisk,
       {SizeIs(0xFFFFFFFF, 0)},
       4294967295.0},
      {"4 GiB", win::kFileTypeDisk, {SizeIs(0, 1)}, 4294967296.0},
      {"both parts", win::kFileTypeDisk, {SizeIs(0xFFFFFFFF, 1)}, 8589934591.0},
      {"refused", win::kFileTypeDisk, {Refused(Call::kGetFileSize, win::kErrorInvalidHandle)}, 0},
      {"a size, with a last-error value",
       win::kFileTypeDisk,
       {Leaving(SizeIs(5, 0), win::kErrorAccessDenied)},
       0},
      {"a pipe, not asked", win::kFileTypePipe, {}, 0},
      {"unknown type, not asked", win::kFileTypeUnknown, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The close is scripted for pipes and unknown types too: a file that is not measured was still
    // opened and has to be closed.
    Play(Joined({{Opened(kFile), TypeIs(c.type)}, c.sizeAnswers, {Done(Call::kCloseHandle)}}));
    const OpenFile file = OpenForSize("C:\\MAIL\\A");
    EXPECT_EQ(FileSize(file), c.size);
    CloseFile(file);
    // One size request for a disk file, none for the other types.
    EXPECT_EQ(RequestsOf(Call::kGetFileSize).size(), c.sizeAnswers.size());
    ASSERT_EQ(RequestsOf(Call::kCloseHandle).size(), 1u);
    EXPECT_EQ(RequestsOf(Call::kCloseHandle)[0]->handle, kFile);
    ExpectScriptPlayedAndGuarded();
  }
}

TEST_F(Rules, TheMeasurementCountsTheListedFilesThatPassTheFilter) {
  // The first entry comes with the start of the listing and must pass the filter like those
  // fetched later; here it is "." and is skipped. The second ".." has only the archive attribute,
  // which BUSY.DAT shows to be countable, so its name must rule it out. RO.DAT is refused once and
  // then opened for reading, and BUSY.DAT is refused twice and adds nothing.
  Play(Joined({
      {Listing(kSearch, ".", win::kAttributeDirectory), Entry("..", win::kAttributeDirectory),
       Entry("A.TXT", win::kAttributeNormal)},
      CountedFile(1000),
      {Entry("HIDDEN.DAT", win::kAttributeHidden), Entry("IO.SYS", win::kAttributeSystem),
       Entry("SUB", win::kAttributeDirectory), Entry("..", kArchive),
       Entry("RO.DAT", kReadOnly | kArchive), Refused(Call::kCreateFile, win::kErrorAccessDenied)},
      CountedFile(4294967295u),
      {Entry("BUSY.DAT", kArchive), Refused(Call::kCreateFile, win::kErrorSharingViolation),
       Refused(Call::kCreateFile, win::kErrorSharingViolation),
       Refused(Call::kFindNextFile, win::kErrorNoMoreFiles)},
  }));
  // The sum, 4294968295, no longer fits in 32 bits, so it also shows that the total is not kept in
  // a 32-bit value.
  EXPECT_EQ(MeasureDirectory("C:\\MAIL"), 1000 + 4294967295.0);
  const std::vector<const Request*> listings = RequestsOf(Call::kFindFirstFile);
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_EQ(listings[0]->name, "C:\\MAIL\\*.*");
  std::vector<std::string> opened;
  for (const Request* open : RequestsOf(Call::kCreateFile)) opened.push_back(open->name);
  // Names appear twice where the read-and-write open was refused and the read-only open followed.
  const std::vector<std::string> expected = {"C:\\MAIL\\A.TXT", "C:\\MAIL\\RO.DAT",
                                             "C:\\MAIL\\RO.DAT", "C:\\MAIL\\BUSY.DAT",
                                             "C:\\MAIL\\BUSY.DAT"};
  EXPECT_EQ(opened, expected);
  for (const Request* fetch : RequestsOf(Call::kFindNextFile)) EXPECT_EQ(fetch->handle, kSearch);
  // The listing stays open after it has run out.
  EXPECT_TRUE(RequestsOf(Call::kFindClose).empty());
  ExpectScriptPlayedAndGuarded();
}

TEST_F(Rules, ARefusedFetchEndsTheListingAndKeepsTheTotalSoFar) {
  struct Case {
    const char* what;
    // What the fetches after the counted file "A" are answered with.
    std::vector<Answer> ending;
  };
  // A fetch is judged by its last-error value, unlike the start of a listing: "B" arrives with
  // attributes that would count, but the error beside it ends the listing.
  const Case cases[] = {
      {"refused in the middle", {Refused(Call::kFindNextFile, win::kErrorNotReady)}},
      {"an entry given with a last-error value",
       {Leaving(Entry("B", win::kAttributeNormal), win::kErrorGeneralFailure)}},
      {"refused while skipping a hidden entry",
       {Entry(".B", win::kAttributeHidden), Refused(Call::kFindNextFile, win::kErrorNotReady)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Play(Joined({{Listing(kSearch, "A", win::kAttributeNormal)}, CountedFile(100), c.ending}));
    EXPECT_EQ(MeasureDirectory("C:\\MAIL"), 100);
    // One open, for "A"; the entry "B" must not get as far as being opened.
    EXPECT_EQ(RequestsOf(Call::kCreateFile).size(), 1u);
    ExpectScriptPlayedAndGuarded();
  }
}

TEST_F(Rules, AListingIsJudgedByItsHandleAlone) {
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    double total;
  };
  // A valid handle starts the listing even with a last-error value beside it, so "A" is counted
  // and the total is 100. An invalid handle means no listing even when last-error is 0.
  const Case cases[] = {
      {"started, leaving a last-error value",
       Joined({{Leaving(Listing(kSearch, "A", win::kAttributeNormal), win::kErrorNoMoreFiles)},
               CountedFile(100),
               {Refused(Call::kFindNextFile, win::kErrorNoMoreFiles)}}),
       100},
      {"refused without a last-error value", {Refused(Call::kFindFirstFile, 0)}, 0},
      {"a drive without a medium", {Refused(Call::kFindFirstFile, win::kErrorNotReady)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Play(c.answers);
    EXPECT_EQ(MeasureDirectory("C:\\MAIL"), c.total);
    ExpectScriptPlayedAndGuarded();
  }
}

TEST_F(Rules, ThePreviousListingIsClosedWhenANewOneStarts) {
  // A second number lets the closes be matched to the listings they end.
  const win::Handle kOtherSearch = HandleNumbered(0x101);
  // Four starts but two closes: the third start closes the second listing and is then refused, so
  // the fourth finds nothing to close.
  Play({Listing(kSearch, "A", win::kAttributeNormal),
        Refused(Call::kFindClose, win::kErrorInvalidHandle),
        Listing(kOtherSearch, "B", win::kAttributeNormal), Done(Call::kFindClose),
        Refused(Call::kFindFirstFile, win::kErrorPathNotFound),
        Refused(Call::kFindFirstFile, win::kErrorFileNotFound)});
  EXPECT_EQ(Str(FirstEntryName("C:\\MAIL\\*.*")), "A");
  // A refused close is taken as it comes: the new listing starts all the same.
  EXPECT_EQ(Str(FirstEntryName("C:\\MAIL\\")), "B");
  EXPECT_EQ(Str(FirstEntryName("C:")), "");
  // With no listing in progress there is nothing to fetch or to close.
  EXPECT_EQ(Str(NextEntryName()), "");
  EXPECT_EQ(Str(FirstEntryName("D:\\X")), "");
  // The close of the old listing comes before the request for the new one, not after it.
  const std::vector<Call> expectedCalls = {Call::kFindFirstFile, Call::kFindClose,
                                           Call::kFindFirstFile, Call::kFindClose,
                                           Call::kFindFirstFile, Call::kFindFirstFile};
  EXPECT_EQ(scripted::Calls(), expectedCalls);
  std::vector<std::string> patterns;
  for (const Request* listing : RequestsOf(Call::kFindFirstFile)) patterns.push_back(listing->name);
  // A pattern ending in "\" or ":" gets "*.*" appended, while "D:\X" goes to the platform as it
  // is.
  const std::vector<std::string> expectedPatterns = {"C:\\MAIL\\*.*", "C:\\MAIL\\*.*", "C:*.*",
                                                     "D:\\X"};
  EXPECT_EQ(patterns, expectedPatterns);
  const std::vector<const Request*> closes = RequestsOf(Call::kFindClose);
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_EQ(closes[0]->handle, kSearch);
  EXPECT_EQ(closes[1]->handle, kOtherSearch);
  ExpectScriptPlayedAndGuarded();
}

// Long paths: the pattern is cut to 256 bytes and each full name to 255, the
// very bytes that cutting the joined Texts gives; a wildcard cut off the
// name keeps no open away.
TEST_F(Rules, PatternsAndFullNamesReachThePlatformCut) {
  // The second name has its "?" after seven bytes, so the path length decides whether the wildcard
  // survives the cut.
  for (const std::string name : {"MESSAGE.EML", "MESSAGE?.EML"}) {
    // At 243, "MESSAGE.EML" just fits (243 + 1 + 11 = 255), and at 244 it loses a byte. At 247
    // seven bytes of the name remain, which drops the "?" from the second name, so that file is
    // opened after all.
    for (const std::size_t pathLength : {240u, 243u, 244u, 247u, 253u, 254u, 255u, 300u}) {
      SCOPED_TRACE(name + " after " + std::to_string(pathLength));
      // "C:\" takes three of the bytes, and the rest is filler.
      const std::string path = "C:\\" + std::string(pathLength - 3, 'P');
      std::string pattern = (path + "\\*.*").substr(0, 256);
      // Applies after the cut: a path of 255 bytes leaves 256 ending in "\", and the pattern grows
      // to 259 bytes. At 253 the cut leaves "\*." and nothing is added.
      if (pattern.back() == '\\') pattern += "*.*";
      const std::string fullName = (path + "\\" + name).substr(0, 255);
      // Decided on the name after the cut, since those are the bytes the open would receive.
      const bool opens = fullName.find_first_of("*?") == std::string::npos;
      Play(Joined({{Listing(kSearch, name.c_str(), win::kAttributeNormal)},
                   opens ? CountedFile(7) : std::vector<Answer>{},
                   {Refused(Call::kFindNextFile, win::kErrorNoMoreFiles)}}));
      // 7 is the size scripted for the file; a name that still holds a wildcard adds 0 and makes
      // no open request.
      EXPECT_EQ(MeasureDirectory(Txt(path)), opens ? 7 : 0);
      ASSERT_EQ(RequestsOf(Call::kFindFirstFile).size(), 1u);
      EXPECT_EQ(RequestsOf(Call::kFindFirstFile)[0]->name, pattern);
      if (opens) {
        ASSERT_EQ(RequestsOf(Call::kCreateFile).size(), 1u);
        EXPECT_EQ(RequestsOf(Call::kCreateFile)[0]->name, fullName);
      }
      ExpectScriptPlayedAndGuarded();
    }
  }
}

// The warning box shows in the process's own error mode, after the
// measurement's requests have each restored it.
TEST_F(Rules, TheBoxIsShownOutsideTheGuard) {
  // 16 << 20 is 16777216 bytes, which Decide reports as a used size of 16, above the warning size
  // of 15 given by -W.
  Play(Joined({{Listing(kSearch, "BIG.MBX", win::kAttributeNormal)},
               CountedFile(std::uint64_t{16} << 20),
               {Refused(Call::kFindNextFile, win::kErrorNoMoreFiles), Done(Call::kMessageBox)}}));
  const Decision decision = Decide({"jsmith", "", "-Pc:\\mail\\~U -S20 -W15"});
  EXPECT_EQ(decision.usedSize, 16);
  ShowDecision(decision);
  ASSERT_EQ(RequestsOf(Call::kFindFirstFile).size(), 1u);
  // The path from -P arrives in upper case, but the name put in for "~U" keeps its own case.
  EXPECT_EQ(RequestsOf(Call::kFindFirstFile)[0]->name, "C:\\MAIL\\jsmith\\*.*");
  const std::vector<const Request*> boxes = RequestsOf(Call::kMessageBox);
  ASSERT_EQ(boxes.size(), 1u);
  // The text is built from the 20 given by -S and the measured 16.
  EXPECT_EQ(boxes[0]->name, Str(WarningText(20, 16)));
  EXPECT_EQ(boxes[0]->caption, "Your mail directory needs clearing");
  // The box has no owner window, and type 0 gives it a lone OK button.
  EXPECT_EQ(boxes[0]->handle, nullptr);
  EXPECT_EQ(boxes[0]->boxType, 0u);
  ExpectScriptPlayedAndGuarded();
}

// A drive without a medium and files held by others are simply refused: the
// requests ran with the platform's boxes off, and the total of 0 is below
// any warning size.
TEST_F(Rules, NotReadyAndSharingViolationsGiveZeroWithoutABox) {
  struct Case {
    const char* what;
    std::vector<Answer> answers;
  };
  // A refused file costs two open requests, one for each access tried, so the two held files take
  // four refusals before the listing runs out.
  const Case cases[] = {
      {"no medium for the listing", {Refused(Call::kFindFirstFile, win::kErrorNotReady)}},
      {"no medium for the files",
       {Listing(kSearch, "A", win::kAttributeNormal),
        Refused(Call::kCreateFile, win::kErrorNotReady),
        Refused(Call::kCreateFile, win::kErrorNotReady),
        Refused(Call::kFindNextFile, win::kErrorNotReady)}},
      {"every file held by another program",
       {Listing(kSearch, "A", win::kAttributeNormal),
        Refused(Call::kCreateFile, win::kErrorSharingViolation),
        Refused(Call::kCreateFile, win::kErrorSharingViolation), Entry("B", kArchive),
        Refused(Call::kCreateFile, win::kErrorSharingViolation),
        Refused(Call::kCreateFile, win::kErrorSharingViolation),
        Refused(Call::kFindNextFile, win::kErrorNoMoreFiles)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Play(c.answers);
    // The warning size of 0.5 is small, yet a total of 0 still lies below it, so no box is due.
    const Decision decision = Decide({"", "", "-PA:\\MAIL -W0.5 -S20"});
    EXPECT_EQ(decision.usedSize, 0);
    EXPECT_FALSE(decision.boxDue);
    // Called even though no box is due, to check that ShowDecision then makes no box request.
    ShowDecision(decision);
    EXPECT_TRUE(RequestsOf(Call::kMessageBox).empty());
    ExpectScriptPlayedAndGuarded();
  }
}

}  // namespace
