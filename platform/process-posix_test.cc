// The POSIX forms of the process inputs: the command line joined from argv,
// the environment block joined from environ, the account name.
#include "platform/process-posix.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run/process_inputs.h"
#include "tests/text_util.h"

namespace {

// The pointers lead into the strings' own storage, so the vector passed in must outlive them and
// must not be resized meanwhile. The null at the end is what JoinEnvironment stops at;
// JoinCommandLine goes by its count instead.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// argv is taken by value because the pointers must be to writable chars. Its size, taken without
// the closing null pointer, is the argument count.
std::string CommandLineOf(std::vector<std::string> argv) {
  std::vector<char*> pointers = Pointers(argv);
  char* line = win::JoinCommandLine(pointers.data(), static_cast<int>(argv.size()));
  std::string joined = line != nullptr ? line : "(out of memory)";
  std::free(line);
  return joined;
}

// The joined line is held in a local so that the pointer handed on stays valid until the tail has
// been copied into the result.
std::string TailOf(const std::vector<std::string>& argv) {
  const std::string line = CommandLineOf(argv);
  return Str(CommandTail(ProcessStart{CommandTailStart(line.c_str()), ""}));
}

TEST(JoinCommandLine, NoProgramNameReachesTheCommandTail) {
  const char* const names[] = {
      "fendrako",   "/usr/bin/fendrako",
      "pr\xe9g",    "my fendrako",
      "a\"b",       "\"fendrako",
      "fendrako\"", "a \"b\" c",
      "\"",         "\" \"",
      "",           "a\tb",
      "a\nb",       "a\rb",
      " lead",
  };
  // The arguments, and the tail they give after a plain name.
  const struct {
    std::vector<std::string> arguments;
    // Depends on the arguments alone, whatever the name. An empty first argument gives "f  -Px",
    // whose two blanks are both skipped, while an empty last one leaves its blank in "-Px ". A
    // leading tab is kept.
    const char* tail;
  } rows[] = {
      {{}, ""},
      {{"-Pmail", "-S20"}, "-Pmail -S20"},
      {{"-P\"my mail\"", "-W1"}, "-P\"my mail\" -W1"},
      {{"", "-Px"}, "-Px"},
      {{"-Px", ""}, "-Px "},
      {{"\t-Px"}, "\t-Px"},
  };
  for (const char* name : names) {
    for (const auto& row : rows) {
      std::vector<std::string> argv = {name};
      argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
      EXPECT_EQ(TailOf(argv), row.tail) << "[" << name << "] gives [" << CommandLineOf(argv) << "]";
    }
  }
}

// Only argv[0] is quoted or loses its double quotes: a"b becomes "ab", while a later argument "x"
// passes unchanged.
TEST(JoinCommandLine, QuotesOnlyANameThatIsNoPlainWord) {
  const struct {
    std::vector<std::string> argv;
    const char* line;
  } rows[] = {
      {{"fendrako", "-Px", "-S1"}, "fendrako -Px -S1"},
      {{"C:\\a b\\f.exe", "-Px"}, "\"C:\\a b\\f.exe\" -Px"},
      {{"a \"b\" c", "-Px"}, "\"a b c\" -Px"},
      {{"a\"b"}, "\"ab\""},
      {{"", "-Px"}, "\"\" -Px"},
      {{"f", "\"x\""}, "f \"x\""},
      {{}, ""},
  };
  for (const auto& row : rows) EXPECT_EQ(CommandLineOf(row.argv), row.line);
}

TEST(JoinEnvironment, EmptyEntriesDoNotEndTheBlock) {
  const struct {
    std::vector<std::string> entries;
    // Built with an explicit length, since a plain literal would end at its first NUL: PMUSER=bob
    // is 10 bytes, plus its NUL and the one ending the block, 12.
    std::string block;
    const char* pmuser;
  } rows[] = {
      {{"", "PMUSER=bob"}, std::string("PMUSER=bob\0\0", 12), "bob"},
      {{"A=1", "", "", "PMUSER=bob", "B=2"}, std::string("A=1\0PMUSER=bob\0B=2\0\0", 20), "bob"},
      {{"PMUSER=bob", ""}, std::string("PMUSER=bob\0\0", 12), "bob"},
      {{""}, std::string("\0", 1), ""},
      {{}, std::string("\0", 1), ""},
  };
  for (const auto& row : rows) {
    std::vector<std::string> entries = row.entries;
    std::vector<char*> pointers = Pointers(entries);
    char* block = win::JoinEnvironment(pointers.data());
    ASSERT_NE(block, nullptr);
    // Steps from entry to entry until it stands on the empty one. That last NUL is counted too, so
    // a block without entries has length 1.
    const char* end = block;
    while (*end != '\0') end += std::strlen(end) + 1;
    EXPECT_EQ(std::string(block, static_cast<std::size_t>(end + 1 - block)), row.block);
    EXPECT_EQ(Str(EnvironmentValueIn(block, "PMUSER")), row.pmuser);
    std::free(block);
  }
}

TEST(AccountName, ScratchTooSmallIsEnlargedUntilTheNameComes) {
  const passwd* entry = getpwuid(geteuid());
  if (entry == nullptr) GTEST_SKIP() << "the test's user has no account entry";
  const std::string expected = entry->pw_name;
  // Rooms of 1 and 7 bytes make the lookup start too small and grow.
  for (const std::size_t room : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    char buffer[256] = {};
    // Set anew in each round, because AccountName overwrites it with the length it needed.
    win::Dword size = sizeof buffer;
    ASSERT_TRUE(win::AccountName(geteuid(), room, buffer, &size)) << room;
    EXPECT_EQ(std::string(buffer), expected) << room;
    EXPECT_EQ(size, expected.size() + 1) << room;
  }
}

TEST(AccountName, FailsForAnAccountWithoutEntryOrANameThatDoesNotFit) {
  char buffer[256] = {};
  win::Dword size = sizeof buffer;
  const uid_t unknown = 4000000000u;
  if (getpwuid(unknown) == nullptr) {
    EXPECT_FALSE(win::AccountName(unknown, 1, buffer, &size));
  }
  const passwd* entry = getpwuid(geteuid());
  if (entry == nullptr) GTEST_SKIP() << "the test's user has no account entry";
  // For a name of 3 bytes size is 3 but 4 are needed, so nothing is copied.
  size = static_cast<win::Dword>(std::string(entry->pw_name).size());  // no room for the NUL
  EXPECT_FALSE(win::AccountName(geteuid(), 1, buffer, &size));
}

}  // namespace
