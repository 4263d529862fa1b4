// Where the check and fendrako would part: the directory measured outside
// the spool listed, an account whose uid names another, a user not measured.
#include "check/measure_as.h"

#include <gtest/gtest.h>

#include <string>

#include "check/hints.h"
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

bool HasHint(const Explanation& e, const std::string& start) {
  for (const Text& hint : HintsFor(e)) {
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
  const List<Text> hints = HintsFor(e);
  ASSERT_GT(hints.Count(), 0u);
  EXPECT_EQ(Str(hints[0]),
            "Nothing was measured (the name holds a backslash, which fendrako reads as a folder "
            "separator), so the figures shown are not what fendrako would find.");
  // Nor is a listing that was never tried said to have failed.
  EXPECT_FALSE(HasHint(e, "The directory cannot be listed"));
}

}  // namespace
