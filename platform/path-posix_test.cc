#include "platform/path-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/calls-posix.h"
#include "platform/directory-stream-posix.h"
#include "tests/support/test_directory.h"

namespace {

TEST(DirectoryPartLength, EndsAtTheLastSeparatorOrTheDrive) {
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
  for (const char* name : {"Mail", "Mail/Inbox", "Mail/inbox", "Mail/INBOX", "Mail/Inbox/x"}) {
    MakeDirectory(JoinPath(d, name));
  }
  MakeFile(JoinPath(d, "Mail/file"), 1);
  struct Case {
    std::string name;
    std::string found;  // empty: refused with error
    int error;
  };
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

// A file system as statFileSystem answers, and one that finds every name
// under any spelling (as exFAT through FUSE does), giving each spelling its
// own entry: openat falls back on the entry that equals the name without
// case. Every name opened is kept.
unsigned long reportedFileSystem = 0;
std::vector<std::string> namesOpened;
int readsMade = 0;

int StatReported(int fd, struct statfs* status) {
  const int result = fstatfs(fd, status);
  status->f_type = static_cast<decltype(status->f_type)>(reportedFileSystem);
  return result;
}

int OpenAnySpelling(int directory, const char* name, int flags) {
  namesOpened.push_back(name);
  const int fd = openat(directory, name, flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  DIR* entries = fdopendir(openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int found = -1;
  while (const dirent* entry = entries != nullptr ? readdir(entries) : nullptr) {
    if (strcasecmp(entry->d_name, name) == 0) {
      found = openat(directory, entry->d_name, flags);
      break;
    }
  }
  if (entries != nullptr) closedir(entries);
  errno = ENOENT;
  return found;
}

dirent* CountedRead(posix_layer::DirectoryStream* entries) {
  ++readsMade;
  return posix_layer::ReadDirectoryStream(entries);
}

struct CaseBlindCalls {
  CaseBlindCalls() : kept(posix_layer::fileCalls) {
    posix_layer::fileCalls.openAt = OpenAnySpelling;
    posix_layer::fileCalls.readDirectory = CountedRead;
    posix_layer::fileCalls.statFileSystem = StatReported;
  }
  ~CaseBlindCalls() { posix_layer::fileCalls = kept; }
  CaseBlindCalls(const CaseBlindCalls&) = delete;
  CaseBlindCalls& operator=(const CaseBlindCalls&) = delete;
  posix_layer::FileCalls kept;
};

// "MAIL" opens as written there, but the directory lists "Mail": where the
// file system may fold case the layer opens "Mail", the name other programs
// use; where it cannot, it lists nothing and keeps what opened.
TEST(OpenDirectory, TakesTheSpellingListedWhereTheFileSystemMayFoldCase) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  MakeDirectory(JoinPath(directory.path, "Mail"));
  MakeDirectory(JoinPath(directory.path, "Mail/Inbox"));
  struct Case {
    const char* fileSystem;
    unsigned long type;
    bool folds;
  };
  const Case cases[] = {
      {"fuse", 0x65735546, true},          {"vfat", MSDOS_SUPER_MAGIC, true},
      {"nfs", NFS_SUPER_MAGIC, true},      {"ext4", EXT4_SUPER_MAGIC, false},
      {"tmpfs", TMPFS_MAGIC, false},       {"xfs", XFS_SUPER_MAGIC, false},
      {"btrfs", BTRFS_SUPER_MAGIC, false}, {"overlay", OVERLAYFS_SUPER_MAGIC, false},
  };
  const int parent = open(directory.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(parent, 0);
  const CaseBlindCalls calls;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileSystem);
    reportedFileSystem = c.type;
    EXPECT_EQ(posix_layer::MayFoldCase(parent), c.folds);
    const std::string typed = directory.path + "\\MAIL\\Inbox";
    namesOpened.clear();
    readsMade = 0;
    const int fd = posix_layer::OpenDirectory(typed.c_str(), typed.size());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(InodeOf(fd), InodeOf(JoinPath(directory.path, "Mail/Inbox")));
    close(fd);
    EXPECT_EQ(std::count(namesOpened.begin(), namesOpened.end(), "Mail"), c.folds ? 1 : 0);
    EXPECT_EQ(readsMade > 0, c.folds);
  }
  close(parent);
}

// Walks of one process that remember what earlier walks learnt, for a scope.
struct RememberedWalks {
  RememberedWalks() { posix_layer::RememberWalks(true); }
  ~RememberedWalks() { posix_layer::RememberWalks(false); }
  RememberedWalks(const RememberedWalks&) = delete;
  RememberedWalks& operator=(const RememberedWalks&) = delete;
};

int statsMade = 0;
int CountedStat(int fd, struct statfs* status) {
  ++statsMade;
  return StatReported(fd, status);
}

// A later walk of the same typed path opens every component again, as the
// first did, but neither lists a directory nor asks its file system again;
// where every directory on the way is known not to fold case, it opens the
// whole path at once, each directory still searched.
TEST(RememberWalks, ALaterWalkOpensEveryComponentAndAsksNothingElse) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  MakeDirectory(JoinPath(directory.path, "Mail"));
  MakeDirectory(JoinPath(directory.path, "Mail/Inbox"));
  // What the later walk opens: the first walk's names, the whole path as
  // one name, or that and then the components (the first walk also opened
  // each directory, ".", to read its casefold attribute).
  enum class Later { kAsFirst, kWhole, kWholeThenAsFirst };
  const struct {
    const char* fileSystem;
    unsigned long type;
    const char* typed;
    Later later;
  } cases[] = {
      // FUSE may fold case, so every component is listed.
      {"fuse", 0x65735546, "\\MAIL\\Inbox", Later::kAsFirst},
      {"fuse", 0x65735546, "\\Mail\\Inbox", Later::kAsFirst},
      {"ext4", EXT4_SUPER_MAGIC, "\\Mail\\Inbox", Later::kWhole},
      // Found only under another spelling: component by component again.
      {"ext4", EXT4_SUPER_MAGIC, "\\MAIL\\Inbox", Later::kWholeThenAsFirst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fileSystem) + " " + c.typed);
    const CaseBlindCalls calls;
    posix_layer::fileCalls.statFileSystem = CountedStat;
    reportedFileSystem = c.type;
    const RememberedWalks remembered;
    const std::string typed = directory.path + c.typed;
    std::vector<std::string> opened[2];
    int reads[2];
    int stats[2];
    for (int walk = 0; walk < 2; ++walk) {
      namesOpened.clear();
      readsMade = 0;
      statsMade = 0;
      const int fd = posix_layer::OpenDirectory(typed.c_str(), typed.size());
      ASSERT_GE(fd, 0);
      EXPECT_EQ(InodeOf(fd), InodeOf(JoinPath(directory.path, "Mail/Inbox")));
      close(fd);
      opened[walk] = namesOpened;
      reads[walk] = readsMade;
      stats[walk] = statsMade;
    }
    EXPECT_GT(stats[0], 0);
    std::vector<std::string> later;
    std::string whole = typed.substr(1);  // from the root
    std::replace(whole.begin(), whole.end(), '\\', '/');
    if (c.later != Later::kAsFirst) later.push_back(whole);
    for (const std::string& name : opened[0]) {
      if (c.later == Later::kAsFirst || (c.later == Later::kWholeThenAsFirst && name != ".")) {
        later.push_back(name);
      }
    }
    EXPECT_EQ(opened[1], later);
    EXPECT_EQ(reads[1], 0);
    EXPECT_EQ(stats[1], 0);
  }
}

// Opens of a directory for listing it refused, as for a user who may
// search a directory but not read it.
int OpenWithoutListing(int directory, const char* name, int flags) {
  if (std::strcmp(name, ".") == 0 && (flags & O_PATH) == 0) {
    errno = EACCES;
    return -1;
  }
  return openat(directory, name, flags);
}

// A spelling one identity found by listing a directory is not taken by
// one that may not list it, whose walk finds what it would find alone:
// nothing where the name does not open as written. Nor is what that
// identity found kept for the next.
TEST(RememberWalks, ASpellingIsTakenOnlyByThoseWhoMayListTheDirectory) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  MakeDirectory(JoinPath(directory.path, "Mail"));
  const std::string typed = directory.path + "\\MAIL";
  const RememberedWalks remembered;
  const posix_layer::FileCalls reader = posix_layer::fileCalls;
  posix_layer::FileCalls searcher = reader;
  searcher.openAt = OpenWithoutListing;
  for (const bool readerFirst : {true, false}) {
    SCOPED_TRACE(readerFirst ? "the reader first" : "the searcher first");
    posix_layer::RememberWalks(true);
    for (const bool asReader : {readerFirst, !readerFirst}) {
      posix_layer::fileCalls = asReader ? reader : searcher;
      errno = 0;
      const int fd = posix_layer::OpenDirectory(typed.c_str(), typed.size());
      posix_layer::fileCalls = reader;
      if (asReader) {
        ASSERT_GE(fd, 0);
        EXPECT_EQ(InodeOf(fd), InodeOf(JoinPath(directory.path, "Mail")));
        close(fd);
      } else {
        EXPECT_LT(fd, 0);
        EXPECT_EQ(errno, ENOENT);
      }
    }
  }
}

}  // namespace
