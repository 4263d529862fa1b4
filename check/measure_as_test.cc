// Where a path lies; as root, the entry measured is the one whose owner
// chose the identity.
#include "check/measure_as.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "platform/calls-posix.h"
#include "platform/check-calls-posix.h"
#include "tests/support/test_directory.h"
#include "tests/text_util.h"

namespace {

TEST(LiesWithin, ComparesTypedPathsAsFendrakoReadsThemAndNamesOnDiskExactly) {
  const struct {
    const char* path;
    const char* directory;
    bool typed;
    bool within;
  } cases[] = {
      {"SPOOL\\anna", "spool", true, true},
      {"SPOOL/anna", "spool\\", true, true},
      {"SPOOL", "spool", true, true},
      {"SPOOLS\\anna", "spool", true, false},  // a sibling that starts alike
      {"MAIL\\anna", "spool", true, false},
      {"C:\\MAIL\\anna", "c:\\mail", true, true},
      {"/srv/mail/anna", "/srv/mail", false, true},
      {"/srv/mail/anna", "/srv/mail/", false, true},
      {"/srv/MAIL/anna", "/srv/mail", false, false},  // on disk, case tells apart
      {"/srv/mailx/anna", "/srv/mail", false, false},
      {"/srv", "/srv/mail", false, false},
      {"/anything", "/", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LiesWithin(Txt(c.path), Txt(c.directory), c.typed), c.within)
        << c.path << " in " << c.directory << (c.typed ? " typed" : " on disk");
  }
}

// What the hooked calls do to the entry named kEntry, once: refuse its open
// as itself, or swap another directory in for it when the measurement's
// walk opens it.
constexpr char kEntry[] = "daemon";
enum class Hook { kNone, kGone, kSwapped };
struct Hooked {
  Hook hook;
  std::string spool;  // where the entry lies
  bool done;
};
Hooked hooked;

// Whether the call gets ENOENT, after swapping where the hook says.
bool Hooking(const char* name, int flags) {
  if (hooked.done || std::strcmp(name, kEntry) != 0) return false;
  if (hooked.hook == Hook::kGone && (flags & O_NOFOLLOW) != 0) {
    hooked.done = true;
    return true;
  }
  if (hooked.hook == Hook::kSwapped && (flags & O_DIRECTORY) != 0) {
    const std::string entry = JoinPath(hooked.spool, kEntry);
    EXPECT_EQ(rename(entry.c_str(), JoinPath(hooked.spool, ".held").c_str()), 0);
    EXPECT_EQ(rename(JoinPath(hooked.spool, ".other").c_str(), entry.c_str()), 0);
    hooked.done = true;
  }
  return false;
}

int OpenAtHooked(int directory, const char* name, int flags) {
  if (Hooking(name, flags)) {
    errno = ENOENT;
    return -1;
  }
  return posix_layer::SystemFileCalls().openAt(directory, name, flags);
}

int OpenAtResolvingHooked(int directory, const char* name, int flags, unsigned long long resolve) {
  if (Hooking(name, flags)) {
    errno = ENOENT;
    return -1;
  }
  return posix_layer::SystemFileCalls().openAtResolving(directory, name, flags, resolve);
}

// The names of the entries a measurement handed on.
struct SeenNames final : EntryStream {
  void ListingTried(const Explanation&) override {}
  void Entry(const ExplainedEntry& entry, std::uint32_t) override { names.insert(Str(entry.name)); }
  std::set<std::string> names;
};

TEST(MeasureAsRoot, TheEntryMeasuredIsTheOneWhoseOwnerChoseTheIdentity) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: only root can take a user's identity";
  const passwd* daemon = getpwnam(kEntry);
  if (daemon == nullptr || daemon->pw_uid == 0) GTEST_SKIP() << "no daemon account";
  const uid_t daemonUid = daemon->pw_uid;
  const gid_t daemonGid = daemon->pw_gid;
  char pattern[] = "/tmp/fendrakoheldXXXXXX";  // no "-", which would cut the tail
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string top = pattern;
  ASSERT_EQ(chmod(top.c_str(), 0755), 0);
  const struct {
    Hook hook;
    const char* measuredAs;
    std::string reason;
    std::uint64_t bytes;
  } cases[] = {
      {Hook::kNone, kEntry, "", 100},
      {Hook::kGone, "nobody", "its owner cannot be read: file not found", 0},
      // Another directory in its place, which daemon's group may read: not
      // measured as daemon, nothing of it shown; the reason names the spool.
      {Hook::kSwapped, "nobody", "", 0},
  };
  int made = 0;
  for (const auto& c : cases) {
    // A spool of its own for each case.
    const std::string spool = JoinPath(top, "spool" + std::to_string(++made));
    const std::string reason = c.hook == Hook::kSwapped
                                   ? "the mail directory reached is not " + spool + "'s entry"
                                   : c.reason;
    SCOPED_TRACE(reason);
    MakeDirectory(spool);
    // daemon's, so that the swap, made while daemon's identity is in force,
    // may rename its entries.
    ASSERT_EQ(chown(spool.c_str(), daemonUid, daemonGid), 0);
    const std::string home = JoinPath(spool, kEntry);
    MakeDirectory(home);
    MakeFile(JoinPath(home, "inbox"), 100);
    ASSERT_EQ(chown(home.c_str(), daemonUid, daemonGid), 0);
    ASSERT_EQ(chown(JoinPath(home, "inbox").c_str(), daemonUid, daemonGid), 0);
    ASSERT_EQ(chmod(JoinPath(home, "inbox").c_str(), 0600), 0);
    const std::string other = JoinPath(spool, ".other");
    MakeDirectory(other);
    MakeFile(JoinPath(other, "secret"), 7);
    ASSERT_EQ(chown(other.c_str(), 0, daemonGid), 0);
    ASSERT_EQ(chmod(other.c_str(), 0750), 0);

    hooked = Hooked{c.hook, spool, false};
    posix_layer::FileCalls calls = posix_layer::SystemFileCalls();
    calls.openAt = OpenAtHooked;
    calls.openAtResolving = OpenAtResolvingHooked;
    const posix_layer::FileCalls kept = posix_layer::fileCalls;
    posix_layer::fileCalls = posix_layer::CheckFileCalls(calls);
    SpoolEntry entry;
    entry.name = Txt(kEntry);
    entry.directory = true;
    MeasureRequest request;
    request.login = entry.name;
    request.tail = Txt("-P" + spool + "/~U -W1");
    request.measurer = Measurer::kEntryOwner;
    request.caller = Txt("root");
    request.entry = &entry;
    request.spool = Txt(spool);
    request.spoolOnDisk = Txt(spool);
    SeenNames seen;
    request.stream = &seen;
    const auto measured = MeasureLogin(request);
    posix_layer::fileCalls = kept;

    EXPECT_EQ(c.hook == Hook::kNone, !hooked.done);
    EXPECT_EQ(geteuid(), 0u);
    EXPECT_EQ(Str(measured.summary.measuredAs), c.measuredAs);
    EXPECT_EQ(Str(measured.summary.reason), reason);
    EXPECT_EQ(measured.summary.entryNotReached, c.hook == Hook::kSwapped);
    EXPECT_EQ(measured.summary.bytes.low, c.bytes);
    EXPECT_EQ(seen.names.count("secret"), 0u);
    EXPECT_EQ(seen.names.count("inbox"), c.hook == Hook::kSwapped ? 0u : 1u);
  }
  std::filesystem::remove_all(top);
}

}  // namespace
