#include "run/usage.h"

#include <gtest/gtest.h>

#include "tests/text_util.h"

namespace {

TEST(Usage, NineLinesEachEndedByCrLf) {
  const std::string text = Str(UsageText());
  const std::string expected =
      "Warns users if their mailbox is approaching a maximum size\r\n"
      "\r\n"
      "Usage: FENDRAKO -Ppathname -Smaxsize -Wwarnsize\r\n"
      "pathname: Specify username with ~U for Windows Username or ~E for  PMUSER environment "
      "variable \r\n"
      "maxsize: in Megabytes - maximum size of directory (for display in messagebox)\r\n"
      "warnsize: in Megabytes - trigger size of directory (to trigger message box)\r\n"
      "\r\n"
      "Copyright (C) 2026 the fendrako authors\r\n"
      "https://fendrako.example.org/\r\n";
  EXPECT_EQ(text, expected);
}

}  // namespace
