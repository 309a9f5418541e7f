/*
 * Unit tests of the array helpers: empty-array and NaN cases of the sum, maximum and comparison,
 * stability and companion permutation of the sorts with their length and NaN checks, hinted search
 * with hints in and out of range, and independence of copies.
 */
#include "numeric/array_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qf {
namespace {

TEST(ArrayUtils, SumMaxAndAllAtLeast) {
  EXPECT_EQ(SumArray({}), 0.0);
  EXPECT_EQ(SumArray({1.5, -0.5, 2.0}), 3.0);
  EXPECT_EQ(MaxArray({-3.0, -1.0, -2.0}), -1.0);
  EXPECT_THROW(MaxArray({}), EMathFunction);
  EXPECT_TRUE(AllAtLeast({}, {}));
  EXPECT_TRUE(AllAtLeast({1, 2}, {1, 1, 99}));
  EXPECT_FALSE(AllAtLeast({1, 2}, {1, 3}));
  // NaN compared with anything gives false.
  EXPECT_FALSE(AllAtLeast({std::nan("")}, {0}));
  EXPECT_THROW(AllAtLeast({1, 2}, {1}), EMathFunction);
}

TEST(ArrayUtils, SortsAndCompanions) {
  TVariateArray a{3, 1, 2, 5};
  SortDescending(a);
  EXPECT_EQ(a, (TVariateArray{5, 3, 2, 1}));
  TVariateArray keys{0.3, -1, 2, 0.3};
  TVariateArray values{10, 20, 30, 40};
  SortWithCompanion(keys, values);
  EXPECT_EQ(keys, (TVariateArray{-1, 0.3, 0.3, 2}));
  // The companions 10 and 40 of the tied 0.3 keys keep their input order.
  EXPECT_EQ(values, (TVariateArray{20, 10, 40, 30}));
  TIntegerArray ik{5, 2, 9}, iv{1, 2, 3};
  SortIntegersWithCompanion(ik, iv);
  EXPECT_EQ(ik, (TIntegerArray{2, 5, 9}));
  EXPECT_EQ(iv, (TIntegerArray{2, 1, 3}));
  TIntegerArray single{4};
  SortIntegers(single);
  EXPECT_EQ(single, TIntegerArray{4});
  TVariateArray shortValues{1};
  EXPECT_THROW(SortWithCompanion(keys, shortValues), EMathFunction);
  TVariateArray nanKeys{1, std::nan("")}, two{1, 2};
  EXPECT_THROW(SortWithCompanion(nanKeys, two), EMathFunction);
}

TEST(ArrayUtils, FindSortedUsesTheHintAndBisects) {
  const TIntegerArray a{1, 3, 5, 7, 9, 11};
  // The hints lie before the array, at its first, middle and last index, and beyond it.
  for (int hint : {-5, 0, 2, 5, 17}) {
    for (size_t k = 0; k < a.size(); ++k) {
      EXPECT_EQ(FindSorted(a, hint, a[k]), static_cast<std::int32_t>(k)) << "hint " << hint;
    }
    // Missing values lie below, between and above the entries.
    for (int missing : {0, 4, 12}) EXPECT_EQ(FindSorted(a, hint, missing), -1);
  }
  EXPECT_EQ(FindSorted({}, 0, 1), -1);
}

TEST(ArrayUtils, CopiesAreDeep) {
  TVariateMatrix m{{1, 2}, {3}};
  TVariateMatrix copy = CopyVariateMatrix(m);
  m[0][0] = 99;
  EXPECT_EQ(copy[0][0], 1);
  FreeVariateMatrix(m);
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(CopyBooleanArray({true, false}), (TBooleanArray{true, false}));
}

}  // namespace
}  // namespace qf
