// Recording the statistics of one combination of control levels into the result series, and
// the styles and titles the series are shown with.
#include "scenario/scenario.h"
#include "stats/stat_format.h"

namespace qf {
namespace {

size_t U(std::int64_t i) {
  return static_cast<size_t>(i);
}

// A density's summary value is its mean once its statistics are computed; a plain statistic's
// mean is read from its sums, so it does not depend on CalculateStatistics having been run.
double MeanOf(const TStat& statistic) {
  if (dynamic_cast<const TPDFVector*>(&statistic)) return statistic.GetStatistic();
  return statistic.GetMean();
}

}  // namespace

// Run before plotting catch or biomass for a run: both series are cleared, then set up either for
// densities (probability against the quantity, always 3-D, no legend) or for means under keys 0 to
// 3, titled Wild, Hatchery, Stocked and Total.
void TScenario::PrepareCatchSeries(bool densities) {
  struct Target {
    TResultSeries which;
    const char* quantity;
  };
  for (const Target& t : {Target{rsYield, "Catch"}, Target{rsBiomass, "Biomass"}}) {
    TGraphSeries& s = FSeries[t.which];
    s.Clear();
    if (densities) {
      s.SetYTitle("Probability");
      s.SetXTitle(t.quantity);
      s.SetView3D(true);
      s.SetShowLegend(false);
    } else {
      s.SetYTitle(t.quantity);
      const char* titles[4] = {"Wild", "Hatchery", "Stocked", "Total"};
      for (std::int32_t key = 0; key < 4; ++key) s.SetSeriesTitle(key, titles[key]);
      // Means over two controls are surfaces and need the 3-D view; over one they are flat.
      s.SetView3D(IsThreeDType(s.SeriesType()));
      s.SetShowLegend(true);
    }
  }
}

// Labels a group only with two or more dimensions, and only on the combination whose last
// dimension is at step 0, which is the first one of each level of dimension 0. With effort levels
// 0 and 8, steps (0,0) and (1,0) give the labels "0" and "8".
void TScenario::SetGroupLabelFor(TGraphSeries& series) {
  const int dims = DimensionCount();
  if (dims <= 1 || FCurrentStep[U(dims - 1)] != 0) return;
  series.SetGroupLabel(FCurrentStep[0], FormatGeneral(LevelAt(0), 5, 1));
}

// Each combination gets its own key from CombinationKey and is titled with LevelText. A density is
// plotted whole. Any other statistic goes through PlotStatistic, and its chart series is coloured,
// with marks shown only in Monte Carlo runs, only while the series is not packed.
void TScenario::PlotState(const TStat& statistic) {
  TGraphSeries& state = FSeries[rsState];
  const std::int32_t key = CombinationKey();
  const std::string title = LevelText();
  if (const auto* density = dynamic_cast<const TPDFVector*>(&statistic)) {
    state.PlotDensity(key, *density);
    state.SetSeriesTitle(key, title);
    return;
  }
  const std::int32_t index = state.PlotStatistic(key, statistic);
  if (!state.Packed()) {
    ChartSeries& s = state.Series(index);
    s.SetColour(kAboveLimitColour);
    s.SetMarksVisible(FMonteCarlo);
  }
  state.SetSeriesTitle(key, title);
  SetGroupLabelFor(state);
}

// Gives dimension d's level at its current step. A step outside the level grid throws Error naming
// the step and the level count. For example, step 3 with increments 2 has only three levels.
double TScenario::LevelAt(int d) const {
  CheckDimension(d);
  const std::int32_t step = FCurrentStep[U(d)];
  if (step < 0 || U(step) >= FLevels[U(d)].size()) {
    throw Error(WithDetail(kIndexMismatch, "step " + std::to_string(step) + " of the " +
                                               std::to_string(FLevels[U(d)].size()) +
                                               " levels of dimension " + std::to_string(d)));
  }
  return FLevels[U(d)][U(step)];
}

// With two dimensions the point is x = level of dimension 1, y = mean, z = level of dimension 0.
// With one dimension it is y = mean and x = level of dimension 0.
void TScenario::PlotMean(TGraphSeries& series, std::int32_t key, double mean) {
  if (DimensionCount() > 1) {
    series.AddPoint3D(key, LevelAt(1), mean, LevelAt(0));
  } else {
    series.AddPoint(key, mean, LevelAt(0));
  }
}

// A density needs a key for each pair of caller key and combination. Combinations is (FIncrements
// + 1) raised to the dimension count, so with one dimension, increments 1, key 3 at step 1 gives 3
// * 2 + 1 = 7.
void TScenario::PlotDensityOrMean(TGraphSeries& series, std::int32_t key, const TStat& statistic) {
  if (const auto* density = dynamic_cast<const TPDFVector*>(&statistic)) {
    std::int32_t combinations = 1;
    for (int d = 0; d < DimensionCount(); ++d) combinations *= FIncrements + 1;
    const std::int32_t k = key * combinations + CombinationKey();
    series.PlotDensity(k, *density);
    series.SetSeriesTitle(k, LevelText());
    return;
  }
  PlotMean(series, key, MeanOf(statistic));
}

// Records MissingValue as the mean at the current levels, keeping a point for a combination that
// has no result.
void TScenario::PlotMissing(TResultSeries which, std::int32_t key) {
  PlotMean(FSeries[which], key, MissingValue);
}

void TScenario::PlotCatch(std::int32_t key, const TStat& statistic) {
  PlotDensityOrMean(FSeries[rsYield], key, statistic);
}

void TScenario::PlotBiomass(std::int32_t key, const TStat& statistic) {
  PlotDensityOrMean(FSeries[rsBiomass], key, statistic);
}

void TScenario::PlotAgeStructure(const TStat& statistic) {
  TGraphSeries& age = FSeries[rsAge];
  const std::int32_t key = CombinationKey();
  age.PlotStatistic(key, statistic);
  age.SetSeriesTitle(key, LevelText());
  SetGroupLabelFor(age);
}

// Visits reference statistics 1 to 5, 8 and 9. Statistic 1 goes to the yield reference series, 2
// and 4 to the relative series, and 3 to the fishing series, each keyed by its own index. 5, 8 and
// 9 are only cleared. Every visited statistic is cleared so that the next combination starts
// without observations.
void TScenario::PlotReferencePoints() {
  for (int i : {1, 2, 3, 4, 5, 8, 9}) {
    TGraphSeries* target = nullptr;
    if (i == 1) target = &FSeries[rsYieldRef];
    if (i == 2 || i == 4) target = &FSeries[rsRelRef];
    if (i == 3) target = &FSeries[rsFishingRef];
    TStat& stat = ReferenceStat(i);
    if (target) PlotMean(*target, i, MeanOf(stat));
    stat.Clear();
  }
}

// Titles only the keys already present, so it belongs after the reference points have been
// plotted.
void TScenario::TitleReferenceSeries() {
  for (TResultSeries r : {rsRelRef, rsFishingRef, rsYieldRef}) {
    TGraphSeries& s = FSeries[r];
    for (std::int32_t j = 0; j < s.SeriesCount(); ++j) {
      const std::int32_t key = s.Keys()[U(j)];
      s.SetSeriesTitle(key, std::string(ReferencePointName(key)));
    }
  }
}

// Shows legends on the three reference series whatever ApplyStyle left them as.
void TScenario::ResetSeriesStyle() {
  for (auto& s : FSeries) s.ApplyStyle();
  for (TResultSeries r : {rsRelRef, rsFishingRef, rsYieldRef}) FSeries[r].SetShowLegend(true);
}

}  // namespace qf
