#include "platform/mask-posix.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MaskMatches, FollowsTheWin32Rules) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.*", "noextension", true},
      {"*.*", ".profile", true},
      {"*.", "readme", true},
      {"*.", "a.b", false},
      {"?", "", true},  // "?" may match nothing at the end
      {"a?.txt", "a.txt", true},
      {"a?.txt", "ab.txt", true},
      {"a?.txt", "abc.txt", false},
      {"a?b", "a.b", false},  // "?" takes no dot
      {"*.txt", "archive.tar.txt", true},
      {"*.tar", "archive.tar.txt", false},
      {"*a", "banana", true},
      {"*.c*", "a.b.cc", true},
      {"a.*", "a", true},  // "." then "*" also matches the end
      {"a.?", "a", true},
      {"a.", "a", true},
      {"a.b", "a", false},
      {"INBOX.MBX", "inbox.mbx", true},
      {"m\x84*", "M\x8eRTA", true},  // as the program folds: code page 437's a-umlaut
      {"", "a", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(posix_layer::MaskMatches(c.mask, c.name), c.matches) << c.mask << " " << c.name;
  }
}

// A Linux name can be longer than any Windows one; such a name never matches
// and is never written past the matcher's tables.
TEST(MaskMatches, NamesLongerThanWindowsAllowsNeverMatch) {
  const std::string longest(posix_layer::kLongestName, 'n');
  EXPECT_TRUE(posix_layer::MaskMatches("*", longest.c_str()));
  EXPECT_TRUE(posix_layer::MaskMatches("n*n", longest.c_str()));
  for (const std::size_t length : {256u, 300u, 765u}) {
    const std::string name(length, 'n');
    EXPECT_FALSE(posix_layer::MaskMatches("*", name.c_str())) << length;
    EXPECT_FALSE(posix_layer::MaskMatches("n*", name.c_str())) << length;
  }
  const std::string longMask(600, '*');
  EXPECT_TRUE(posix_layer::MaskMatches(longMask.c_str(), longest.c_str()));
}

}  // namespace
