#include "run/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "run/process_inputs.h"
#include "tests/text_util.h"
#include "text/fields.h"

namespace {

struct Case {
  std::string tail;
  std::string path;
  double maximumSize;
  double warningSize;
  std::string login = "jsmith";
  std::string pmuser = "JS01";
};

Settings Interpret(const Case& c) {
  const Text tail = Txt(c.tail);
  return InterpretOptions(tail, CountFields(tail, "-"), Txt(c.login), Txt(c.pmuser));
}

TEST(InterpretOptions, SetsPathAndSizes) {
  const Case cases[] = {
      {"-Pc:\\mail\\~u -S20 -W15", "C:\\MAIL\\jsmith", 20, 15},
      {"-P\"c:\\my mail\\~E\\\" -s 20.5 -w 18", "C:\\MY MAIL\\JS01", 20.5, 18},
      {"-Pc:\\one -Pd:\\two -S1 -S2", "D:\\TWO", 2, 0},
      // The "-" ends the path; "store" acts as -S with the value "tore".
      {"-Pc:\\users\\mail-store", "C:\\USERS\\MAIL", 0, 0},
      {"-Pc:\\mail\\~E", "C:\\MAIL", 0, 0, "jsmith", ""},
      {"-p\"\\\\server\\mail\\~U\"", "\\\\SERVER\\MAIL\\jsmith", 0, 0},
      // ~E arriving inside the login name is expanded too.
      {"-Pc:\\mail\\~U", "C:\\MAIL\\aJS01b", 0, 0, "a~Eb", "JS01"},
      // ~U arriving inside the PMUSER value stays.
      {"-Pc:\\~E", "C:\\x~Uy", 0, 0, "jsmith", "x~Uy"},
      {"-Pc:\\mail\t-S5", "C:\\MAIL\t", 5, 0},
      {"-P\\", "", 0, 0},
      {"-P\\\\\\", "", 0, 0},
      {"-Pc:\\mail\\~U\\", "C:\\MAIL", 0, 0, "", ""},
      {"-P -S -W", "", 0, 0},
      {"-W-5", "", 0, 0},
      {"Sx -W5", "", 0, 5},
      {"x-Pc:\\a", "C:\\A", 0, 0},
      {"-x -y", "", 0, 0},
      // A later -P that cleans to nothing still assigns.
      {"-Pc:\\a -P\"\"", "", 0, 0},
      {"-S12.5 -S0", "", 0, 0},
      {"-W&HFFFF -S&HFFFF&", "", 65535, -1},
      {"-S1e400 -W1e4932", "", HUGE_VAL, 1.7014118346046923e38},
  };
  for (const Case& c : cases) {
    const Settings settings = Interpret(c);
    EXPECT_EQ(Str(settings.mailDirectoryPath), c.path) << c.tail;
    EXPECT_EQ(settings.maximumSize, c.maximumSize) << c.tail;
    EXPECT_EQ(settings.warningSize, c.warningSize) << c.tail;
  }
}

TEST(InterpretOptions, LeadingBlankKeepsTheProgramNameInFieldOne) {
  // Field 1 is "prog.exe ": its letter P sets the path before field 2 replaces it.
  const Text tail = CommandTail(ProcessStart{CommandTailStart(" prog.exe -Pc:\\m"), ""});
  ASSERT_EQ(Str(tail), "prog.exe -Pc:\\m");
  const Settings firstOnly = InterpretOptions(tail, 1, "", "");
  EXPECT_EQ(Str(firstOnly.mailDirectoryPath), "ROG.EXE");
  const Settings all = InterpretOptions(tail, CountFields(tail, "-"), "", "");
  EXPECT_EQ(Str(all.mailDirectoryPath), "C:\\M");
}

// What the observer hears: every field in order, its option, and the
// settings as that field left them.
TEST(InterpretOptions, TellsTheObserverOfEveryField) {
  struct Heard {
    std::string field;
    Option option;
    std::string path;
    double maximumSize;
    double warningSize;
  };
  std::vector<Heard> heard;
  const FieldObserver observer{
      &heard, [](void* context, const Text& field, Option option, const Settings& settings) {
        static_cast<std::vector<Heard>*>(context)->push_back(
            {Str(field), option, Str(settings.mailDirectoryPath), settings.maximumSize,
             settings.warningSize});
      }};
  const Text tail = "x-Pc:\\a -S5 -q -P~u -W7";
  const Settings settings = InterpretOptions(tail, 5, "jsmith", "", &observer);
  const Heard expected[] = {
      {"x", Option::kNone, "", 0, 0},
      {"Pc:\\a ", Option::kPath, "C:\\A", 0, 0},
      {"S5 ", Option::kMaximumSize, "C:\\A", 5, 0},
      {"q ", Option::kNone, "C:\\A", 5, 0},
      {"P~u ", Option::kPath, "jsmith", 5, 0},
  };
  ASSERT_EQ(heard.size(), 5u);  // the field count, not the tail, decides
  for (std::size_t i = 0; i < heard.size(); ++i) {
    SCOPED_TRACE(expected[i].field);
    EXPECT_EQ(heard[i].field, expected[i].field);
    EXPECT_EQ(heard[i].option, expected[i].option);
    EXPECT_EQ(heard[i].path, expected[i].path);
    EXPECT_EQ(heard[i].maximumSize, expected[i].maximumSize);
    EXPECT_EQ(heard[i].warningSize, expected[i].warningSize);
  }
  EXPECT_EQ(Str(settings.mailDirectoryPath), "jsmith");
  EXPECT_EQ(settings.warningSize, 0);
}

TEST(OptionLetter, OfEachOption) {
  EXPECT_STREQ(OptionLetter(OptionOfField("pmail")), "P");
  EXPECT_STREQ(OptionLetter(OptionOfField("w5")), "W");
  EXPECT_STREQ(OptionLetter(OptionOfField("S5")), "S");
  EXPECT_STREQ(OptionLetter(OptionOfField("x")), "");
  EXPECT_STREQ(OptionLetter(OptionOfField("")), "");
}

TEST(CleanPath, OrderOfTheSteps) {
  const char* cases[][4] = {
      // value text, login, PMUSER, path
      {"c:\\mail\\~u", "jsmith", "", "C:\\MAIL\\jsmith"},
      {" \"\" c:\\x \" ", "", "", "C:\\X"},
      {"c:\\a\"b", "", "", "C:\\A\"B"},        // a quote inside stays
      {"\tc:\\a", "", "", "\tC:\\A"},          // a tab is not trimmed
      {"~u~e", "Mixed", "Case", "MixedCase"},  // inserted names keep their case
      {"c:\\~e\\~u\\", "", "", "C:"},          // backslashes left by empty names go
      {"\\\\srv\\share\\", "", "", "\\\\SRV\\SHARE"},
      {"c:\\m\x81\xa4", "", "", "C:\\M\x9a\xa5"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(CleanPath(c[0], c[1], c[2])), c[3]) << c[0];
}

}  // namespace
