// The hints where the check and fendrako would part (the directory measured
// outside the spool listed, an account whose uid names another, a user not
// measured) and where the check's own command line went wrong.
#include "check/reports/hints.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/text_util.h"

namespace {

// An explanation of a measured login with the path "-Pmail/~U".
Explanation Measured(const char* account) {
  Explanation e;
  e.accountName = Txt(account);
  e.loginName = e.accountName;
  e.measuredAs = e.accountName;
  e.listed = true;
  e.decision.fieldCount = 3;
  e.decision.settings.warningSize = 10;
  FieldEffect path;
  path.field = Txt("Pmail/~U ");
  path.option = Option::kPath;
  e.fields.Add(static_cast<FieldEffect&&>(path));
  FieldEffect warning;
  warning.field = Txt("W10");
  warning.option = Option::kWarningSize;
  e.fields.Add(static_cast<FieldEffect&&>(warning));
  return e;
}

bool HasHint(const Explanation& e, const std::string& start, const char* checkOption = "") {
  for (const Text& hint : HintsFor(e, Txt(checkOption))) {
    if (Str(hint).rfind(start, 0) == 0) return true;
  }
  return false;
}

TEST(IdentityHints, SayWhereFendrakoRunByTheUserWouldPart) {
  constexpr char kUid[] = "The account database names this account's uid";
  constexpr char kOutside[] = "The directory measured,";
  constexpr char kNothing[] = "Nothing was measured (";
  Explanation e = Measured("anna2");
  EXPECT_FALSE(HasHint(e, kUid) || HasHint(e, kOutside) || HasHint(e, kNothing));
  e.uidAccount = Txt("anna2");  // the uid names the account itself
  EXPECT_FALSE(HasHint(e, kUid));
  e.uidAccount = Txt("anna");
  EXPECT_TRUE(HasHint(e, kUid));
  e.fields[0].field = Txt("Pmail/shared ");  // no ~U: the login name does not matter
  EXPECT_FALSE(HasHint(e, kUid));

  e = Measured("anna");
  e.resolved = Txt("/srv/MAIL/anna");
  e.outsideSpool = Txt("/srv/mail");
  EXPECT_TRUE(HasHint(e, kOutside));

  e = Measured("a\\b");
  e.listed = false;
  e.measuredAs = Text();
  e.reason = Txt("the name holds a backslash, which fendrako reads as a folder separator");
  const List<Text> hints = HintsFor(e, Text());
  ASSERT_GT(hints.Count(), 0u);
  EXPECT_EQ(Str(hints[0]),
            "Nothing was measured (the name holds a backslash, which fendrako reads as a folder "
            "separator), so the figures shown are not what fendrako would find.");
  // Nor is a listing that was never tried said to have failed.
  EXPECT_FALSE(HasHint(e, "The directory cannot be listed"));
}

TEST(CommandLineHints, NameTheCheckOptionInTheTailFirst) {
  constexpr char kOption[] = "The tail holds \"--jobs=4\", an option of fendrako-check";
  Explanation e = Measured("anna");
  e.uidAccount = Txt("anna2");
  EXPECT_FALSE(HasHint(e, kOption));
  const List<Text> hints = HintsFor(e, Txt("--jobs=4"));
  ASSERT_EQ(hints.Count(), 2u);
  EXPECT_EQ(Str(hints[0]).rfind(kOption, 0), 0u) << Str(hints[0]);
}

}  // namespace
