/*
 * Tests for TDataVector, a column of doubles that can hold its values under a transform (square
 * root, log, exponent, reciprocal), act as a view of another column, pick rows through a row map,
 * carry factor levels, compute statistics that skip missing values, stream itself, and exchange
 * data with sheets, string lists and grids. Small helpers build named columns, capture the bytes a
 * TWriter produces, and compare values so that an expected NaN matches a NaN. Views keep a pointer
 * to their source, so each test holds its source in a unique_ptr or on the stack for as long as
 * its views, except where outliving is the point being tested.
 */
#include "stats/data_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cellrange/cell_table.h"
#include "stream/message_test_support.h"

namespace qf {
namespace {

using test::MessageOf;

// Transforms and their inverses lose a few ulps each; two steps stay well inside this.
constexpr double kTight = 1e-12;

// Runs the callback against a writer on a string stream and returns the bytes; the inner block
// ends the writer's lifetime before out.str() is read, so the result includes whatever it writes
// up to its destruction.
std::string Written(const std::function<void(TWriter&)>& write) {
  std::ostringstream out;
  {
    TWriter w(out);
    write(w);
  }
  return out.str();
}

// Builds a free column holding the values in order, named "x" unless told otherwise; no transform
// is set, so these are the raw data the transform tests start from.
std::unique_ptr<TDataVector> Column(std::initializer_list<double> values, std::string name = "x") {
  auto v = std::make_unique<TDataVector>(static_cast<int>(values.size()));
  int i = 0;
  for (double x : values) v->SetValue(i++, x);
  v->SetName(std::move(name));
  return v;
}

// The length check uses ASSERT so a mismatch stops the test before indexing past either end; NaN
// never compares near anything, so an expected NaN instead requires the element to be NaN; the
// default tolerance of zero demands exact equality.
void ExpectValues(const TVector& v, const std::vector<double>& expected, double tolerance = 0.0) {
  ASSERT_EQ(v.GetLength(), static_cast<int>(expected.size()));
  for (int i = 0; i < v.GetLength(); ++i) {
    if (std::isnan(expected[static_cast<size_t>(i)])) {
      EXPECT_TRUE(std::isnan(v[i])) << "element " << i;
    } else {
      EXPECT_NEAR(v[i], expected[static_cast<size_t>(i)], tolerance) << "element " << i;
    }
  }
}

// --- Transforms -----------------------------------------------------------------------------

TEST(DataVectorTransform, ForwardTransformsGiveTheKnownValues) {
  // Pairs a transform code with the values the raw data must show once it is applied.
  struct Case {
    int transform;
    std::vector<double> expected;
  };
  // Raw data 0.25, 1, 4, 16.
  const std::vector<Case> cases = {
      {ttSquareRoot, {0.5, 1.0, 2.0, 4.0}},
      {ttLog, {-1.3862943611198906, 0.0, 1.3862943611198906, 2.772588722239781}},
      {ttExponent, {1.2840254166877414, 2.718281828459045, 54.598150033144236, 8886110.520507872}},
      {ttReciprocal, {4.0, 1.0, 0.25, 0.0625}},
  };
  // Each case gets a fresh column so transforms do not stack; for example ttLog turns 4 into ln 4
  // = 1.386..., and ttExponent turns 16 into e^16 = 8886110.52....
  for (const Case& c : cases) {
    auto v = Column({0.25, 1.0, 4.0, 16.0});
    v->SetTransform(c.transform);
    EXPECT_EQ(v->GetTransform(), c.transform);
    ExpectValues(*v, c.expected, 1e-9);
  }
}

// Covers every ordered pair of codes, including a code followed by itself and pairs with ttNone,
// then returns to ttNone; the raw data must come back whatever the intermediate scale, e.g. 7
// through ttExponent is e^7 ≈ 1096.6 before returning.
TEST(DataVectorTransform, EveryPairOfTransformsRoundTripsToTheRawData) {
  const std::vector<double> raw = {0.3, 1.0, 2.5, 7.0};
  for (int first = 0; first < kTransformTypeCount; ++first) {
    for (int second = 0; second < kTransformTypeCount; ++second) {
      auto v = Column({0.3, 1.0, 2.5, 7.0});
      v->SetTransform(first);
      v->SetTransform(second);
      v->SetTransform(ttNone);
      SCOPED_TRACE(std::to_string(first) + " -> " + std::to_string(second));
      // Comparing the ratio with 1 makes the check relative, so small and large values are held to
      // the same number of lost ulps.
      for (int i = 0; i < 4; ++i) EXPECT_NEAR((*v)[i] / raw[static_cast<size_t>(i)], 1.0, kTight);
    }
  }
}

// Switching from root to log converts the stored values straight across: the stored root 4 of 16
// must become ln 16; for 1e300 the result is 300 ln 10 ≈ 690.8, so the tolerance is wider.
TEST(DataVectorTransform, SquareRootToLogIsTwiceTheLogOfTheRoot) {
  auto v = Column({16.0, 1e300});
  v->SetTransform(ttSquareRoot);
  v->SetTransform(ttLog);
  EXPECT_NEAR((*v)[0], std::log(16.0), kTight);
  EXPECT_NEAR((*v)[1], 300.0 * std::log(10.0), 1e-9);
}

TEST(DataVectorTransform, LogToSquareRootDoesNotOverflowThroughTheRawScale) {
  // e^800 overflows a double, but its square root e^400 does not.
  auto w = std::make_unique<TDataVector>(1);
  // Setting 1 before the log transform lets it succeed (ln 1 = 0); the 800 written afterwards is
  // then a stored log value, standing for raw e^800.
  w->SetValue(0, 1.0);
  w->SetTransform(ttLog);
  w->SetValue(0, 800.0);
  w->SetTransform(ttSquareRoot);
  // The result is e^400, so its log must be 400; this only holds if the conversion never forms the
  // raw value.
  EXPECT_NEAR(std::log((*w)[0]), 400.0, 1e-9);
}

TEST(DataVectorTransform, MissingValuesPassThroughUnchanged) {
  // The missing element stays NaN through both conversions, while 9 passes through ln 9 and ends
  // as 1/9.
  auto v = Column({4.0, MissingValue, 9.0});
  v->SetTransform(ttLog);
  v->SetTransform(ttReciprocal);
  EXPECT_TRUE(std::isnan((*v)[1]));
  EXPECT_NEAR((*v)[2], 1.0 / 9.0, kTight);
}

// Each case holds a value the requested conversion cannot take; the call must fail with
// kTransformInappropriate and leave both transform and values as they were, e.g. {2, 0, 3} under
// ttLog fails at element 1 yet element 0 still reads 2.
TEST(DataVectorTransform, AFailingTransformLeavesTheColumnUnchanged) {
  struct Case {
    const char* what;
    std::vector<double> raw;
    int before;
    int requested;
  };
  const std::vector<Case> cases = {
      {"log of zero", {2.0, 0.0, 3.0}, ttNone, ttLog},
      {"log of a negative", {2.0, 3.0, -1.0}, ttNone, ttLog},
      {"root of a negative", {4.0, -4.0}, ttNone, ttSquareRoot},
      {"reciprocal of zero", {1.0, 0.0}, ttNone, ttReciprocal},
      {"exponent overflows", {1.0, 800.0}, ttNone, ttExponent},
      {"root of zero to log", {4.0, 0.0}, ttSquareRoot, ttLog},
      {"stored exponent not positive", {1.0, -2.0}, ttExponent, ttNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Values are set after the starting transform, so they are stored as given; -2 stored under
    // ttExponent is a value exp cannot produce, so returning to ttNone must fail.
    TDataVector v(static_cast<int>(c.raw.size()));
    // Plant the stored values directly under the starting transform.
    if (c.before != ttNone) v.SetTransform(c.before);
    for (size_t i = 0; i < c.raw.size(); ++i) v.SetValue(static_cast<int>(i), c.raw[i]);
    // Only the start of the message is compared.
    EXPECT_TRUE(test::StartsWith(MessageOf([&] { v.SetTransform(c.requested); }), kTransformInappropriate));
    EXPECT_EQ(v.GetTransform(), c.before);
    ExpectValues(v, c.raw);
  }
}

TEST(DataVectorTransform, ACodeOutsideTheListIsNotSupported) {
  auto v = Column({1.0});
  // Each code outside the list gives exactly kTransformNotSupported, and the failure is thrown as
  // EVector.
  for (int code : {-1, 5, 200}) {
    EXPECT_EQ(MessageOf([&] { v->SetTransform(code); }), kTransformNotSupported);
  }
  EXPECT_THROW(v->SetTransform(5), EVector);
  // TransformPrefix gives the text placed before a transformed name, empty for ttNone.
  EXPECT_EQ(TransformPrefix(ttLog), "Ln(");
  EXPECT_EQ(TransformPrefix(ttReciprocal), "1/(");
  EXPECT_EQ(TransformPrefix(ttNone), "");
}

// --- Views ----------------------------------------------------------------------------------

TEST(DataVectorView, AViewWithTheSourcesTransformAndMapSharesItsValues) {
  // A view with no transform or map of its own does not own data: writes through either side show
  // on the other.
  auto source = Column({1.0, 2.0, 3.0});
  TDataVector view;
  view.SetSource(source.get());
  EXPECT_TRUE(view.IsView());
  EXPECT_FALSE(view.OwnsData());
  source->SetValue(1, 7.0);
  ExpectValues(view, {1.0, 7.0, 3.0});
  view.SetValue(2, 9.0);
  ExpectValues(*source, {1.0, 7.0, 9.0});
}

TEST(DataVectorView, EditsAnnouncedWithNotifyChangedReachTheViews) {
  auto source = Column({1.0, 2.0});
  TDataVector view;
  view.SetSource(source.get());
  // Writing through Data() is followed by NotifyChanged before the view is read; after Scale(2)
  // and the view's NotifyChanged the source holds 5·2 = 10 and 2·2 = 4.
  source->Data()[0] = 5.0;
  source->NotifyChanged();
  EXPECT_EQ(view[0], 5.0);
  view.Scale(2.0);
  view.NotifyChanged();
  ExpectValues(*source, {10.0, 4.0});
}

TEST(DataVectorView, AViewWithItsOwnTransformHoldsAConvertedCopyUntilRefresh) {
  auto source = Column({1.0, 4.0, 9.0});
  TDataVector view;
  // The transform is set before the source, so the view keeps its own converted copy (roots 1, 2,
  // 3); the source's change to 16 shows only after Refresh, as root 4.
  view.SetTransform(ttSquareRoot);
  view.SetSource(source.get());
  EXPECT_TRUE(view.OwnsData());
  ExpectValues(view, {1.0, 2.0, 3.0}, kTight);
  source->SetValue(0, 16.0);
  EXPECT_NEAR(view[0], 1.0, kTight);
  view.Refresh();
  EXPECT_NEAR(view[0], 4.0, kTight);
}

TEST(DataVectorView, AViewFollowsItsSourceThroughAResize) {
  auto source = Column({1.0, 2.0, 3.0});
  TDataVector view;
  view.SetSource(source.get());
  // The view's length follows the source: the new elements of Resize(5) read 0 where not set, and
  // SetLength(2) shortens the view too.
  source->Resize(5);
  source->SetValue(4, 8.0);
  ExpectValues(view, {1.0, 2.0, 3.0, 0.0, 8.0});
  source->SetLength(2);
  ExpectValues(view, {1.0, 2.0});
  source->SetValue(1, 6.0);
  EXPECT_EQ(view[1], 6.0);
}

TEST(DataVectorView, AppendingToAViewGrowsItsSource) {
  auto source = Column({1.0});
  TDataVector view;
  view.SetSource(source.get());
  // Append on a sharing view grows the source, and the source's later Append shows in the view.
  view.Append(2.0);
  ExpectValues(*source, {1.0, 2.0});
  ExpectValues(view, {1.0, 2.0});
  source->Append(3.0);
  ExpectValues(view, {1.0, 2.0, 3.0});
}

TEST(DataVectorView, ResizingAViewResizesItsSource) {
  auto source = Column({1.0, 2.0});
  TDataVector view;
  view.SetSource(source.get());
  // Resize on a sharing view resizes the source as well.
  view.Resize(4);
  EXPECT_EQ(source->GetLength(), 4);
  EXPECT_EQ(view.GetLength(), 4);
}

TEST(DataVectorView, AViewOutlivesItsSourceKeepingItsValues) {
  auto source = Column({1.0, 2.0, 3.0});
  source->SetDataType(vtXFactor);
  source->AddLevel("a");
  auto view = std::make_unique<TDataVector>();
  view->SetSource(source.get());
  ASSERT_TRUE(view->SharesLevels());
  // Destroying the source turns the view into a free column that keeps the values and a copy of
  // the level list it shared, and writes go to its own storage.
  source.reset();
  EXPECT_FALSE(view->IsView());
  EXPECT_TRUE(view->OwnsData());
  ExpectValues(*view, {1.0, 2.0, 3.0});
  ASSERT_NE(view->GetLevels(), nullptr);
  EXPECT_EQ(*view->GetLevels(), TStringList{"a"});
  view->SetValue(0, 4.0);  // writes its own values now
  EXPECT_EQ((*view)[0], 4.0);
}

TEST(DataVectorView, ASourceOutlivesItsViews) {
  auto source = Column({1.0, 2.0});
  {
    TDataVector first;
    TDataVector second;
    first.SetSource(source.get());
    second.SetSource(source.get());
  }
  source->SetValue(0, 3.0);
  source->Resize(4);
  EXPECT_EQ(source->GetLength(), 4);
}

TEST(DataVectorView, DetachingKeepsTheValues) {
  auto source = Column({1.0, 4.0});
  TDataVector view;
  view.SetTransform(ttLog);
  view.SetSource(source.get());
  // Detaching keeps the converted values ln 1 = 0 and ln 4 and stops following the source, so its
  // later 100 does not appear.
  view.SetSource(nullptr);
  EXPECT_FALSE(view.IsView());
  source->SetValue(1, 100.0);
  ExpectValues(view, {0.0, std::log(4.0)}, kTight);
}

TEST(DataVectorView, AColumnCannotBecomeAViewOfItself) {
  auto a = Column({1.0});
  auto b = Column({2.0});
  // b already views a, so a viewing b would close a cycle, as would a viewing itself; both throw
  // EDataVector and a stays free.
  b->SetSource(a.get());
  EXPECT_THROW(a->SetSource(b.get()), EDataVector);
  EXPECT_THROW(a->SetSource(a.get()), EDataVector);
  EXPECT_FALSE(a->IsView());
}

TEST(DataVectorView, AFailingSourceLeavesTheColumnAsItWas) {
  auto source = Column({1.0, 0.0});
  TDataVector view(1);
  view.SetValue(0, 1.0);
  view.SetTransform(ttLog);
  // The view's log transform cannot take the source's 0, so SetSource fails and the view keeps its
  // single value and stays free.
  EXPECT_TRUE(test::StartsWith(MessageOf([&] { view.SetSource(source.get()); }), kTransformInappropriate));
  EXPECT_FALSE(view.IsView());
  EXPECT_EQ(view.GetLength(), 1);
}

TEST(DataVectorView, AViewTakesTypeFlagsAndLevelsFromItsSource) {
  auto source = Column({0.0, 1.0});
  source->SetDataType(vtXFactor);
  source->AddLevel("b");
  source->AddLevel("a");
  source->SetFlags(kExcludeFromExport);
  TDataVector view;
  view.SetSource(source.get());
  EXPECT_EQ(view.GetVectorType(), vtXFactor);
  EXPECT_TRUE(view.ExcludedFromExport());
  // Pointer equality: the view uses the source's level list itself rather than a copy.
  EXPECT_EQ(view.GetLevels(), source->GetLevels());
}

// --- Row maps -------------------------------------------------------------------------------

TEST(DataVectorRowMap, AViewWithAMapPicksTheSourceRows) {
  auto source = Column({10.0, 20.0, 30.0, 40.0});
  TDataVector view;
  view.SetSource(source.get());
  // Map {1, 3} picks source rows 1 and 3, giving 20 and 40 in a copy the view owns; GetMaxRow is
  // the largest mapped row. Row 4 lies past the four source rows, so that map fails with kRowIndex
  // and the earlier values stay.
  view.SetRowMap({1, 3});
  ExpectValues(view, {20.0, 40.0});
  EXPECT_TRUE(view.OwnsData());
  EXPECT_EQ(view.GetMaxRow(), 3);
  EXPECT_TRUE(test::StartsWith(MessageOf([&] { view.SetRowMap({0, 4}); }), kRowIndex));
  ExpectValues(view, {20.0, 40.0});
}

TEST(DataVectorRowMap, MapsOfViewAndSourceAreMatchedByRow) {
  auto source = Column({10.0, 20.0, 30.0});
  source->SetRowMap({0, 1, 2});
  // Under map {0, 1, 2} the values sit at rows 0–2; the new map {1, 2} keeps rows 1 and 2.
  source->SetRowMap({1, 2});  // now holds rows 1 and 2: {20, 30}
  ExpectValues(*source, {20.0, 30.0});
  EXPECT_EQ(source->GetMaxRow(), 2);
  TDataVector view;
  view.SetSource(source.get());
  ExpectValues(view, {20.0, 30.0});  // no map of its own: the source as it stands
  // The view's map entries name source rows, not positions: row 2 is the source's second element,
  // 30, while row 0 is absent from the source's map, so kRowMapMismatch.
  view.SetRowMap({2});
  ExpectValues(view, {30.0});
  EXPECT_EQ(MessageOf([&] { view.SetRowMap({0}); }), kRowMapMismatch);
}

TEST(DataVectorRowMap, AFreeColumnRegathersItsRowsUnderANewMap) {
  auto v = Column({10.0, 20.0, 30.0});
  // A free column regathers by row number: {0, 2} keeps 10 and 30; under {2, 1} row 2 still holds
  // 30 but row 1 was dropped earlier, so it is missing; the empty map spreads the values back to
  // rows 0–2, where only row 2 is known. A negative row throws EVector.
  v->SetRowMap({0, 2});
  ExpectValues(*v, {10.0, 30.0});
  v->SetRowMap({2, 1});
  ExpectValues(*v, {30.0, MissingValue});
  v->SetRowMap({});
  ExpectValues(*v, {MissingValue, MissingValue, 30.0});
  EXPECT_THROW(v->SetRowMap({-1}), EVector);
}

TEST(DataVectorRowMap, StrictMapRejectsANumberedColumnShorterThanTheMap) {
  auto v = Column({1.0, 2.0});
  // An unnumbered column accepts a strict map longer than its two values.
  EXPECT_NO_THROW(v->SetRowMapStrict({0, 1, 2}));  // not numbered
  auto w = Column({1.0, 2.0});
  std::int32_t next = 4;
  // SetIdentity takes the counter's value as the identity and advances it, here 4 then 5.
  w->SetIdentity(next);
  EXPECT_EQ(next, 5);
  EXPECT_EQ(w->GetIdentity(), 4);
  // Once numbered, a three-entry map for two values fails with kRowMapMismatch, thrown as
  // EDataVector; a one-entry map is accepted.
  EXPECT_EQ(MessageOf([&] { w->SetRowMapStrict({0, 1, 2}); }), kRowMapMismatch);
  EXPECT_THROW(w->SetRowMapStrict({0, 1, 2}), EDataVector);
  EXPECT_NO_THROW(w->SetRowMapStrict({1}));
}

// --- Copies, levels -------------------------------------------------------------------------

TEST(DataVectorCopy, ACopyOfAViewIsAViewOfTheSameSource) {
  auto source = Column({1.0, 2.0});
  TDataVector view;
  view.SetSource(source.get());
  view.SetName("v");
  std::int32_t next = 1;
  view.SetIdentity(next);
  // The copy shares the same source and name, but its identity is 0 rather than the original's 1.
  auto copy = TDataVector::CreateCopy(view);
  EXPECT_EQ(copy->GetSource(), source.get());
  EXPECT_EQ(copy->GetName(), "v");
  EXPECT_EQ(copy->GetIdentity(), 0);
  source->SetValue(0, 5.0);
  EXPECT_EQ((*copy)[0], 5.0);
}

TEST(DataVectorCopy, ACopyOfAFreeColumnHoldsItsOwnValues) {
  auto v = Column({1.0, 2.0});
  v->SetTransform(ttSquareRoot);
  v->SetRowMap({3, 4});
  // A free column's copy carries transform and row map but owns separate values, so the later
  // write of 9 does not reach it.
  auto copy = TDataVector::CreateCopy(*v);
  EXPECT_FALSE(copy->IsView());
  EXPECT_EQ(copy->GetTransform(), ttSquareRoot);
  EXPECT_EQ(copy->GetRowMap(), (TIntegerArray{3, 4}));
  v->SetValue(0, 9.0);
  EXPECT_NE((*copy)[0], 9.0);
}

TEST(DataVectorLevels, LevelsAreSortedWithoutCaseAndWithoutDuplicates) {
  TDataVector v;
  v.SetDataType(vtXFactor);
  ASSERT_NE(v.GetLevels(), nullptr);
  // AddLevel returns the index of the level in case-insensitive sorted order: "pond" goes to 0,
  // "Lake" then goes before it at 0, "POND" matches "pond" (now at 1) and adds nothing, "river"
  // lands at 2.
  EXPECT_EQ(v.AddLevel("pond"), 0);
  EXPECT_EQ(v.AddLevel("Lake"), 0);
  EXPECT_EQ(v.AddLevel("POND"), 1);
  EXPECT_EQ(v.AddLevel("river"), 2);
  EXPECT_EQ(*v.GetLevels(), (TStringList{"Lake", "pond", "river"}));
  EXPECT_EQ(v.IndexOfLevel("RIVER"), 2);
  EXPECT_EQ(v.IndexOfLevel("sea"), -1);
  // Switching to a non-factor type removes the level list.
  v.SetDataType(vtXCovariate);
  EXPECT_EQ(v.GetLevels(), nullptr);
}

// --- Statistics -----------------------------------------------------------------------------

TEST(DataVectorStatistics, MissingValuesAreSkippedAndTheDivisorIsTheCount) {
  auto x = Column({1.0, MissingValue, 3.0, 5.0});
  auto y = Column({2.0, 4.0, MissingValue, 10.0});
  // The missing value is skipped and the divisor is the count of present values: (1 + 3 + 5) / 3 =
  // 3; MeanOfFirst(100) reads only the four elements there are; about 3 the variance is (4 + 0 +
  // 4) / 3.
  EXPECT_DOUBLE_EQ(x->Mean(), 3.0);
  EXPECT_DOUBLE_EQ(x->MeanOfFirst(1), 1.0);
  EXPECT_DOUBLE_EQ(x->MeanOfFirst(100), 3.0);
  EXPECT_DOUBLE_EQ(x->VarianceAbout(3.0), 8.0 / 3.0);
  // Pairs (1, 2) and (5, 10) about (3, 6): ((-2)(-4) + (2)(4)) / 2.
  EXPECT_DOUBLE_EQ(x->CovarianceWith(*y, 6.0, 3.0), 8.0);
  auto shorter = Column({1.0});
  // Columns of different length throw EVector.
  EXPECT_THROW(x->CovarianceWith(*shorter, 0.0, 0.0), EVector);
}

TEST(DataVectorStatistics, AnAllMissingColumnHasMeanZeroAndNoVariance) {
  auto x = Column({MissingValue, MissingValue});
  // With nothing present the mean is 0 and the variance and covariance are NaN; an empty column
  // also has mean 0.
  EXPECT_EQ(x->Mean(), 0.0);
  EXPECT_TRUE(std::isnan(x->VarianceAbout(0.0)));
  EXPECT_TRUE(std::isnan(x->CovarianceWith(*x, 0.0, 0.0)));
  TDataVector empty;
  EXPECT_EQ(empty.Mean(), 0.0);
}

// --- Streaming ------------------------------------------------------------------------------

std::unique_ptr<TDataVector> RoundTrip(const TDataVector& v) {
  // Saves the column, then builds a new one by reading those bytes back.
  std::istringstream in(Written([&](TWriter& w) { v.Save(w); }));
  TReader r(in);
  return std::make_unique<TDataVector>(r);
}

TEST(DataVectorStream, AFreeColumnRoundTripsEveryStreamedField) {
  // The factor codes 0, 2, 1 are kept as numbers while the levels come back in sorted order, so
  // after reading they still refer to the same sorted entries.
  auto v = Column({0.0, 2.0, MissingValue, 1.0}, "Habitat");
  v->SetDataType(vtXFactor);
  v->AddLevel("river");
  v->AddLevel("lake");
  v->AddLevel("pond");
  v->SetFlags(kExcludeFromExport);
  std::int32_t next = 7;
  v->SetIdentity(next);
  auto back = RoundTrip(*v);
  EXPECT_EQ(back->GetName(), "Habitat");
  EXPECT_EQ(back->GetVectorType(), vtXFactor);
  EXPECT_EQ(back->GetFlags(), kExcludeFromExport);
  EXPECT_EQ(back->GetIdentity(), 7);
  ASSERT_NE(back->GetLevels(), nullptr);
  EXPECT_EQ(*back->GetLevels(), (TStringList{"lake", "pond", "river"}));
  ExpectValues(*back, {0.0, 2.0, MissingValue, 1.0});
}

TEST(DataVectorStream, ATransformedColumnKeepsItsStoredValues) {
  auto v = Column({1.0, 100.0});
  v->SetTransform(ttLog);
  // Stored log values are written as they are and read back under the same transform: ln 1 = 0 and
  // ln 100.
  auto back = RoundTrip(*v);
  EXPECT_EQ(back->GetTransform(), ttLog);
  ExpectValues(*back, {0.0, std::log(100.0)});
}

// The source is numbered, so the view saves its header with the source's identity negated (-3) as
// a link and no values; the read-back column has length 0 until the link is resolved.
TEST(DataVectorStream, AViewOfANumberedSourceWritesOnlyItsHeaderAndTheLink) {
  auto source = Column({1.0, 2.0});
  std::int32_t next = 3;
  source->SetIdentity(next);
  TDataVector view;
  view.SetName("v");
  view.SetSource(source.get());
  const std::string bytes = Written([&](TWriter& w) { view.Save(w); });
  // transform 0, no own levels, flags 0, name "v", identity -3.
  EXPECT_EQ(bytes, std::string("\x02\x00\x02\x00\x02\x00\x06\x01v\x02\xFD", 11));

  auto back = RoundTrip(view);
  EXPECT_EQ(back->GetIdentity(), -3);
  EXPECT_EQ(back->GetLength(), 0);
  // Resolving the link, as the owner does after reading the whole file.
  back->SetSource(source.get());
  // ClearIdentity drops the link number once SetSource has made the column a view again, and the
  // value write afterwards shows through it.
  back->ClearIdentity();
  ExpectValues(*back, {1.0, 2.0});
  source->SetValue(0, 4.0);
  EXPECT_EQ((*back)[0], 4.0);
}

TEST(DataVectorStream, AViewOfAnUnnumberedSourceIsSavedWithItsValues) {
  auto source = Column({1.0, 4.0, 9.0});
  TDataVector view;
  view.SetTransform(ttSquareRoot);
  view.SetSource(source.get());
  // An unnumbered source cannot be linked, so the view is saved as a free column with its own
  // converted values: rows 0 and 2 give roots 1 and 3.
  view.SetRowMap({0, 2});
  auto back = RoundTrip(view);
  EXPECT_FALSE(back->IsView());
  EXPECT_GE(back->GetIdentity(), 0);
  EXPECT_EQ(back->GetTransform(), ttSquareRoot);
  ExpectValues(*back, {1.0, 3.0}, kTight);
}

TEST(DataVectorStream, ReadingInPlaceDetachesAView) {
  auto source = Column({1.0, 2.0});
  TDataVector view;
  view.SetSource(source.get());
  auto stored = Column({5.0});
  std::istringstream in(Written([&](TWriter& w) { stored->Save(w); }));
  TReader r(in);
  // Loading into an existing view detaches it and replaces its values with the stored 5.
  view.Load(r);
  EXPECT_FALSE(view.IsView());
  ExpectValues(view, {5.0});
  source->SetValue(0, 3.0);
  EXPECT_EQ(view[0], 5.0);
}

TEST(DataVectorStream, AnArrayWithEmptyEntriesRoundTripsAndReloadsInPlace) {
  DataVectorArray a;
  a.push_back(Column({1.0}, "a"));
  a.push_back(nullptr);
  a.push_back(Column({2.0, 3.0}, "c"));
  a.push_back(nullptr);
  const std::string bytes = Written([&](TWriter& w) { SaveDataVectorArray(w, a); });

  DataVectorArray b;
  b.push_back(Column({9.0}, "old"));
  b.push_back(Column({9.0}, "freed"));
  b.push_back(nullptr);
  b.push_back(Column({9.0}, "freed too"));
  b.push_back(Column({9.0}, "beyond"));
  // The entry at index 0 is expected to be reused in place rather than replaced.
  TDataVector* const kept = b[0].get();
  std::istringstream in(bytes);
  TReader r(in);
  LoadDataVectorArray(r, b);
  // After loading, the array matches the stream: null where the stream has null, a new column at
  // index 2, and the extra fifth entry dropped.
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[0].get(), kept);
  EXPECT_EQ(b[0]->GetName(), "a");
  EXPECT_EQ(b[1], nullptr);
  ASSERT_NE(b[2], nullptr);
  EXPECT_EQ(b[2]->GetName(), "c");
  ExpectValues(*b[2], {2.0, 3.0});
  EXPECT_EQ(b[3], nullptr);
}

TEST(DataVectorStream, DamagedSectionsRaiseReadErrors) {
  auto v = Column({1.0, 2.0, 3.0});
  const std::string bytes = Written([&](TWriter& w) { v->Save(w); });
  // Every cut shorter than the whole stream, from the empty stream up, must throw a read error.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    std::istringstream in(bytes.substr(0, cut));
    TReader r(in);
    EXPECT_THROW(TDataVector{r}, Error) << "cut at " << cut;
  }
  // A transform code outside the list.
  std::istringstream bad(Written([](TWriter& w) { w.WriteInteger(9); }));
  TReader r(bad);
  EXPECT_THROW(TDataVector{r}, EReadError);
  // A vector claiming a million elements in a short stream.
  std::istringstream huge(Written([](TWriter& w) {
    for (int k = 0; k < 3; ++k) w.WriteInteger(0);
    w.WriteString("x");
    w.WriteInteger(0);
    w.WriteInteger(20000);
  }));
  TReader r2(huge);
  EXPECT_THROW(TDataVector{r2}, EReadError);
}

// --- Exchange -------------------------------------------------------------------------------

TEST(DataVectorExchange, ImportFromSheetTakesTheNameAndMarksNonNumbersMissing) {
  // Row 1 is the header: its text becomes the name, and numbers in the rows below become values
  // while text, other kinds and empty cells become missing.
  CellTable table(6, 2);
  table.SetCell(1, 1, CellValue::Text("Catch"));
  table.SetCell(2, 1, CellValue::Number(1.5));
  table.SetCell(3, 1, CellValue::Text("n/a"));
  table.SetCell(4, 1, CellValue::Other("TRUE"));
  table.SetCell(5, 1, CellValue::Empty());
  table.SetCell(6, 1, CellValue::Number(-2.0));
  TDataVector v;
  v.ImportFromSheet(table);
  EXPECT_EQ(v.GetName(), "Catch");
  ExpectValues(v, {1.5, MissingValue, MissingValue, MissingValue, -2.0});

  CellTable numbered(2, 1);
  numbered.SetCell(1, 1, CellValue::Number(3.0));
  numbered.SetCell(2, 1, CellValue::Number(4.0));
  // With a number in row 1 the name is empty and that row is still taken as the header, leaving
  // only 4; an empty table gives length 0.
  v.ImportFromSheet(numbered);
  EXPECT_EQ(v.GetName(), "");
  ExpectValues(v, {4.0});
  v.ImportFromSheet(CellTable());
  EXPECT_EQ(v.GetLength(), 0);
}

TEST(DataVectorExchange, ASheetRoundTripKeepsTheDataOfATransformedColumn) {
  auto v = Column({2.0, MissingValue, 8.0}, "Effort");
  v->SetTransform(ttLog);
  CellTable sheet;
  // ExportToSheet writes the name in row 1 of column 2 and raw values below, so the stored ln 2
  // shows as 2 and the missing value as an empty cell.
  v->ExportToSheet(sheet, 2);
  EXPECT_EQ(sheet.Cell(1, 2), CellValue::Text("Effort"));
  EXPECT_EQ(sheet.Cell(2, 2).kind, CellKind::Number);
  EXPECT_NEAR(sheet.Cell(2, 2).number, 2.0, kTight);
  EXPECT_EQ(sheet.Cell(3, 2).kind, CellKind::Empty);
  CellTable column(sheet.RowCount(), 1);
  // Column 2 is copied into a one-column table before ImportFromSheet; importing into a
  // log-transformed column turns the raw values back into logs.
  for (int row = 1; row <= sheet.RowCount(); ++row) column.SetCell(row, 1, sheet.Cell(row, 2));
  TDataVector back;
  back.SetTransform(ttLog);
  back.ImportFromSheet(column);
  ExpectValues(back, {std::log(2.0), MissingValue, std::log(8.0)}, kTight);
}

TEST(DataVectorExchange, ExportColumnWritesHeadersAndSpreadsValuesToTheirRows) {
  auto v = Column({4.0, 16.0}, "Size");
  v->SetVectorType(vtXCovariate);
  v->SetTransform(ttSquareRoot);
  v->SetRowMap({0, 1});
  // Against the earlier map {0, 1}, row 1 keeps the root 4 and row 3 is missing until 5 is stored
  // for it.
  v->SetRowMap({1, 3});  // now rows 1 and 3; row 3 is missing
  v->SetValue(1, 5.0);   // stored root of row 3
  TStringList list = {"existing"};
  // The list gains name, type and transform texts, then one line per row 0 to 3: empty, 4² = 16,
  // empty, 5² = 25.
  v->ExportColumn(list, 0, 2, 1);
  EXPECT_EQ(list, (TStringList{"existing", "Size", "X Covariate", "Square root", "", "16", "", "25"}));
}

TEST(DataVectorExchange, ExportColumnWritesLevelNamesForAFactor) {
  auto v = Column({1.0, MissingValue, 0.0}, "Gear");
  v->SetDataType(vtXFactor);
  v->AddLevel("net");
  v->AddLevel("line");
  TStringList list;
  // With these arguments only the name precedes the values; levels sort to {line, net}, so code 1
  // prints "net", 0 prints "line", and missing prints empty.
  v->ExportColumn(list, 0, -1, -1);
  EXPECT_EQ(list, (TStringList{"Gear", "net", "", "line"}));
}

TEST(DataVectorExchange, ImportFromGridReadsHeadersAndPassesATimeIndexOn) {
  const TGridLayout layout;  // name, type, transform, then data
  TIntegerArray timeIndex;
  TDataVector years;
  // A Time Index column fills timeIndex with its values, and later columns read against it take it
  // as their row map: 1, "" and 100 land at rows 0, 2 and 5.
  years.ImportFromGrid({"Year", "Time Index", "None", "0", "2", "5"}, layout, timeIndex);
  EXPECT_EQ(years.GetVectorType(), vtTimeIndex);
  EXPECT_EQ(timeIndex, (TIntegerArray{0, 2, 5}));

  TDataVector catches;
  catches.ImportFromGrid({"Catch", "Y Variable", "Log", "1", "", "100"}, layout, timeIndex);
  EXPECT_EQ(catches.GetName(), "Catch");
  EXPECT_EQ(catches.GetVectorType(), vtYVariable);
  EXPECT_EQ(catches.GetTransform(), ttLog);
  EXPECT_EQ(catches.GetRowMap(), (TIntegerArray{0, 2, 5}));
  ExpectValues(catches, {0.0, MissingValue, std::log(100.0)}, kTight);

  TDataVector site;
  TIntegerArray none;
  // Level texts are gathered case-insensitively into {A, b}; "B" matches "b" at index 1, and the
  // empty text is missing.
  site.ImportFromGrid({"Site", "X Factor", "None", "b", "A", "B", ""}, layout, none);
  ASSERT_NE(site.GetLevels(), nullptr);
  EXPECT_EQ(*site.GetLevels(), (TStringList{"A", "b"}));
  ExpectValues(site, {1.0, 0.0, 1.0, MissingValue});

  TIntegerArray bad;
  // A non-integer time index throws, as does a data count (1) that differs from the time index
  // length (3).
  EXPECT_THROW(years.ImportFromGrid({"Year", "Time Index", "None", "1.5"}, layout, bad), EVector);
  EXPECT_THROW(catches.ImportFromGrid({"C", "Y Variable", "None", "1"}, layout, timeIndex), EVector);
}

TEST(DataVectorExchange, ImportFromGridIntoAViewWritesTheSource) {
  auto source = Column({1.0, 2.0, 3.0, 4.0}, "Catch");
  TDataVector view;
  view.SetSource(source.get());
  view.SetRowMap({1, 3});
  TIntegerArray none;
  // Through a mapped sharing view, imported values go to source rows 1 and 3 and the view remains
  // a view.
  view.ImportFromGrid({"Catch", "Y Variable", "None", "20", "40"}, TGridLayout{}, none);
  ExpectValues(*source, {1.0, 20.0, 3.0, 40.0});
  ExpectValues(view, {20.0, 40.0});
  EXPECT_TRUE(view.IsView());
}

TEST(DataVectorExchange, ImportFromGridRefusesATimeIndexWithRowsOutsideTheVectorLimits) {
  const TGridLayout layout;
  // A time index with row -1 or kMaxVectorLength must throw before anything changes: name, map and
  // values stay as they were.
  for (const TIntegerArray& rows : {TIntegerArray{0, -1}, TIntegerArray{0, kMaxVectorLength}}) {
    auto column = Column({7.0}, "Kept");
    TIntegerArray timeIndex = rows;
    EXPECT_THROW(column->ImportFromGrid({"Catch", "Y Variable", "None", "1", "2"}, layout, timeIndex),
                 EVector);
    EXPECT_EQ(column->GetName(), "Kept");
    EXPECT_FALSE(column->HasRowMap());
    ExpectValues(*column, {7.0});
  }
}

TEST(DataVectorExchange, ImportFromGridIntoAViewOfASharingViewReachesTheFirstSource) {
  auto root = Column({1.0, 2.0, 3.0, 4.0}, "Catch");
  TDataVector middle;
  middle.SetSource(root.get());
  ASSERT_FALSE(middle.OwnsData());
  TDataVector view;
  view.SetSource(&middle);
  view.SetRowMap({1, 3});
  TIntegerArray none;
  // The middle view owns no data, so the import writes through it to the root; middle is refreshed
  // before it is read.
  view.ImportFromGrid({"Catch", "Y Variable", "None", "20", "40"}, TGridLayout{}, none);
  ExpectValues(*root, {1.0, 20.0, 3.0, 40.0});
  middle.Refresh();
  ExpectValues(middle, {1.0, 20.0, 3.0, 40.0});
  ExpectValues(view, {20.0, 40.0});
}

TEST(DataVectorExchange, ANewLevelImportedThroughAViewKeepsTheSourcesOtherRowsLabelled) {
  // Codes under levels {b, c}; importing "a" adds it first, so b and c become 1 and 2, and rows 0
  // and 2 must still read "b" after renumbering.
  auto source = Column({0.0, 1.0, 0.0, 1.0}, "Site");  // b, c, b, c
  source->SetDataType(vtXFactor);
  source->AddLevel("c");
  source->AddLevel("b");
  TDataVector view;
  view.SetSource(source.get());
  view.SetRowMap({1, 3});
  TIntegerArray none;
  view.ImportFromGrid({"Site", "X Factor", "None", "a", "c"}, TGridLayout{}, none);
  ASSERT_NE(source->GetLevels(), nullptr);
  EXPECT_EQ(*source->GetLevels(), (TStringList{"a", "b", "c"}));
  TStringList labels;
  source->ExportColumn(labels, 0, -1, -1);
  EXPECT_EQ(labels, (TStringList{"Site", "b", "a", "b", "c"}));
  // The view's rows take "a" = 0 and "c" = 2.
  ExpectValues(view, {0.0, 2.0});
}

TEST(DataVectorEdit, InsertAndDeleteAreRefusedOnViewsAndFollowedBySharingViews) {
  auto source = Column({1.0, 2.0, 3.0});
  TDataVector view;
  view.SetSource(source.get());
  // Delete on a view throws, while the source's Delete and Insert show in it, the inserted element
  // reading 0.
  EXPECT_THROW(view.Delete(0), EDataVector);
  source->Delete(0);
  ExpectValues(view, {2.0, 3.0});
  source->Insert(0);
  ExpectValues(view, {0.0, 2.0, 3.0});
  source->SetRowMap({0, 1, 2});
  // Once the source has a row map Insert throws, and Delete(1) removes the matching map entry,
  // leaving {0, 2}.
  EXPECT_THROW(source->Insert(0), EDataVector);
  source->Delete(1);
  EXPECT_EQ(source->GetRowMap(), (TIntegerArray{0, 2}));
}

}  // namespace
}  // namespace qf
