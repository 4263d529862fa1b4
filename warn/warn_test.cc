#include "warn/warn.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/text_util.h"

namespace {

TEST(WarningText, FivePiecesWithBothFiguresThroughTheMask) {
  struct Case {
    double maximumSize;
    double usedSize;
    const char* text;
  };
  const Case cases[] = {
      {20, 16, "Your mailbox is limited to  20.0  Mbytes. You have used  16.0 Mbytes!"},
      {0, 0, "Your mailbox is limited to   0.0  Mbytes. You have used   0.0 Mbytes!"},
      // One byte over 10 MiB still shows 10.0; an exact quarter rounds up.
      {10, (10 * 1048576.0 + 1) / 1048576,
       "Your mailbox is limited to  10.0  Mbytes. You have used  10.0 Mbytes!"},
      {5.25, 3000 / 1048576.0,
       "Your mailbox is limited to   5.3  Mbytes. You have used   0.0 Mbytes!"},
      // A radix maximum of -1, an infinite one, and a used size that widens the field.
      {-1, 999.95, "Your mailbox is limited to  -1.0  Mbytes. You have used 1000.0 Mbytes!"},
      {HUGE_VAL, 5120,
       "Your mailbox is limited to 100.0E+997  Mbytes. You have used 5120.0 Mbytes!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(WarningText(c.maximumSize, c.usedSize)), c.text) << c.maximumSize;
  }
}

}  // namespace
