#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fisherydata/community_fixtures.h"
#include "fisherydata/community_model.h"
#include "stats/random.h"

namespace qf {
namespace {

using testing::BrokenStickAbundances;
using testing::CommunityData;
using testing::MakeCommunity;
using testing::SimulateCommunity;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Noise-free catches put the minimum at the true values; the searches stop within this.
constexpr double kExactTol = 1e-3;
// Log-likelihoods quoted to three decimals, reached within the searches' tolerance.
constexpr double kLogLikTol = 1e-2;
// With noise-free catches the true ranks carry all the weight.
constexpr double kTrueWeightTol = 1e-6;
// Poisson catches: estimates within 10% (the 30-39 seeds stayed within 5%).
constexpr double kRecoveryTol = 0.10;
constexpr double kWeightMin = 0.9;
// The column order changes only the order of floating-point sums.
constexpr double kOrderTol = 1e-3;
// Two fits of the same problem by the same path.
constexpr double kSameFit = 1e-9;
// Every bootstrap draw of noise-free data refits the same minimum.
constexpr double kSampleTol = 1e-4;

std::vector<double> Geometric(int S, double N1, double k) {
  std::vector<double> a;
  for (int r = 0; r < S; ++r) a.push_back(N1 * std::pow(k, r));
  return a;
}

// The log series of T = 8 species of N = 2000 individuals, its four most abundant ranks.
const std::vector<double> kLogSeriesTop4 = {1503.731, 318.375, 110.629, 41.461};

struct NoiseFreeCase {
  const char* name;
  int type;
  std::vector<double> abundances;
  int unobserved;
  std::vector<double> params;
  double logLik;
};

TEST(CommunityFit, NoiseFreeCatchesAreRecoveredWithTheirRanks) {
  const NoiseFreeCase cases[] = {
      {"broken stick", smBrokenStick, BrokenStickAbundances(5, 5000), 0, {5000}, 16758.308},
      {"geometric", smGeometric, Geometric(4, 2000, 0.5), 0, {2000, 0.5}, 12303.726},
      {"log series", smLogSeries, {}, 4, {2000}, 6052.445},
  };
  GlobalRan().Seed(18);
  for (const NoiseFreeCase& c : cases) {
    TSpAbModel reference;
    std::vector<double> a = c.abundances;
    if (a.empty()) {
      // The log series' own abundances at the true N, not the rounded quotes.
      reference.SetSpeciesCount(4);
      reference.SetUnobservedCount(4);
      reference.SetValue(0, 2000);
      ASSERT_TRUE(reference.ComputeRankAbundances());
      a = reference.RankAbundance();
    }
    const CommunityData d = SimulateCommunity(a, false, true);
    auto m = MakeCommunity(d, c.type, c.unobserved);
    m->Fit();
    for (size_t i = 0; i < c.params.size(); ++i)
      EXPECT_NEAR(m->GetValue(static_cast<std::int32_t>(i)), c.params[i], kExactTol * c.params[i]) << c.name;
    EXPECT_NEAR(-m->FitValue(), c.logLik, kLogLikTol) << c.name;
    EXPECT_EQ(m->GetTotalSpecies(), static_cast<int>(a.size()) + c.unobserved) << c.name;
    for (size_t j = 0; j < d.rankOf.size(); ++j) {
      const TMSStock& s = *m->GetSpecies(static_cast<std::int32_t>(j));
      EXPECT_NEAR(m->RankWeights()[j][static_cast<size_t>(d.rankOf[j])], 1.0, kTrueWeightTol)
          << c.name << " " << j;
      // Pairing C_t with N_(t+1) would give -3.688.
      EXPECT_NEAR(s.ObservationModel(0).GetValue(0), -3.912023, kExactTol) << c.name << " " << j;
    }
  }
}

TEST(CommunityFit, SpeciesHoldTheirMostLikelyRankWithTheStockNow) {
  GlobalRan().Seed(18);
  const CommunityData d = SimulateCommunity(BrokenStickAbundances(5, 5000), false, true);
  auto m = MakeCommunity(d, smBrokenStick);
  m->Fit();
  const double stockNow[] = {309.016, 173.680, 106.013, 60.901, 27.067};
  for (size_t j = 0; j < 5; ++j) {
    const TMSStock& s = *m->GetSpecies(static_cast<std::int32_t>(j));
    const int r = d.rankOf[j];
    EXPECT_EQ(s.GetCurrentPopulation(), r);
    EXPECT_NEAR(s.GetValue(0), stockNow[r], kExactTol * stockNow[r]) << j;
  }
  // The community's parameter stays the abundance at the first step.
  EXPECT_NEAR(m->GetValue(0), 5000, kExactTol * 5000);
}

TEST(CommunityFit, PoissonBrokenStickIsRecoveredWhateverTheColumnOrder) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    GlobalRan().Seed(seed);
    const CommunityData d = SimulateCommunity(BrokenStickAbundances(5, 5000), true, true);
    auto m = MakeCommunity(d, smBrokenStick);
    m->Fit();
    const double N = m->GetValue(0);
    EXPECT_NEAR(N, 5000, kRecoveryTol * 5000) << seed;
    for (size_t j = 0; j < 5; ++j)
      EXPECT_GT(m->RankWeights()[j][static_cast<size_t>(d.rankOf[j])], kWeightMin) << seed;
    // The same catches with the columns reversed.
    CommunityData reversed = d;
    std::reverse(reversed.catches.begin(), reversed.catches.end());
    std::reverse(reversed.rankOf.begin(), reversed.rankOf.end());
    auto other = MakeCommunity(reversed, smBrokenStick);
    other->Fit();
    EXPECT_NEAR(other->GetValue(0), N, kOrderTol * N) << seed;
    for (size_t j = 0; j < 5; ++j) {
      for (size_t r = 0; r < 5; ++r)
        EXPECT_NEAR(other->RankWeights()[4 - j][r], m->RankWeights()[j][r], kOrderTol) << seed;
    }
  }
}

TEST(CommunityFit, PoissonGeometricAndLogSeriesAreRecovered) {
  for (std::uint32_t seed : {4u, 5u}) {
    GlobalRan().Seed(seed);
    auto g = MakeCommunity(SimulateCommunity(Geometric(4, 2000, 0.5), true, true), smGeometric);
    g->Fit();
    EXPECT_NEAR(g->GetValue(0), 2000, kRecoveryTol * 2000) << seed;
    EXPECT_NEAR(g->GetValue(1), 0.5, kRecoveryTol * 0.5) << seed;
    auto l = MakeCommunity(SimulateCommunity(kLogSeriesTop4, true, true), smLogSeries, 4);
    l->Fit();
    EXPECT_NEAR(l->GetValue(0), 2000, kRecoveryTol * 2000) << seed;
    EXPECT_EQ(l->GetTotalSpecies(), 8) << seed;
  }
}

TEST(CommunityFit, GeometricStartComesFromEachSpeciesOwnRankInEveryColumnOrder) {
  const std::vector<double> a = Geometric(4, 2000, 0.5);
  const CommunityData base = SimulateCommunity(a, false, false);
  std::vector<int> order = {0, 1, 2, 3};
  do {
    CommunityData d = base;
    for (size_t j = 0; j < 4; ++j) {
      d.catches[j] = base.catches[static_cast<size_t>(order[j])];
      d.rankOf[j] = order[j];
    }
    auto m = MakeCommunity(d, smGeometric);
    m->RefreshParamData();
    TVariateArray start, steps;
    m->GeometricStart(start, steps);
    EXPECT_NEAR(start[0], 2000, kExactTol * 2000);
    EXPECT_NEAR(start[1], 0.5, kExactTol * 0.5);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(CommunityFit, DeluryAtNoMortalityFitsAsLeslieAndKeepsItsMortality) {
  GlobalRan().Seed(18);
  const CommunityData d = SimulateCommunity(BrokenStickAbundances(5, 5000), false, true);
  auto leslie = MakeCommunity(d, smBrokenStick);
  leslie->Fit();
  auto delury = MakeCommunity(d, smBrokenStick, 0, ptDelury);
  delury->Fit();
  EXPECT_NEAR(delury->GetValue(0), leslie->GetValue(0), kSameFit * leslie->GetValue(0));
  EXPECT_NEAR(delury->FitValue(), leslie->FitValue(), kSameFit * std::fabs(leslie->FitValue()));
  // Population r reads only its abundance from the curve; M stays the species' own.
  auto mortal = MakeCommunity(d, smBrokenStick, 0, ptDelury);
  for (std::int32_t s = 0; s < 5; ++s) mortal->GetSpecies(s)->SetValue(1, 0.3);
  try {
    mortal->Fit();
  } catch (const ECommunity&) {
    // Natural mortality the data do not show may leave no fit: the point is a clean run.
  }
  for (std::int32_t s = 0; s < 5; ++s) EXPECT_EQ(mortal->GetSpecies(s)->GetValue(1), 0.3);
}

TEST(CommunityFit, RemovingASpeciesFitsAsTheOthersWithOneUnobserved) {
  GlobalRan().Seed(18);
  const CommunityData d = SimulateCommunity(BrokenStickAbundances(5, 5000), false, true);
  auto five = MakeCommunity(d, smBrokenStick);
  five->Fit();
  const auto removed = five->RemoveSpecies(five->GetSpecies(2));
  ASSERT_TRUE(removed);
  EXPECT_EQ(five->GetSpeciesCount(), 4);
  EXPECT_EQ(five->GetTotalSpecies(), 5);
  five->Fit();
  CommunityData four = d;
  four.catches.erase(four.catches.begin() + 2);
  four.rankOf.erase(four.rankOf.begin() + 2);
  auto other = MakeCommunity(four, smBrokenStick, 1);
  other->Fit();
  EXPECT_NEAR(five->GetValue(0), other->GetValue(0), kSameFit * other->GetValue(0));
  EXPECT_NEAR(five->FitValue(), other->FitValue(), kSameFit * std::fabs(other->FitValue()));
  EXPECT_THROW(five->RemoveSpecies(removed.get()), ECommunity);
}

TEST(CommunityFit, BootstrapOfNoiseFreeCatchesRepeatsTheFit) {
  GlobalRan().Seed(18);
  const CommunityData d = SimulateCommunity(BrokenStickAbundances(5, 5000), false, true);
  auto m = MakeCommunity(d, smBrokenStick);
  m->Fit();
  const double N = m->GetValue(0);
  std::vector<double> stock;
  for (std::int32_t s = 0; s < 5; ++s) stock.push_back(m->GetSpecies(s)->GetValue(0));
  m->SetSampleCount(20);
  ASSERT_TRUE(m->Simulate());
  for (std::int32_t k = 0; k < 20; ++k) {
    EXPECT_NEAR(m->GetParamData(0)[k], N, kSampleTol * N) << k;
    for (std::int32_t s = 0; s < 5; ++s)
      EXPECT_NEAR(m->GetSpecies(s)->GetParamData(0)[k], stock[static_cast<size_t>(s)],
                  kSampleTol * stock[static_cast<size_t>(s)])
          << k << " species " << s;
  }
  EXPECT_NEAR(m->GetValue(0), N, kSameFit * N);
}

std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return {};
}

TEST(CommunityFit, MoreThan24SpeciesAreRefusedBeforeAnyEvaluation) {
  GlobalRan().Seed(25);
  auto m = MakeCommunity(SimulateCommunity(BrokenStickAbundances(25, 50000), true, false), smBrokenStick);
  bool called = false;
  m->SetFitCallback([&](const TCommunityFitStep&) {
    called = true;
    return true;
  });
  EXPECT_EQ(Message([&] { m->Fit(); }),
            "Error: a species abundance model can rank at most 24 species, not 25 (fit them as Independent "
            "Species or "
            "in smaller groups)");
  EXPECT_FALSE(called);
}

TEST(CommunityFit, RefusalsBeforeFitting) {
  TSpAbModel empty;
  EXPECT_EQ(Message([&] { empty.Fit(); }), kMustDefineSpecies);
  EXPECT_THROW(empty.SetPopulationType(ptLeslie), ESpAbModel);
  GlobalRan().Seed(18);
  const CommunityData d = SimulateCommunity(BrokenStickAbundances(3, 3000), false, false);
  auto logistic = MakeCommunity(d, smBrokenStick, 0, ptLogistic);
  EXPECT_EQ(Message([&] { logistic->Fit(); }),
            "Error: species Species 0 uses the logistic model, whose first parameter is not an abundance");
  auto logNormal = MakeCommunity(d, smLogNormal);
  EXPECT_EQ(Message([&] { logNormal->Fit(); }), kLogNormalNotSupported);
}

TEST(CommunityFit, CancelRaisesAndLeavesTheValuesAsBefore) {
  GlobalRan().Seed(18);
  auto m = MakeCommunity(SimulateCommunity(BrokenStickAbundances(5, 5000), false, true), smBrokenStick);
  m->Fit();
  const double N = m->GetValue(0);
  const double fit = m->FitValue();
  const double stock = m->GetSpecies(1)->GetValue(0);
  const double lnq = m->GetSpecies(1)->ObservationModel(0).GetValue(0);
  const TVariateMatrix weights = m->RankWeights();
  m->SetValue(0, 7000);
  int calls = 0;
  m->SetFitCallback([&](const TCommunityFitStep& step) { return !(step.trial && ++calls == 5); });
  EXPECT_EQ(Message([&] { m->Fit(); }), kFitCancelled);
  EXPECT_EQ(m->GetValue(0), 7000);
  EXPECT_EQ(m->FitValue(), fit);
  EXPECT_EQ(m->GetSpecies(1)->GetValue(0), stock);
  EXPECT_EQ(m->GetSpecies(1)->ObservationModel(0).GetValue(0), lnq);
  EXPECT_EQ(m->RankWeights(), weights);
  (void)N;
}

// Catch sums 0.9, 0.5, 0.3, 0.2, 0.1 (A = 2): doubling from A + 1 finds 6 feasible, bisection
// tries 4.5 (no log series of 5 species has fewer than 5 individuals) and then 5.25.
TEST(CommunityFit, LogSeriesFeasibilityBisectsDownToTheSmallestFeasibleTotal) {
  CommunityData d;
  d.effort = {10};
  for (double c : {0.9, 0.5, 0.3, 0.2, 0.1}) d.catches.push_back({c});
  d.rankOf = {0, 1, 2, 3, 4};
  auto m = MakeCommunity(d, smLogSeries);
  std::vector<double> trials;
  std::vector<double> objectives;
  m->SetFitCallback([&](const TCommunityFitStep& step) {
    if (step.stage != TCommunityStage::Feasibility) return false;
    if (step.trial) {
      trials.push_back((*step.trial)[0]);
      objectives.push_back(step.objective);
    }
    return true;
  });
  EXPECT_EQ(Message([&] { m->Fit(); }), kFitCancelled);
  ASSERT_EQ(trials, (std::vector<double>{6, 4.5, 5.25}));
  EXPECT_TRUE(std::isnan(objectives[0]));
  EXPECT_EQ(objectives[1], kInf);
  EXPECT_TRUE(std::isnan(objectives[2]));
  EXPECT_EQ(m->GetTotalSpecies(), 5);
}

TEST(CommunityFit, OneSpeciesIsFittedOnItsOwnAndIndependentSpeciesSumTheirFits) {
  GlobalRan().Seed(18);
  const CommunityData d = SimulateCommunity(BrokenStickAbundances(3, 3000), false, false);
  CommunityData one = d;
  one.catches.resize(1);
  one.rankOf.resize(1);
  auto single = MakeCommunity(one, smBrokenStick);
  const double own = single->Fit();
  EXPECT_NEAR(single->GetSpecies(0)->Population(0).StockAt(0), 1833.333, kExactTol * 1833.333);
  EXPECT_EQ(own, single->FitValue());
  auto independent = MakeCommunity(d, smIndependent);
  const double total = independent->Fit();
  double sum = 0.0;
  for (std::int32_t s = 0; s < 3; ++s) sum -= independent->GetSpecies(s)->FitValue();
  EXPECT_NEAR(total, sum, 1e-9 * std::fabs(sum));
}

// Effort 100 takes 86% of the stock each step: after ten steps the catches are the abundances
// to 1e-8, the smallest feasible total is the truth and the likelihood only rises above it.
// Without widening, Brent searches from that limit upwards.
TEST(CommunityFit, MinimumAtTheFeasibilityLimitIsFoundFromThere) {
  const auto a = BrokenStickAbundances(5, 5000);
  CommunityData d;
  d.effort.assign(10, 100.0);
  const double p = -std::expm1(-testing::kCommunityQ * 100.0);
  for (int r = 0; r < 5; ++r) {
    double N = a[static_cast<size_t>(r)];
    std::vector<double> c;
    for (int t = 0; t < 10; ++t) {
      c.push_back(N * p);
      N -= N * p;
    }
    d.catches.push_back(c);
    d.rankOf.push_back(r);
  }
  auto m = MakeCommunity(d, smBrokenStick);
  double limit = kInf;
  double lowestBrentTrial = kInf;
  m->SetFitCallback([&](const TCommunityFitStep& step) {
    if (step.trial && step.stage == TCommunityStage::Feasibility && std::isnan(step.objective))
      limit = std::min(limit, (*step.trial)[0]);
    if (step.trial && step.stage == TCommunityStage::Brent)
      lowestBrentTrial = std::min(lowestBrentTrial, (*step.trial)[0]);
    return true;
  });
  m->Fit();
  EXPECT_NEAR(m->GetValue(0), 5000, kExactTol * 5000);
  EXPECT_GE(lowestBrentTrial, limit);
  EXPECT_GE(m->GetValue(0), limit);
}

// Ten species with equal catches: a log series of ten species puts its rarest ranks at a few
// fish for any total below the limit 40 (A + 1), so unobserved species are added until the ten
// most abundant of the community reach every catch; they stay.
TEST(CommunityFit, LogSeriesAddsUnobservedSpeciesWhenNoTotalReachesTheCatches) {
  CommunityData d;
  d.effort.assign(10, 10.0);
  for (int s = 0; s < 10; ++s) {
    std::vector<double> c;
    for (int t = 0; t < 10; ++t) c.push_back(10.0 - 0.5 * t);
    d.catches.push_back(c);
    d.rankOf.push_back(s);
  }
  auto m = MakeCommunity(d, smLogSeries);
  // Catches that barely fall want ever more individuals: the fit then fails at the limit, and
  // the added species stay.
  try {
    m->Fit();
  } catch (const ECommunity& e) {
    EXPECT_NE(std::string(e.what()).find("Log Series with this number of species could not be fitted"),
              std::string::npos);
  }
  EXPECT_GT(m->GetTotalSpecies(), 10);
  EXPECT_EQ(m->GetSpeciesCount(), 10);
}

}  // namespace
}  // namespace qf
