#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "fisherydata/community_model.h"
#include "stats/random.h"

namespace qf {
namespace {

// Exact answers (fractions, powers) up to rounding.
constexpr double kExact = 1e-12;
// x is quoted to about seven significant digits.
constexpr double kQuoted = 1e-6;
// Log-series abundances quoted to three decimals: half a unit of the last digit.
constexpr double kThreeDecimals = 5e-4;
// The abundances of a log series sum to N up to the rounding of some thousand additions.
constexpr double kSumTol = 1e-7;
// Ranks that are exactly one fish apart only in the last bit.
constexpr double kOrderTol = 1e-12;

struct RankCase {
  const char* name;
  int type;
  int S;
  int T;
  std::vector<double> params;
  double x;  // log-series x, 0 when not quoted
  std::vector<double> expected;
  double absoluteTol;  // 0: kExact relative
};

// Known answers: the broken stick's (N/T) sum 1/j as fractions, the geometric series, and the
// log series by an independent solution of T/N = -(1 - x) ln(1 - x)/x and its class slots.
const RankCase kRankCases[] = {
    {"broken stick",
     smBrokenStick,
     5,
     5,
     {5000},
     0,
     {137000.0 / 60, 77000.0 / 60, 47000.0 / 60, 450, 200},
     0},
    {"broken stick of three", smBrokenStick, 3, 3, {11}, 0, {121.0 / 18, 55.0 / 18, 22.0 / 18}, 0},
    {"geometric", smGeometric, 4, 4, {2000, 0.5}, 0, {2000, 1000, 500, 250}, 0},
    {"log series T = 3", smLogSeries, 3, 3, {10}, 0.873127, {6.953123, 2.046877, 1}, 1e-6},
    {"log series T = 8 of S = 4",
     smLogSeries,
     4,
     8,
     {2000},
     0.999470,
     {1503.731, 318.375, 110.629, 41.461},
     kThreeDecimals},
    {"log series just above T", smLogSeries, 5, 5, {5.1}, 0.0387064, {1.1, 1, 1, 1, 1}, 1e-6},
    {"log series T = 1", smLogSeries, 1, 1, {42}, 0, {42}, 0},
};

TEST(CommunityRanks, KnownCurvesGiveTheirRankAbundances) {
  for (const RankCase& c : kRankCases) {
    TSpAbModel m;
    m.SetModelType(c.type);
    m.SetSpeciesCount(c.S);
    m.SetUnobservedCount(c.T - c.S);
    for (size_t i = 0; i < c.params.size(); ++i) m.SetValue(static_cast<std::int32_t>(i), c.params[i]);
    ASSERT_TRUE(m.ComputeRankAbundances()) << c.name;
    const TVariateArray& a = m.RankAbundance();
    ASSERT_EQ(a.size(), c.expected.size()) << c.name;
    for (size_t r = 0; r < a.size(); ++r) {
      const double tol = c.absoluteTol > 0 ? c.absoluteTol : kExact * c.expected[r];
      EXPECT_NEAR(a[r], c.expected[r], tol) << c.name << " rank " << r;
    }
    if (c.x > 0) {
      EXPECT_NEAR(TSpAbModel::SolveLogSeries(c.T, c.params[0]), c.x, kQuoted) << c.name;
    }
  }
}

// N <= T has no log series (x <= 0, where the slot loop never ends or runs below rank 0), and
// N/T beyond about 10^15 rounds 1 - x to 0. Under the sanitizers a write outside the ranks fails.
TEST(CommunityRanks, LogSeriesWithoutSolutionIsInfeasibleAtOnce) {
  for (double N : {4.9, 5.0, 2.4, 5e16}) {
    TSpAbModel m;
    m.SetSpeciesCount(5);
    m.SetValue(0, N);
    EXPECT_TRUE(std::isnan(TSpAbModel::SolveLogSeries(5, N))) << N;
    EXPECT_FALSE(m.ComputeRankAbundances()) << N;
    ASSERT_EQ(m.RankAbundance().size(), 5u);
    for (double a : m.RankAbundance()) EXPECT_TRUE(std::isnan(a)) << N;
  }
}

TEST(CommunityRanks, LogSeriesSumsToTotalAndNeverRisesWithRank) {
  GlobalRan().Seed(1801);
  for (int T = 2; T <= 24; ++T) {
    TSpAbModel m;
    m.SetSpeciesCount(T);
    for (int k = 0; k < 6; ++k) {
      // N/T from 1.01 to 10^4, uniform in its logarithm.
      const double perSpecies =
          std::exp(std::log(1.01) + GlobalRan().UniformDeviate() * (std::log(1e4) - std::log(1.01)));
      const double N = perSpecies * T;
      m.SetValue(0, N);
      ASSERT_TRUE(m.ComputeRankAbundances()) << "T " << T << " N " << N;
      const TVariateArray& a = m.RankAbundance();
      EXPECT_NEAR(std::accumulate(a.begin(), a.end(), 0.0), N, kSumTol * N) << "T " << T << " N " << N;
      for (size_t r = 1; r < a.size(); ++r)
        EXPECT_LE(a[r], a[r - 1] * (1 + kOrderTol)) << "T " << T << " rank " << r;
    }
  }
}

TEST(CommunityRanks, LogNormalPutsTheSmallestAbundanceFirstAndRefusesANonPositiveScale) {
  TSpAbModel m;
  m.SetModelType(smLogNormal);
  m.SetSpeciesCount(2);
  m.SetValue(0, std::log(100.0));
  m.SetValue(1, 1.0);
  ASSERT_TRUE(m.ComputeRankAbundances());
  // z = -/+ 0.6744898 at the quartiles.
  EXPECT_NEAR(m.RankAbundance()[0], 100.0 * std::exp(-0.6744898), 1e-5);
  EXPECT_NEAR(m.RankAbundance()[1], 100.0 * std::exp(0.6744898), 1e-4);
  m.SetValue(1, 0.0);
  EXPECT_FALSE(m.ComputeRankAbundances());
}

}  // namespace
}  // namespace qf
