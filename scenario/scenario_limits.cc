// The results store, the probability of falling below the limit state, and the limit and
// target control levels read off the interpolated curves over the main control's levels.
#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/approx.h"
#include "scenario/scenario.h"
#include "stream/check.h"

namespace qf {
namespace {

size_t U(std::int64_t i) {
  return static_cast<size_t>(i);
}

// The curves over the levels are interpolated by a natural cubic spline: smooth between the
// levels, and exact for a straight line.
TApprox CurveThrough(const TVariateArray& x, const TVariateArray& y) {
  if (x.empty() || x.size() != y.size()) throw EScenario(kScenarioCorrupt);
  TApprox approx;
  approx.SetX(x);
  approx.SetY(y);
  approx.PrepareSpline();
  return approx;
}

// The results store may not exceed what a run can fill and a file can hold.
constexpr double kMaxResults = 1e8;

}  // namespace

void TScenario::SetResultShape(std::int32_t variables, std::int32_t times) {
  if (variables < 0 || times < 0) {
    throw Error(WithDetail(kIndexMismatch, std::to_string(variables) + " variables, " +
                                               std::to_string(times) + " times: neither may be negative"));
  }
  const double size = static_cast<double>(variables) * times * (FIncrements + 1.0);
  if (size > kMaxResults) {
    throw EScenario(WithDetail("Error: results store too large", std::to_string(variables) + " variables x " +
                                                                     std::to_string(times) + " times x " +
                                                                     std::to_string(FIncrements + 1) +
                                                                     " levels, at most 1e8 values"));
  }
  FResultVariables = variables;
  FResultTimes = times;
  FStartValues.assign(U(variables), 0.0);
  FResults.assign(U(static_cast<std::int64_t>(size)), 0.0);
}

void TScenario::CheckResultIndex(std::int32_t v, std::int32_t s, std::int32_t t) const {
  if (v < 0 || v >= FResultVariables || s < 0 || s > FIncrements || t < 0 || t >= FResultTimes) {
    throw Error(WithDetail(kIndexMismatch,
                           "variable " + std::to_string(v) + " of " + std::to_string(FResultVariables) +
                               ", level " + std::to_string(s) + " of 0.." + std::to_string(FIncrements) +
                               ", time " + std::to_string(t) + " of " + std::to_string(FResultTimes)));
  }
}

double TScenario::GetResult(std::int32_t v, std::int32_t s, std::int32_t t) const {
  CheckResultIndex(v, s, t);
  const size_t at = (U(v) * U(FIncrements + 1) + U(s)) * U(FResultTimes) + U(t);
  QF_CHECK(at < FResults.size(), "results store smaller than its shape");
  return FResults[at];
}

void TScenario::SetResult(std::int32_t v, std::int32_t s, std::int32_t t, double x) {
  CheckResultIndex(v, s, t);
  const size_t at = (U(v) * U(FIncrements + 1) + U(s)) * U(FResultTimes) + U(t);
  QF_CHECK(at < FResults.size(), "results store smaller than its shape");
  FResults[at] = x;
}

// The state chart holds one resource-state density per level of a single varied control:
// only then does row 0 of the probabilities have a place for each of its series.
bool TScenario::StateHoldsDensities() const {
  const TGraphSeries& state = FSeries[rsState];
  if (!FMonteCarlo || state.Packed() || DimensionCount() != 1) return false;
  const std::int32_t count = state.SeriesCount();
  if (count == 0 || count > FIncrements + 1 || FProbBelowLimit.empty()) return false;
  if (FProbBelowLimit[0].size() < U(count)) return false;
  const auto& first = state.Series(0).Points();
  return first.size() >= 2 && first.back().x > first.front().x;
}

// With N points at x_0 .. x_{N-1} (state as a fraction), the points below p percent are
// 0 .. L - 1 with L = round((N - 1) p / (x_{N-1} - x_0) / 100) + 1; each level's probability
// (the densities hold percent per point) is the sum of their values.
void TScenario::SetLimitState(std::int32_t percent) {
  FLimitState = std::clamp(percent, 0, 100);
  if (!StateHoldsDensities()) return;
  TGraphSeries& state = FSeries[rsState];
  const auto& first = state.Series(0).Points();
  const double n = static_cast<double>(first.size());
  const double span = first.back().x - first.front().x;
  const double limit = std::nearbyint((n - 1.0) * FLimitState / span / 100.0) + 1.0;
  FLimitIndex = static_cast<std::int32_t>(std::clamp(limit, 0.0, n));
  for (std::int32_t i = 0; i < state.SeriesCount(); ++i) {
    ChartSeries& s = state.Series(i);
    double below = 0.0;
    for (size_t k = 0; k < s.Count(); ++k) {
      ChartPoint& p = s.PointAt(k);
      const bool isBelow = k < U(FLimitIndex);
      if (isBelow) below += p.y;
      p.colour = isBelow ? kBelowLimitColour : kAboveLimitColour;
    }
    FProbBelowLimit[0][U(i)] = below;
  }
}

// At 0% the limit is the end of the levels with the lower probability of falling below the
// limit state, at 100% the end with the higher: the probability falls with the level for some
// controls (refuge) and rises for others (effort). Equal ends keep the last level for 0% and
// the first for 100%.
std::int32_t TScenario::LimitEndIndex() const {
  const TVariateArray& p = FProbBelowLimit[0];
  const size_t last = FLevels[0].size() - 1;
  const bool known = p.size() > last && !std::isnan(p[0]) && !std::isnan(p[last]);
  if (FMaxProbability == 0) return known && p[0] < p[last] ? 0 : static_cast<std::int32_t>(last);
  return known && p[last] > p[0] ? static_cast<std::int32_t>(last) : 0;
}

void TScenario::UpdateLimitControl() {
  if (!FMonteCarlo || FLevels.empty() || FLevels[0].empty()) return;
  const TVariateArray& levels = FLevels[0];
  if (FMaxProbability == 0 || FMaxProbability == 100) {
    FLimitControl = levels[U(LimitEndIndex())];
  } else {
    FLimitControl = CurveThrough(levels, FProbBelowLimit[0]).InverseValue(FMaxProbability);
  }
}

std::int32_t TScenario::ComputeLimitControl() {
  if (!FMonteCarlo || FLevels.empty() || FLevels[0].empty()) return FIncrements / 2;
  UpdateLimitControl();
  if (FMaxProbability == 0 || FMaxProbability == 100) return LimitEndIndex();
  return std::max(CurveThrough(FLevels[0], FProbBelowLimit[0]).NearestIndex(FLimitControl), 0);
}

// Levels whose combination had no valid draw hold a missing utility: the curve runs through the
// others.
std::int32_t TScenario::ComputeTargetControl() {
  const TGraphSeries& utility = FSeries[rsUtility];
  if (DimensionCount() != 1 || utility.SeriesCount() == 0 || FLevels.empty()) return FIncrements / 2;
  const TVariateArray y = utility.SeriesY(0);
  if (y.size() != FLevels[0].size()) return FIncrements / 2;
  TVariateArray xs, ys;
  std::vector<std::int32_t> steps;
  for (size_t i = 0; i < y.size(); ++i) {
    if (std::isnan(y[i])) continue;
    xs.push_back(FLevels[0][i]);
    ys.push_back(y[i]);
    steps.push_back(static_cast<std::int32_t>(i));
  }
  if (xs.size() < 2) return FIncrements / 2;
  TApprox curve = CurveThrough(xs, ys);
  FTargetControl = curve.FindMaximum();
  return steps[U(std::max(curve.NearestIndex(FTargetControl), 0))];
}

TScenario::ControlSteps TScenario::ComputeControls() {
  ControlSteps steps;
  steps.limit = ComputeLimitControl();
  steps.target = ComputeTargetControl();
  return steps;
}

void TScenario::PlotProbabilityCurve(ChartSeries& area) {
  area.Clear();
  if (FLevels.empty() || FLevels[0].empty()) return;
  const TVariateArray& levels = FLevels[0];
  const TApprox curve = CurveThrough(levels, FProbBelowLimit[0]);
  const double x0 = levels.front();
  const double step = (levels.back() - x0) / 100.0;
  bool reached = false;
  for (int i = 0; i <= 100; ++i) {
    const double x = x0 + i * step;
    const double y = curve.Evaluate(x);
    if (!reached && y >= FMaxProbability) reached = true;
    area.Add(ChartPoint{x, y, 0.0, reached ? kBelowLimitColour : kAboveLimitColour, {}});
  }
}

void TScenario::ColourByProbability(ChartSeries& series) {
  if (FLevels.empty() || FLevels[0].empty()) return;
  const TApprox curve = CurveThrough(FLevels[0], FProbBelowLimit[0]);
  bool above = false;
  for (size_t k = 0; k < series.Count(); ++k) {
    ChartPoint& p = series.PointAt(k);
    if (!above && curve.Evaluate(p.x) > FMaxProbability) above = true;
    p.colour = above ? kBelowLimitColour : kAboveLimitColour;
  }
}

}  // namespace qf
