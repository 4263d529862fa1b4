/*
 * Checks the extraction of inputs against hand-written command lines and environment blocks,
 * comparing the exact bytes, blanks and tabs included. Block lays entries out as the lookup walks
 * them. Only the last test asks the system, so its result depends on the account that runs it.
 */
#include "run/process_inputs.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/text_util.h"

namespace {

TEST(CommandTail, StartsAfterTheProgramName) {
  // Pairs of command line and expected tail. Only blanks are skipped after the name, so a tab or
  // CR LF that ends the name stays in the tail.
  const char* cases[][2] = {
      {"prog.exe -Pc:\\mail -S5", "-Pc:\\mail -S5"},
      {"prog.exe", ""},
      {"prog.exe   ", ""},
      {"prog.exe -P  x   ", "-P  x   "},
      {"prog.exe\t-Px", "\t-Px"},
      {"prog.exe\r\n-Px", "\r\n-Px"},
      {" prog.exe -Px", "prog.exe -Px"},
      {"   ", ""},
      {"\"C:\\Program Files\\prog.exe\" -Pc:\\m", "-Pc:\\m"},
      {"\"C:\\a b\\prog.exe\"-Px", "-Px"},
      {"\"a\"b c", "b c"},
      {"\"C:\\a\\p.exe\"   ", ""},
      {"\"C:\\a\\p.exe\"\t-Px", "\t-Px"},
      {"\"unclosed -Px", ""},
      {"pr\xe9g.exe -Px", "-Px"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const ProcessStart start{CommandTailStart(c[0]), ""};
    EXPECT_EQ(Str(CommandTail(start)), c[1]) << c[0];
  }
}

// An environment block from entries; each gets its NUL, and an empty entry ends it.
std::string Block(std::initializer_list<std::string> entries) {
  std::string block;
  // The NUL is added as a char; as a string literal it would count as empty and add nothing.
  for (const std::string& entry : entries) block += entry + '\0';
  return block + '\0';
}

TEST(EnvironmentValue, FirstMatchingEntryDecides) {
  struct Case {
    std::string block;
    const char* value;
  };
  // In "PMUSER =sp" the blank ends the name and the value starts right after it, hence "=sp". The
  // bare "PMUSER" matches with an empty value and hides the entry behind it.
  const Case cases[] = {
      {Block({"=C:=C:\\", "pmuser=bob", "PMUSER=second"}), "bob"},
      {Block({"PMUSERX=1", "PMUSER=two"}), "two"},
      {Block({"PMUSER =sp", "PMUSER=two"}), "=sp"},
      {Block({"PMUSER", "PMUSER=two"}), ""},
      {Block({"PMUSER==x=y"}), "=x=y"},
      {Block({"PMU", "PMUSER=x"}), "x"},
      {Block({"PATH=x"}), ""},
      {Block({}), ""},
      {Block({"PM\xfcSER=1", "PMUSER=ok"}), "ok"},
      {Block({"PMUSER= spaced \t"}), " spaced \t"},
      {Block({"PMUSER="}), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(EnvironmentValueIn(c.block.c_str(), "PMUSER")), c.value);
  }
}

TEST(EnvironmentValue, LookedUpNameIsItsFirstWord) {
  const std::string block = Block({"PATH=/bin", "HOME=/root", "=X=hidden"});
  EXPECT_EQ(Str(EnvironmentValueIn(block.c_str(), "home")), "/root");
  EXPECT_EQ(Str(EnvironmentValueIn(block.c_str(), "HOME=ignored")), "/root");
  EXPECT_EQ(Str(EnvironmentValueIn(block.c_str(), "HOME more")), "/root");
  // This name and "=X" have no bytes before the first stop byte, so nothing is searched, although
  // the block holds "=X=hidden".
  EXPECT_EQ(Str(EnvironmentValueIn(block.c_str(), "")), "");
  EXPECT_EQ(Str(EnvironmentValueIn(block.c_str(), "=X")), "");
  // Only the first 256 bytes of a name count.
  const std::string longName(300, 'N');
  // The 300-byte name is cut to 256, which then meets the "=" of this entry; uncut, it would
  // mismatch there.
  const std::string longBlock = Block({std::string(256, 'N') + "=cut"});
  EXPECT_EQ(Str(EnvironmentValueIn(longBlock.c_str(), Txt(longName))), "cut");
}

TEST(LoginName, HoldsAtMost31Bytes) {
  const std::string fits(31, 'n');
  EXPECT_EQ(Str(LoginNameOf(Txt(fits))), fits);
  // One byte too many empties the name instead of shortening it.
  EXPECT_EQ(Str(LoginNameOf(Txt(fits + "n"))), "");
  EXPECT_EQ(Str(LoginNameOf("")), "");
}

TEST(LoginName, IsTheAccountNameWhenItFits) {
  const Text name = LoginName();
  EXPECT_LE(name.Length(), 31u);
  EXPECT_GT(name.Length(), 0u) << "the test account should have a name";
}

}  // namespace
