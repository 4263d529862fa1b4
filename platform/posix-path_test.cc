/*
 * Checks how Windows-style names are split and opened, with literal names for the split and a
 * temporary tree for the opening. The tree holds siblings that differ only in case, so a wrong
 * choice among them shows up as a different inode.
 */
#include "platform/posix-path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/support/test_directory.h"

namespace {

TEST(DirectoryPartLength, EndsAtTheLastSeparatorOrTheDrive) {
  // A drive decides the length only when the name has no separator: "C:name" gives 2, "C:\MAIL\"
  // gives 8, and "1:name" gives 0 because a digit is no drive letter.
  const std::pair<const char*, std::size_t> cases[] = {
      {"", 0},       {"name", 0},   {"\\", 1},         {"/name", 1},
      {"a\\b", 2},   {"a/b\\c", 4}, {"C:\\MAIL\\", 8}, {"C:\\MAIL\\BOX", 8},
      {"C:name", 2}, {"C:", 2},     {"1:name", 0},     {"a\\C:name", 2},
  };
  for (const auto& [name, length] : cases) {
    EXPECT_EQ(posix_layer::DirectoryPartLength(name, std::strlen(name)), length) << name;
  }
}

// The inode that fd (or, without one, path) stands for.
ino_t InodeOf(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 ? status.st_ino : 0;
}
ino_t InodeOf(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(OpenDirectory, FindsEachComponentAsWrittenOrWithItsCaseFolded) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string& d = directory.path;
  // The three inbox spellings are separate directories only on a case-sensitive file system, which
  // the cases below rely on.
  for (const char* name : {"Mail", "Mail/Inbox", "Mail/inbox", "Mail/INBOX", "Mail/Inbox/x"}) {
    MakeDirectory(JoinPath(d, name));
  }
  MakeFile(JoinPath(d, "Mail/file"), 1);
  struct Case {
    std::string name;
    std::string found;  // empty: refused with error
    int error;
  };
  // "InBoX" equals all three siblings once folded, and "INBOX" is taken because 'I' sorts before
  // 'i' and 'N' before 'n'.
  const Case cases[] = {
      {d + "\\Mail\\Inbox", "Mail/Inbox", 0},
      {d + "\\mail\\inbox", "Mail/inbox", 0},  // as written wins over the folded
      {d + "\\MAIL\\InBoX", "Mail/INBOX", 0},  // the least folded match in byte order
      {"C:" + d + "//mail\\\\INBOX\\", "Mail/INBOX", 0},
      {d + "\\mail\\Inbox\\X\\..", "Mail/Inbox", 0},
      {d + "\\missing\\Inbox", "", ENOENT},
      {d + "\\mail\\file", "", ENOTDIR},
      {d + "\\mail\\" + std::string(256, 'x'), "", ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    // Cleared so that an error left by an earlier case cannot pass for this one's.
    errno = 0;
    const int fd = posix_layer::OpenDirectory(c.name.c_str(), c.name.size());
    if (c.found.empty()) {
      EXPECT_LT(fd, 0) << c.name;
      EXPECT_EQ(errno, c.error) << c.name;
      continue;
    }
    ASSERT_GE(fd, 0) << c.name;
    EXPECT_EQ(InodeOf(fd), InodeOf(JoinPath(d, c.found))) << c.name;
    close(fd);
  }
}

}  // namespace
