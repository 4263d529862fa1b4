// The switch to another account's identity and back, over a played kernel
// of ids: each switch is read back, and any difference from what was meant
// ends the process; a refused step leaves the caller's ids in force.
#include "platform/identity-posix.h"

#include <gtest/gtest.h>
#include <pwd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/identity.h"
#include "tests/text_util.h"

namespace {

constexpr uid_t kCaller = 0;

// The ids the played kernel holds: real, effective, saved.
struct Ids {
  uid_t users[3];
  gid_t groups[3];
  std::vector<gid_t> supplementary;
};
Ids ids;

// How its answers differ from what it holds, and when.
enum class When { kNever, kAtTheUser, kBackAtTheCaller };
struct Lie {
  When when;
  void (*change)(Ids* answer);
  const char* what;
};
Lie lie;
int refusedUserSwitch = 0;  // errno of a refused seteuid; 0 for none
bool switched = false;      // some switch to a user was made

bool Lying() {
  const bool atUser = ids.users[1] != kCaller;
  return (lie.when == When::kAtTheUser && atUser) ||
         (lie.when == When::kBackAtTheCaller && switched && !atUser);
}

Ids Answer() {
  Ids answer = ids;
  if (Lying()) lie.change(&answer);
  return answer;
}

int groupChanges = 0;  // setgroups and setegid calls made

int SetGroups(std::size_t count, const gid_t* groups) {
  ++groupChanges;
  ids.supplementary.assign(groups, groups + count);
  return 0;
}
int SetEffectiveGroup(gid_t group) {
  ++groupChanges;
  ids.groups[1] = group;
  return 0;
}
int SetEffectiveUser(uid_t user) {
  if (user != kCaller && refusedUserSwitch != 0) {
    errno = refusedUserSwitch;
    return -1;
  }
  switched = switched || user != kCaller;
  ids.users[1] = user;
  return 0;
}
int GetUsers(uid_t* real, uid_t* effective, uid_t* saved) {
  const Ids answer = Answer();
  *real = answer.users[0];
  *effective = answer.users[1];
  *saved = answer.users[2];
  return 0;
}
int GetGroups(gid_t* real, gid_t* effective, gid_t* saved) {
  const Ids answer = Answer();
  *real = answer.groups[0];
  *effective = answer.groups[1];
  *saved = answer.groups[2];
  return 0;
}
int GetSupplementaryGroups(int room, gid_t* groups) {
  const Ids answer = Answer();
  const int count = static_cast<int>(answer.supplementary.size());
  if (room == 0) return count;
  if (room < count) {
    errno = EINVAL;
    return -1;
  }
  // In another order than set: the kernel keeps them sorted its own way.
  std::reverse_copy(answer.supplementary.begin(), answer.supplementary.end(), groups);
  return count;
}

// The played kernel as root with two groups, nothing lying, for the length
// of a scope.
struct PlayedKernel {
  explicit PlayedKernel(const Lie& played) {
    ids = Ids{{kCaller, kCaller, kCaller}, {0, 0, 0}, {0, 4}};
    lie = played;
    refusedUserSwitch = 0;
    switched = false;
    UseIdentityCalls(IdentityCalls{SetGroups, SetEffectiveGroup, SetEffectiveUser, GetUsers,
                                   GetGroups, GetSupplementaryGroups});
  }
  ~PlayedKernel() { UseIdentityCalls(SystemIdentityCalls()); }
  PlayedKernel(const PlayedKernel&) = delete;
  PlayedKernel& operator=(const PlayedKernel&) = delete;
};

void Switch() {
  TakeIdentityOf(Txt("nobody"), AccountUse::kGiven, EntryOwner());
  TakeCallerIdentity();
}

TEST(IdentitySwitch, IsReadBackAndEndsTheProcessOnAnyDifference) {
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) GTEST_SKIP() << "no nobody account";
  const uid_t user = nobody->pw_uid;
  {
    const PlayedKernel kernel(Lie{When::kNever, nullptr, "nothing"});
    const IdentityTaken taken = TakeIdentityOf(Txt("nobody"), AccountUse::kGiven, EntryOwner());
    EXPECT_EQ(Str(taken.account), "nobody");
    EXPECT_TRUE(OtherIdentityInForce());
    EXPECT_EQ((std::vector<uid_t>(ids.users, ids.users + 3)),
              (std::vector<uid_t>{kCaller, user, kCaller}));
    EXPECT_EQ(ids.groups[1], nobody->pw_gid);
    TakeCallerIdentity();
    EXPECT_FALSE(OtherIdentityInForce());
    EXPECT_EQ(ids.users[1], kCaller);
    EXPECT_EQ(ids.supplementary, (std::vector<gid_t>{0, 4}));
  }
  const Lie lies[] = {
      {When::kAtTheUser, [](Ids* a) { a->users[0] = a->users[1]; }, "real uid changed"},
      {When::kAtTheUser, [](Ids* a) { a->users[2] = a->users[1]; }, "saved uid changed"},
      {When::kAtTheUser, [](Ids* a) { a->groups[1] = 0; }, "effective gid kept"},
      {When::kAtTheUser, [](Ids* a) { a->groups[2] = a->groups[1]; }, "saved gid changed"},
      {When::kAtTheUser, [](Ids* a) { a->supplementary.push_back(0); }, "a group of root's kept"},
      {When::kBackAtTheCaller, [](Ids* a) { a->users[1] = 4242; }, "effective uid not back"},
      {When::kBackAtTheCaller, [](Ids* a) { a->supplementary.pop_back(); }, "a group missing"},
  };
  for (const Lie& played : lies) {
    const PlayedKernel kernel(played);
    EXPECT_DEATH(Switch(), "the ids in force are not the ones meant") << played.what;
  }
  // Between users only the uid goes back: the next switch to the same
  // groups changes none, a lie on that way back ends the process too, and
  // TakeCallerIdentity takes the caller's groups back.
  {
    const PlayedKernel kernel(Lie{When::kNever, nullptr, "nothing"});
    TakeIdentityOf(Txt("nobody"), AccountUse::kGiven, EntryOwner());
    const std::vector<gid_t> nobodysGroups = ids.supplementary;
    TakeCallerUser();
    EXPECT_FALSE(OtherIdentityInForce());
    EXPECT_EQ((std::vector<gid_t>{ids.users[1], ids.groups[1]}),
              (std::vector<gid_t>{kCaller, nobody->pw_gid}));
    EXPECT_EQ(ids.supplementary, nobodysGroups);
    groupChanges = 0;
    EXPECT_EQ(Str(TakeIdentityOf(Txt("nobody"), AccountUse::kGiven, EntryOwner()).account),
              "nobody");
    EXPECT_EQ(groupChanges, 0);
    EXPECT_EQ(ids.users[1], user);
    TakeCallerUser();
    TakeCallerIdentity();
    EXPECT_EQ((std::vector<gid_t>{ids.users[1], ids.groups[1]}), (std::vector<gid_t>{0, 0}));
    EXPECT_EQ(ids.supplementary, (std::vector<gid_t>{0, 4}));
  }
  {
    const PlayedKernel kernel(
        Lie{When::kBackAtTheCaller, [](Ids* a) { a->groups[1] = 0; }, "gid taken back"});
    EXPECT_DEATH(
        {
          TakeIdentityOf(Txt("nobody"), AccountUse::kGiven, EntryOwner());
          TakeCallerUser();
        },
        "the ids in force are not the ones meant");
  }
  // A step refused is undone, read back, and says why.
  const PlayedKernel kernel(Lie{When::kNever, nullptr, "nothing"});
  refusedUserSwitch = EINVAL;
  const IdentityTaken taken = TakeIdentityOf(Txt("nobody"), AccountUse::kGiven, EntryOwner());
  EXPECT_EQ(Str(taken.reason), "its identity cannot be taken (uid " + std::to_string(user) +
                                   " not mapped in this user namespace)");
  EXPECT_FALSE(OtherIdentityInForce());
  EXPECT_EQ((std::vector<gid_t>{ids.users[1], ids.groups[1]}), (std::vector<gid_t>{0, 0}));
  EXPECT_EQ(ids.supplementary, (std::vector<gid_t>{0, 4}));
}

}  // namespace
