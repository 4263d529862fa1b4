/*
 * Compares the whole usage text at once, so wording and line ends both count.
 */
#include "run/usage.h"

#include <gtest/gtest.h>

#include "tests/expected_usage.h"
#include "tests/text_util.h"

namespace {

TEST(Usage, NineLinesEachEndedByCrLf) { EXPECT_EQ(Str(UsageText()), expected::kUsageText); }

}  // namespace
