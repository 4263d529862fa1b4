#include "platform/accounts-posix.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Configuration {
  const char* text;
  bool oneRead;
};

// When one read of every account answers as the per-name calls do.
TEST(OneReadIsExact, FollowsTheNameServiceLines) {
  const Configuration cases[] = {
      // Sources that list every entry, in any order, with blanks and tabs.
      {"passwd: files systemd\ngroup: files systemd\n", true},
      {"passwd:files\ngroup:files", true},
      {"  passwd:\tsystemd  files\ngroup: systemd files\nhosts: files dns [NOTFOUND=return]\n",
       true},
      {"# passwd: sss\npasswd: files\ngroup: files\nshadow: sss\n", true},
      {"passwd files\ngroup files\n", true},
      // An initgroups line naming the group line's one source.
      {"passwd: files systemd\ngroup: files\ninitgroups: files\n", true},
      // A later line replaces an earlier one.
      {"passwd: sss\npasswd: files\ngroup: files\n", true},
      {"passwd: files\npasswd: sss\ngroup: files\n", false},
      // Action items, other sources, trailing comments.
      {"passwd: files [NOTFOUND=return] systemd\ngroup: files\n", false},
      {"passwd: files\ngroup: files [SUCCESS=merge] systemd\n", false},
      {"passwd: files sss\ngroup: files sss\n", false},
      {"passwd: compat\ngroup: compat\n", false},
      {"passwd: files ldap\ngroup: files\n", false},
      {"passwd: files\ngroup: files # local only\n", false},
      {"passwd: files\ngroup: nis\n", false},
      // A database without a line, or without sources, takes a default.
      {"group: files\n", false},
      {"passwd: files\n", false},
      {"passwd:\ngroup: files\n", false},
      {"", false},
      {"Passwd: files\nGroup: files\n", false},
      // initgroups stops at the first source that knows the user.
      {"passwd: files systemd\ngroup: files systemd\ninitgroups: files systemd\n", false},
      {"passwd: files systemd\ngroup: files systemd\ninitgroups: files\n", false},
      {"passwd: files\ngroup: files\ninitgroups: systemd\n", false},
      {"passwd: files\ngroup: files\ninitgroups: files [SUCCESS=continue]\n", false},
  };
  for (const Configuration& c : cases) {
    EXPECT_EQ(OneReadIsExact(c.text, std::strlen(c.text)), c.oneRead) << c.text;
  }
}

}  // namespace
