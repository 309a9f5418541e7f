/*
 * Checks the global --seed option. The generator is seeded even when the verb after it fails, and
 * the same seed gives the same first uniform deviate. Malformed or out-of-range seeds, and a
 * --seed with no value, end with exit 2.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/verb.h"
#include "stats/random.h"

namespace qf::cli {
namespace {

TEST(Dispatch, SeedOptionSeedsTheGeneratorBeforeTheVerbRuns) {
  std::ostringstream out, err;
  // The verb fails (no file), but the seed has been applied first.
  EXPECT_EQ(Dispatch({"--seed", "4242", "inspect"}, out, err), 2);
  EXPECT_EQ(GlobalRan().GetSeed(), 4242u);
  const double first = GlobalRan().UniformDeviate();
  Dispatch({"--seed", "4242", "inspect"}, out, err);
  EXPECT_EQ(GlobalRan().UniformDeviate(), first);
}

TEST(Dispatch, BadSeedsAreRefused) {
  for (const char* bad : {"-1", "4294967296", "12x", ""}) {
    std::ostringstream out, err;
    EXPECT_EQ(Dispatch({"--seed", bad, "inspect", "f"}, out, err), 2) << bad;
    EXPECT_NE(err.str().find("--seed"), std::string::npos);
  }
  std::ostringstream out, err;
  EXPECT_EQ(Dispatch({"--seed"}, out, err), 2);
}

}  // namespace
}  // namespace qf::cli
