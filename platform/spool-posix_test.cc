// The spool's listing on Linux: every entry as it is itself, links not
// followed, names fendrako's own listing leaves out; links followed only
// when asked, with the identity in force; an entry held as itself, its
// owner and type read from the hold, and a held link followed as held.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "platform/spool.h"
#include "tests/support/test_directory.h"
#include "tests/text_util.h"

namespace {

// directory, link, hidden, system
using Kind = std::tuple<bool, bool, bool, bool>;

struct Listed final : SpoolEntrySink {
  std::map<std::string, Kind> kinds;
  void Take(SpoolEntry&& entry) override;
};

void Listed::Take(SpoolEntry&& entry) {
  const std::string name = Str(entry.name);
  EXPECT_EQ(kinds.count(name), 0u) << name;
  kinds[name] = Kind{entry.directory, entry.link, entry.hidden, entry.system};
}

// The spool of these tests: what a user may place at its top.
struct Spool {
  Spool() {
    MakeDirectory(JoinPath(top.path, "anna"));
    MakeDirectory(JoinPath(top.path, ".old"));
    MakeDirectory(JoinPath(top.path, "a\\b"));
    MakeFile(JoinPath(top.path, "mbox"), 10);
    EXPECT_EQ(mkfifo(JoinPath(top.path, "pipe").c_str(), 0600), 0);
    EXPECT_EQ(symlink("anna", JoinPath(top.path, "todir").c_str()), 0);
    EXPECT_EQ(symlink("mbox", JoinPath(top.path, "tofile").c_str()), 0);
    EXPECT_EQ(symlink("missing", JoinPath(top.path, "tonowhere").c_str()), 0);
  }
  TemporaryDirectory top;
};

TEST(SpoolListing, GivesEveryEntryAsItIsItself) {
  const Spool spool;
  // A link is only a link, whatever it leads to; "." and ".." are no entries.
  const std::map<std::string, Kind> expected = {
      {"anna", {true, false, false, false}},   {".old", {true, false, true, false}},
      {"a\\b", {true, false, false, false}},   {"mbox", {false, false, false, false}},
      {"pipe", {false, false, false, true}},   {"todir", {false, true, false, false}},
      {"tofile", {false, true, false, false}}, {"tonowhere", {false, true, false, false}},
  };
  char* real = realpath(spool.top.path.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string onDisk = real;
  free(real);
  // Named as fendrako names a path: either separator, one at the end too.
  std::string typed = spool.top.path;
  for (char& c : typed) c = c == '/' ? '\\' : c;
  for (const std::string& name : {spool.top.path, typed, spool.top.path + "/"}) {
    SCOPED_TRACE(name);
    Listed listed;
    const SpoolListing listing = ListSpool(Txt(name), &listed);
    EXPECT_EQ(listing.refusal, 0u);
    EXPECT_EQ(Str(listing.onDisk), onDisk);
    EXPECT_EQ(listed.kinds, expected);
  }
}

// The hold's look, as a tuple: refusal, directory, link, owner known, owner,
// others may write.
using Held = std::tuple<win::Dword, bool, bool, bool, std::uint32_t, bool>;
Held Hold(const Spool& spool, const char* name) {
  const HeldEntry held = HoldSpoolEntry(Txt(spool.top.path), Txt(name));
  ReleaseSpoolEntry();
  return Held{held.refusal,    held.directory, held.link,
              held.ownerKnown, held.owner,     held.othersMayWrite};
}

TEST(SpoolHold, GivesTheEntryItselfItsOwnerAndWhetherOthersMayWriteTheSpool) {
  const Spool spool;
  const std::uint32_t me = geteuid();
  EXPECT_EQ(Hold(spool, "anna"), (Held{0, true, false, true, me, false}));
  EXPECT_EQ(Hold(spool, "todir"), (Held{0, false, true, true, me, false}));
  EXPECT_EQ(Hold(spool, "tonowhere"), (Held{0, false, true, true, me, false}));
  EXPECT_EQ(std::get<0>(Hold(spool, "missing")), win::kErrorFileNotFound);
  // The spool's mode as its first hold finds it; 02775: only its owner and group.
  for (const auto& [mode, othersMayWrite] : {std::pair{01777, true}, std::pair{02775, false}}) {
    const Spool other;
    ASSERT_EQ(chmod(other.top.path.c_str(), mode), 0);
    EXPECT_EQ(std::get<5>(Hold(other, "anna")), othersMayWrite) << mode;
  }
  if (geteuid() != 0) return;
  // A link's own owner, not its end's.
  ASSERT_EQ(lchown(JoinPath(spool.top.path, "todir").c_str(), 4242, 4242), 0);
  EXPECT_EQ(std::get<4>(Hold(spool, "todir")), 4242u);
}

TEST(SpoolHold, AHeldLinkIsFollowedAsItWasHeldNotAsItIsNamedNow) {
  const Spool spool;
  const Text top = Txt(spool.top.path);
  const std::string link = JoinPath(spool.top.path, "todir");
  HoldSpoolEntry(top, Txt("todir"));
  // Swapped under the hold for a link to a file: the held one still leads
  // to the directory, the name now leads elsewhere.
  ASSERT_EQ(rename(link.c_str(), JoinPath(spool.top.path, ".was").c_str()), 0);
  ASSERT_EQ(symlink("mbox", link.c_str()), 0);
  EXPECT_EQ(FollowSpoolLink(top, Txt("todir")), 0u);
  EXPECT_EQ(FollowSpoolLink(top, Txt("tofile")), win::kErrorDirectoryNameInvalid);
  ReleaseSpoolEntry();
  EXPECT_EQ(FollowSpoolLink(top, Txt("todir")), win::kErrorDirectoryNameInvalid);
}

TEST(SpoolListing, RefusesWhatIsNoDirectory) {
  const Spool spool;
  for (const std::string& name :
       {JoinPath(spool.top.path, "missing"), JoinPath(spool.top.path, "mbox")}) {
    Listed listed;
    EXPECT_EQ(ListSpool(Txt(name), &listed).refusal, win::kErrorPathNotFound) << name;
    EXPECT_TRUE(listed.kinds.empty());
  }
}

TEST(SpoolLink, IsFollowedWithTheIdentityInForce) {
  const Spool spool;
  const Text top = Txt(spool.top.path);
  const struct {
    const char* link;
    win::Dword followed;
  } cases[] = {
      {"todir", 0},
      {"tofile", win::kErrorDirectoryNameInvalid},
      {"tonowhere", win::kErrorFileNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(FollowSpoolLink(top, Txt(c.link)), c.followed) << c.link;
  if (geteuid() != 0) return;
  // As nobody, a link into a directory only root may enter leads nowhere
  // it may go, whether the place exists or not.
  const std::string locked = JoinPath(spool.top.path, "locked");
  MakeDirectory(locked);
  MakeDirectory(JoinPath(locked, "sub"));
  ASSERT_EQ(chmod(locked.c_str(), 0700), 0);
  ASSERT_EQ(symlink("locked/sub", JoinPath(spool.top.path, "intolocked").c_str()), 0);
  ASSERT_EQ(symlink("locked/none", JoinPath(spool.top.path, "intolockednone").c_str()), 0);
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(seteuid(nobody->pw_uid), 0);
  const win::Dword sub = FollowSpoolLink(top, Txt("intolocked"));
  const win::Dword none = FollowSpoolLink(top, Txt("intolockednone"));
  ASSERT_EQ(seteuid(0), 0);
  EXPECT_EQ((std::pair{sub, none}), (std::pair{win::kErrorAccessDenied, win::kErrorAccessDenied}));
  EXPECT_EQ(FollowSpoolLink(top, Txt("intolocked")), 0u);
}

}  // namespace
