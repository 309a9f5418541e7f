/*
 * Builds the smoothed density of each reference point from Monte Carlo parameter sets. For each
 * set it projects the status quo and adds every species' value for that point as an observation,
 * then smooths the result. RecalculateReferencePoints recomputes the scenario's controls, marks
 * the limit and target state series, and then does this for every point. A failure for a point
 * becomes one line in messages instead of an exception.
 */
#include "core/reference_densities.h"

#include <cmath>

#include "core/analysis_worker.h"
#include "core/assessment_basics.h"
#include "stats/pdf_vector_chart.h"

namespace qf {
namespace {

// With fewer sets than this, or without Monte Carlo, the density is left as it was.
constexpr std::int32_t kMinimumSets = 51;

struct TGrid {
  double upper, lower;
};

// The grid of each point on the linear and on the log scale; point 1's scales with Msum.
TGrid GridOf(int point, bool log, double msum) {
  static const TGrid kLinear[kReferencePointCount] = {
      {1.25, -0.25}, {0, 0},        {2.25, -0.25}, {1.25, -0.25},  {2.25, -0.25},
      {12.5, 0},     {1.25, -0.25}, {2.25, -0.25}, {10.25, -0.25}, {10.25, -0.25}};
  static const TGrid kLog[kReferencePointCount] = {
      {0.25, -1.25},           {0, 0},        {0.25, -1.25},
      {0.25, -1.25},           {0.25, -1.25}, {2.5, -2.5},
      {0.25, -1.25},           {0.25, -1.25}, {std::log(20.25), -0.25},
      {std::log(20.25), -0.25}};
  if (point == rpMSY) {
    // The MSY grid scales with msum, so msum = 3 gives a linear grid from -0.75 to 5.25.
    return log ? TGrid{1.25 * std::log(msum), -0.25 * std::log(msum)} : TGrid{1.75 * msum, -0.25 * msum};
  }
  return log ? kLog[point] : kLinear[point];
}

}  // namespace

void ComputeReferencePointDensity(TAnalysisModels& m, int point, std::string& messages) {
  if (point < 0 || point >= kReferencePointCount) throw EKova(kReferencePointNotSupported);
  if (!m.monteCarlo || !m.sets || m.sets->Count() < kMinimumSets) return;
  // Only a reference statistic that is a TGraphPDFVector receives a density; any other kind is
  // left alone.
  auto* density = dynamic_cast<TGraphPDFVector*>(&m.scenario->ReferenceStat(point));
  if (!density) return;
  try {
    const TModelSections sections = SaveModelSections(m.populations, m.gears, *m.economics, m.makeFirst);
    TRunWorker worker(sections, ControlsOf(*m.scenario, true), m.economics->PriceCostRatio());
    TVariateArray values, catchNow, effortNow;
    // msum starts at 1 and adds each species' MSY from a projection of the expected values; if
    // that projection fails, msum stays 1.
    double msum = 1.0;
    if (point == rpMSY) {
      m.sets->Expected(values);
      if (worker.ProjectStatusQuo(values, catchNow, effortNow)) {
        for (const auto& species : worker.StatusQuoPoints()) msum += species[rpMSY];
      }
    }
    // An MSY density whose statistic is at least 1 keeps its current span, from GridStart to
    // GridStart + GridWidth. Every other density gets its fixed grid, and the scenario's
    // boundaries for that point are reset.
    if (!(point == rpMSY && density->GetStatistic() >= 1.0)) {
      const TGrid grid = GridOf(point, density->GetLogScale(), msum);
      density->SetGrid(grid.upper, grid.lower);
      m.scenario->ResetBoundaries(point);
    } else {
      density->SetGrid(density->GetGridStart() + density->GetGridWidth(), density->GetGridStart());
    }
    for (std::int32_t k = 0; k < m.sets->Count(); ++k) {
      m.sets->Get(k, values);
      // A separate try for each set means that one failed projection skips only that set and does
      // not stop the loop.
      try {
        if (!worker.ProjectStatusQuo(values, catchNow, effortNow)) continue;
        for (const auto& species : worker.StatusQuoPoints())
          density->AddObservation(species[static_cast<size_t>(point)]);
      } catch (const Error&) {
        // A set whose reference points cannot be found adds nothing.
      }
    }
    // These steps run in order: the histogram is normalised before the bandwidth is chosen from
    // it, and the statistics are computed from the smoothed density.
    density->NormaliseHistogram();
    density->ChooseBandwidth();
    density->ComputeDensity();
    density->CalculateStatistics();
    // Failed smoothing is thrown so that it reaches the same catch and reports the same message as
    // any other error.
    if (density->SmoothingFailed()) throw EKova("smoothing");
  } catch (const Error&) {
    if (!messages.empty()) messages += "\n";
    messages += "Resource state smoothing failed for " + std::string(ReferencePointName(point));
  }
}

void RecalculateReferencePoints(TAnalysisModels& m, std::string& messages) {
  TScenario& s = *m.scenario;
  const TScenario::ControlSteps steps = s.ComputeControls();
  // Series are retitled only for Monte Carlo runs with one varied dimension, and only for a step
  // index inside the state series while the series is not packed.
  if (s.MonteCarlo() && s.DimensionCount() == 1) {
    TGraphSeries& state = s.Series(rsState);
    const auto retitle = [&state](std::int32_t i, const char* suffix) {
      if (i >= 0 && i < state.SeriesCount() && !state.Packed()) {
        state.Series(i).SetTitle(state.SeriesTitle(i) + suffix);
      }
    };
    retitle(steps.limit, " Limit");
    retitle(steps.target, " Target");
  }
  for (int point = 0; point < kReferencePointCount; ++point) ComputeReferencePointDensity(m, point, messages);
}

}  // namespace qf
