// The POSIX file calls: Windows-style names, attributes from the entry types,
// Win32 masks, the error values, and opening without ever writing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "measure/directory.h"
#include "measure/file_access.h"
#include "measure/test_directory.h"
#include "platform/win32.h"
#include "tests/text_util.h"

namespace {

// Every entry of a listing, in the order given, with its attributes.
std::vector<std::pair<std::string, win::Dword>> ListAll(const std::string& pattern) {
  std::vector<std::pair<std::string, win::Dword>> entries;
  win::FindData entry;
  const win::Handle search = win::FindFirstFileA(pattern.c_str(), &entry);
  if (search == win::InvalidHandle()) return entries;
  do {
    entries.emplace_back(entry.name, entry.attributes);
  } while (win::FindNextFileA(search, &entry));
  EXPECT_EQ(win::GetLastError(), win::kErrorNoMoreFiles);
  win::FindClose(search);
  return entries;
}

std::set<std::string> NamesListed(const std::string& pattern) {
  std::set<std::string> names;
  for (const auto& entry : ListAll(pattern)) names.insert(entry.first);
  return names;
}

// The size OpenForSize and FileSize give, the file closed again.
double SizeOf(const std::string& name) {
  const OpenFile file = OpenForSize(Txt(name));
  const double size = FileSize(file);
  CloseFile(file);
  return size;
}

void MakeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

TEST(PosixListing, TakesAttributesFromTheEntryType) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string& d = directory.path;
  MakeFile(JoinPath(d, "plain.txt"), 10);
  MakeFile(JoinPath(d, ".hidden"), 10);
  MakeDirectory(JoinPath(d, "sub"));
  MakeDirectory(JoinPath(d, ".hiddendir"));
  ASSERT_EQ(mkfifo(JoinPath(d, "fifo").c_str(), 0644), 0);
  MakeLink("plain.txt", JoinPath(d, "to-file"));
  MakeLink("sub", JoinPath(d, "to-dir"));
  MakeLink("/dev/null", JoinPath(d, "to-device"));
  MakeLink("nowhere", JoinPath(d, "dangling"));
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = JoinPath(d, "socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const std::map<std::string, win::Dword> expected = {
      {".", win::kAttributeDirectory | win::kAttributeHidden},
      {"..", win::kAttributeDirectory | win::kAttributeHidden},
      {"plain.txt", win::kAttributeNormal},
      {".hidden", win::kAttributeHidden},
      {"sub", win::kAttributeDirectory},
      {".hiddendir", win::kAttributeDirectory | win::kAttributeHidden},
      {"fifo", win::kAttributeSystem},
      {"to-file", win::kAttributeNormal},
      {"to-dir", win::kAttributeDirectory},
      {"to-device", win::kAttributeSystem},
      {"dangling", win::kAttributeNormal},
      {"socket", win::kAttributeSystem},
  };
  const auto listed = ListAll(d + "\\*.*");
  close(listener);
  ASSERT_GE(listed.size(), 2u);
  EXPECT_EQ(listed[0].first, ".");
  EXPECT_EQ(listed[1].first, "..");
  const std::map<std::string, win::Dword> attributes(listed.begin(), listed.end());
  EXPECT_EQ(attributes, expected);
  EXPECT_EQ(listed.size(), expected.size());
}

TEST(PosixListing, TheRootHasNoDotEntries) {
  for (const char* pattern : {"C:\\*.*", "/*", "c:*"}) {
    const std::set<std::string> names = NamesListed(pattern);
    EXPECT_FALSE(names.empty()) << pattern;
    EXPECT_EQ(names.count("."), 0u) << pattern;
    EXPECT_EQ(names.count(".."), 0u) << pattern;
    EXPECT_EQ(names.count("tmp"), 1u) << pattern;
  }
}

TEST(PosixListing, MatchesTheLastComponentAsAWin32Mask) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::vector<std::string> files = {"abc",   "a.b",    "a.b.c", ".profile", "ABC.TXT",
                                          "x.txt", "readme", "ab",    "a.bc"};
  for (const std::string& name : files) MakeFile(JoinPath(directory.path, name), 1);
  const std::set<std::string> all = {".",       "..",    "abc",    "a.b", "a.b.c", ".profile",
                                     "ABC.TXT", "x.txt", "readme", "ab",  "a.bc"};
  struct Case {
    const char* mask;
    std::set<std::string> names;
  };
  const Case cases[] = {
      {"*.*", all},
      {"*", all},
      {"*.", {".", "..", "abc", "readme", "ab"}},
      {"*.txt", {"ABC.TXT", "x.txt"}},
      {"*.TXT", {"ABC.TXT", "x.txt"}},
      {"a?c", {"abc"}},
      {"a??", {"abc", "ab"}},
      {"a.?", {"a.b"}},
      {"a.??", {"a.b", "a.bc"}},
      {"A.B", {"a.b"}},
      {"*.c", {"a.b.c"}},
      {"a*.*", {"abc", "a.b", "a.b.c", "ABC.TXT", "ab", "a.bc"}},
      {"*b*", {"abc", "a.b", "a.b.c", "ABC.TXT", "ab", "a.bc"}},
      {".*", {".", "..", ".profile"}},
      {"readme.*", {"readme"}},
      {"nothing*", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamesListed(JoinPath(directory.path, c.mask)), c.names) << c.mask;
  }
}

// A directory path of 253 bytes leaves the pattern "\*.": "y.txt" is not
// listed, which would be opened as "y" and counted a second time.
TEST(PosixListing, APatternCutToStarDotListsNamesWithoutADot) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string path = MakeDirectoryOfLength(directory.path, 253);
  ASSERT_EQ(path.size(), 253u);
  MakeFile(JoinPath(path, "x"), 100);
  MakeFile(JoinPath(path, "y"), 10);
  MakeFile(JoinPath(path, "y.txt"), 1000);
  EXPECT_EQ(MeasureDirectory(Txt(path)), 110);
}

TEST(PosixListing, ResolvesWindowsStyleDirectoryNames) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string mail = JoinPath(directory.path, "Mail");
  MakeDirectory(mail);
  MakeDirectory(JoinPath(mail, "m\xc3\xa4rta"));  // UTF-8, folds to other bytes
  MakeFile(JoinPath(JoinPath(mail, "m\xc3\xa4rta"), "inbox"), 40);
  std::string backslashed = directory.path;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  std::string relative = std::filesystem::relative(mail).string();
  std::replace(relative.begin(), relative.end(), '/', '\\');
  const std::string paths[] = {
      directory.path + "/Mail/m\xc3\xa4rta",
      "C:" + backslashed + "\\Mail\\m\xc3\xa4rta",
      "z:" + directory.path + "//mail\\\\M\xc3\xa4RTA",
      backslashed + "\\MAIL\\.\\m\xc3\xa4rta",
      Str(UpperCase(Txt(directory.path + "/mail/m\xc3\xa4rta"))),
      relative + "\\m\xc3\xa4rta",  // from the current directory
  };
  for (const std::string& path : paths) {
    EXPECT_EQ(MeasureDirectory(Txt(path)), 40) << path;
  }
}

TEST(PosixListing, AnExactNameWinsAndFoldedMatchesAreChosenInByteOrder) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::pair<const char*, std::uint64_t> directories[] = {
      {"mAIL", 1}, {"Mail", 2}, {"mail", 4}};
  for (const auto& [name, size] : directories) {
    MakeDirectory(JoinPath(directory.path, name));
    MakeFile(JoinPath(JoinPath(directory.path, name), "box"), size);
  }
  const std::pair<const char*, double> cases[] = {
      {"mail", 4}, {"Mail", 2}, {"mAIL", 1}, {"MAIL", 2}, {"maIL", 2}};
  for (const auto& [name, total] : cases) {
    EXPECT_EQ(MeasureDirectory(Txt(JoinPath(directory.path, name))), total) << name;
  }
  // File names fold the same way.
  EXPECT_EQ(SizeOf(directory.path + "/MAIL/BOX"), 2);
}

TEST(PosixListing, SpecialFilesAndOddNamesAddNothing) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string& d = directory.path;
  MakeFile(JoinPath(d, "counted"), 1000);
  MakeFile(JoinPath(d, "what?"), 10);
  MakeFile(JoinPath(d, "star*"), 20);
  MakeFile(JoinPath(d, "back\\slash"), 40);
  ASSERT_EQ(mkfifo(JoinPath(d, "fifo").c_str(), 0644), 0);
  MakeLink("/dev/null", JoinPath(d, "null"));
  MakeLink("/dev/zero", JoinPath(d, "zero"));
  MakeLink("counted", JoinPath(d, "link"));
  MakeLink("missing", JoinPath(d, "dangling"));
  if (geteuid() == 0) {
    ASSERT_EQ(mknod(JoinPath(d, "device").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  const std::vector<EntryState> before = Snapshot(d);
  // The link counts its target a second time.
  EXPECT_EQ(MeasureDirectory(Txt(d)), 2000);
  EXPECT_EQ(Snapshot(d), before);
}

TEST(PosixOpen, SpecialFilesOpenWithoutBlockingAndHaveNoSize) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string fifo = JoinPath(directory.path, "fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    std::string name;
    win::Dword type;
  };
  const Case cases[] = {
      {fifo, win::kFileTypePipe},
      {"/dev/null", win::kFileTypeChar},
      {"C:\\dev\\zero", win::kFileTypeChar},
  };
  for (const Case& c : cases) {
    const win::Handle file = win::CreateFileA(c.name.c_str(), win::kGenericRead, 0, nullptr,
                                              win::kOpenExisting, win::kAttributeNormal, nullptr);
    ASSERT_NE(file, win::InvalidHandle()) << c.name;
    EXPECT_EQ(win::GetFileType(file), c.type) << c.name;
    win::CloseHandle(file);
    const OpenFile opened = OpenForSize(Txt(c.name));
    EXPECT_FALSE(opened.isDisk);
    EXPECT_EQ(FileSize(opened), 0) << c.name;
    CloseFile(opened);
  }
}

TEST(PosixErrors, EachRefusalHasItsWin32Value) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string& d = directory.path;
  MakeFile(JoinPath(d, "file"), 1);
  MakeFile(JoinPath(d, "held"), 1);
  MakeDirectory(JoinPath(d, "empty"));
  MakeLink("missing", JoinPath(d, "dangling"));
  MakeLink("loop", JoinPath(d, "loop"));
  const ExclusiveHold hold(JoinPath(d, "held"));
  ASSERT_TRUE(hold.held);
  struct Case {
    std::string name;
    win::Dword error;
  };
  const Case opens[] = {
      {JoinPath(d, "missing"), win::kErrorFileNotFound},
      {JoinPath(d, "dangling"), win::kErrorFileNotFound},
      {d + "\\missing\\file", win::kErrorPathNotFound},
      {d + "\\file\\file", win::kErrorPathNotFound},
      {JoinPath(d, "empty"), win::kErrorAccessDenied},
      {d + "\\empty\\", win::kErrorAccessDenied},
      {JoinPath(d, "held"), win::kErrorSharingViolation},
      {JoinPath(d, std::string(256, 'x')), win::kErrorInvalidName},
      {JoinPath(d, "loop"), win::kErrorGeneralFailure},
  };
  for (const Case& c : opens) {
    win::SetLastError(0);
    EXPECT_EQ(win::CreateFileA(c.name.c_str(), win::kGenericRead, 0, nullptr, win::kOpenExisting,
                               win::kAttributeNormal, nullptr),
              win::InvalidHandle())
        << c.name;
    EXPECT_EQ(win::GetLastError(), c.error) << c.name;
  }
  const Case listings[] = {
      {d + "\\missing\\*.*", win::kErrorPathNotFound}, {d + "\\file\\*.*", win::kErrorPathNotFound},
      {d + "\\empty\\x*", win::kErrorFileNotFound},    {d + "\\em*\\*.*", win::kErrorInvalidName},
      {d + "\\e?pty\\*.*", win::kErrorInvalidName},
  };
  for (const Case& c : listings) {
    win::FindData entry;
    win::SetLastError(0);
    EXPECT_EQ(win::FindFirstFileA(c.name.c_str(), &entry), win::InvalidHandle()) << c.name;
    EXPECT_EQ(win::GetLastError(), c.error) << c.name;
  }
}

// The open never writes: file watchers see reads alone, and nothing changes.
TEST(PosixOpen, AnnouncesNoWrite) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  for (const char* name : {"a", "b", "c"}) MakeFile(JoinPath(directory.path, name), 100);
  const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  ASSERT_GE(inotify_add_watch(watcher, directory.path.c_str(), IN_ALL_EVENTS), 0);
  EXPECT_EQ(MeasureDirectory(Txt(directory.path)), 300);
  alignas(inotify_event) char events[16384];
  const ssize_t got = read(watcher, events, sizeof events);
  close(watcher);
  ASSERT_GT(got, 0);
  int opens = 0;
  for (ssize_t at = 0; at < got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    EXPECT_EQ(event->mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_ATTRIB | IN_DELETE), 0u)
        << event->name;
    if ((event->mask & IN_OPEN) != 0 && event->len > 0) ++opens;
    at += sizeof(inotify_event) + event->len;
  }
  EXPECT_EQ(opens, 3);
}

// Asks for writing, as the program's first open does, under another account.
// The result of each open is one bit of the exit status.
TEST(PosixOpen, WriteAccessIsRefusedWhereTheModeBitsDenyIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  ASSERT_EQ(chmod(directory.path.c_str(), 0755), 0);
  struct Case {
    const char* name;
    mode_t mode;
    bool writeGranted;
  };
  const Case cases[] = {
      {"readonly", 0444, false},
      {"group-writable", 0664, false},
      {"world-writable", 0646, true},
  };
  for (const Case& c : cases) {
    const std::string path = JoinPath(directory.path, c.name);
    MakeFile(path, 10);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
  }
  // Root itself may write anything.
  const std::string readonly = JoinPath(directory.path, "readonly");
  const win::Handle asRoot =
      win::CreateFileA(readonly.c_str(), win::kGenericRead | win::kGenericWrite, 0, nullptr,
                       win::kOpenExisting, win::kAttributeNormal, nullptr);
  EXPECT_NE(asRoot, win::InvalidHandle());
  win::CloseHandle(asRoot);

  const std::vector<EntryState> before = Snapshot(directory.path);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    int status = 0;
    int bit = 0;
    // Once with a name that needs resolving, once after a listing of the directory.
    for (const bool listedFirst : {false, true}) {
      if (listedFirst) FirstEntryName(Txt(directory.path + "\\*.*"));
      for (const Case& c : cases) {
        const std::string name = directory.path + "\\" + c.name;
        win::SetLastError(0);
        const win::Handle file =
            win::CreateFileA(name.c_str(), win::kGenericRead | win::kGenericWrite, 0, nullptr,
                             win::kOpenExisting, win::kAttributeNormal, nullptr);
        const bool granted = file != win::InvalidHandle();
        if (granted) win::CloseHandle(file);
        const bool right = granted == c.writeGranted &&
                           (granted || win::GetLastError() == win::kErrorAccessDenied) &&
                           SizeOf(name) == 10;
        if (!right) status |= 1 << bit;
        ++bit;
      }
    }
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bit i: case i % 3 wrong, resolved (i < 3) or listed";
  EXPECT_EQ(Snapshot(directory.path), before);
}

}  // namespace
