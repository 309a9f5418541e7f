#include "core/interview_effort.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/assessment_basics.h"

namespace qf {
namespace {

// Sums of a handful of products of small numbers: exact to a few ulps.
constexpr double kTight = 1e-12;

const TStringList kTwoGears = {"Trawl", "Gill net"};
const TStringList kThreeGears = {"Trawl", "Gill net", "Trap"};

// Gear 0 means 3 with effort 100, gear 1 mean 6 with effort 50: the fishery is 600 units of
// catch rate, 200 in gear 0's units and 100 in gear 1's.
TEST(InterviewEffort, StandardisesTotalEffortIntoEachGearsUnits) {
  const std::vector<TInterviewEffortSet> two = {{0, {2, 4}, 100}, {1, {6}, 50}};
  const auto r2 = StandardiseInterviewEffort(two, kTwoGears);
  ASSERT_TRUE(r2);
  EXPECT_NEAR((*r2)[0], 200, kTight);
  EXPECT_NEAR((*r2)[1], 100, kTight);

  auto three = two;
  three.push_back({2, {1, 2, 3}, 30});  // mean 2: 300 + 300 + 60 = 660
  const auto r3 = StandardiseInterviewEffort(three, kThreeGears);
  ASSERT_TRUE(r3);
  EXPECT_NEAR((*r3)[0], 220, kTight);
  EXPECT_NEAR((*r3)[1], 110, kTight);
  EXPECT_NEAR((*r3)[2], 330, kTight);
}

TEST(InterviewEffort, IncompleteOrUnusableSetsChangeNothing) {
  const double missing = std::nan("");
  const struct {
    const char* what;
    TInterviewEffortSet gear1;
  } cases[] = {{"all-zero values", {1, {0, 0}, 50}}, {"a missing value", {1, {6, missing}, 50}},
               {"gear index -1", {-1, {6}, 50}},     {"gear index past the last", {2, {6}, 50}},
               {"no records", {1, {}, 50}},          {"no total effort", {1, {6}, 0}}};
  for (const auto& c : cases) {
    const std::vector<TInterviewEffortSet> sets = {{0, {2, 4}, 100}, c.gear1};
    EXPECT_FALSE(StandardiseInterviewEffort(sets, kTwoGears)) << c.what;
  }
  EXPECT_FALSE(StandardiseInterviewEffort({{0, {2, 4}, 100}}, {"Trawl"})) << "one gear";
}

TEST(InterviewEffort, TwoSetsForOneGearNameTheGear) {
  const std::vector<TInterviewEffortSet> sets = {{0, {2}, 100}, {1, {6}, 50}, {1, {5}, 40}};
  try {
    StandardiseInterviewEffort(sets, kTwoGears);
    FAIL() << "accepted two sets for one gear";
  } catch (const EKova& e) {
    EXPECT_STREQ(e.what(), "Too many interviews for gear Gill net");
  }
}

}  // namespace
}  // namespace qf
