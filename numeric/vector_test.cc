/*
 * Exercises TVector's core behaviour: length limits and resizing, checked element access, the
 * length rules of each copy and arithmetic call, reductions, row gather and scatter, and text and
 * binary round trips. Missing elements are NaN. ExpectElements matches missing to missing and
 * otherwise compares within a tolerance, exact by default. Many tests pair a raising call with a
 * check that the vector is unchanged, so failures are expected to happen before any write. The
 * table-driven tests run each case on a fresh vector under SCOPED_TRACE.
 */
#include "numeric/vector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>

#include "stream/message_test_support.h"

namespace qf {
namespace {

// A zero tolerance makes EXPECT_NEAR demand exact equality, the default for ExpectElements.
constexpr double kExact = 0.0;
// Sums of a few well-scaled terms: a handful of roundings.
constexpr double kTight = 1e-12;

// kNaN in an expected list means the element must be missing.
const double kNaN = MissingValue;
const double kInf = std::numeric_limits<double>::infinity();

// Element-by-element equality in which missing matches missing.
void ExpectElements(const TVector& v, std::vector<double> expected, double tol = kExact) {
  // ASSERT returns on a length mismatch, so the loop never indexes past expected.
  ASSERT_EQ(v.GetLength(), static_cast<int>(expected.size()));
  for (int i = 0; i < v.GetLength(); ++i) {
    const double e = expected[static_cast<size_t>(i)];
    // NaN never equals itself, so a missing expectation is checked with isnan rather than
    // EXPECT_NEAR.
    if (std::isnan(e)) {
      EXPECT_TRUE(std::isnan(v[i])) << "element " << i << " is " << v[i];
    } else {
      EXPECT_NEAR(v[i], e, tol) << "element " << i;
    }
  }
}

TEST(MissingValue, HasTheQuietNaNBitsFFF8) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &MissingValue, sizeof bits);
  EXPECT_EQ(bits, 0xFFF8000000000000ull);
  EXPECT_TRUE(IsMissing(MissingValue));
  // IsMissing accepts any quiet NaN, not only the MissingValue bit pattern.
  EXPECT_TRUE(IsMissing(std::numeric_limits<double>::quiet_NaN()));
}

TEST(IsZeroValue, HoldsWithinTheToleranceAndForNaN) {
  EXPECT_TRUE(IsZeroValue(0.0));
  // The zero tolerance boundary is inclusive at 1e-12 and excluded at 1.1e-12. NaN counts as zero
  // while infinity does not.
  EXPECT_TRUE(IsZeroValue(1e-12));
  EXPECT_TRUE(IsZeroValue(-1e-12));
  EXPECT_FALSE(IsZeroValue(1.1e-12));
  EXPECT_TRUE(IsZeroValue(kNaN));
  EXPECT_FALSE(IsZeroValue(kInf));
}

TEST(VectorCreate, NonPositiveLengthsGiveAnEmptyVector) {
  EXPECT_EQ(TVector(0).GetLength(), 0);
  // The constructor clamps a negative length to empty, leaving GetHigh at length - 1 = -1.
  EXPECT_EQ(TVector(-3).GetLength(), 0);
  EXPECT_EQ(TVector(-3).GetHigh(), -1);
}

TEST(VectorCreate, TheLargestLengthGivesZeros) {
  // The limit itself is an allowed length and yields zeros with no role.
  TVector v(kMaxVectorLength);
  EXPECT_EQ(v.GetLength(), 22501);
  EXPECT_EQ(v.Sum(), 0.0);
  EXPECT_EQ(v.GetVectorType(), vtNone);
}

TEST(VectorCreate, PastTheLimitRaisesInsteadOfEmptying) {
  EXPECT_THROW(TVector(kMaxVectorLength + 1), EVector);
  TVector v{1, 2};
  // A failed SetLength keeps the old contents.
  EXPECT_THROW(v.SetLength(kMaxVectorLength + 1), EVector);
  ExpectElements(v, {1, 2});
  // Unlike the constructor, SetLength raises on a negative length instead of clamping it.
  EXPECT_THROW(v.SetLength(-1), EVector);
}

TEST(VectorSetLength, KeepsTheCommonPrefixAndZeroesTheRest) {
  TVector v{1, 2, 3};
  v.SetLength(5);
  // Growing keeps the prefix and zero-fills the new tail.
  ExpectElements(v, {1, 2, 3, 0, 0});
  v.SetLength(2);
  ExpectElements(v, {1, 2});
  v.SetLength(0);
  EXPECT_TRUE(v.Empty());
}

TEST(VectorAppend, GrowsByOneAndRaisesAtTheLimit) {
  TVector v;
  for (int i = 0; i < 100; ++i) v.Append(i);
  EXPECT_EQ(v.GetLength(), 100);
  EXPECT_EQ(v[99], 99.0);
  TVector full(kMaxVectorLength);
  // Appending at the limit raises and keeps the length.
  EXPECT_THROW(full.Append(1.0), EVector);
  EXPECT_EQ(full.GetLength(), kMaxVectorLength);
}

TEST(VectorAccess, IndicesOutsideTheVectorRaise) {
  TVector v{1, 2, 3};
  EXPECT_THROW(v.GetValue(-1), EVector);
  EXPECT_THROW(v.GetValue(3), EVector);
  // Writes are bounds-checked like reads.
  EXPECT_THROW(v.SetValue(3, 1), EVector);
  try {
    v.GetValue(3);
  } catch (const EVector& e) {
    EXPECT_STREQ(e.what(), "Error: Vector index out of bounds");
  }
  v.SetValue(2, 7);
  EXPECT_EQ(v.GetValue(2), 7.0);
}

TEST(VectorInsertDelete, FollowTheirBoundaryRules) {
  TVector v{1, 2};
  // An index equal to the length is not treated as an append.
  v.Insert(2);  // after the last: nothing
  ExpectElements(v, {1, 2});
  // Insert(0) puts a zero at the front and shifts the rest up.
  v.Insert(0);
  ExpectElements(v, {0, 1, 2});
  TVector d{1, 2};
  d.Delete(0);
  ExpectElements(d, {2});
  // Deleting past the end is ignored rather than raised.
  d.Delete(5);
  ExpectElements(d, {2});
}

TEST(VectorMoveTo, HandsOverStorageAndRole) {
  TVector a{1, 2};
  a.SetVectorType(vtFrequency);
  TVector b{9};
  // MoveTo replaces b's old [9] entirely and leaves a empty.
  a.MoveTo(b);
  EXPECT_TRUE(a.Empty());
  ExpectElements(b, {1, 2});
  EXPECT_EQ(b.GetVectorType(), vtFrequency);
}

TEST(VectorCopying, LengthRulesOfEachCopy) {
  TVector shortv{1, 2};
  TVector longv{5, 6, 7};
  longv.SetVectorType(vtOffset);
  TVector a = shortv;
  // Assign copies only the target's length from a longer source, plus its role.
  a.Assign(longv);  // source at least as long
  ExpectElements(a, {5, 6});
  EXPECT_EQ(a.GetVectorType(), vtOffset);
  // A shorter source raises for each of the copy-in and copy-out calls.
  EXPECT_THROW(longv.Assign(shortv), EVector);
  EXPECT_THROW(longv.AssignTo(shortv), EVector);
  EXPECT_THROW(longv.CopyFrom(shortv), EVector);
  EXPECT_THROW(longv.AssignArray({1.0, 2.0}), EVector);
  TVariateArray out(2);
  EXPECT_THROW(longv.ToArray(out), EVector);
  std::unique_ptr<TVector> created;
  // CopyTo creates a new vector with the full length and role.
  longv.CopyTo(created);
  ASSERT_TRUE(created);
  ExpectElements(*created, {5, 6, 7});
  EXPECT_EQ(created->GetVectorType(), vtOffset);
  TVector ints(3);
  // Only as many integers as the vector holds are read, so the fourth is ignored.
  ints.AssignIntegerArray({4, 5, 6, 7});
  ExpectElements(ints, {4, 5, 6});
}

TEST(VectorArithmetic, LengthRules) {
  TVector a{1, 2, 3};
  TVector b{1, 1, 1, 1};
  // Add, Subtract and AddScaled need equal lengths, 3 against 4 here.
  EXPECT_THROW(a.Add(b), EVector);
  EXPECT_THROW(a.Subtract(b), EVector);
  EXPECT_THROW(a.AddScaled(b, 2), EVector);
  // Multiply only needs an argument at least as long, so the extra fourth element is ignored.
  a.Multiply(b);  // the longer argument covers the first three
  ExpectElements(a, {1, 2, 3});
  EXPECT_THROW(b.Multiply(a), EVector);
  EXPECT_THROW(b.Divide(a), EVector);
  EXPECT_THROW(a.AddOver(b), EVector);
  // AddOver needs the receiver at least as long and adds into its prefix: {1,1,1,1} + {1,2,3}
  // gives {2,3,4,1}.
  b.AddOver(a);
  ExpectElements(b, {2, 3, 4, 1});
  TVariateArray arr{1, 1};
  try {
    a.AddToArray(arr);
    FAIL();
  } catch (const EVector& e) {
    EXPECT_STREQ(e.what(), "Error: Vector lengths incompatible AddTo2");
  }
}

TEST(VectorArithmetic, ScalarsAndTransforms) {
  TVector v{1, 2, 4};
  // Each step feeds the next: {1,2,4} + 1, then times 2, then divided by 2, and so on, so each
  // expected list follows from the one above.
  v.AddScalar(1);
  ExpectElements(v, {2, 3, 5});
  v.Scale(2);
  ExpectElements(v, {4, 6, 10});
  v.DivideScalar(2);
  ExpectElements(v, {2, 3, 5});
  v.Negate();
  ExpectElements(v, {-2, -3, -5});
  v.Square();
  ExpectElements(v, {4, 9, 25});
  v.SquareRoot();
  ExpectElements(v, {2, 3, 5});
  v.Reciprocal();
  ExpectElements(v, {0.5, 1.0 / 3, 0.2}, kTight);
  TVector s{0, 4, kNaN};
  // SafeReciprocal turns both zero and missing into 0 instead of infinity or NaN.
  s.SafeReciprocal();
  ExpectElements(s, {0, 0.25, 0});
  TVector c(3);
  c.CumulativeSum(TVector{1, 2, 3});
  ExpectElements(c, {1, 3, 6});
  TVector e{0, 1};
  e.Exponentiate();
  ExpectElements(e, {1, std::numbers::e}, kTight);
}

TEST(VectorFill, ClearFillSequenceAndExpOf) {
  TVector v(4);
  // Starts at 1 and steps by 0.5.
  v.FillSequence(1, 0.5);
  ExpectElements(v, {1, 1.5, 2, 2.5});
  v.Fill(3);
  ExpectElements(v, {3, 3, 3, 3});
  v.Clear();
  ExpectElements(v, {0, 0, 0, 0});
  TVector e(2);
  // Only the first two elements of the longer argument are used, so the 9 is ignored.
  e.ExpOf(TVector{0, std::log(2.0), 9});
  ExpectElements(e, {1, 2}, kTight);
  e.ExpOfArray({std::log(3.0), 0});
  ExpectElements(e, {3, 1}, kTight);
  // A shorter array raises.
  EXPECT_THROW(e.ExpOfArray({1.0}), EVector);
  e.ReciprocalOf(TVector{4, -0.5});
  ExpectElements(e, {0.25, -2});
}

TEST(VectorSquareRoot, ANegativeElementRaisesAndLeavesTheVectorUnchanged) {
  TVector v{4, -1, 9};
  try {
    v.SquareRoot();
    FAIL();
  } catch (const EVector& e) {
    EXPECT_STREQ(e.what(), "Value invalid (negative, zero or undefined) for operation");
  }
  // Every element is checked before any root is taken, so the -1 aborts with the vector unchanged.
  ExpectElements(v, {4, -1, 9});
}

TEST(VectorClampToRange, BothBoundsFiniteKeepElementsStrictlyInside) {
  TVector v{-5, 5, 15};
  // With upper 10 and lower 0 both finite, outside elements are pulled 1e-7 inside the bound. The
  // result is false when any element moved and true when none did.
  EXPECT_FALSE(v.ClampToRange(10, 0));
  ExpectElements(v, {1e-7, 5, 10 - 1e-7}, 1e-15);
  TVector inside{1, 2};
  EXPECT_TRUE(inside.ClampToRange(10, 0));
}

TEST(VectorClampToRange, InfiniteBoundsClampOneSideOnly) {
  TVector v{-5, 5, 15};
  EXPECT_FALSE(v.ClampToRange(10, -kInf));
  // An infinite bound turns off its side. The finite side clamps to the bound itself (10, not 10 -
  // 1e-7).
  ExpectElements(v, {-5, 5, 10});
  TVector w{-5, kNaN, 15};
  EXPECT_FALSE(w.ClampToRange(kInf, 0));
  // A missing element is set to the finite lower bound, 0.
  ExpectElements(w, {0, 0, 15});
  TVector x{-5, 15};
  EXPECT_TRUE(x.ClampToRange(kInf, -kInf));
  ExpectElements(x, {-5, 15});
}

TEST(VectorNormalise, ToFirstAndByFirst) {
  TVector v{2, 4, 6};
  v.NormaliseToFirst();
  ExpectElements(v, {1, 2, 3});
  TVector z{0, 4};
  // A zero first element gives all zeros rather than raising.
  z.NormaliseToFirst();
  ExpectElements(z, {0, 0});
  TVector d{0, 4};
  // DivideByFirst raises on a zero first element and leaves the vector as it was.
  EXPECT_THROW(d.DivideByFirst(), EVector);
  ExpectElements(d, {0, 4});
  TVector q{4, 2};
  q.DivideByFirst();
  ExpectElements(q, {1, 0.5});
}

TEST(VectorReductions, OnKnownValues) {
  TVector v{3, -1, 7, 7, 2};
  EXPECT_EQ(v.Sum(), 18.0);
  EXPECT_EQ(v.MaxValue(), 7.0);
  EXPECT_EQ(v.MinValue(), -1.0);
  // The maximum 7 appears twice, and the first index, 2, is reported.
  EXPECT_EQ(v.IndexOfMax(), 2);
  double lo = 0;
  double hi = 0;
  v.MinMax(lo, hi);
  EXPECT_EQ(lo, -1.0);
  EXPECT_EQ(hi, 7.0);
  // Squared deviations about 3: 0, 16, 16, 16, 1, for 49 in total.
  EXPECT_EQ(v.SumSquaredDeviation(3.0), 0 + 16 + 16 + 16 + 1);
  // Only the last element differs, by 2, giving 4 divided by 5 elements.
  EXPECT_DOUBLE_EQ(v.MeanSquaredDifference(TVector{3, -1, 7, 7, 4}), 4.0 / 5.0);
  EXPECT_THROW(v.MeanSquaredDifference(TVector{1}), EVector);
}

TEST(VectorReductions, EmptyVector) {
  TVector v;
  // Extremes of an empty vector are missing, and its index of the maximum is -1.
  EXPECT_EQ(v.Sum(), 0.0);
  EXPECT_TRUE(IsMissing(v.MaxValue()));
  EXPECT_TRUE(IsMissing(v.MinValue()));
  EXPECT_EQ(v.IndexOfMax(), -1);
  double lo = 0;
  double hi = 0;
  v.MinMax(lo, hi);
  EXPECT_TRUE(IsMissing(lo));
  EXPECT_TRUE(IsMissing(hi));
}

TEST(VectorCounts, BelowCountsMissingAboveDoesNot) {
  TVector v{1, 5, kNaN};
  // A missing element counts as below any threshold but never as above.
  EXPECT_EQ(v.CountBelow(3), 2);
  EXPECT_EQ(v.CountAbove(3), 1);
  EXPECT_EQ(v.CountPresent(), 2);
}

TEST(VectorSumGaussian, MatchesHandComputedTerms) {
  TVector v{1, 3};
  // a = 2, b = 1: z = 0 and 1.
  EXPECT_NEAR(v.SumGaussian(2, 1), 1 + std::exp(-1.0), kTight);
  TVector w{0.5, 1};
  // Each expected sum is written as exponentials of hand-computed exponents, one per element.
  EXPECT_NEAR(v.SumGaussianShifted(w, 2, 1), std::exp(-0.5) + std::exp(-2.0), kTight);
  TVector t{1, 2};
  // Tilt terms t*(x - b): 0 and 4.
  EXPECT_NEAR(v.SumGaussianTilted(w, t, 2, 1), std::exp(-0.5) + std::exp(-1.0 - 4.0 - 1.0), kTight);
}

TEST(VectorIndexSort, OrdersIndicesByAscendingValue) {
  TVector v{3, 1, 2, 0.5, 10};
  TIntegerArray index;
  v.IndexSort(index);
  // The values ascend 0.5, 1, 2, 3, 10 at indices 3, 1, 2, 0, 4.
  EXPECT_EQ(index, (TIntegerArray{3, 1, 2, 0, 4}));
}

TEST(VectorSimpleRegression, RecoversAPlantedLine) {
  TVector x{1, 2, 3, 4};
  TVector y{5, 7, 9, 11};  // y = 3 + 2x
  TVariateArray coef;
  EXPECT_TRUE(y.SimpleRegression(x, coef));
  // coef[0] is the intercept and coef[1] the slope.
  EXPECT_NEAR(coef[0], 3.0, kTight);
  EXPECT_NEAR(coef[1], 2.0, kTight);
}

TEST(VectorSimpleRegression, KeepsItsDigitsFarFromTheOrigin) {
  // Raw sums of x^2 near 4e16 lose every digit of the spread; centred sums keep it.
  TVector x{1e8, 1e8 + 1, 1e8 + 2, 1e8 + 3};
  TVector y{1, 3, 5, 7};  // y = 2(x - 1e8) + 1
  TVariateArray coef;
  EXPECT_TRUE(y.SimpleRegression(x, coef));
  EXPECT_NEAR(coef[1], 2.0, 1e-9);
  // The intercept itself is near -2e8, so the fit is checked through its value at x = 1e8.
  EXPECT_NEAR(coef[0] + coef[1] * 1e8, 1.0, 1e-6);
}

TEST(VectorSimpleRegression, ConstantXGivesAFlatLineAndReportsIt) {
  TVariateArray coef;
  TVector one{4};
  // A single row leaves x without spread. The fit returns false with intercept y and slope 0.
  EXPECT_FALSE(one.SimpleRegression(TVector{10}, coef));  // a single data row
  EXPECT_EQ(coef[0], 4.0);
  EXPECT_EQ(coef[1], 0.0);
  TVector y{1, 2, 6};
  EXPECT_FALSE(y.SimpleRegression(TVector{5, 5, 5}, coef));
  // Constant x gives the mean of y, (1+2+6)/3 = 3, with slope 0.
  EXPECT_EQ(coef[0], 3.0);
  EXPECT_EQ(coef[1], 0.0);
  EXPECT_TRUE(std::isfinite(coef[0]) && std::isfinite(coef[1]));
  // An empty pair raises instead of returning a flat line.
  EXPECT_THROW((void)TVector{}.SimpleRegression(TVector{}, coef), EVector);
}

// Every operation on [1, missing, 4] (with [2, 2, 2] or [2, missing, 2] as the other argument
// where there is one) and what it does with the missing element: the Present operations skip
// it, the others propagate, replace or raise.
TEST(VectorMissingValues, EachOperationTreatsMissingElementsAsItsContractSays) {
  struct Case {
    const char* name;
    std::function<void(TVector&)> op;
    std::vector<double> expected;  // NaN means missing; empty means it raises EVector
  };
  const TVector two{2, 2, 2};
  // The Present operations get this argument to show that a missing element there is skipped, not
  // propagated.
  const TVector twoMissing{2, kNaN, 2};
  const std::vector<Case> cases = {
      {"Add", [&](TVector& v) { v.Add(two); }, {3, kNaN, 6}},
      {"AddPresent skips a missing argument", [&](TVector& v) { v.AddPresent(twoMissing); }, {3, kNaN, 6}},
      {"AddScaled", [&](TVector& v) { v.AddScaled(two, 0.5); }, {2, kNaN, 5}},
      {"Multiply", [&](TVector& v) { v.Multiply(two); }, {2, kNaN, 8}},
      {"Divide", [&](TVector& v) { v.Divide(two); }, {0.5, kNaN, 2}},
      {"DividePresent by missing", [&](TVector& v) { v.DividePresent(twoMissing); }, {0.5, kNaN, 2}},
      {"AddScalar", [](TVector& v) { v.AddScalar(1); }, {2, kNaN, 5}},
      {"Scale", [](TVector& v) { v.Scale(2); }, {2, kNaN, 8}},
      {"Square", [](TVector& v) { v.Square(); }, {1, kNaN, 16}},
      {"SquareRoot raises", [](TVector& v) { v.SquareRoot(); }, {}},
      {"Reciprocal", [](TVector& v) { v.Reciprocal(); }, {1, kNaN, 0.25}},
      {"SafeReciprocal replaces with 0", [](TVector& v) { v.SafeReciprocal(); }, {1, 0, 0.25}},
      {"Ln", [](TVector& v) { v.Ln(); }, {0, kNaN, std::log(4.0)}},
      {"LnPresent", [](TVector& v) { v.LnPresent(); }, {0, kNaN, std::log(4.0)}},
      {"Standardise skips", [](TVector& v) { v.Standardise(2, 1); }, {0, kNaN, 1.5}},
      {"Rescale skips", [](TVector& v) { v.Rescale(2, 1); }, {3, kNaN, 9}},
      {"StandardisedSquare", [](TVector& v) { v.StandardisedSquare(1, 1); }, {0, kNaN, 9}},
      {"ClampToRange finite replaces nothing", [](TVector& v) { v.ClampToRange(10, 0); }, {1, kNaN, 4}},
      {"ClampToRange lower only replaces", [](TVector& v) { v.ClampToRange(kInf, 0); }, {1, 0, 4}},
      {"NormaliseToFirst", [](TVector& v) { v.NormaliseToFirst(); }, {1, kNaN, 4}},
      {"CumulativeSum", [](TVector& v) { v.CumulativeSum(TVector(v)); }, {1, kNaN, kNaN}},
      {"Exponentiate", [](TVector& v) { v.Exponentiate(); }, {std::exp(1.0), kNaN, std::exp(4.0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh vector, so the cases cannot affect one another.
    TVector v{1, kNaN, 4};
    if (c.expected.empty()) {
      EXPECT_THROW(c.op(v), EVector);
      // A raising case must leave the missing element and its neighbours untouched.
      ExpectElements(v, {1, kNaN, 4});
    } else {
      c.op(v);
      ExpectElements(v, c.expected, kTight);
    }
  }
}

TEST(VectorMissingValues, ReductionsPropagateSkipOrCount) {
  const TVector v{1, kNaN, 4};
  // Sum propagates a missing element, while MaxValue skips it.
  EXPECT_TRUE(IsMissing(v.Sum()));
  EXPECT_EQ(v.CountPresent(), 2);
  EXPECT_EQ(v.CountBelow(2), 2);  // 1 and the missing element
  EXPECT_EQ(v.CountAbove(2), 1);
  EXPECT_EQ(v.MaxValue(), 4.0);  // comparisons skip NaN
  // SumSquaredDeviation propagates a missing element like Sum.
  EXPECT_TRUE(IsMissing(v.SumSquaredDeviation(0)));
}

TEST(VectorDividePresent, FollowsTheZeroAndMissingRules) {
  TVector v{0, 4, 4, 4};
  v.DividePresent(TVector{2, kNaN, 0, 2});
  // 0/2 = 0. Dividing by a missing or zero element gives missing, not infinity. 4/2 = 2.
  ExpectElements(v, {0, kNaN, kNaN, 2});
}

TEST(VectorLnPresent, NonPositiveAndMissingBecomeMissing) {
  TVector v{std::numbers::e, 0, -1, kNaN};
  v.LnPresent();
  // ln e = 1. Zero, negative and missing inputs all become missing.
  ExpectElements(v, {1, kNaN, kNaN, kNaN}, kTight);
}

TEST(VectorRows, KeepExpandAndRemove) {
  TVector v{5, 6, 7};
  v.KeepRows({0, 2});
  ExpectElements(v, {5, 7});
  // The two kept elements go back to rows 0 and 2, and the gap in row 1 becomes missing.
  v.ExpandRows({0, 2}, 0);
  ExpectElements(v, {5, kNaN, 7});
  TIntegerArray rows{0, 1, 2};
  TVector w{1, kNaN, 0};
  // Row 2, which holds 0, is removed along with missing row 1, so a zero counts as absent here.
  w.RemoveMissingRows(rows);
  EXPECT_EQ(rows, (TIntegerArray{0}));
  TIntegerArray wider{0, 1, 2, 4};  // row 4 lies beyond w: nothing says it is missing
  w.RemoveMissingRows(wider);
  // Rows beyond the vector are kept.
  EXPECT_EQ(wider, (TIntegerArray{0, 4}));
  TVector x{0, 3, kNaN, 2};
  // As with RemoveMissingRows, both the zero and the missing element are excluded.
  EXPECT_EQ(x.PresentRows(), (TIntegerArray{1, 3}));
}

TEST(VectorRows, EveryRowIndexIsChecked) {
  struct Case {
    const char* name;
    std::function<void(TVector&)> op;
  };
  const TVector source{1, 2, 3};
  const std::vector<Case> cases = {
      {"KeepRows above",
       [](TVector& v) {
         v.KeepRows({0, 5});
       }},
      {"KeepRows negative in the middle",
       [](TVector& v) {
         v.KeepRows({0, -1, 2});
       }},
      {"GatherRows negative",
       [&](TVector& v) {
         v.GatherRows(source, {-1, 0, 1});
       }},
      {"GatherRows first above the source",
       [&](TVector& v) {
         v.GatherRows(source, {7, 0, 1});
       }},
      {"ScatterRows first above",
       [&](TVector& v) {
         v.ScatterRows(source, {9, 0, 1});
       }},
      {"ScatterRows negative",
       [&](TVector& v) {
         v.ScatterRows(source, {0, -2, 1});
       }},
      {"ScatterAdd above",
       [&](TVector& v) {
         v.ScatterAdd(source, {0, 1, 3});
       }},
      {"ExpandRows negative",
       [](TVector& v) {
         v.ExpandRows({-1, 2}, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVector v{10, 20, 30};
    try {
      // Every index is validated before any write, including a negative one in the middle, so v
      // must remain {10, 20, 30}.
      c.op(v);
      ADD_FAILURE() << "no error";
    } catch (const EVector& e) {
      EXPECT_TRUE(test::StartsWith(e.what(), "Row or time index reference out of bounds (row ")) << e.what();
    }
    ExpectElements(v, {10, 20, 30});
  }
}

TEST(VectorRows, GatherScatterAndScatterAddMoveElements) {
  TVector g(2);
  // g[i] = source[list[i]]: source[2] = 7, then source[0] = 5.
  g.GatherRows(TVector{5, 6, 7}, {2, 0});
  ExpectElements(g, {7, 5});
  TVector s{0, 0, 0};
  s.ScatterRows(TVector{8, 9}, {0, 2});
  ExpectElements(s, {8, 0, 9});
  // ScatterAdd adds into the listed rows instead of overwriting: 8 + 1 and 0 + 1.
  s.ScatterAdd(TVector{1, 1}, {0, 1});
  ExpectElements(s, {9, 1, 9});
  // The index list must cover every element of the receiver.
  EXPECT_THROW(g.GatherRows(TVector{1, 2}, {0}), EVector);  // list shorter than the vector
}

TEST(VectorText, LoadFromStringsReadsNumbersAndMarksTheRestMissing) {
  TVector v(3);
  // The first entry is skipped by the start index. " 1 " reads despite its blanks, while "x" and
  // "" become missing.
  v.LoadFromStrings({"head", " 1 ", "x", ""}, 1);
  ExpectElements(v, {1, kNaN, kNaN});
  // One entry cannot fill three elements, so it raises.
  EXPECT_THROW(v.LoadFromStrings({"1"}, 0), EVector);
}

TEST(VectorText, SignsAndNaNTextReadAsTheContractSays) {
  TVector v(5);
  // One sign reads. "+-5" and NaN text are not numbers to the reader and come out missing.
  v.LoadFromStrings({"+5", "-5", "+-5", "nan", "-nan"}, 0);
  EXPECT_EQ(v[0], 5.0);
  EXPECT_EQ(v[1], -5.0);
  // Every missing element carries the system's own NaN bits, also when the text said "nan".
  for (int i = 2; i < 5; ++i) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v.Data()[i], sizeof bits);
    EXPECT_EQ(bits, 0xFFF8000000000000ull) << "element " << i;
  }
}

TEST(VectorText, SaveAndLoadRoundTripExactly) {
  const TVector v{0.1, -1e-300, kNaN, 1.0 / 3.0, 12345678.9};
  TStringList list{"title"};
  v.SaveToStrings(list);
  // Saving appends one line per element after the existing title, so the list holds 6.
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[3], "");
  TVector back(5);
  back.LoadFromStrings(list, 1);
  for (int i = 0; i < 5; ++i) {
    if (IsMissing(v[i])) {
      EXPECT_TRUE(IsMissing(back[i]));
    } else {
      // Exact equality shows the text form keeps every bit of each present value.
      EXPECT_EQ(back[i], v[i]);
    }
  }
}

TEST(VectorText, FactorCodesAndLabels) {
  const TStringList levels{"apple", "pear", "plum"};
  TVector v(3);
  // The leading blank of " apple" is ignored. Each string becomes its index in levels.
  v.LoadFactorCodes({"plum", " apple", "pear"}, levels, 0);
  ExpectElements(v, {2, 0, 1});
  try {
    v.LoadFactorCodes({"plum", "fig", "pear"}, levels, 0);
    FAIL();
  } catch (const EVector& e) {
    // The message names the failing entry by its 0-based position.
    EXPECT_TRUE(test::StartsWith(e.what(), "Error: factor string not found in list (\"fig\" in entry 1"))
        << e.what();
  }
  // The failed load leaves the earlier codes in place.
  ExpectElements(v, {2, 0, 1});
  TStringList out;
  TVector codes{1, kNaN, 2.2};
  codes.SaveFactorLabels(levels, out);
  // A missing code saves as an empty label, and 2.2 maps to level 2.
  EXPECT_EQ(out, (TStringList{"pear", "", "plum"}));
  TStringList none;
  // Codes outside the levels raise, and nothing is appended to the output list.
  EXPECT_THROW(TVector{3}.SaveFactorLabels(levels, none), EVector);
  EXPECT_THROW(TVector{-1}.SaveFactorLabels(levels, none), EVector);
  EXPECT_TRUE(none.empty());
}

TEST(VectorTypeNames, RoundTripThroughTheirDisplayNames) {
  TVector v;
  for (int code = 0; code < kVectorTypeCount; ++code) {
    v.SetVectorType(static_cast<TVectorType>(code));
    const std::string name(v.TypeName());
    TVector w;
    w.SetTypeByName(name);
    EXPECT_EQ(w.GetVectorType(), code);
  }
  // An unknown name resets the role to vtNone.
  v.SetTypeByName("no such role");
  EXPECT_EQ(v.GetVectorType(), vtNone);
  v.SetVectorType(vtBinomialTrials);
  EXPECT_EQ(v.TypeName(), "Binomial Trials");
  v.MarkAsRowVector();
  // Marking as a row vector changes the reported name.
  EXPECT_EQ(v.TypeName(), "Row Vector");
  // The codes are checked as fixed values.
  EXPECT_EQ(TransformByName("Square root"), 1);
  EXPECT_EQ(TransformByName("Reciprocal"), 4);
  EXPECT_EQ(TransformByName("log"), 0);
}

TEST(VectorStream, RoundTripsBitForBit) {
  // The values include -0.0, NaN, infinity and the smallest subnormal, which == could not compare.
  // memcmp below checks their bytes.
  TVector v{0.1, -0.0, kNaN, kInf, 5e-324, 1e308};
  v.SetVectorType(vtVariance);
  std::stringstream bytes;
  {
    TWriter w(bytes);
    v.Save(w);
  }
  TVector back{9, 9};
  {
    TReader r(bytes);
    back.Load(r);
  }
  ASSERT_EQ(back.GetLength(), v.GetLength());
  EXPECT_EQ(std::memcmp(back.Data(), v.Data(), sizeof(double) * 6), 0);
  EXPECT_EQ(back.GetVectorType(), vtVariance);
}

TEST(VectorStream, AStoredLengthAboveTheLimitRaises) {
  std::stringstream bytes;
  {
    TWriter w(bytes);
    w.WriteInteger(kMaxVectorLength + 1);
    // The floats follow so that the failure comes from the length check, not from a short stream.
    for (int i = 0; i < 4; ++i) w.WriteFloat(1.0);
  }
  TVector v{1};
  TReader r(bytes);
  try {
    v.Load(r);
    FAIL();
  } catch (const EVector& e) {
    EXPECT_TRUE(test::StartsWith(e.what(), "Error: Vector lengths incompatible (length ")) << e.what();
  }
}

TEST(VectorStream, ANegativeStoredLengthRaisesLikeAnyInvalidLength) {
  std::stringstream bytes;
  {
    TWriter w(bytes);
    w.WriteInteger(-2);
    w.WriteInteger(0);
  }
  TVector v{1};
  TReader r(bytes);
  try {
    v.Load(r);
    FAIL();
  } catch (const EVector& e) {
    EXPECT_TRUE(test::StartsWith(e.what(), "Error: Vector lengths incompatible (length -2")) << e.what();
  }
}

TEST(VectorStream, ACountLargerThanTheStreamRaisesBeforeAllocating) {
  std::stringstream bytes;
  {
    TWriter w(bytes);
    // The count is within the limit, but only one float follows, so the stream's read error is
    // raised rather than the lengths one.
    w.WriteInteger(20000);
    w.WriteFloat(1.0);
  }
  TVector v;
  TReader r(bytes);
  EXPECT_THROW(v.Load(r), EReadError);
}

TEST(VectorArrayStream, RoundTripsEntriesAndEmptySlots) {
  VectorArray a;
  a.push_back(std::make_unique<TVector>(TVector{1, 2}));
  a.push_back(nullptr);
  a.push_back(std::make_unique<TVector>(TVector{3}));
  std::stringstream bytes;
  {
    TWriter w(bytes);
    SaveVectorArray(w, a);
  }
  VectorArray back;
  {
    TReader r(bytes);
    LoadVectorArray(r, back);
  }
  ASSERT_EQ(back.size(), 3u);
  ExpectElements(*back[0], {1, 2});
  // A null slot survives the round trip as null.
  EXPECT_FALSE(back[1]);
  ExpectElements(*back[2], {3});
}

}  // namespace
}  // namespace qf
