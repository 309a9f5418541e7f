// TPDF: the uniform default density, its grids and draws, the parameter map through every
// parameter operation, sample generation and streaming.
#include "stats/prob_density.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "stats/random.h"
#include "stream/message_test_support.h"

namespace qf {
namespace {

using test::MessageOf;

// Tolerance for values that should agree up to rounding only; kInf is the log density expected
// outside the support.
constexpr double kTight = 1e-12;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Two parameters on [0, 2] x [1, 5]: density 1/8.
void MakeBox(TPDF& pdf) {
  // The widths 2 and 4 give a box volume of 8, so the log density expected below is -ln 8, about
  // -2.079.
  pdf.SetParamCount(2);
  pdf.SetLowerBounds(TVariateArray{0.0, 1.0});
  pdf.SetUpperBounds(TVariateArray{2.0, 5.0});
}

TEST(PDF, UniformLogDensityInsideAndOutsideTheBox) {
  TPDF pdf;
  MakeBox(pdf);
  EXPECT_NEAR(pdf.LogDensity({1.0, 2.0}), -std::log(8.0), kTight);
  // The point (0, 5) lies on a lower and an upper bound at once, yet the objective still returns
  // the in-box value, so both bounds count as inside.
  EXPECT_NEAR(pdf.Objective()({0.0, 5.0}), -std::log(8.0), kTight);
  // 2.5 is past parameter 0's upper bound of 2. A NaN coordinate gives the same -inf, but an
  // argument with too few coordinates raises instead.
  EXPECT_EQ(pdf.LogDensity({2.5, 2.0}), -kInf);
  EXPECT_EQ(pdf.LogDensity({1.0, std::nan("")}), -kInf);
  EXPECT_THROW(pdf.LogDensity({1.0}), EProbFunc);
}

TEST(PDF, GridWidensTheBoundsByAFifthOfTheirWidthInAll) {
  TPDF pdf;
  MakeBox(pdf);
  TVector xs(5);
  // Parameter 1 spans [1, 5]; the first and last of the five points land 0.2 beyond each bound, at
  // 0.8 and 5.2.
  pdf.MakeGrid(1, xs);
  EXPECT_NEAR(xs[0], 0.8, kTight);
  EXPECT_NEAR(xs[4], 5.2, kTight);
  // An index past the two parameters yields a grid running from 0 to 1.
  pdf.MakeGrid(7, xs);
  EXPECT_NEAR(xs[0], 0.0, kTight);
  EXPECT_NEAR(xs[4], 1.0, kTight);
  // With an infinite upper bound there is no finite grid, so MakeGrid raises instead of filling
  // xs.
  pdf.SetUpperBound(0, kInf);
  EXPECT_EQ(MessageOf([&] { pdf.MakeGrid(0, xs); }), "Error: improper probability");
}

TEST(PDF, ProfileIsFlat) {
  TPDF pdf;
  MakeBox(pdf);
  TVector xs;
  TVector ys(4);
  // xs starts empty and comes back with ys's length of four; each ys entry holds the box density
  // 1/8 = 0.125.
  pdf.GetProfile(1, xs, ys);
  ASSERT_EQ(xs.GetLength(), 4);
  EXPECT_NEAR(xs[1], 2.0, kTight);
  EXPECT_NEAR(ys[3], 0.125, kTight);
  // Filling ys with 9 first shows that index -1 overwrites every entry with zero rather than
  // leaving them as they were.
  ys.Fill(9.0);
  pdf.GetProfile(-1, xs, ys);
  EXPECT_EQ(ys.Sum(), 0.0);
}

TEST(PDF, ExpectedValuesAndDrawsGoToMappedSlots) {
  GlobalRan().Seed(11);
  TPDF pdf;
  MakeBox(pdf);
  pdf.SetMappedIndex(0, 3);
  TVariateArray values(4, -1.0);
  // Midpoints go to the mapped slots: parameter 0's midpoint 1 goes into slot 3 and parameter 1's
  // midpoint 3 into slot 1, while slots 0 and 2 keep their -1.
  pdf.GetExpectedValues(values);
  EXPECT_EQ(values, (TVariateArray{-1.0, 3.0, -1.0, 1.0}));
  for (int k = 0; k < 200; ++k) {
    // Each draw must fall in [lower, upper) of its own parameter, read at that parameter's mapped
    // slot.
    pdf.DrawRandom(values);
    EXPECT_GE(values[3], 0.0);
    EXPECT_LT(values[3], 2.0);
    EXPECT_GE(values[1], 1.0);
    EXPECT_LT(values[1], 5.0);
  }
  TVariateArray shortValues(3);
  // Slot 3 needs at least four values, so an array of three is rejected.
  EXPECT_THROW(pdf.GetExpectedValues(shortValues), EProbFunc);
}

TEST(PDF, MapIsCreatedAndDroppedAsItLeavesAndReturnsToTheIdentity) {
  TPDF pdf;
  pdf.SetParamCount(3);
  EXPECT_FALSE(pdf.HasParamMap());
  // Moving one entry off the identity creates a full map; every other entry points at its own
  // index.
  pdf.SetMappedIndex(1, 7);
  EXPECT_EQ(pdf.GetParamMap(), (TIntegerArray{0, 7, 2}));
  // While a map exists, an index past the count maps to -1. Once the map is dropped, any index
  // maps to itself, 5 included.
  EXPECT_EQ(pdf.GetMappedIndex(3), -1);
  pdf.SetMappedIndex(1, 1);
  EXPECT_FALSE(pdf.HasParamMap());
  EXPECT_EQ(pdf.GetMappedIndex(5), 5);
  // Index 3 is past the three parameters and -2 is a negative target, so both are rejected.
  EXPECT_THROW(pdf.SetMappedIndex(3, 0), EProbFunc);
  EXPECT_THROW(pdf.SetMappedIndex(0, -2), EProbFunc);
}

TEST(PDF, MapFollowsInsertDeleteAndCount) {
  TPDF pdf;
  pdf.SetParamCount(3);
  pdf.SetMappedIndex(0, 10);
  pdf.SetMappedIndex(2, 12);
  // Inserting at 1 into {10, 1, 12} gives {10, 1, 1, 12}: the new entry is its own index, and the
  // old entries keep their targets without being renumbered.
  pdf.InsertParam(1);
  EXPECT_EQ(pdf.GetParamMap(), (TIntegerArray{10, 1, 1, 12}));
  pdf.DeleteParam(2);
  EXPECT_EQ(pdf.GetParamMap(), (TIntegerArray{10, 1, 12}));
  // Growing the count appends identity entries, so the fourth parameter maps to 3.
  pdf.SetParamCount(4);
  EXPECT_EQ(pdf.GetParamMap(), (TIntegerArray{10, 1, 12, 3}));
  // Deleting entry 0 leaves {1, 12, 3}; deleting entry 1 then removes the 12.
  pdf.DeleteParam(0);
  pdf.DeleteParam(1);
  EXPECT_EQ(pdf.GetParamMap(), (TIntegerArray{1, 3}));
}

TEST(PDF, GenerateSamplesStoresDrawsAndReportsProgress) {
  GlobalRan().Seed(5);
  TPDF pdf;
  MakeBox(pdf);
  int calls = 0;
  // With a step of 2, reports fall on 0, 2, 4 ... 250, which is 126 calls.
  ASSERT_TRUE(pdf.GenerateSamples(250, [&calls](std::int64_t, std::int64_t) {
    ++calls;
    return ProgressAnswer::Continue;
  }));
  EXPECT_EQ(pdf.GetSampleCount(), 250);
  EXPECT_EQ(calls, 126);  // at 0, every 250 div 100 = 2 samples, and at the end
  TVariateArray values(2);
  pdf.GetSample(17, values);
  // Samples are stored per parameter, so sample 17's first value is entry 17 of parameter 0's
  // data.
  EXPECT_EQ(values[0], pdf.GetParamData(0)[17]);

  // A cancel halfway puts the 250 samples back.
  const double kept = pdf.GetParamData(1)[200];
  // The callback cancels once 100 of the 400 samples are done. GenerateSamples then returns false
  // and leaves the earlier 250 samples as they were, as checked through entry 200.
  EXPECT_FALSE(pdf.GenerateSamples(400, [](std::int64_t done, std::int64_t) {
    return done >= 100 ? ProgressAnswer::Cancel : ProgressAnswer::Continue;
  }));
  EXPECT_EQ(pdf.GetSampleCount(), 250);
  EXPECT_EQ(pdf.GetParamData(1)[200], kept);

  // A negative count is accepted and leaves no samples.
  ASSERT_TRUE(pdf.GenerateSamples(-3));
  EXPECT_EQ(pdf.GetSampleCount(), 0);
}

TEST(PDF, StreamRoundTripKeepsNormaliserAndMap) {
  TPDF pdf;
  MakeBox(pdf);
  pdf.SetMappedIndex(1, 4);
  std::ostringstream out;
  {
    TWriter w(out);
    pdf.Save(w);
  }
  std::istringstream in(out.str());
  TReader r(in);
  // The reading constructor restores the map {0, 4} and a normaliser of 1, and the density still
  // evaluates from the saved bounds.
  TPDF back(r);
  EXPECT_EQ(back.GetParamMap(), (TIntegerArray{0, 4}));
  EXPECT_EQ(back.GetNormaliser(), 1.0);
  EXPECT_NEAR(back.LogDensity({1.0, 2.0}), -std::log(8.0), kTight);
}

TEST(PDF, ReadingAMapOfTheWrongLengthRaises) {
  std::ostringstream out;
  {
    TWriter w(out);
    // The stream holds a two-parameter model section, a normaliser, then a map of three entries,
    // one more than there are parameters.
    TModel model;
    model.SetParamCount(2);
    model.Save(w);
    w.WriteFloat(1.0);
    WriteIntegerArray(w, TIntegerArray{3, 4, 5});
  }
  std::istringstream in(out.str());
  TReader r(in);
  EXPECT_THROW(TPDF{r}, EReadError);
}

TEST(PDF, AssignCopiesTheMapAndEvaluatesItself) {
  TPDF copy;
  {
    TPDF source;
    MakeBox(source);
    source.SetMappedIndex(0, 2);
    copy.Assign(source);
  }
  EXPECT_EQ(copy.GetMappedIndex(0), 2);
  EXPECT_NEAR(copy.Objective()({1.0, 2.0}), -std::log(8.0), kTight);
}

}  // namespace
}  // namespace qf
