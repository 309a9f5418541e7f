/*
 * Checks the community fit against a brute-force reference built only from the Poisson depletion
 * likelihood. SpeciesLogLik scores one species' catches from a starting stock and ln q.
 * LogSumOverAssignments sums those scores over every assignment of species to ranks and splits the
 * total into per-species, per-rank shares. MaximiseOverCatchability tunes each species' ln q by
 * golden-section search on that sum. The first test compares this with Fit's value and rank
 * weights. The other two check that the objective depends only on its trial, and that an
 * infeasible trial leaves the species' hindcasts untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fisherydata/community_fixtures.h"
#include "fisherydata/community_model.h"
#include "stats/random.h"

namespace qf {
namespace {

using testing::CommunityData;
using testing::MakeCommunity;
using testing::SimulateCommunity;

constexpr double kInf = std::numeric_limits<double>::infinity();
// The brute force maximises over each ln q to 1e-10; the fit's refit sweeps stop within the
// observation models' tolerance, which moves the log-sum by far less than this.
constexpr double kBruteLogLik = 1e-4;
constexpr double kBruteShare = 1e-5;

// Log-likelihood (without the ln y! terms) of one species' catches if it started at N0: Leslie
// states N_(t+1) = N_t - C_t, Poisson catch with mean N_t (1 - exp(-q E)).
double SpeciesLogLik(const std::vector<double>& catches, double N0, double lnq) {
  double N = N0;
  double total = 0.0;
  // p = 1 - exp(-qE) is computed with expm1, which keeps its precision when qE is small.
  const double p = -std::expm1(-std::exp(lnq) * testing::kCommunityEffort);
  for (double y : catches) {
    const double mu = N * p;
    // Poisson log-likelihood y ln mu - mu, summed negated. A zero catch takes only -mu, so ln mu
    // is never evaluated for it, even when mu is 0.
    total -= y > 0 ? mu - y * std::log(mu) : mu;
    N -= y;
  }
  // A stock that its own catches drive to zero or below cannot have produced them, so it scores
  // -inf.
  return N > 0 ? total : -kInf;
}

struct BruteForce {
  double logSum;
  std::vector<std::vector<double>> shares;
};

// Over all S! assignments of species to ranks at fixed ln q per species.
BruteForce LogSumOverAssignments(const CommunityData& d, const TVariateArray& a,
                                 const std::vector<double>& lnq) {
  const size_t S = a.size();
  // Starting from the sorted identity lets next_permutation visit all S! orders; S = 4 gives 24
  // terms.
  std::vector<int> sigma(S);
  for (size_t i = 0; i < S; ++i) sigma[i] = static_cast<int>(i);
  std::vector<double> terms;
  std::vector<std::vector<int>> assignments;
  do {
    double t = 0.0;
    // Species s is given rank sigma[s], with that rank's abundance as its starting stock.
    for (size_t s = 0; s < S; ++s) t += SpeciesLogLik(d.catches[s], a[static_cast<size_t>(sigma[s])], lnq[s]);
    terms.push_back(t);
    assignments.push_back(sigma);
  } while (std::next_permutation(sigma.begin(), sigma.end()));
  // Log-sum-exp: subtracting the largest term before exp keeps the sum from underflowing.
  const double top = *std::max_element(terms.begin(), terms.end());
  double sum = 0.0;
  for (double t : terms) sum += std::exp(t - top);
  BruteForce b{top + std::log(sum), std::vector<std::vector<double>>(S, std::vector<double>(S, 0.0))};
  for (size_t k = 0; k < terms.size(); ++k) {
    for (size_t s = 0; s < S; ++s)
      b.shares[s][static_cast<size_t>(assignments[k][s])] += std::exp(terms[k] - b.logSum);
  }
  return b;
}

// Golden-section coordinate ascent on each species' ln q in turn.
BruteForce MaximiseOverCatchability(const CommunityData& d, const TVariateArray& a) {
  const size_t S = a.size();
  std::vector<double> lnq(S, std::log(testing::kCommunityQ));
  // 0.618..., the golden-section ratio; each iteration keeps this fraction of the bracket.
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int round = 0; round < 12; ++round) {
    for (size_t s = 0; s < S; ++s) {
      // A bracket of ±1 around the current value, searched anew in each of the 12 rounds.
      double lo = lnq[s] - 1.0, hi = lnq[s] + 1.0;
      auto f = [&](double v) {
        std::vector<double> trial = lnq;
        trial[s] = v;
        return LogSumOverAssignments(d, a, trial).logSum;
      };
      while (hi - lo > 1e-11) {
        const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        if (f(x1) > f(x2))
          hi = x2;
        else
          lo = x1;
      }
      lnq[s] = (lo + hi) / 2.0;
    }
  }
  // Scored at the final catchabilities, so logSum is the maximum over ln q at the given rank
  // abundances.
  return LogSumOverAssignments(d, a, lnq);
}

TEST(CommunityLikelihood, MarginalLikelihoodAndWeightsAgreeWithBruteForce) {
  // A fixed seed makes the simulated catches, and so the expected numbers, reproducible.
  GlobalRan().Seed(7);
  std::vector<double> truth;
  // True abundances 2000, 1000, 500 and 250.
  for (int r = 0; r < 4; ++r) truth.push_back(2000 * std::pow(0.5, r));
  const CommunityData d = SimulateCommunity(truth, true, true);
  auto m = MakeCommunity(d, smGeometric);
  m->Fit();
  // The rank abundances are the fitted ones, so only the catchabilities are maximised here.
  const BruteForce b = MaximiseOverCatchability(d, m->RankAbundance());
  EXPECT_NEAR(-m->FitValue(), b.logSum, kBruteLogLik);
  for (size_t s = 0; s < 4; ++s) {
    for (size_t r = 0; r < 4; ++r)
      EXPECT_NEAR(m->RankWeights()[s][r], b.shares[s][r], kBruteShare) << s << " " << r;
  }
}

TEST(CommunityLikelihood, ObjectiveDependsOnTheTrialAlone) {
  GlobalRan().Seed(8);
  auto m = MakeCommunity(SimulateCommunity({1503.731, 318.375, 110.629, 41.461}, true, true), smLogSeries, 4);
  m->RefreshParamData();
  const double first = m->CommunityObjective({4000});
  const double other = m->CommunityObjective({6000});
  // Repeating the first trial must give an identical value; this fails if state left by the 6000
  // trial leaks in.
  const double again = m->CommunityObjective({4000});
  EXPECT_TRUE(std::isfinite(first));
  EXPECT_NE(first, other);
  EXPECT_EQ(first, again);
}

TEST(CommunityLikelihood, TrialBelowTheCatchesIsInfeasibleWithoutTouchingTheSpecies) {
  GlobalRan().Seed(9);
  auto m =
      MakeCommunity(SimulateCommunity(testing::BrokenStickAbundances(5, 5000), true, true), smBrokenStick);
  m->RefreshParamData();
  // Read before the call, so the check below shows that the objective returns +inf before any
  // hindcast runs.
  const double before = m->GetSpecies(0)->Population(0).StockAt(0);
  EXPECT_EQ(m->CommunityObjective({4000}), kInf);
  EXPECT_EQ(m->FitValue(), kInf);
  EXPECT_EQ(m->GetSpecies(0)->Population(0).StockAt(0), before);
}

}  // namespace
}  // namespace qf
