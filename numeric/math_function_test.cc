/*
 * Exercises TMathFunction's parameter and bound bookkeeping with GoogleTest: count clamping, bound
 * arrays that appear only when a finite bound is set, deletion and insertion, windowed bound
 * writes, Assign, clamping, reflection and a Save/Load round trip through a stringstream. Each
 * test builds its own functions, so no state is shared between tests. The table-driven tests loop
 * over cases and tag each failure with its input.
 */
#include "numeric/math_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

namespace qf {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kExact = 1e-15;  // reflections of short decimals differ only by rounding

// Index 0 is outside 0..-1, yet the getters answer infinity because no bound array exists and the
// index is checked only when one does.
TEST(MathFunction, NegativeCountGivesNoParametersAndUnboundedLimits) {
  TMathFunction f(3);
  f.SetParamCount(-2);
  EXPECT_EQ(f.ParamCount(), 0);
  EXPECT_EQ(f.High(), -1);
  EXPECT_EQ(f.GetLowerBound(0), -kInf);
  EXPECT_EQ(f.GetUpperBound(0), kInf);
  EXPECT_EQ(f.Tolerance(), DefaultTolerance);
  EXPECT_FALSE(f.Marked());
}

// Once the lower array exists, GetLowerBound(3) is checked against FHigh 2 and raises.
TEST(MathFunction, InfiniteBoundOnAbsentArrayCreatesNothingAndFiniteOneFillsTheRest) {
  TMathFunction f(3);
  f.SetLowerBound(1, -kInf);
  EXPECT_FALSE(f.HasLowerBounds());
  f.SetLowerBound(1, 0.0);
  ASSERT_TRUE(f.HasLowerBounds());
  EXPECT_EQ(*f.LowerBounds(), (TVariateArray{-kInf, 0.0, -kInf}));
  f.SetLowerBound(7, 1.0);  // beyond the last parameter: ignored
  EXPECT_EQ(*f.LowerBounds(), (TVariateArray{-kInf, 0.0, -kInf}));
  EXPECT_THROW(f.SetLowerBound(-1, 1.0), EMathFunction);
  EXPECT_THROW(f.SetUpperBound(-1, 1.0), EMathFunction);
  EXPECT_THROW(f.GetLowerBound(3), EMathFunction);
}

TEST(MathFunction, GrowingKeepsBoundsUnboundedForNewParameters) {
  TMathFunction f(1);
  f.SetLowerBound(0, 1.0);
  f.SetUpperBound(0, 2.0);
  f.SetParamCount(3);
  EXPECT_EQ(*f.LowerBounds(), (TVariateArray{1.0, -kInf, -kInf}));
  EXPECT_EQ(*f.UpperBounds(), (TVariateArray{2.0, kInf, kInf}));
  EXPECT_EQ(f.Params(), (TVariateArray{0.0, 0.0, 0.0}));
}

// Deleting index 0 leaves {5, -inf}, which still holds a finite value, so the array is kept in
// every case.
TEST(MathFunction, DeleteParamDropsTheNamedParameter) {
  struct Case {
    int index;
    TVariateArray params;
    TVariateArray lower;
  };
  const std::vector<Case> cases = {
      {0, {20, 30}, {5, -kInf}},
      {1, {10, 30}, {1, -kInf}},
      {2, {10, 20}, {1, 5}},
  };
  for (const auto& c : cases) {
    TMathFunction f(3);
    f.Params() = {10, 20, 30};
    f.SetLowerBounds(TVariateArray{1, 5, -kInf});
    f.DeleteParam(c.index);
    EXPECT_EQ(f.ParamCount(), 2);
    EXPECT_EQ(f.Params(), c.params) << "index " << c.index;
    EXPECT_EQ(*f.LowerBounds(), c.lower) << "index " << c.index;
  }
}

TEST(MathFunction, DeleteParamWithBadIndexRaisesAndChangesNothing) {
  TMathFunction f(2);
  f.Params() = {1, 2};
  EXPECT_THROW(f.DeleteParam(2), EMathFunction);
  EXPECT_THROW(f.DeleteParam(-1), EMathFunction);
  EXPECT_EQ(f.Params(), (TVariateArray{1, 2}));
}

// The upper array is {inf, 4}; after the delete only {inf} is left, so the array is dropped.
TEST(MathFunction, DeletingTheOnlyBoundedParameterDropsTheArray) {
  TMathFunction f(2);
  f.SetUpperBound(1, 4.0);
  f.DeleteParam(1);
  EXPECT_FALSE(f.HasUpperBounds());
}

// InsertParam(1) copies the 8, so indices 1 and 2 both hold it. Index 3 equals the count and
// appends, and 6 exceeds the new count 4 and raises.
TEST(MathFunction, InsertParamShiftsUpAndLeavesNewParameterUnbounded) {
  TMathFunction f(2);
  f.Params() = {7, 8};
  f.SetLowerBounds(TVariateArray{1, 2});
  f.InsertParam(1);
  EXPECT_EQ(f.Params(), (TVariateArray{7, 8, 8}));
  EXPECT_EQ(*f.LowerBounds(), (TVariateArray{1, -kInf, 2}));
  f.InsertParam(3);  // at the end
  EXPECT_EQ(f.ParamCount(), 4);
  EXPECT_THROW(f.InsertParam(6), EMathFunction);
}

// With FHigh 3 the window ends at min(2 + 3, 4) = 4. Clearing from 1 leaves only -inf, because
// entry 0 was already infinite, so the array is dropped. Start 4 exceeds FHigh and changes
// nothing.
TEST(MathFunction, BoundsFromStartWriteAWindowAndDropWhenAllInfinite) {
  TMathFunction f(4);
  f.SetLowerBoundsFrom(2, TVariateArray{5, 6, 7});  // the 7 falls beyond the last parameter
  EXPECT_EQ(*f.LowerBounds(), (TVariateArray{-kInf, -kInf, 5, 6}));
  f.SetLowerBoundsFrom(1, std::nullopt);
  EXPECT_FALSE(f.HasLowerBounds());
  f.SetUpperBoundsFrom(4, TVariateArray{1});  // start beyond the end: nothing
  EXPECT_FALSE(f.HasUpperBounds());
}

// The source has no upper array, so its +inf upper bound creates nothing on f.
TEST(MathFunction, CopyParamTakesBothBoundsOfTheSource) {
  TMathFunction source(2);
  source.SetLowerBound(1, -3.0);
  TMathFunction f(2);
  f.CopyParam(source, 1, 0);
  EXPECT_EQ(f.GetLowerBound(0), -3.0);
  EXPECT_FALSE(f.HasUpperBounds());
  f.CopyParam(source, -1, 0);  // negative index: nothing
  EXPECT_EQ(f.GetLowerBound(0), -3.0);
}

// f shrinks from 5 to 2 parameters and keeps its own zeros; the copied objective gives 2 + 1 = 3.
TEST(MathFunction, AssignCopiesBoundsObjectiveAndToleranceButNotValues) {
  TMathFunction source(2);
  source.SetUpperBound(0, 9.0);
  source.SetTolerance(1e-4);
  source.SetObjective([](const TVariateArray& x) { return x[0] + 1.0; });
  source.Params() = {3, 4};
  source.SetFitValue(12.0);
  TMathFunction f(5);
  f.Assign(source);
  EXPECT_EQ(f.ParamCount(), 2);
  EXPECT_EQ(f.GetUpperBound(0), 9.0);
  EXPECT_EQ(f.Tolerance(), 1e-4);
  EXPECT_EQ(f.Objective()(TVariateArray{2, 0}), 3.0);
  EXPECT_EQ(f.Params(), (TVariateArray{0, 0}));
  EXPECT_EQ(f.FitValue(), 0.0);
}

// 1.5 clamps to the upper bound 1 and -2 to the lower bound 0. Two values for one parameter fail
// the size check.
TEST(MathFunction, ClampAndInBounds) {
  TMathFunction f(1);
  f.SetLowerBound(0, 0.0);
  f.SetUpperBound(0, 1.0);
  double v = 1.5;
  EXPECT_FALSE(f.ClampToBounds(0, v));
  EXPECT_EQ(v, 1.0);
  v = 0.5;
  EXPECT_TRUE(f.ClampToBounds(0, v));
  EXPECT_EQ(v, 0.5);
  v = -2.0;
  EXPECT_FALSE(f.ClampToBounds(0, v));
  EXPECT_EQ(v, 0.0);
  EXPECT_TRUE(f.InBounds({1.0}));
  EXPECT_FALSE(f.InBounds({std::nan("")}));
  EXPECT_FALSE(f.ValueInBounds(0, 1.1));
  EXPECT_THROW(f.InBounds({0.5, 0.5}), EMathFunction);
}

// Traces: 1.3 gives 2 - 1.3 = 0.7, -0.2 gives 0.2, 2.6 gives -0.6 and then 0.6, an upper bound
// alone maps 3 to -1, a lower bound alone maps -3 to 3, equal bounds give 2, and no bounds leave
// 42.
TEST(MathFunction, ReflectionMirrorsIntoTheBox) {
  struct Case {
    std::optional<double> lower, upper;
    double in, out;
  };
  const std::vector<Case> cases = {
      {0.0, 1.0, 1.3, 0.7},           {0.0, 1.0, -0.2, 0.2},
      {0.0, 1.0, 2.6, 0.6},           {0.0, 1.0, 0.4, 0.4},
      {std::nullopt, 1.0, 3.0, -1.0}, {0.0, std::nullopt, -3.0, 3.0},
      {2.0, 2.0, 5.0, 2.0},           {std::nullopt, std::nullopt, 42.0, 42.0},
  };
  for (const auto& c : cases) {
    TMathFunction f(1);
    if (c.lower) f.SetLowerBound(0, *c.lower);
    if (c.upper) f.SetUpperBound(0, *c.upper);
    TVariateArray x{c.in};
    f.ReflectIntoBounds(x);
    EXPECT_NEAR(x[0], c.out, kExact) << "from " << c.in;
  }
}

// From 1.0 in [0, 1e-6], each pair of mirrors moves the value by only 2e-6, so reaching the box
// would need about 500000 reflections, far past the limit of 1000. The NaN raises before any
// reflection because both arrays exist.
TEST(MathFunction, ReflectionGivesUpOnTinyBoxAndOnNaN) {
  TMathFunction f(1);
  f.SetLowerBound(0, 0.0);
  f.SetUpperBound(0, 1e-6);
  TVariateArray x{1.0};
  try {
    f.ReflectIntoBounds(x);
    FAIL() << "expected EMathFunction";
  } catch (const EMathFunction& e) {
    EXPECT_STREQ(e.what(), kTooManyReflections);
  }
  TVariateArray nan{std::nan("")};
  EXPECT_THROW(f.ReflectIntoBounds(nan), EMathFunction);
}

// g starts with 7 parameters and an upper array; Load resets both, so only the saved lower array,
// padded with -inf, comes back.
TEST(MathFunction, SectionRoundTrips) {
  TMathFunction f(3);
  f.SetLowerBound(1, -2.5);
  f.SetTolerance(1e-5);
  f.SetMarked(true);
  std::stringstream bytes;
  {
    TWriter w(bytes);
    f.Save(w);
  }
  TMathFunction g(7);
  g.SetUpperBound(0, 1.0);
  TReader r(bytes);
  g.Load(r);
  EXPECT_EQ(g.ParamCount(), 3);
  EXPECT_EQ(*g.LowerBounds(), (TVariateArray{-kInf, -2.5, -kInf}));
  EXPECT_FALSE(g.HasUpperBounds());
  EXPECT_EQ(g.Tolerance(), 1e-5);
  EXPECT_TRUE(g.Marked());
}

// The declared count is 3 but the lower array holds 2 values, so ReadBounds raises.
TEST(MathFunction, LoadingABoundArrayOfTheWrongLengthRaises) {
  std::stringstream bytes;
  {
    TWriter w(bytes);
    w.WriteInteger(3);
    WriteVariateArray(w, {1.0, 2.0});
    WriteVariateArray(w, {});
    w.WriteFloat(1e-8);
    w.WriteBoolean(false);
  }
  TMathFunction g;
  TReader r(bytes);
  EXPECT_THROW(g.Load(r), EReadError);
}

// 2000000000 exceeds kMaxStreamedParamCount and raises before SetParamCount runs.
TEST(MathFunction, LoadingAnAbsurdCountRaisesBeforeAllocating) {
  std::stringstream bytes;
  {
    TWriter w(bytes);
    w.WriteInteger(2000000000);
  }
  TMathFunction g;
  TReader r(bytes);
  EXPECT_THROW(g.Load(r), EReadError);
}

}  // namespace
}  // namespace qf
