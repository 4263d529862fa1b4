/*
 * Runs the open, size and close functions against real files in a temporary directory, and the
 * guard against the real error mode and last-error value. Most tests make a file of known length,
 * open it by full name and compare FileSize with that length. Sharing is checked from both sides:
 * a file opened here keeps others out, and a file held elsewhere is refused here. Files opened
 * along the way are closed within the test, because an exclusive open left behind would block
 * later opens of the same file.
 */
#include "measure/file_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_directory.h"
#include "tests/text_util.h"

namespace {

TEST(FileSize, IsTheFileLengthInFull) {
  // The sizes straddle 4294967296, where the high part stops being 0; 5368709120 is high 1 and low
  // 1073741824.
  const std::uint64_t sizes[] = {0,           1,           511,         512,
                                 4294967295u, 4294967296u, 4294967297u, 5368709120u};
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  for (const std::uint64_t size : sizes) {
    const std::string path = JoinPath(directory.path, "f" + std::to_string(size));
    MakeFile(path, size);
    const OpenFile file = OpenForSize(Txt(path));
    ASSERT_NE(file.handle, win::InvalidHandle()) << path;
    EXPECT_TRUE(file.isDisk);
    EXPECT_EQ(FileSize(file), static_cast<double>(size));
    CloseFile(file);
  }
}

TEST(OpenForSize, AReadOnlyFileStillOpens) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string path = JoinPath(directory.path, "locked.dat");
  MakeFile(path, 700);
  MakeReadOnly(path);
  // Taken after the read-only mark is set, so any difference later comes from the open, the size
  // request or the close.
  const std::vector<EntryState> before = Snapshot(directory.path);
  const OpenFile file = OpenForSize(Txt(path));
  EXPECT_EQ(FileSize(file), 700);
  CloseFile(file);
  EXPECT_EQ(Snapshot(directory.path), before);
}

TEST(OpenForSize, KeepsOthersOutUntilTheClose) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string path = JoinPath(directory.path, "mailbox");
  MakeFile(path, 300);
  const OpenFile file = OpenForSize(Txt(path));
  ASSERT_NE(file.handle, win::InvalidHandle());
  EXPECT_FALSE(CanHoldExclusively(path));
  // Share mode 0 shuts out a second open even from the same process.
  const OpenFile second = OpenForSize(Txt(path));
  EXPECT_EQ(second.handle, win::InvalidHandle());
  CloseFile(second);
  CloseFile(file);
  EXPECT_TRUE(CanHoldExclusively(path));
}

TEST(OpenForSize, IsRefusedForAFileHeldByAnotherOpener) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string path = JoinPath(directory.path, "busy");
  MakeFile(path, 300);
  {
    const ExclusiveHold hold(path);
    ASSERT_TRUE(hold.held);
    const OpenFile file = OpenForSize(Txt(path));
    EXPECT_EQ(file.handle, win::InvalidHandle());
    EXPECT_EQ(FileSize(file), 0);
    CloseFile(file);
  }
  const OpenFile file = OpenForSize(Txt(path));
  EXPECT_EQ(FileSize(file), 300);
  CloseFile(file);
}

TEST(OpenForSize, MakesNoRequestForEmptyOrWildcardNames) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  MakeFile(JoinPath(directory.path, "abc"), 10);
  const std::string names[] = {"", "a?c", "*", "ab*", "?bc"};
  for (const std::string& name : names) {
    const Text fullName = Txt(name.empty() ? name : JoinPath(directory.path, name));
    // The guard clears the last-error value before its request, so the 77 could not outlast even a
    // successful one.
    win::SetLastError(77);
    const OpenFile file = OpenForSize(fullName);
    EXPECT_EQ(file.handle, win::InvalidHandle()) << name;
    // No request was made, so nothing touched the last-error value.
    EXPECT_EQ(win::GetLastError(), 77u) << name;
    EXPECT_EQ(FileSize(file), 0);
    CloseFile(file);
  }
}

TEST(OpenForSize, OpensTheFirst255BytesOfALongerName) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  // One byte goes to the separator: a directory path of 40 bytes leaves 214 for the name.
  const std::size_t nameLength = 255 - directory.path.size() - 1;
  // The subtraction is unsigned and wraps to a huge number when the directory path is 255 bytes or
  // longer; this stops the test there.
  ASSERT_LT(nameLength, 255u);
  const std::string path = JoinPath(directory.path, std::string(nameLength, 'n'));
  ASSERT_EQ(path.size(), 255u);
  MakeFile(path, 1234);
  // Each tail lies wholly beyond the cut, so even the wildcards in the last one do not prevent the
  // open.
  for (const std::string& tail : {std::string(), std::string(45, 'n'), std::string("?*\\x")}) {
    const OpenFile file = OpenForSize(Txt(path + tail));
    EXPECT_EQ(FileSize(file), 1234) << tail;
    CloseFile(file);
  }
  // A name one byte shorter matches no file, which shows that the cut is not made at 254.
  const OpenFile shorter = OpenForSize(Txt(path.substr(0, 254)));
  EXPECT_EQ(shorter.handle, win::InvalidHandle());
}

TEST(NoOpenFile, HasNoSizeAndClosesToNothing) {
  const OpenFile none;
  win::SetLastError(0);
  EXPECT_EQ(FileSize(none), 0);
  CloseFile(none);
  EXPECT_EQ(win::GetLastError(), 0u);
}

TEST(GuardedSystemCall, SwitchesTheErrorBoxesOffForTheRequestAlone) {
  // The second mode shares a flag with the guard, so the guard must put back the whole former mode
  // and not merely clear its own flags.
  const unsigned modes[] = {0, win::kFailCriticalErrors, 0x0002};
  const win::Dword errors[] = {0, win::kErrorAccessDenied, win::kErrorNoMoreFiles};
  for (const unsigned mode : modes) {
    for (const win::Dword error : errors) {
      const unsigned original = win::SetErrorMode(mode);
      unsigned modeDuringRequest = 0;
      win::SetLastError(99);
      win::Dword lastErrorAtStart = 99;
      const win::Dword result = GuardedSystemCall([&] {
        lastErrorAtStart = win::GetLastError();
        // SetErrorMode returns the mode it replaces, so setting 0 and then the returned value
        // reads the mode without changing it.
        modeDuringRequest = win::SetErrorMode(0);
        win::SetErrorMode(modeDuringRequest);
        win::SetLastError(error);
      });
      EXPECT_EQ(result, error);
      EXPECT_EQ(lastErrorAtStart, 0u);
      EXPECT_EQ(modeDuringRequest, win::kFailCriticalErrors | win::kNoOpenFileErrorBox);
      EXPECT_EQ(win::SetErrorMode(original), mode);
    }
  }
}

}  // namespace
