// TSpAbModel: the objective of the community parameters - the marginal log-likelihood of every
// species' catches over all assignments of species to abundance ranks - and the rank weights.
#include <cmath>
#include <limits>
#include <string>

#include "fisherydata/community_model.h"
#include "numeric/array_utils.h"
#include "stream/check.h"

namespace qf {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kMaxRefitSweeps = 101;

size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}

// log sum_c exp(w[c] + row[c]) over the columns where both terms are finite, by the log-addition
// of the combinations (a term more than LogSumCutoff below the running sum is dropped).
double RowLogSumOf(const TVariateArray& w, const TVariateArray& row) {
  double v = -kInf;
  for (size_t c = 0; c < row.size(); ++c) {
    if (!std::isfinite(w[c]) || !std::isfinite(row[c])) continue;
    const double g = w[c] + row[c];
    const double d = g - v;
    if (v == -kInf || std::fabs(d) > LogSumCutoff)
      v = std::max(v, g);
    else
      v += std::log1p(std::exp(d));
  }
  return v;
}

}  // namespace

double TSpAbModel::CommunityObjective(const TVariateArray& x) {
  const std::int32_t S = GetSpeciesCount();
  QF_CHECK(x.size() >= U(FCount), "a trial holds every community parameter");
  QF_CHECK(FTrialValues.size() == U(S) && FMinimumSizes.size() == U(S), "the community was refreshed");
  // The community's own entries only: the species' values are the fit's business.
  std::copy_n(x.begin(), FCount, FValues.begin());
  if (!ComputeRankAbundances() || !AllAtLeast(FRankAbundance, FMinimumSizes)) {
    FFitValue = kInf;
    return kInf;
  }
  for (std::int32_t s = 0; s < S; ++s) {
    TMSStock& species = *FSpecies[U(s)];
    TVariateArray& v = FTrialValues[U(s)];
    QF_CHECK(species.GetPopulationCount() == S && !v.empty(), "one population per rank");
    for (std::int32_t r = 0; r < S; ++r) {
      v[0] = FRankAbundance[U(r)];
      (void)species.Population(r).Hindcast(v);
    }
  }
  try {
    if (!FCombinations)
      FCombinations = std::make_unique<TCombinations>(S);
    else if (FCombinations->GetSize() != S)
      FCombinations->SetSize(S);
    return CommunityLogLikelihood();
  } catch (const ECombinations&) {
    FFitValue = kInf;
    return kInf;
  }
}

double TSpAbModel::CommunityLogLikelihood() {
  const std::int32_t S = GetSpeciesCount();
  TCombinations& c = *FCombinations;
  FSweeps = 0;
  try {
    for (std::int32_t s = 0; s < S; ++s) {
      TMSStock& species = *FSpecies[U(s)];
      for (std::int32_t r = 0; r < S; ++r) {
        species.UsePopulation(r);
        c.SetValue(s, r, species.PopulationLogLikelihood());
        species.PutValuesTo(FRankValues[U(r)]);
      }
    }
    const double total = c.ScreenAssignments();
    if (!std::isfinite(total)) {
      FFitValue = kInf;
      return FFitValue;
    }
    if (S == 1) {
      FFitValue = -total;
      return FFitValue;
    }
    (void)c.Sweep([this](const TVariateArray& w) { ChooseRankStart(w); });
    ++FSweeps;
    for (int k = 0; k < kMaxRefitSweeps; ++k) {
      FFitValue = -c.Sweep([this](const TVariateArray& w) { RefitSpecies(w); });
      ++FSweeps;
      bool converged = true;
      for (const auto& species : FSpecies) {
        for (std::int32_t i = 0; i < species->GetModelCount() && converged; ++i)
          converged = species->ObservationModel(i).ConvergedAtOnce();
      }
      if (converged) break;
    }
  } catch (const ECombinations&) {
    throw;
  } catch (const ECommunity&) {
    throw;
  } catch (const Error& e) {
    FailFit(e.what());
  }
  return FFitValue;
}

// The species of the current row starts from the rank whose fitted parameters, refitted with
// the rank weights of all the others, give it the largest marginal likelihood.
void TSpAbModel::ChooseRankStart(const TVariateArray& weights) {
  TCombinations& c = *FCombinations;
  const int s = c.CurrentRow();
  TMSStock& species = *FSpecies[U(s)];
  double best = -kInf;
  int bestRank = -1;
  for (std::int32_t i = 0; i < GetSpeciesCount(); ++i) {
    if (!c.IsPlausible(s, i)) continue;
    species.GetValuesFrom(FRankValues[U(i)]);
    species.RankFit(weights, FRowBuffer);
    const double score = RowLogSumOf(weights, FRowBuffer);
    if (score > best) {
      best = score;
      bestRank = i;
      species.PutValuesTo(FRankValues[U(i)]);
      c.SetRow(FRowBuffer, s);
    }
  }
  if (bestRank < 0) FailFit("no rank fits " + species.GetTitle());
  species.GetValuesFrom(FRankValues[U(bestRank)]);
  c.ExcludeInfinite();
  species.SetFitValue(best);
}

void TSpAbModel::RefitSpecies(const TVariateArray& weights) {
  TCombinations& c = *FCombinations;
  const int s = c.CurrentRow();
  FSpecies[U(s)]->RankFit(weights, FRowBuffer);
  c.SetRow(FRowBuffer, s);
  c.ExcludeInfinite();
}

// One sweep over the final matrix: species s's weight of rank r is exp(w_r + a_sr) over the
// row's sum, w_r being the log-sum over the assignments of the others to the remaining ranks.
void TSpAbModel::FillRankWeights() {
  const std::int32_t S = GetSpeciesCount();
  FRankWeights.assign(U(S), TVariateArray(U(S), 0.0));
  if (S == 1) {
    FRankWeights[0][0] = 1.0;
    return;
  }
  TCombinations& c = *FCombinations;
  (void)c.Sweep([this, &c, S](const TVariateArray& w) {
    const int s = c.CurrentRow();
    for (std::int32_t r = 0; r < S; ++r) FRowBuffer[U(r)] = c.GetValue(s, r);
    const double total = RowLogSumOf(w, FRowBuffer);
    TVariateArray& shares = FRankWeights[U(s)];
    double sum = 0.0;
    for (std::int32_t r = 0; r < S; ++r) {
      const double term = w[U(r)] + FRowBuffer[U(r)];
      shares[U(r)] = std::isfinite(term) && std::isfinite(total) ? std::exp(term - total) : 0.0;
      sum += shares[U(r)];
    }
    if (sum > 0.0) {
      for (double& v : shares) v /= sum;
    }
  });
}

}  // namespace qf
