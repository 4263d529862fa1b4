// fendrako-check's file calls: no entry passes a link into the check's own
// process or ends in /proc, with openat2 and with the walk that stands in
// where the kernel has none (ENOSYS) or a seccomp filter refuses it (EPERM),
// which must give the same answers; a listing counts as reaching a held
// spool entry only through that entry.
#include "platform/check-calls-posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "measure/directory.h"
#include "platform/path-posix.h"
#include "platform/spool.h"
#include "platform/win32.h"
#include "tests/support/test_directory.h"
#include "tests/text_util.h"

namespace {

// openat2 as the kernel answers, or refused with refusal; counted.
int openat2Refusal = 0;
int openat2Calls = 0;
int Openat2(int directory, const char* name, int flags, unsigned long long resolve) {
  ++openat2Calls;
  if (openat2Refusal == 0) {
    return posix_layer::SystemFileCalls().openAtResolving(directory, name, flags, resolve);
  }
  errno = openat2Refusal;
  return -1;
}

// The check's calls over the system's, openat2 refused with refusal (0:
// not refused), for the length of a scope.
struct CheckCalls {
  explicit CheckCalls(int refusal) : kept(posix_layer::fileCalls) {
    openat2Refusal = refusal;
    openat2Calls = 0;
    posix_layer::FileCalls calls = posix_layer::SystemFileCalls();
    calls.openAtResolving = Openat2;
    posix_layer::fileCalls = posix_layer::CheckFileCalls(calls);
  }
  ~CheckCalls() { posix_layer::fileCalls = kept; }
  CheckCalls(const CheckCalls&) = delete;
  CheckCalls& operator=(const CheckCalls&) = delete;
  posix_layer::FileCalls kept;
};

// What the listing and the open make of an entry.
struct Seen {
  win::Dword attributes;
  win::Dword refusal;  // of the open, 0 when it opened
  std::uint64_t size;
  bool operator==(const Seen& other) const {
    return attributes == other.attributes && refusal == other.refusal && size == other.size;
  }
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << "{attributes " << seen.attributes << ", refusal " << seen.refusal << ", size "
             << seen.size << "}";
}

// Every entry of directory but the dot entries, listed and opened as the
// measurement opens them.
std::map<std::string, Seen> SeenIn(const std::string& directory) {
  std::map<std::string, Seen> seen;
  win::FindData entry;
  const win::Handle search = win::FindFirstFileA((directory + "\\*.*").c_str(), &entry);
  if (search == win::InvalidHandle()) return seen;
  do {
    const std::string name = entry.name;
    if (name == "." || name == "..") continue;
    win::SetLastError(0);
    const win::Handle file =
        win::CreateFileA((directory + "\\" + name).c_str(), win::kGenericRead, 0, nullptr,
                         win::kOpenExisting, win::kAttributeNormal, nullptr);
    Seen& it = seen[name];
    it = Seen{entry.attributes, win::GetLastError(), 0};
    if (file != win::InvalidHandle()) {
      it.refusal = 0;
      it.size = win::GetFileSize(file, nullptr);
      win::CloseHandle(file);
    }
  } while (win::FindNextFileA(search, &entry));
  win::FindClose(search);
  return seen;
}

void MakeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// The refusal of a listing of pattern, 0 when it lists.
win::Dword ListingRefusal(const std::string& pattern) {
  win::FindData entry;
  win::SetLastError(0);
  const win::Handle search = win::FindFirstFileA(pattern.c_str(), &entry);
  if (search == win::InvalidHandle()) return win::GetLastError();
  win::FindClose(search);
  return 0;
}

constexpr win::Dword kLink = win::kAttributeReparsePoint;
constexpr win::Dword kInProc = win::kErrorCantAccessFile;

TEST(CheckCalls, NoEntryPassesALinkIntoProcWithOrWithoutOpenat2) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string& d = directory.path;
  MakeFile(JoinPath(d, "inbox"), 100);
  MakeDirectory(JoinPath(d, "sub"));
  MakeFile(JoinPath(JoinPath(d, "sub"), "deep"), 7);
  const std::map<std::string, std::string> links = {
      {"toinbox", "inbox"},
      {"chain", "toinbox"},
      {"dots", "sub/../inbox"},
      {"absolute", "//" + d + "/./inbox"},
      {"todir", "sub"},
      {"todirslash", "sub/"},
      {"throughlink", "todir/deep"},
      {"fileslash", "inbox/"},
      {"loop", "loop"},
      {"dangling", "nowhere"},
      // Links into the process that measures, and others ending in /proc.
      {"cwd", "/proc/self/cwd"},
      {"out", "/proc/self/fd/1"},
      {"fd3", "/proc/self/fd/3"},
      {"fdmissing", "/proc/self/fd/999"},  // refused as one this process has
      {"root", "/proc/self/root"},
      {"rootpath", "/proc/self/root" + d + "/inbox"},
      {"tocwd", "cwd"},
      {"status", "/proc/self/status"},
      {"proc", "/proc"},
      // Through /proc without a link there: the same in every process.
      {"procparent", "/proc/.." + d + "/inbox"},
  };
  for (const auto& [name, target] : links) MakeLink(target, JoinPath(d, name));
  const Seen kDirectoryLink{win::kAttributeDirectory | kLink, win::kErrorAccessDenied, 0};
  const Seen kRefusedInProc{kLink, kInProc, 0};
  const std::map<std::string, Seen> expected = {
      {"inbox", {win::kAttributeNormal, 0, 100}},
      {"sub", {win::kAttributeDirectory, win::kErrorAccessDenied, 0}},
      {"toinbox", {kLink, 0, 100}},
      {"chain", {kLink, 0, 100}},
      {"dots", {kLink, 0, 100}},
      {"absolute", {kLink, 0, 100}},
      {"todir", kDirectoryLink},
      {"todirslash", kDirectoryLink},
      {"throughlink", {kLink, 0, 7}},
      {"fileslash", {kLink, win::kErrorPathNotFound, 0}},
      {"loop", {kLink, win::kErrorGeneralFailure, 0}},
      {"dangling", {kLink, win::kErrorFileNotFound, 0}},
      {"cwd", kRefusedInProc},
      {"out", kRefusedInProc},
      {"fd3", kRefusedInProc},
      {"fdmissing", kRefusedInProc},
      {"root", kRefusedInProc},
      {"rootpath", kRefusedInProc},
      {"tocwd", kRefusedInProc},
      {"status", kRefusedInProc},
      {"proc", kRefusedInProc},
      {"procparent", {kLink, 0, 100}},
  };
  struct Listing {
    std::string pattern;
    win::Dword refusal;
  };
  const Listing listings[] = {
      {d + "\\todir\\*.*", 0},       {d + "\\cwd\\*.*", kInProc},
      {d + "\\tocwd\\*.*", kInProc}, {d + "\\root\\tmp\\*.*", kInProc},
      {d + "\\proc\\*.*", kInProc},
  };
  // The kernel's answers, then the walk's where openat2 is missing or
  // refused: the walk asks openat2 nothing after the first refusal.
  const std::pair<int, const char*> kernels[] = {
      {0, "openat2"}, {ENOSYS, "no openat2"}, {EPERM, "openat2 refused"}};
  for (const auto& [refusal, kernel] : kernels) {
    SCOPED_TRACE(kernel);
    const CheckCalls calls(refusal);
    EXPECT_EQ(SeenIn(d), expected);
    for (const Listing& listing : listings) {
      EXPECT_EQ(ListingRefusal(listing.pattern), listing.refusal) << listing.pattern;
    }
    EXPECT_EQ(MeasureDirectory(Txt(d)), 100 * 6 + 7);
    if (refusal != 0) {
      EXPECT_EQ(openat2Calls, 1);
    } else {
      EXPECT_GT(openat2Calls, 1);
    }
  }
  // fendrako's own calls follow every link, in its own process.
  EXPECT_EQ(SeenIn(d).at("rootpath"), (Seen{kLink, 0, 100}));
}

// In a sticky world-writable directory the kernel follows a link only for
// its owner or the directory's (fs.protected_symlinks), and so does the walk.
TEST(CheckCalls, TheWalkFollowsOthersLinksInStickyDirectoriesAsTheKernelDoes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another account";
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string& d = directory.path;
  ASSERT_EQ(chmod(d.c_str(), 01777), 0);
  MakeFile(JoinPath(d, "inbox"), 100);
  MakeLink("inbox", JoinPath(d, "mine"));
  MakeLink("inbox", JoinPath(d, "theirs"));
  ASSERT_EQ(lchown(JoinPath(d, "theirs").c_str(), 65534, 65534), 0);
  char setting = '1';
  const int sysctl = open("/proc/sys/fs/protected_symlinks", O_RDONLY);
  if (sysctl >= 0) {
    EXPECT_EQ(read(sysctl, &setting, 1), 1);
    close(sysctl);
  }
  const bool followed = setting == '0';
  for (const int refusal : {0, ENOSYS}) {
    SCOPED_TRACE(refusal == 0 ? "openat2" : "no openat2");
    const CheckCalls calls(refusal);
    const std::map<std::string, Seen> seen = SeenIn(d);
    EXPECT_EQ(seen.at("mine"), (Seen{kLink, 0, 100}));
    EXPECT_EQ(seen.at("theirs"),
              (Seen{kLink, followed ? 0 : win::kErrorAccessDenied, followed ? 100u : 0u}));
  }
}

// Whether a listing of pattern reached the entry held, as the measurement
// asks once the listing has started or failed.
bool ListingReaches(const std::string& pattern) {
  win::FindData entry;
  const win::Handle search = win::FindFirstFileA(pattern.c_str(), &entry);
  const bool reached = ListingReachedHeldEntry(search != win::InvalidHandle());
  if (search != win::InvalidHandle()) win::FindClose(search);
  return reached;
}

TEST(CheckCalls, AListingReachesAHeldSpoolEntryOnlyThroughThatEntry) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string& d = directory.path;
  const std::string spool = JoinPath(d, "spool");
  for (const char* made :
       {"spool", "spool/anna", "spool/anna/sub", "elsewhere", "other", "other/anna"}) {
    MakeDirectory(JoinPath(d, made));
  }
  MakeFile(JoinPath(d, "spool/anna/inbox"), 100);
  MakeLink("../elsewhere", JoinPath(spool, "link"));
  MakeLink("../elsewhere", JoinPath(spool, "samelinkend"));
  MakeLink("anna", JoinPath(spool, "toanna"));
  MakeLink("spool/anna", JoinPath(d, "alias"));
  const struct {
    const char* held;
    std::string pattern;
    bool reached;
  } cases[] = {
      {"anna", d + "\\spool\\anna\\*.*", true},
      {"anna", d + "\\SPOOL\\anna\\*.*", true},  // fendrako's spelling of the path
      {"anna", d + "\\spool\\anna\\sub\\*.*", true},
      // The held directory itself, whichever way leads there.
      {"anna", d + "\\alias\\*.*", true},
      {"anna", d + "\\spool\\toanna\\*.*", true},
      {"anna", d + "\\other\\anna\\*.*", false},
      {"anna", d + "\\spool\\anna\\..\\*.*", false},
      // Not listed: whether the walk got to the entry.
      {"anna", d + "\\spool\\anna\\missing\\*.*", true},
      {"anna", d + "\\other\\missing\\*.*", false},
      // A link only through itself: not its end reached another way.
      {"link", d + "\\spool\\link\\*.*", true},
      {"link", d + "\\spool\\link\\..\\spool\\*.*", false},
      {"link", d + "\\elsewhere\\*.*", false},
      {"link", d + "\\spool\\samelinkend\\*.*", false},
  };
  // Remembered walks open a path known from the walk before in one call.
  const auto learn = [&](const char* held, const std::string& pattern, bool remembered) {
    if (!remembered) return;
    ASSERT_EQ(HoldSpoolEntry(Txt(spool), Txt(held)).refusal, 0u);
    ListingReaches(pattern);
    ReleaseSpoolEntry();
  };
  for (const auto& [refusal, remembered] : {std::pair{0, false}, std::pair{ENOSYS, false},
                                            std::pair{0, true}, std::pair{ENOSYS, true}}) {
    SCOPED_TRACE(refusal == 0 ? "openat2" : "no openat2");
    SCOPED_TRACE(remembered ? "walks remembered" : "walks asked again");
    const CheckCalls calls(refusal);
    posix_layer::RememberWalks(remembered);
    EXPECT_TRUE(ListingReaches(d + "\\other\\anna\\*.*")) << "nothing held";
    for (const auto& c : cases) {
      learn(c.held, c.pattern, remembered);
      ASSERT_EQ(HoldSpoolEntry(Txt(spool), Txt(c.held)).refusal, 0u);
      EXPECT_EQ(ListingReaches(c.pattern), c.reached) << c.held << ": " << c.pattern;
      // Once not reached, nothing more is read until the hold ends.
      EXPECT_EQ(ListingRefusal(d + "\\spool\\anna\\*.*"), c.reached ? 0 : win::kErrorAccessDenied)
          << c.pattern;
      ReleaseSpoolEntry();
      EXPECT_EQ(ListingRefusal(d + "\\spool\\anna\\*.*"), 0u);
    }
    // Swapped between the hold and the listing: another directory, and
    // another link to the same end.
    const std::pair<const char*, const char*> swaps[] = {{"anna", nullptr},
                                                         {"link", "../elsewhere"}};
    for (const auto& [name, target] : swaps) {
      const std::string entry = JoinPath(spool, name);
      learn(name, d + "\\spool\\" + name + "\\*.*", remembered);
      ASSERT_EQ(HoldSpoolEntry(Txt(spool), Txt(name)).refusal, 0u);
      ASSERT_EQ(rename(entry.c_str(), (entry + ".held").c_str()), 0);
      if (target == nullptr) {
        MakeDirectory(entry);
      } else {
        MakeLink(target, entry);
      }
      EXPECT_FALSE(ListingReaches(d + "\\spool\\" + name + "\\*.*")) << name;
      ReleaseSpoolEntry();
      std::filesystem::remove_all(entry);
      ASSERT_EQ(rename((entry + ".held").c_str(), entry.c_str()), 0);
    }
  }
  posix_layer::RememberWalks(false);
}

}  // namespace
