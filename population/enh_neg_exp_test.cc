// The enhancement model's parameters, derived quantities, recruitment, regimes, linking and
// stream section.
#include "population/enh_neg_exp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "population/enh_test_support.h"

namespace qf {
namespace {

using test::SoleExample;

// Recruitment is a few divisions: the two-stage form matches the one-stage answer to rounding.
constexpr double kTight = 1e-12;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Checks the defaults that the constructor promises, parameter by parameter.
TEST(EnhNegExpTest, NewModelHasTwentyThreeAgesAndDefaultParameters) {
  TEnhNegExp m;
  EXPECT_EQ(m.AgeCount(), 23);
  EXPECT_EQ(m.GetTitle(), "Negative exponential enhancement");
  ASSERT_EQ(m.ParamCount(), kEnhParamCount);
  for (std::int32_t i = 0; i < kEnhParamCount; ++i) {
    const double expected = i == epWexp ? 3.0 : (i == epRp || i == epH2) ? 1.0 : 0.0;
    EXPECT_EQ(m.GetValue(i), expected) << "parameter " << i;
  }
  EXPECT_EQ(m.GetParamName(epMw), "Mw");
  EXPECT_EQ(m.GetParamName(epAr), "Ar");
  EXPECT_EQ(m.GetDescription(epB), "B&H maximum average recruitment");
  // The lower bound of Wa is the square of DefaultTolerance rather than 0.
  EXPECT_DOUBLE_EQ(m.GetLowerBound(epWa), DefaultTolerance * DefaultTolerance);
  EXPECT_EQ(m.GetUpperBound(epH2), 1.0);
  EXPECT_TRUE(m.GetStartFromEquilibrium());
  EXPECT_EQ(m.GetMinLinfFraction(), 0.5);
  EXPECT_EQ(m.GetMyersSteepness(), 5.0);
  // Growth is 0, so UpdateDerived stops before the unexploited state.
  m.UpdateDerived();
  EXPECT_EQ(m.UnexploitedBiomass(), 0.0);
  EXPECT_EQ(m.PreRecruitGrowth(), 0.0);
}

TEST(EnhNegExpTest, MaturityParametersFollowTheModelsOwn) {
  TEnhNegExp m;
  EXPECT_EQ(m.Maturity().GetOgiveType(), otLogistic);
  // The ogive's parameters start at index 15, right after the model's own 15.
  EXPECT_EQ(m.Maturity().GetFirstIndex(), 15);
  TStringList names;
  m.ListParamNames(names);
  ASSERT_EQ(names.size(), 18u);
  EXPECT_EQ(names[15], "ELc");
  EXPECT_EQ(names[16], "Ep");
  EXPECT_EQ(names[17], "Eq");
  // Offsets start at 4, so the model's block takes slots 4 to 21 and next ends at 22, the length
  // of the values array.
  std::int32_t next = 4;
  m.AssignOffsets(next);
  EXPECT_EQ(next, 4 + 18);
  TVariateArray values(22, 0.0);
  m.PutValuesTo(values);
  // ELc sits 15 places into the model's block; GetValuesFrom must pass it on to the ogive.
  values[4 + 15] = 30.0;  // ELc
  m.GetValuesFrom(values);
  EXPECT_EQ(m.Maturity().GetLc(), 30.0);
}

TEST(EnhNegExpTest, GrowthRateSetsTheAgeCount) {
  TEnhNegExp m;
  m.SetValue(epK, 0.3);
  // With K = 0.3, ln 1000 / K is about 23.03; its integer part 23 plus 1 gives 24 ages.
  EXPECT_EQ(m.AgeCount(), 24);  // trunc(6.9078 / 0.3) + 1
  m.SetValue(epK, 0.0);
  // A rate of 0 or below is stored as 0 and leaves the age count at its last value.
  EXPECT_EQ(m.GetValue(epK), 0.0);
  EXPECT_EQ(m.AgeCount(), 24);
  m.SetValue(epK, -1.0);
  EXPECT_EQ(m.GetValue(epK), 0.0);
  // A rate too small for the vectors is refused before anything changes.
  EXPECT_THROW(m.SetValue(epK, 1e-6), EPopulation);
  // ln 1000 / 1e-6 would give about 6.9 million ages, past 22501, so the call raises and the count
  // stays 24.
  EXPECT_EQ(m.AgeCount(), 24);
  EXPECT_THROW(m.SetAgeCount(1), EPopulation);
  // Indices beyond the model's own are ignored.
  EXPECT_NO_THROW(m.SetValue(16, 5.0));
  // Index 16 is past the model's own parameters, so the ogive's second parameter keeps its default
  // of -0.5.
  EXPECT_EQ(m.Maturity().GetValue(1), -0.5);
}

TEST(EnhNegExpTest, NaturalMortalitySetsAnUnsetPreRecruitMortality) {
  TEnhNegExp m;
  m.SetValue(epMw, 2.0);
  EXPECT_DOUBLE_EQ(m.WildPreRecruitMortality(), 2.0);
  m.SetWildPreRecruitMortality(5.0);
  // The pre-recruit mortality is held as a multiple of Mw: 5 / 2 = 2.5, and 2.5 x 4 gives 10.
  m.SetValue(epMw, 4.0);  // the factor 2.5 is kept
  EXPECT_DOUBLE_EQ(m.WildPreRecruitMortality(), 10.0);
  m.SetValue(epMs, 3.0);
  EXPECT_DOUBLE_EQ(m.StockedPreRecruitMortality(), 3.0);
  // Without density dependence of the pre-recruits the rates are the totals.
  m.SetValue(epB, 100.0);
  m.SetPreRecruitSSB(0.0);
  EXPECT_DOUBLE_EQ(m.WildPreRecruitRate(), 10.0);
  EXPECT_DOUBLE_EQ(m.StockedPreRecruitRate(), 3.0);
  // ln(S/b + 1) comes off the total: S = b (e - 1) takes 1.
  m.SetPreRecruitSSB(100.0 * (std::exp(1.0) - 1.0));
  // ln(S / b + 1) = ln e = 1, and 10 - 1 leaves 9.
  EXPECT_NEAR(m.WildPreRecruitRate(), 9.0, kTight);
}

TEST(EnhNegExpTest, StockingSizesAreKeptBetweenSettlementAndRecruitment) {
  SoleExample ex;
  ex.model.SetStockingSize(1.0);
  ex.model.SetNewStockingSize(20.0);
  ex.model.UpdateDerived();
  // In the sole example L0 is 2 and Lr is 14: the size 1 is raised to 2, and the new size 20 is
  // lowered to 14.
  EXPECT_EQ(ex.model.GetStockingSize(), 2.0);
  EXPECT_EQ(ex.model.GetNewStockingSize(), 14.0);
}

TEST(EnhNegExpTest, SoleExampleIsComplete) {
  SoleExample ex;
  EXPECT_EQ(ex.model.AgeCount(), 24);
  EXPECT_EQ(ex.model.GetValue(epLinf), 46.0);
  EXPECT_DOUBLE_EQ(ex.model.PreRecruitGrowth(), 12.0);
  EXPECT_GT(ex.model.UnexploitedBiomass(), 0.0);
  // The upper bound of g is Linf over the unexploited biomass, the g at which Linf - g B reaches 0
  // at that biomass.
  EXPECT_DOUBLE_EQ(ex.model.GetUpperBound(epG), 46.0 / ex.model.UnexploitedBiomass());
  const TGear& gear = *ex.gears[0];
  EXPECT_EQ(gear.GetOgiveType(), otLogistic);
  EXPECT_EQ(gear.GetLc(), 26.0);
  EXPECT_EQ(gear.GetCatchability(), 0.3);
  EXPECT_EQ(gear.GetMaxLength(), 46.0);
  EXPECT_EQ(ex.model.Maturity().GetMaxLength(), 46.0);
  // Selectivity 0.3 / (1 + e^(-(L - 26))): half of 0.3 at 26.
  EXPECT_DOUBLE_EQ(ex.gears[0]->Selectivity(26.0), 0.15);
}

// With wild fish only the two stages give R = a S / (1 + a S / b) at every stocking size.
TEST(EnhNegExpTest, WildRecruitmentIsBevertonHoltForAnyStockingSize) {
  // With a = 2 and b = 100, S = 50 gives 2 x 50 / (1 + 1) = 50 recruits, whatever the stocking
  // size splits between the stages.
  SoleExample ex;
  ex.model.SetValue(epA, 2.0);
  ex.model.SetValue(epB, 100.0);
  ex.model.SetWildPreRecruitMortality(4.0);
  ex.model.SetStockedPreRecruitMortality(6.0);
  for (double Ls : {2.0, 5.0, 8.0, 14.0}) {
    ex.model.SetStockingSize(Ls);
    ex.model.SetSpawningBiomass(50.0, 0.0, 0.0);
    ex.model.Recruit(0.0);
    // The bound is relative, 50 x 1e-12, because the two-stage path rounds differently from the
    // one-stage formula.
    EXPECT_NEAR(ex.model.Wild()[0], 50.0, 50.0 * kTight) << "stocking size " << Ls;
    EXPECT_EQ(ex.model.Hatchery()[0], 0.0);
    EXPECT_EQ(ex.model.Stocked()[0], 0.0);
    // 2 x 10 / (1 + 0.2) for S = 10.
    ex.model.SetSpawningBiomass(10.0, 0.0, 0.0);
    ex.model.Recruit(0.0);
    EXPECT_NEAR(ex.model.Wild()[0], 20.0 / 1.2, kTight) << "stocking size " << Ls;
  }
}

TEST(EnhNegExpTest, HatcheryOriginSpawnersFollowPerformanceAndHeritability) {
  SoleExample ex;
  ex.model.SetValue(epA, 2.0);
  ex.model.SetValue(epB, 100.0);
  ex.model.SetWildPreRecruitMortality(4.0);
  ex.model.SetStockedPreRecruitMortality(6.0);
  ex.model.SetStockingSize(8.0);
  // rp = 0: hatchery-origin spawners produce nothing and do not crowd the settlers.
  ex.model.SetValue(epRp, 0.0);
  // The stocked spawners (20) and the hatchery-type spawners (30) are set together, so both are
  // covered by rp = 0.
  ex.model.SetSpawningBiomass(50.0, 30.0, 20.0);
  ex.model.Recruit(0.0);
  EXPECT_NEAR(ex.model.Wild()[0], 50.0, 50.0 * kTight);
  EXPECT_EQ(ex.model.Hatchery()[0], 0.0);
  ex.model.SetSpawningBiomass(0.0, 30.0, 20.0);
  ex.model.Recruit(0.0);
  EXPECT_EQ(ex.model.Wild()[0], 0.0);
  EXPECT_EQ(ex.model.Hatchery()[0], 0.0);
  // h2 = 1, rp = 1: every offspring is wild-type, as if all 50 spawners were wild.
  ex.model.SetValue(epRp, 1.0);
  ex.model.SetValue(epH2, 1.0);
  ex.model.SetSpawningBiomass(0.0, 30.0, 20.0);
  ex.model.Recruit(0.0);
  // With h2 = 1 and rp = 1, the 30 + 20 spawners of hatchery origin count as 50 wild ones, so the
  // result matches the wild-only case.
  EXPECT_NEAR(ex.model.Wild()[0], 50.0, 50.0 * kTight);
  EXPECT_EQ(ex.model.Hatchery()[0], 0.0);
}

TEST(EnhNegExpTest, ReleasedFishCompeteInTheSecondStage) {
  SoleExample ex;
  ex.model.SetValue(epA, 2.0);
  ex.model.SetValue(epB, 100.0);
  ex.model.SetStockingSize(8.0);  // no pre-recruit mortality: survivals 1
  ex.model.SetSpawningBiomass(50.0, 0.0, 0.0);
  // Ten fish are released and join the settlers only in the second stage.
  ex.model.Recruit(10.0);
  // a/b = 0.02 is split in half at 8 cm: stage 1 takes 0.01, so 2 x 50 / (1 + 0.01 x 50) =
  // 200/3 survive it; stage 2 takes 0.01 per settler, 0.005 per stage-1 survivor
  // (2 settlers per unit spawner), so z = 1 / (1 + 0.005 (200/3 + 10)).
  const double z = 1.0 / (1.0 + 0.005 * (200.0 / 3.0 + 10.0));
  EXPECT_NEAR(ex.model.Wild()[0], 200.0 / 3.0 * z, kTight);
  EXPECT_NEAR(ex.model.Stocked()[0], 10.0 * z, kTight);
}

TEST(EnhNegExpTest, SupportsEffortSelectivityAndStocking) {
  TEnhNegExp m;
  for (int c = 0; c < kControlCount; ++c) {
    // Exactly these four controls are supported; every other code must be refused.
    const bool expected = c == ctEffort || c == ctLength50 || c == ctStockingDensity || c == ctStockingSize;
    EXPECT_EQ(m.SupportsControl(c), expected) << "control " << c;
  }
}

// The base would bound parameter 0 as a stock size from the catch; here it is Mw.
TEST(EnhNegExpTest, InitialBoundsLeaveNaturalMortalityAlone) {
  TEnhNegExp m;
  m.SetCatchData(*test::Column({100.0, 150.0}));
  m.SetInitialBounds();
  // These are the model's own bounds on Mw, left in place despite the catch data.
  EXPECT_EQ(m.GetLowerBound(epMw), 0.001);
  EXPECT_EQ(m.GetUpperBound(epMw), kInf);
}

TEST(EnhNegExpTest, RegimesMoveTheStockingValues) {
  TEnhNegExp m;
  TControlTable s;
  s.Set(ctRefuge, {0.0});
  // Each control gets distinct current, target and in-force values, so every assertion shows which
  // of the three was taken.
  s.SetCurrent(ctStockingDensity, {100.0});
  s.SetTarget(ctStockingDensity, {200.0});
  s.SetInForce(ctStockingDensity, {300.0});
  s.SetEnabled(ctStockingDensity, true);
  s.SetCurrent(ctStockingSize, {5.0});
  s.SetTarget(ctStockingSize, {6.0});
  s.SetInForce(ctStockingSize, {7.0});
  s.SetEnabled(ctStockingSize, true);
  s.SetVaried(ctStockingSize, true);
  std::int32_t counter = 0;
  m.ApplyCurrentRegime(s, counter);
  EXPECT_EQ(m.GetCurrentStockingDensity(), 100.0);
  EXPECT_EQ(m.GetNewStockingDensity(), 200.0);
  EXPECT_EQ(m.GetCurrentStockingSize(), 5.0);
  // A varied control leaves the new size to each combination, so it stays at 0 here.
  EXPECT_EQ(m.GetNewStockingSize(), 0.0);  // varied: set per combination
  m.ApplyScenarioRegime(s);
  EXPECT_EQ(m.GetNewStockingDensity(), 200.0);
  // The scenario regime takes the in-force value for the varied size, while the density keeps its
  // target of 200.
  EXPECT_EQ(m.GetNewStockingSize(), 7.0);
  m.UseScenarioRegimeNow(s);
  // Using the scenario regime now moves the new values into the current ones.
  EXPECT_EQ(m.GetCurrentStockingDensity(), 200.0);  // not varied: in force is the target
  EXPECT_EQ(m.GetCurrentStockingSize(), 7.0);
  m.UseCurrentRegimeNow(s);
  // Returning to the current regime restores the table's current values, 100 and 5.
  EXPECT_EQ(m.GetCurrentStockingDensity(), 100.0);
  EXPECT_EQ(m.GetCurrentStockingSize(), 5.0);
  // Without the stocking controls the new values follow the current ones.
  TControlTable none;
  none.Set(ctRefuge, {0.0});
  counter = 0;
  m.ApplyCurrentRegime(none, counter);
  // With no stocking controls in the table, the new density and size copy the current 100 and 5.
  EXPECT_EQ(m.GetNewStockingDensity(), 100.0);
  EXPECT_EQ(m.GetNewStockingSize(), 5.0);
}

TEST(EnhNegExpTest, LinkedModelCopiesTheAgeStructure) {
  SoleExample ex;
  // Projecting first fills the numbers and lengths at age, so the copy has something to compare.
  ASSERT_TRUE(ex.Project());
  std::unique_ptr<TPopulation> p;
  ex.model.CreateLinked(p, 1);
  auto* linked = dynamic_cast<TEnhNegExp*>(p.get());
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->GetInstanceNumber(), 1);
  EXPECT_EQ(linked->AgeCount(), 24);
  EXPECT_EQ(linked->GetMaster(), &ex.model);
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(linked->Wild()[i], ex.model.Wild()[i]);
    EXPECT_EQ(linked->LengthAtAge()[static_cast<size_t>(i)], ex.model.LengthAtAge()[static_cast<size_t>(i)]);
  }
  std::unique_ptr<TPopulation> other = std::make_unique<TPopulation>(1);
  // A target that is a plain population, not this model, cannot take the linked copy and raises.
  EXPECT_THROW(ex.model.CreateLinked(other, 1), EPopulation);
}

TEST(EnhNegExpTest, StreamRoundTripKeepsTheModel) {
  // The example is built with a nonzero stocking density and a new stocking size, so these
  // non-default values reach the stream.
  SoleExample ex(1.0, 1e6, 8.0);
  ASSERT_TRUE(ex.Project());
  ex.model.SetPreRecruitSSB(12.5);
  ex.model.SetMyersSteepness(7.0);
  std::stringstream buffer(test::Saved(ex.model));
  TReader r(buffer);
  TEnhNegExp copy(r);
  EXPECT_EQ(copy.AgeCount(), 24);
  for (std::int32_t i = 0; i < kEnhParamCount; ++i) EXPECT_EQ(copy.GetValue(i), ex.model.GetValue(i));
  // Descriptions are not streamed, so this one comes from the defaults that LoadEnh sets.
  EXPECT_EQ(copy.GetDescription(epMw), "Wild natural mortality at unit length");
  EXPECT_EQ(copy.GetCurrentStockingDensity(), 1e6);
  EXPECT_EQ(copy.GetNewStockingSize(), 8.0);
  EXPECT_EQ(copy.GetYieldNow(), ex.model.GetYieldNow());
  EXPECT_EQ(copy.GetPreRecruitSSB(), 12.5);
  EXPECT_EQ(copy.GetMyersSteepness(), 7.0);
  EXPECT_EQ(copy.LengthAtAge(), ex.model.LengthAtAge());
  EXPECT_EQ(copy.WeightAtAge(), ex.model.WeightAtAge());
  EXPECT_EQ(copy.Maturity().GetLc(), 26.0);
  EXPECT_EQ(copy.Maturity().GetParamName(0), "ELc");
  // Saving the copy must give the same bytes, which shows that every streamed field came back.
  EXPECT_EQ(test::Saved(copy), test::Saved(ex.model));
}

// Writes the population's section and then an enhancement section of its own making.
class HandWritten : public TEnhNegExp {
 public:
  void SaveWith(TWriter& w, std::int32_t ages, std::size_t lengths) const {
    TPopulation::Save(w);
    for (int k = 0; k < 10; ++k) w.WriteFloat(1.0);
    w.WriteInteger(ages);
    WriteVariateArray(w, TVariateArray(lengths, 10.0));
    WriteVariateArray(w, TVariateArray(lengths, 1.0));
    Maturity().Save(w);
    w.WriteBoolean(true);
  }
};

TEST(EnhNegExpTest, CorruptAgeCountsAreRefusedBeforeAnythingChanges) {
  struct Case {
    std::int32_t ages;
    std::size_t lengths;
    bool good;
  };
  for (const Case c :
       {Case{5, 5, true}, Case{0, 0, false}, Case{1, 1, false}, Case{5, 4, false}, Case{30000, 5, false}}) {
    HandWritten source;
    std::stringstream buffer;
    TWriter w(buffer);
    source.SaveWith(w, c.ages, c.lengths);
    w.Flush();
    TReader r(buffer);
    TEnhNegExp target;
    if (c.good) {
      target.Load(r);
      EXPECT_EQ(target.AgeCount(), 5);
      EXPECT_EQ(target.LengthAtAge()[4], 10.0);
    } else {
      EXPECT_THROW(target.Load(r), Error) << "ages " << c.ages << ", lengths " << c.lengths;
      // The target keeps its 23 default ages, which shows the checks ran before SetAgeCount.
      EXPECT_EQ(target.AgeCount(), 23);
    }
  }
}

}  // namespace
}  // namespace qf
