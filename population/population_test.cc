// Tests of the population base: creation, time frame, catch series, linking and projection.
#include "population/population.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "population/population_test_support.h"

namespace qf {
namespace {

using test::Column;
using test::FillEffort;
using test::MakeGears;

// This tolerance is for results reached in a few floating-point steps, where only rounding
// separates result from expectation.
constexpr double kTight = 1e-12;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every series that the frame sizes has its pinned length, and every gear catch column takes
// a value at the last step but not after it.
void ExpectFrame(TPopulation& p, std::int32_t now, std::int32_t end, const char* after) {
  SCOPED_TRACE(after);
  EXPECT_EQ(p.GetNowStep(), now);
  EXPECT_EQ(p.GetEndStep(), end);
  EXPECT_EQ(p.Stock().GetLength(), end + 1);
  EXPECT_EQ(p.Catch().GetLength(), now);
  if (p.Quota()) {
    EXPECT_EQ(p.Quota()->GetLength(), end);
  }
  for (std::int32_t g = 0; g < p.GearCount(); ++g) {
    EXPECT_EQ(p.GearCatch()[static_cast<size_t>(g)]->GetLength(), end + 1);
    // Step end is the last writable step and end + 1 must throw, so each column is exactly end + 1
    // long.
    EXPECT_NO_THROW(p.SetGearCatchAt(g, end, 1.0));
    EXPECT_EQ(p.GearCatchAt(g, end), 1.0);
    EXPECT_THROW(p.GearCatchAt(g, end + 1), EPopulation);
    // The gears' own frames follow the population's.
    EXPECT_EQ(p.Gear(g).GetStartStep(), now);
    EXPECT_EQ(p.Gear(g).GetEndStep(), end);
    EXPECT_NO_THROW(p.GearEffortAt(g, end));
  }
}

TEST(Population, NewPopulationIsAConstantStockWithOneParameter) {
  // Instance number 2 only tags the population. With no catch, the stock has one element: end + 1
  // for end 0.
  TPopulation p(2);
  ASSERT_EQ(p.ParamCount(), 1);
  EXPECT_EQ(p.GetParamName(0), "N0");
  EXPECT_EQ(p.GetDescription(0), "Initial Population");
  EXPECT_EQ(p.GetLowerBound(0), 0.0);
  EXPECT_EQ(p.GetTitle(), "Population");
  EXPECT_EQ(p.GetInstanceNumber(), 2);
  EXPECT_EQ(p.Stock().GetLength(), 1);
  // Nothing has been projected yet, so the population is not valid.
  EXPECT_FALSE(p.IsValid());
  EXPECT_EQ(p.Quota(), nullptr);
  EXPECT_EQ(p.GetAreaFraction(), 1.0);
  EXPECT_EQ(p.GearCount(), 0);
  EXPECT_EQ(p.GetValueSeparator(), "=");
}

TEST(Population, ReferencePointNames) {
  // Names are indexed 0..9; index 10 gives an empty string instead of throwing.
  EXPECT_EQ(TPopulation::ReferencePointName(0), "Current Status");
  EXPECT_EQ(TPopulation::ReferencePointName(5), "Effort at MSY");
  EXPECT_EQ(TPopulation::ReferencePointName(9), "CPUE for Unexploited Stock");
  EXPECT_EQ(TPopulation::ReferencePointName(10), "");
}

TEST(Population, ProjectionLengthTenWithFiveCatchObservations) {
  GearArray gears = MakeGears({0.1, 0.2});
  TPopulation p;
  p.SetGears(gears);
  p.SetQuotaData(*Column({1.0}));
  p.SetCatchData(*Column({5, 6, 7, 8, 9}));
  p.SetProjectionLength(10);
  // Five observations put now at 5, and length 10 gives end 5 + 10 + 1 = 16.
  ExpectFrame(p, 5, 16, "SetProjectionLength");
  EXPECT_EQ(p.ProjectionLength(), 10);
}

// The gear catch columns keep end + 1 elements through every change of the time frame.
TEST(Population, EveryTimeFrameChangeKeepsThePinnedLengths) {
  GearArray gears = MakeGears({0.1, 0.2});
  TPopulation p;
  p.SetGears(gears);
  p.SetQuotaData(*Column({0.0}));
  p.SetProjectionLength(4);
  // Now 0 with length 4 gives end 0 + 4 + 1 = 5.
  ExpectFrame(p, 0, 5, "SetProjectionLength");
  p.SetCatchData(*Column({1, 2, 3}));
  // Three observations move now to 3 and keep the span of 5, so end is 8.
  ExpectFrame(p, 3, 8, "SetCatchData");
  p.SetStartStep(7);
  // Start step 7 keeps the span, so end is 12.
  ExpectFrame(p, 7, 12, "SetStartStep");
  p.SetStartStep(-4);
  // A negative start is clamped to 0, which gives back end 5.
  ExpectFrame(p, 0, 5, "SetStartStep below 0");
  p.SetCatchData(*Column({1, 2}));
  p.SetProjectionLength(-3);
  // Two observations move the frame to now 2, end 7. Length -3 is clamped to 0, so end is 2 + 0 +
  // 1 = 3.
  ExpectFrame(p, 2, 3, "SetProjectionLength below 0");

  std::unique_ptr<TPopulation> linked;
  p.CreateLinked(linked, 1);
  // A linked population copies the master's frame.
  ExpectFrame(*linked, 2, 3, "CreateLinked");
  linked->SetSharesCatch(false);
  ExpectFrame(*linked, 2, 3, "SetSharesCatch(false)");
  p.SetCatchData(*Column({1, 2, 3, 4}));
  linked->RefreshFromMaster();
  // The master's four observations give now 4 and end 5, and the refresh carries that frame over.
  ExpectFrame(*linked, 4, 5, "RefreshFromMaster");
}

TEST(Population, FrameBeyondTheLastStepIsRefusedAndChangesNothing) {
  GearArray gears = MakeGears({0.1});
  TPopulation p;
  p.SetGears(gears);
  p.SetProjectionLength(10);
  // Start 22495 keeps the span of 11 and asks for end 22506, which exceeds the vector capacity.
  EXPECT_THROW(p.SetStartStep(22495), EVector);
  // Length 22500 from now 0 asks for end 22501. Neither refusal changes the frame, which stays at
  // 0..11.
  EXPECT_THROW(p.SetProjectionLength(22500), EVector);
  ExpectFrame(p, 0, 11, "refused frames");
}

TEST(Population, InitialBoundsFromTheTotalCatch) {
  struct Case {
    std::initializer_list<double> catches;
    double lower, upper;
  };
  // A total of 250 gives lower 251 and upper 25000. A total of 0.005 gives lower 1.005 and no
  // upper bound. No catch gives lower 0 and no upper bound.
  const Case cases[] = {
      {{100.0, 150.0}, 251.0, 25000.0},
      {{0.005}, 1.005, kInf},
      {{}, 0.0, kInf},
  };
  for (const Case& c : cases) {
    TPopulation p;
    p.SetCatchData(*Column(c.catches));
    p.SetInitialBounds();
    EXPECT_NEAR(p.GetLowerBound(0), c.lower, kTight);
    // The comparison is exact because two cases expect an infinite bound.
    EXPECT_EQ(p.GetUpperBound(0), c.upper);
  }
}

TEST(Population, AreaFractionMustLieInZeroToOne) {
  TPopulation p;
  // Zero, negatives, values above 1 and NaN are all refused; 1 itself is accepted below.
  for (double bad : {0.0, -0.1, 1.5, std::nan("")}) EXPECT_THROW(p.SetAreaFraction(bad), EPopulation) << bad;
  p.SetAreaFraction(1.0);
  p.SetAreaFraction(0.25);
  EXPECT_EQ(p.GetAreaFraction(), 0.25);
}

TEST(Population, HindcastSetsTheHistoryToN0) {
  TPopulation p;
  p.SetCatchData(*Column({1, 1, 1}));
  p.SetProjectionLength(2);
  EXPECT_TRUE(p.Hindcast({400.0}));
  // Three observations put now at 3, and steps 0..3, the history up to now, take N0.
  for (int t = 0; t <= 3; ++t) EXPECT_EQ(p.StockAt(t), 400.0);
  // A zero N0 fails the fit evaluation.
  EXPECT_FALSE(p.FitEvaluate({0.0}));
}

// N = (1 - 0.5) N0 / (1 - 0.2) = 0.625 N0.
TEST(Population, ProjectionScalesTheStockByTheChangeOfRefuge) {
  TPopulation p;
  p.SetProjectionLength(3);
  p.SetCurrentRefuge(0.2);
  p.SetNewRefuge(0.5);
  ASSERT_TRUE(p.Project({800.0}));
  // Step 0 keeps N0, and each later step up to end 4 holds 0.625 × 800 = 500.
  EXPECT_EQ(p.StockAt(0), 800.0);
  for (int t = 1; t <= 4; ++t) EXPECT_NEAR(p.StockAt(t), 500.0, kTight) << t;
}

// The catch now is the last observation; -ln(1 - C/N) is the fishing mortality that takes it.
TEST(Population, CurrentFishingMortalityFromTheCatchNow) {
  struct Case {
    double catchNow, expectedF;
  };
  // A catch of 400 or more takes the whole stock of 400, so F is infinite. A catch of 100 gives
  // -ln(0.75), about 0.288.
  const Case cases[] = {{100.0, -std::log(0.75)}, {400.0, kInf}, {500.0, kInf}, {0.0, 0.0}};
  for (const Case& c : cases) {
    TPopulation p;
    p.SetCatchData(*Column({7.0, c.catchNow}));
    p.SetProjectionLength(1);
    EXPECT_TRUE(p.Project({400.0})) << c.catchNow;
    EXPECT_EQ(p.GetCurrentCatch(), c.catchNow);
    // EXPECT_NEAR cannot compare infinities, since their difference is NaN.
    if (std::isinf(c.expectedF)) {
      EXPECT_EQ(p.GetCurrentF(), kInf);
    } else {
      EXPECT_NEAR(p.GetCurrentF(), c.expectedF, kTight);
    }
  }
}

TEST(Population, NonPositiveN0GivesAnInvalidProjection) {
  TPopulation p;
  p.SetProjectionLength(2);
  // A zero N0 makes the projection fail and leaves the population invalid until a positive N0
  // succeeds.
  EXPECT_FALSE(p.Project({0.0}));
  EXPECT_FALSE(p.IsValid());
  EXPECT_TRUE(p.Project({1.0}));
}

// A model whose projection overflows or takes the log of a negative number.
class FaultyPopulation : public TPopulation {
 public:
  // This multiplies the stock at each step; a value of 1 leaves only the added log as growth.
  double factor = 1.0;
  bool Project(const TVariateArray& values) override {
    TFPGuard guard;
    GetValuesFrom(values);
    double n = FValues[0];
    // With no catch data now is 0, so the loop covers steps 0..end.
    for (std::int32_t t = FNowStep; t <= FEndStep; ++t) {
      StockSeries().SetValue(t, n);
      // From 10 with factor 1e200, the stock is about 1e201 after one step and overflows on the
      // next. From -0.5, the first log is of a negative number.
      n = n * factor + std::log(n);
    }
    return FinishProjection(guard, true);
  }
};

TEST(Population, NumericalFaultMarksTheProjectionInvalidAndZeroesTheFuture) {
  struct Case {
    const char* what;
    double n0, factor;
    bool valid;
  };
  const Case cases[] = {
      {"sound", 10.0, 1.0, true},
      {"overflow", 10.0, 1e200, false},
      {"log of a negative", -0.5, 1.0, false},
  };
  for (const Case& c : cases) {
    FaultyPopulation p;
    p.SetProjectionLength(4);
    p.factor = c.factor;
    EXPECT_EQ(p.Project({c.n0}), c.valid) << c.what;
    if (!c.valid) {
      // Step 0 is not checked; every later step must read 0 after a fault.
      for (int t = 1; t <= p.GetEndStep(); ++t) EXPECT_EQ(p.StockAt(t), 0.0) << c.what << " " << t;
    }
  }
}

// CatchAt reads the observations, then the gear catches from the step now: never past the end
// of the observed series.
TEST(Population, CatchAtReadsObservationsThenGearCatches) {
  GearArray gears = MakeGears({0.1, 0.2});
  TPopulation p;
  p.SetGears(gears);
  p.SetCatchData(*Column({11.0, 12.0}));
  // Two observations and length 2 give now 2 and end 5.
  p.SetProjectionLength(2);
  for (int t = 0; t <= p.GetEndStep(); ++t) {
    // At step t, gear 0 catches 1 + t and gear 1 catches 10 t.
    p.SetGearCatchAt(0, t, 1.0 + t);
    p.SetGearCatchAt(1, t, 10.0 * t);
  }
  EXPECT_EQ(p.CatchAt(0), 11.0);
  EXPECT_EQ(p.CatchAt(1), 12.0);
  EXPECT_EQ(p.CatchAt(2), 3.0 + 20.0);  // the step now
  // At the last step, end 5, the catch is 6 + 50.
  EXPECT_EQ(p.CatchAt(5), 6.0 + 50.0);
  // Step 6 lies past end 5.
  EXPECT_THROW(p.CatchAt(6), EPopulation);
  EXPECT_THROW(p.CatchAt(-1), EPopulation);
  // Index 2 is out of range for two gears.
  EXPECT_THROW(p.GearCatchAt(2, 0), EPopulation);
  EXPECT_THROW(p.GearEffortAt(-1, 0), EPopulation);
}

TEST(Population, GearsOnlyForAPopulationWithoutMaster) {
  GearArray gears = MakeGears({0.1});
  TPopulation p;
  p.SetGears(gears);
  std::unique_ptr<TPopulation> linked;
  p.CreateLinked(linked, 1);
  // A linked population uses its master's gears and may not be given its own.
  EXPECT_THROW(linked->SetGears(gears), EPopulation);
  DataVectorArray columns;
  EXPECT_THROW(p.SetGearCatch(columns), EPopulation);  // no column for the gear
}

// A linked species shares species 0's gears and gear catch columns until it gets its own, and
// takes its own catchability by species index.
TEST(Population, LinkedSpeciesSharesGearsAndSelectsItsOwnCatchability) {
  GearArray gears = MakeGears({0.0});
  auto* gear = static_cast<test::TestGear*>(gears[0].get());
  // With one extra catchability, the gear holds a q for species 0 and one for species 1.
  gear->SetExtraCatchabilities(1);
  gear->SetValue(0, 0.1);
  gear->SetValue(1, 0.3);
  TPopulation master(0);
  master.SetGears(gears);
  master.SetCatchData(*Column({4.0, 5.0}));
  master.SetProjectionLength(3);
  // Effort is filled after the frame is set, so it covers every step of the gears' frame.
  FillEffort(gears, 2.0);
  master.SetSeparator("=");
  master.SetStoredFlag(true);
  master.SetAreaFraction(0.5);

  std::unique_ptr<TPopulation> linked;
  master.CreateLinked(linked, 1);
  EXPECT_EQ(linked->GetMaster(), &master);
  EXPECT_TRUE(linked->SharesCatch());
  EXPECT_EQ(linked->GetInstanceNumber(), 1);
  EXPECT_TRUE(linked->GetStoredFlag());
  EXPECT_EQ(linked->GetAreaFraction(), 0.5);
  EXPECT_EQ(linked->GearCount(), 1);
  EXPECT_EQ(&linked->Gear(0), gears[0].get());
  EXPECT_EQ(&linked->GearCatch(), &master.GearCatch());
  EXPECT_EQ(&linked->Catch(), &master.Catch());
  // Now comes from the master's two observations.
  EXPECT_EQ(linked->GetNowStep(), 2);
  EXPECT_EQ(linked->ProjectionLength(), 3);

  EXPECT_NEAR(master.TotalFishingMortality(2), 0.2, kTight);
  // F is q × effort: 0.1 × 2 = 0.2 for the master and 0.3 × 2 = 0.6 for the linked species,
  // instance 1.
  EXPECT_NEAR(linked->TotalFishingMortality(2), 0.6, kTight);
  // A step past the frame gives 0 instead of throwing.
  EXPECT_EQ(linked->TotalFishingMortality(99), 0.0);

  master.SetGearCatchAt(0, 3, 9.0);
  EXPECT_EQ(linked->GearCatchAt(0, 3), 9.0);
  // Giving up the shared catch makes fresh columns. The master's 9 is not copied, and later writes
  // stay apart.
  linked->SetSharesCatch(false);
  EXPECT_FALSE(linked->SharesCatch());
  EXPECT_NE(&linked->GearCatch(), &master.GearCatch());
  EXPECT_EQ(linked->GearCatchAt(0, 3), 0.0);
  linked->SetGearCatchAt(0, 3, 1.0);
  EXPECT_EQ(master.GearCatchAt(0, 3), 9.0);
  EXPECT_EQ(linked->Catch().Values(), master.Catch().Values());

  // Detaching keeps the catch values but moves them into a separate series.
  linked->SetMaster(nullptr);
  EXPECT_EQ(linked->GetMaster(), nullptr);
  EXPECT_EQ(linked->Catch().Values(), master.Catch().Values());
  EXPECT_NE(&linked->Catch(), &master.Catch());
}

TEST(Population, SharedCatchLinksToAnExternalArray) {
  GearArray gears = MakeGears({0.1});
  TPopulation p;
  p.SetGears(gears);
  p.SetProjectionLength(1);
  DataVectorArray external;
  external.push_back(std::make_unique<TDataVector>(3));
  // Three elements is end + 1 for now 0 and length 1, which gives end 2.
  p.SetGearCatch(external);
  // Taking an external array counts as sharing, and the population reads through to it.
  EXPECT_TRUE(p.SharesCatch());
  external[0]->SetValue(2, 6.0);
  EXPECT_EQ(p.GearCatchAt(0, 2), 6.0);
}

TEST(Population, DataColumnsTakePartAfterTheParameters) {
  GearArray gears = MakeGears({0.1});
  TPopulation p;
  p.SetGears(gears);
  p.SetQuotaData(*Column({1.0, 2.0}));
  std::int32_t next = 1;
  // Numbering starts from next and leaves it one past the last number used.
  p.NumberDataVectors(next);
  // N0, catch, quota, one gear catch column, then the gear's q and effort.
  EXPECT_EQ(next, 7);
  EXPECT_EQ(p.FindDataVector(2), &p.Catch());
  EXPECT_EQ(p.FindDataVector(3), p.Quota());
  EXPECT_EQ(p.FindDataVector(4), p.GearCatch()[0].get());
  EXPECT_EQ(p.FindUnresolvedDataVector(), nullptr);
  auto source = Column({3.0, 4.0, 5.0});
  p.SetCatchData(*source);  // a copy of a free column
  TDataVector view(0);
  view.SetSource(source.get());
  p.SetCatchData(view);  // a copy of a view is a view of the same source
  EXPECT_EQ(p.Catch().GetSource(), source.get());
  // Dropping the source turns the view into a free column that keeps the length of three.
  p.ReplaceDataSource(source.get(), nullptr);
  EXPECT_EQ(p.Catch().GetSource(), nullptr);
  EXPECT_EQ(p.Catch().GetLength(), 3);
}

TEST(Population, DataUpperLimitIsTheLargestElement) {
  TPopulation p;
  auto a = Column({1.0, 7.0, 3.0});
  const std::vector<const TDataVector*> columns{a.get(), nullptr};
  EXPECT_EQ(p.DataUpperLimit(0, columns), 7.0);
  // Column 1 is null and column 2 does not exist.
  EXPECT_THROW(p.DataUpperLimit(1, columns), EPopulation);
  EXPECT_THROW(p.DataUpperLimit(2, columns), EPopulation);
}

TEST(Population, CurrentStateValuesWritesTheStateNow) {
  TPopulation p;
  p.SetCatchData(*Column({1.0}));
  p.SetProjectionLength(1);
  std::int32_t offset = 0;
  // Offsets are assigned before CurrentStateValues, which writes at this population's offset, 0
  // here.
  p.AssignOffsets(offset);
  ASSERT_TRUE(p.Hindcast({55.0}));
  TVariateArray values(1);
  p.CurrentStateValues(values);
  // The stock now (step 1) holds the hindcast's N0.
  EXPECT_EQ(values[0], 55.0);
}

}  // namespace
}  // namespace qf
