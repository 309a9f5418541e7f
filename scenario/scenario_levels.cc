// The level grid that an analysis steps through: per varied dimension, the values of every
// element of the control at each step and the level (their sum) that labels the step.
#include <algorithm>
#include <cmath>
#include <string>

#include "scenario/scenario.h"
#include "stats/stat_format.h"
#include "stream/check.h"

namespace qf {
namespace {

size_t U(std::int64_t i) {
  return static_cast<size_t>(i);
}

}  // namespace

// value_k(s) = Minimum_k + s (Maximum_k - Minimum_k) / n, level(s) = sum_k value_k(s); with
// n = 0 increments the only step is s = 0, the minimum.
void TScenario::PrepareSteps() {
  ResizeLevels();
  for (size_t d = 0; d < FVariedControls.size(); ++d) {
    const int code = FVariedControls[d];
    const TVariateArray& lo = GetControlMinimum(code);
    const TVariateArray& hi = GetControlMaximum(code);
    if (hi.size() != lo.size()) {
      throw EScenario(WithDetail(kScenarioCorrupt, "control " + std::to_string(code) + " has " +
                                                       std::to_string(lo.size()) + " minima and " +
                                                       std::to_string(hi.size()) + " maxima"));
    }
    FCurrentStep[d] = 0;
    FStepValues[d] = lo;
    FStepIncrements[d].assign(lo.size(), 0.0);
    if (FIncrements > 0) {
      for (size_t k = 0; k < lo.size(); ++k) FStepIncrements[d][k] = (hi[k] - lo[k]) / FIncrements;
    }
    for (std::int32_t s = 0; s <= FIncrements; ++s) {
      double level = 0.0;
      for (size_t k = 0; k < lo.size(); ++k) level += lo[k] + s * FStepIncrements[d][k];
      FLevels[d][U(s)] = level;
    }
  }
}

void TScenario::SetStepValues(int d0) {
  CheckDimension(d0);
  for (size_t d = U(d0); d < FVariedControls.size(); ++d) {
    const TVariateArray& lo = GetControlMinimum(FVariedControls[d]);
    const TVariateArray& inc = FStepIncrements[d];
    QF_CHECK(inc.size() == lo.size(), "SetStepValues before PrepareSteps");
    FStepValues[d].resize(lo.size());
    for (size_t k = 0; k < lo.size(); ++k) FStepValues[d][k] = lo[k] + FCurrentStep[d] * inc[k];
  }
}

void TScenario::UseNewValues() {
  for (size_t d = 0; d < FVariedControls.size(); ++d) FStepValues[d] = GetControlNew(FVariedControls[d]);
}

std::int32_t TScenario::CombinationKey() const {
  std::int32_t key = 0;
  for (size_t d = 0; d < FCurrentStep.size(); ++d) key = key * (FIncrements + 1) + FCurrentStep[d];
  return key;
}

std::string TScenario::LevelText() const {
  const double level = LevelAt(DimensionCount() - 1);
  return FormatGeneral(level, 5, std::fabs(level) > 1.0 ? 0 : 2);
}

}  // namespace qf
