// The POSIX file calls: Windows-style names, attributes from the entry types,
// Win32 masks, the error values, and opening without ever writing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "measure/directory.h"
#include "measure/file_access.h"
#include "platform/calls-posix.h"
#include "platform/directory-stream-posix.h"
#include "platform/win32.h"
#include "tests/support/test_directory.h"
#include "tests/text_util.h"

namespace {

// Every entry of a listing, in the order given, with its attributes.
std::vector<std::pair<std::string, win::Dword>> ListAll(const std::string& pattern) {
  // A search that cannot start gives an empty list, so callers that must tell a failure from no
  // match call FindFirstFileA themselves.
  std::vector<std::pair<std::string, win::Dword>> entries;
  win::FindData entry;
  const win::Handle search = win::FindFirstFileA(pattern.c_str(), &entry);
  if (search == win::InvalidHandle()) return entries;
  // The successful FindFirstFileA has already filled entry with the first match, so it is stored
  // before asking for the next. emplace_back makes a std::string of the name, because the same
  // entry is filled again by each FindNextFileA.
  do {
    entries.emplace_back(entry.name, entry.attributes);
  } while (win::FindNextFileA(search, &entry));
  // A listing must end because the names ran out and not because a read failed. The value is read
  // before FindClose, which could set another.
  EXPECT_EQ(win::GetLastError(), win::kErrorNoMoreFiles);
  win::FindClose(search);
  return entries;
}

std::set<std::string> NamesListed(const std::string& pattern) {
  // A set makes the comparison independent of the order in which the file system gives the names;
  // it also hides a name listed twice.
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
  // The target is stored as given, so a relative one is resolved from the link's own directory and
  // need not exist. A failed ASSERT returns from this helper alone; the calling test runs on,
  // already marked as failed.
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

win::Handle OpenForReading(const std::string& name) {
  // Share mode 0 asks for the file without sharing it, which is what the lock tests below look at.
  // The caller closes the handle.
  return win::CreateFileA(name.c_str(), win::kGenericRead, 0, nullptr, win::kOpenExisting,
                          win::kAttributeNormal, nullptr);
}

// The layer's system calls, some swapped for the length of a scope.
struct SwappedCalls {
  // kept is initialised before the body runs, so it holds the calls that were in force and the
  // destructor can put those back, also when a failed ASSERT leaves the test early.
  explicit SwappedCalls(const posix_layer::FileCalls& calls) : kept(posix_layer::fileCalls) {
    posix_layer::fileCalls = calls;
  }
  ~SwappedCalls() { posix_layer::fileCalls = kept; }
  // A copy would put the kept calls back a second time, at the end of its own scope.
  SwappedCalls(const SwappedCalls&) = delete;
  SwappedCalls& operator=(const SwappedCalls&) = delete;
  posix_layer::FileCalls kept;
};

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
  // Binding a Unix socket to a path creates the socket entry that the listing is to show; nothing
  // ever connects to it.
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = JoinPath(d, "socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  // std::string::copy writes no terminating NUL. The address was zeroed and the ASSERT above
  // leaves at least one byte over, so the path still ends in one.
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // A link carries the reparse point flag on top of what its target gives: to-dir is also a
  // directory, to-device also a system entry, while a link to a plain file or to nothing has the
  // flag alone. Normal stands only where no other attribute applies, and a leading dot adds
  // hidden, for "." and ".." as well.
  const std::map<std::string, win::Dword> expected = {
      {".", win::kAttributeDirectory | win::kAttributeHidden},
      {"..", win::kAttributeDirectory | win::kAttributeHidden},
      {"plain.txt", win::kAttributeNormal},
      {".hidden", win::kAttributeHidden},
      {"sub", win::kAttributeDirectory},
      {".hiddendir", win::kAttributeDirectory | win::kAttributeHidden},
      {"fifo", win::kAttributeSystem},
      {"to-file", win::kAttributeReparsePoint},
      {"to-dir", win::kAttributeDirectory | win::kAttributeReparsePoint},
      {"to-device", win::kAttributeSystem | win::kAttributeReparsePoint},
      {"dangling", win::kAttributeReparsePoint},
      {"socket", win::kAttributeSystem},
  };
  const auto listed = ListAll(d + "\\*.*");
  close(listener);
  // The two lines that follow index the list, so a shorter one has to end the test here.
  ASSERT_GE(listed.size(), 2u);
  EXPECT_EQ(listed[0].first, ".");
  EXPECT_EQ(listed[1].first, "..");
  const std::map<std::string, win::Dword> attributes(listed.begin(), listed.end());
  EXPECT_EQ(attributes, expected);
  // The map keeps one entry for each name, so an entry listed twice would pass the comparison
  // above; the length of the raw list shows it.
  EXPECT_EQ(listed.size(), expected.size());
}

TEST(PosixListing, TheRootHasNoDotEntries) {
  // The root is named with a drive and a backslash, with a bare slash, and with a drive alone. The
  // check for "tmp" relies on the system having a /tmp, and shows that it really is the root that
  // was listed.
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
  // The names differ in the number and place of their dots and in case, which is what the masks
  // below tell apart.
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
    // ListAll returns nothing when the search fails, so "nothing*" expects the empty set.
    EXPECT_EQ(NamesListed(JoinPath(directory.path, c.mask)), c.names) << c.mask;
  }
}

// A directory path of 253 bytes leaves the pattern "\*.": "y.txt" is not
// listed, which would be opened as "y" and counted a second time.
TEST(PosixListing, APatternCutToStarDotListsNamesWithoutADot) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string path = MakeDirectoryOfLength(directory.path, 253);
  // The test depends on the exact length: one byte more or less would cut the pattern at another
  // place.
  ASSERT_EQ(path.size(), 253u);
  MakeFile(JoinPath(path, "x"), 100);
  MakeFile(JoinPath(path, "y"), 10);
  MakeFile(JoinPath(path, "y.txt"), 1000);
  // 100 for "x" and 10 for "y". With "y.txt" listed and opened as "y", the 10 would come in twice
  // and give 120.
  EXPECT_EQ(MeasureDirectory(Txt(path)), 110);
}

TEST(PosixListing, ResolvesWindowsStyleDirectoryNames) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string mail = JoinPath(directory.path, "Mail");
  MakeDirectory(mail);
  MakeDirectory(JoinPath(mail, "m\xc3\xa4rta"));  // UTF-8, folds to other bytes
  MakeFile(JoinPath(JoinPath(mail, "m\xc3\xa4rta"), "inbox"), 40);
  // Every slash is turned, the leading one too, so that the path contains no POSIX separator at
  // all.
  std::string backslashed = directory.path;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  std::string relative = std::filesystem::relative(mail).string();
  std::replace(relative.begin(), relative.end(), '/', '\\');
  // Each spelling has to reach the one inbox of 40 bytes. Between them they cover either
  // separator, doubled separators, a "." component, two drive letters, changed case and a path
  // without a root.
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
  // The sizes are distinct powers of two, so a total tells which directories were read: 2 is Mail
  // alone, while 6 would be Mail and mail together.
  const std::pair<const char*, std::uint64_t> directories[] = {
      {"mAIL", 1}, {"Mail", 2}, {"mail", 4}};
  for (const auto& [name, size] : directories) {
    MakeDirectory(JoinPath(directory.path, name));
    MakeFile(JoinPath(JoinPath(directory.path, name), "box"), size);
  }
  // The first three names exist as spelled and win. MAIL and maIL match only with case folded, and
  // of the three candidates Mail comes first in byte order, because "M" sorts before "m"; so both
  // give 2.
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
  // The sizes 10, 20 and 40 of the odd names differ, so a wrong total shows which of them was
  // counted: 2010 would mean "what?".
  MakeFile(JoinPath(d, "counted"), 1000);
  MakeFile(JoinPath(d, "what?"), 10);
  MakeFile(JoinPath(d, "star*"), 20);
  MakeFile(JoinPath(d, "back\\slash"), 40);
  ASSERT_EQ(mkfifo(JoinPath(d, "fifo").c_str(), 0644), 0);
  MakeLink("/dev/null", JoinPath(d, "null"));
  MakeLink("/dev/zero", JoinPath(d, "zero"));
  MakeLink("counted", JoinPath(d, "link"));
  MakeLink("missing", JoinPath(d, "dangling"));
  // Making a device node needs privilege, so this entry is there only when the test runs as root.
  // The expected total is the same with and without it.
  if (geteuid() == 0) {
    ASSERT_EQ(mknod(JoinPath(d, "device").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  const std::vector<EntryState> before = Snapshot(d);
  // The link counts its target a second time.
  EXPECT_EQ(MeasureDirectory(Txt(d)), 2000);
  // Measuring must leave the directory as it found it, the special entries included.
  EXPECT_EQ(Snapshot(d), before);
}

TEST(PosixOpen, SpecialFilesOpenWithoutBlockingAndHaveNoSize) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string fifo = JoinPath(directory.path, "fifo");
  // Nobody opens this FIFO for writing. A blocking open for reading would wait for a writer and
  // hang the test, so getting past the open is itself part of the check.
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
    // Each name is opened twice, first through the bare call for its type and then through
    // OpenForSize, as the measurement does; the first handle is closed before the second open.
    win::CloseHandle(file);
    const OpenFile opened = OpenForSize(Txt(c.name));
    // The type decides here: what is not a disk file gets size 0.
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
  // The hold lasts until the end of the test, so "held" stays locked through the loops below.
  const ExclusiveHold hold(JoinPath(d, "held"));
  ASSERT_TRUE(hold.held);
  struct Case {
    std::string name;
    win::Dword error;
  };
  // A missing last component, or a link to nothing, is a file not found. A missing component
  // before it, or a plain file used as a directory, is a path not found. Opening a directory is
  // access denied, with or without a trailing separator. The 256 letters are one byte more than a
  // Linux file name may have, and "loop" is a link to itself.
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
    // Clearing the value first makes sure that the one read below was set by this call and not
    // left by the case before.
    win::SetLastError(0);
    EXPECT_EQ(win::CreateFileA(c.name.c_str(), win::kGenericRead, 0, nullptr, win::kOpenExisting,
                               win::kAttributeNormal, nullptr),
              win::InvalidHandle())
        << c.name;
    EXPECT_EQ(win::GetLastError(), c.error) << c.name;
  }
  // A directory that exists but has no match gives file not found, while one that cannot be
  // reached gives path not found. Wildcards count only in the last component: "em*" would match
  // "empty", yet it is refused as an invalid name.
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
  // Non-blocking, so that a measurement which caused no event makes the read below fail at once
  // instead of waiting for ever.
  const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  // The watch starts after the files are made, so their creation and writing are not among the
  // events.
  ASSERT_GE(inotify_add_watch(watcher, directory.path.c_str(), IN_ALL_EVENTS), 0);
  EXPECT_EQ(MeasureDirectory(Txt(directory.path)), 300);
  // The bytes are read through inotify_event pointers, so the buffer needs that type's alignment.
  alignas(inotify_event) char events[16384];
  const ssize_t got = read(watcher, events, sizeof events);
  close(watcher);
  ASSERT_GT(got, 0);
  int opens = 0;
  for (ssize_t at = 0; at < got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    // Closing a descriptor that was open for writing reports IN_CLOSE_WRITE even when nothing was
    // written, so this also catches an open that merely asked for write access.
    EXPECT_EQ(event->mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_ATTRIB | IN_DELETE), 0u)
        << event->name;
    // Opening the watched directory itself gives an event without a name, of length 0. Only the
    // files in it are counted.
    if ((event->mask & IN_OPEN) != 0 && event->len > 0) ++opens;
    // Events vary in length: a fixed header, then len bytes of name, padding included.
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  // Three files and three opens: each file is opened once.
  EXPECT_EQ(opens, 3);
}

// Asks for writing, as the program's first open does, under another account.
// The result of each open is one bit of the exit status.
TEST(PosixOpen, WriteAccessIsRefusedWhereTheModeBitsDenyIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  // The other account has to be able to list the directory and pass through it.
  ASSERT_EQ(chmod(directory.path.c_str(), 0755), 0);
  struct Case {
    const char* name;
    mode_t mode;
    bool writeGranted;
  };
  // The last octal digit holds the rights of all others: 4 is reading alone, 6 is reading and
  // writing.
  const Case cases[] = {
      {"readonly", 0444, false},
      {"group-writable", 0664, false},
      {"world-writable", 0646, true},
  };
  for (const Case& c : cases) {
    const std::string path = JoinPath(directory.path, c.name);
    MakeFile(path, 10);
    // The mode is set explicitly, since the one a new file gets depends on the umask.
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
  // The child gives up root for good, so the change is made in a process of its own and the parent
  // can still clean up. An EXPECT in the child would be recorded only in its copy of the test,
  // hence the exit status.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the uid is no longer root's, the process may not change its
    // group. The six checks below use bits 0 to 5, at most 63, so 100 cannot be mistaken for their
    // result.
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
        // Closed before SizeOf opens the same file, which an open without sharing would keep out.
        if (granted) win::CloseHandle(file);
        // The operands run from left to right, so the error is read before SizeOf can replace it.
        // Whether or not writing was granted, the size must still be had by reading.
        const bool right = granted == c.writeGranted &&
                           (granted || win::GetLastError() == win::kErrorAccessDenied) &&
                           SizeOf(name) == 10;
        if (!right) status |= 1 << bit;
        // The bit moves on after a passed case too, so its number stays tied to the case:
        // "group-writable" going wrong after the listing is bit 4, status 16.
        ++bit;
      }
    }
    // _exit runs no destructors and no exit handlers, so the child leaves the directory and the
    // test framework's state to the parent.
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status to read, and fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bit i: case i % 3 wrong, resolved (i < 3) or listed";
  EXPECT_EQ(Snapshot(directory.path), before);
}

// Entries a Windows directory cannot hold, first in every listing: names
// longer than 255 bytes, as exFAT, CIFS and NTFS3 mounts give them.
std::vector<std::string> injectedNames;
// Counts on from one listing to the next, so it has to be set to 0 before each one that is to see
// the injected names.
std::size_t injectedSoFar = 0;
dirent* ReadWithLongNamesFirst(posix_layer::DirectoryStream* entries) {
  // Static, because the caller reads the entry after the return; each injected name overwrites the
  // one before. A dirent's own d_name is too short for these names, so the storage gives 800 bytes
  // from where the name starts, enough for the longest of 765 and its NUL.
  alignas(dirent) static char storage[offsetof(dirent, d_name) + 800];
  // With the injected names used up, the real entries follow.
  if (injectedSoFar == injectedNames.size()) return posix_layer::ReadDirectoryStream(entries);
  dirent* entry = reinterpret_cast<dirent*>(storage);
  entry->d_type = DT_REG;
  std::strcpy(entry->d_name, injectedNames[injectedSoFar++].c_str());
  return entry;
}

TEST(PosixListing, LeavesOutNamesWindowsCannotHold) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string mail = JoinPath(directory.path, "mail");
  MakeDirectory(mail);
  MakeDirectory(JoinPath(mail, "x"));
  // The files that a split name would reach are large, so that a mistake shows in the total:
  // "..\secret" taken as a path would add 1000, "x\secret" 2000.
  MakeFile(JoinPath(directory.path, "secret"), 1000);
  MakeFile(JoinPath(JoinPath(mail, "x"), "secret"), 2000);
  MakeFile(JoinPath(mail, "counted.eml"), 10);
  // Each would name a file outside the directory, or in a subdirectory, once split at "\".
  for (const char* name : {"..\\secret", "x\\..\\..\\secret", "x\\secret", "back\\slash.eml"}) {
    MakeFile(JoinPath(mail, name), 1);
  }
  const std::vector<EntryState> before = Snapshot(directory.path);
  // 260 and 765 bytes, both over the limit of 255. The first ends in ".eml", so the mask "*.eml"
  // alone would let it through.
  injectedNames = {std::string(256, 'a') + ".eml", std::string(765, 'b')};
  // A copy of the calls in force with one replaced; the others stay the real ones.
  posix_layer::FileCalls calls = posix_layer::fileCalls;
  calls.readDirectory = ReadWithLongNamesFirst;
  const SwappedCalls swapped(calls);
  const std::pair<const char*, std::set<std::string>> cases[] = {
      {"*.*", {".", "..", "x", "counted.eml"}},
      {"*", {".", "..", "x", "counted.eml"}},
      {"*.eml", {"counted.eml"}},
  };
  for (const auto& [mask, names] : cases) {
    injectedSoFar = 0;
    EXPECT_EQ(NamesListed(mail + "\\" + mask), names) << mask;
    // Both long names were handed to the layer, so their absence from the list means that they
    // were left out and not that they were never read.
    EXPECT_EQ(injectedSoFar, injectedNames.size()) << mask;
  }
  injectedSoFar = 0;
  // Only "counted.eml" adds its 10 bytes.
  EXPECT_EQ(MeasureDirectory(Txt(mail)), 10);
  EXPECT_EQ(Snapshot(directory.path), before);
}

// flock as a file system without full locks answers it: each kind of lock
// refused with its own errno, or 0 for a real lock.
struct LockRefusals {
  int exclusive;
  int shared;
};
LockRefusals lockRefusals{};
std::vector<int> lockOperations;
int FlockRefusing(int fd, int operation) {
  // Noted before the answer, so refused attempts are in the record as well.
  lockOperations.push_back(operation);
  // An operation without LOCK_EX gets the answer for shared locks.
  const int refusal = (operation & LOCK_EX) != 0 ? lockRefusals.exclusive : lockRefusals.shared;
  if (refusal == 0) return flock(fd, operation);
  errno = refusal;
  return -1;
}

TEST(PosixOpen, OnlyALockHeldByAnotherOpenerRefusesTheOpen) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string path = JoinPath(directory.path, "mailbox");
  MakeFile(path, 300);
  // LOCK_NB makes a lock held elsewhere an immediate EWOULDBLOCK instead of a wait.
  constexpr int kExclusive = LOCK_EX | LOCK_NB;
  constexpr int kShared = LOCK_SH | LOCK_NB;
  struct Case {
    const char* what;
    LockRefusals refusals;
    std::vector<int> operations;
    bool opens;
    bool keepsOthersOut;  // while open
  };
  // The operations are the attempts expected, in order. The exclusive lock comes first, and
  // EWOULDBLOCK there ends the open with no second try. Any other errno leads to a shared attempt,
  // where again only EWOULDBLOCK refuses the open. If neither lock can be had for other reasons,
  // the file opens without one and keeps nobody out.
  const Case cases[] = {
      {"locks", {0, 0}, {kExclusive}, true, true},
      {"held by another opener", {EWOULDBLOCK, 0}, {kExclusive}, false, false},
      {"NFS: no exclusive lock on a read-only descriptor",
       {EBADF, 0},
       {kExclusive, kShared},
       true,
       true},
      {"nolock mount", {ENOLCK, ENOLCK}, {kExclusive, kShared}, true, false},
      {"no locks at all", {EOPNOTSUPP, EINVAL}, {kExclusive, kShared}, true, false},
      {"held for writing by another opener",
       {EINVAL, EWOULDBLOCK},
       {kExclusive, kShared},
       false,
       false},
  };
  posix_layer::FileCalls calls = posix_layer::fileCalls;
  calls.flock = FlockRefusing;
  const SwappedCalls swapped(calls);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lockRefusals = c.refusals;
    // Only the attempts of the one open below are to be compared.
    lockOperations.clear();
    win::SetLastError(0);
    const win::Handle file = OpenForReading(path);
    EXPECT_EQ(lockOperations, c.operations);
    EXPECT_EQ(file != win::InvalidHandle(), c.opens);
    if (file == win::InvalidHandle()) {
      EXPECT_EQ(win::GetLastError(), win::kErrorSharingViolation);
      continue;
    }
    // Set to a value that is wrong for 300 bytes, so that the 0 expected below proves the call
    // wrote it.
    win::Dword high = 1;
    EXPECT_EQ(win::GetFileSize(file, &high), 300u);
    EXPECT_EQ(high, 0u);
    // Tried while the handle is still open: a real lock, exclusive or shared, keeps another's
    // exclusive lock out, and a file opened without one does not.
    EXPECT_EQ(CanHoldExclusively(path), !c.keepsOthersOut);
    win::CloseHandle(file);
    // The measurement counts such a file with its size.
    EXPECT_EQ(MeasureDirectory(Txt(directory.path)), 300);
  }
}

// Counts the layer's opens and directory reads, making them all the same.
int opensMade = 0;
// Both counters are set to 0 by the tests just before the calls they count.
int readsMade = 0;
int CountedOpenAt(int directory, const char* name, int flags) {
  // Counted before the call, so an open that fails counts too.
  ++opensMade;
  return openat(directory, name, flags);
}
dirent* CountedRead(posix_layer::DirectoryStream* entries) {
  ++readsMade;
  return posix_layer::ReadDirectoryStream(entries);
}

// A name in the directory just listed came from the listing: it is opened as
// listed or not at all, never as a sibling whose name differs only in case.
// The open takes a rest equal to the name just listed as a bare name: while
// the listing runs, a longer rest is still resolved as a path, and once the
// listing has ended its names are still found.
TEST(PosixOpen, NamesInTheListedDirectoryOpenDuringAndAfterTheirListing) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string& d = directory.path;
  MakeFile(JoinPath(d, "a"), 10);
  MakeDirectory(JoinPath(d, "b"));
  MakeFile(JoinPath(JoinPath(d, "b"), "a"), 20);
  // A refused open gives -1, which no file's size can be, so it stays apart from an empty file's
  // 0.
  const auto sizeOpened = [](const std::string& name) {
    const win::Handle file = OpenForReading(name);
    if (file == win::InvalidHandle()) return -1.0;
    const double size = win::GetFileSize(file, nullptr);
    win::CloseHandle(file);
    return size;
  };
  win::FindData entry;
  const win::Handle search = win::FindFirstFileA((d + "\\*.*").c_str(), &entry);
  ASSERT_NE(search, win::InvalidHandle());
  std::set<std::string> seen;
  do {
    const std::string name = entry.name;
    EXPECT_EQ(entry.nameLength, name.size()) << name;
    if (name == "." || name == "..") continue;
    seen.insert(name);
    // "b" is a directory and cannot be opened as a file.
    EXPECT_EQ(sizeOpened(d + "\\" + name), name == "a" ? 10 : -1) << name;
    // "b\a" begins with the name just listed but is longer, so it must lead to the file of 20
    // bytes. "a\a" passes through a plain file and must fail.
    EXPECT_EQ(sizeOpened(d + "\\" + name + "\\a"), name == "b" ? 20 : -1) << name;
  } while (win::FindNextFileA(search, &entry));
  win::FindClose(search);
  EXPECT_EQ(seen, (std::set<std::string>{"a", "b"}));
  // The search is closed by now, and both the bare name and the path below it must still open.
  EXPECT_EQ(sizeOpened(d + "\\a"), 10);
  EXPECT_EQ(sizeOpened(d + "\\b/a"), 20);
}

TEST(PosixOpen, OpensAListedNameExactlyAsListed) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string& d = directory.path;
  MakeFile(JoinPath(d, "AA"), 100);
  // "aa" differs from "AA" only in case and leads nowhere: if its failed open fell back to a
  // folded match, the total would be 230 instead of 130.
  MakeLink("nowhere", JoinPath(d, "aa"));
  MakeFile(JoinPath(d, "Gone"), 10);
  MakeFile(JoinPath(d, "GONE"), 20);
  const std::vector<EntryState> before = Snapshot(d);
  // The dangling link adds 0; it does not count AA a second time.
  EXPECT_EQ(MeasureDirectory(Txt(d)), 130);

  EXPECT_FALSE(Str(FirstEntryName(Txt(d + "\\*.*"))).empty());
  // Removed after the listing, with "GONE" left behind as the sibling that a folded search would
  // find.
  RemoveFile(JoinPath(d, "Gone"));
  posix_layer::FileCalls calls = posix_layer::fileCalls;
  calls.openAt = CountedOpenAt;
  calls.readDirectory = CountedRead;
  const SwappedCalls swapped(calls);
  opensMade = 0;
  readsMade = 0;
  win::SetLastError(0);
  EXPECT_EQ(OpenForReading(d + "\\Gone"), win::InvalidHandle());
  EXPECT_EQ(win::GetLastError(), win::kErrorFileNotFound);
  EXPECT_EQ(opensMade, 1) << "one open, no scan of the directory";
  EXPECT_EQ(readsMade, 0);
  // A path the user typed is still found with its case folded.
  const win::Handle typed = OpenForReading(d + "/gone");
  EXPECT_NE(typed, win::InvalidHandle());
  // 20 bytes is the size of "GONE", the one match left.
  EXPECT_EQ(win::GetFileSize(typed, nullptr), 20u);
  win::CloseHandle(typed);

  std::vector<EntryState> after = before;
  // The erase needs an entry to be found; "Gone" was made before the snapshot was taken, so there
  // is one.
  after.erase(std::find_if(after.begin(), after.end(),
                           [](const EntryState& entry) { return entry.relativePath == "Gone"; }));
  EXPECT_EQ(Snapshot(d), after);
}

// Descriptors this process holds.
int OpenDescriptors() {
  // The iterator holds a descriptor on the listed directory while it counts, the same in every
  // call, so the results serve only for comparison with one another.
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    count += entry.path().filename() != "." ? 1 : 0;
  }
  return count;
}

// The read-only request that follows a refused request for writing of the
// same name takes the descriptor the refusal opened: one open for both, as
// the measurement makes them. Any other request after the refusal opens
// what it names, and no descriptor is left behind. Under nobody where root
// runs it, since the mode bits refuse root nothing. The result of each
// check is one bit of the exit status.
TEST(PosixOpen, TheReadOnlyRequestAfterARefusedWriteOpensNothingAgain) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  ASSERT_EQ(chmod(directory.path.c_str(), 0755), 0);
  const std::string readonly = directory.path + "\\readonly";
  const std::string other = directory.path + "\\other";
  // The two sizes differ, so a size read through the wrong descriptor gives itself away.
  for (const auto& [name, size] : {std::pair{"readonly", 10}, std::pair{"other", 20}}) {
    const std::string path = JoinPath(directory.path, name);
    MakeFile(path, size);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, while the process may still change it. The five checks add up to 31 at
    // most, so 100 stands apart.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    FirstEntryName(Txt(directory.path + "\\*.*"));  // the names are listed ones: an open each
    posix_layer::FileCalls calls = posix_layer::fileCalls;
    calls.openAt = CountedOpenAt;
    const SwappedCalls swapped(calls);
    // Counted after the listing, so that a descriptor the listing may keep is in both counts.
    const int descriptors = OpenDescriptors();
    const auto refusedForWriting = [](const std::string& name) {
      win::SetLastError(0);
      const win::Handle file =
          win::CreateFileA(name.c_str(), win::kGenericRead | win::kGenericWrite, 0, nullptr,
                           win::kOpenExisting, win::kAttributeNormal, nullptr);
      if (file != win::InvalidHandle()) win::CloseHandle(file);
      // Any other error counts as a wrong answer, not as the refusal asked for.
      return file == win::InvalidHandle() && win::GetLastError() == win::kErrorAccessDenied;
    };
    const auto sizeRead = [](const std::string& name) {
      const win::Handle file = OpenForReading(name);
      const double size = file != win::InvalidHandle() ? win::GetFileSize(file, nullptr) : -1;
      if (file != win::InvalidHandle()) win::CloseHandle(file);
      return size;
    };
    int status = 0;
    opensMade = 0;
    // The size is had with a single open, though the write request is refused and a read-only one
    // follows.
    if (SizeOf(readonly) != 10 || opensMade != 1) status |= 1;
    opensMade = 0;
    // One open for each name. A size of 10 would mean that the descriptor kept from "readonly" was
    // handed out for "other".
    if (!refusedForWriting(readonly) || sizeRead(other) != 20 || opensMade != 2) status |= 2;
    opensMade = 0;
    // Each refusal makes its own open and the read takes over the second one's, which makes two
    // for three requests.
    if (!refusedForWriting(readonly) || !refusedForWriting(readonly) || sizeRead(readonly) != 10 ||
        opensMade != 2) {
      status |= 4;
    }
    if (!refusedForWriting(other) || sizeRead(readonly) != 10) status |= 8;
    // Compared last, after refusals whose descriptor was taken over and refusals whose descriptor
    // was not.
    if (OpenDescriptors() != descriptors) status |= 16;
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: one open for both, 2: another name, 4: a second refusal, 8: read after another's "
         "refusal, 16: a descriptor left";
}

}  // namespace
