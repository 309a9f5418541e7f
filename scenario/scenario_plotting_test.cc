/*
 * Tests plotting the results of scenario runs, and the settings and results text. Each plotting
 * test steps the current combination by hand and sets its step values. It then plots catch means
 * or densities, state trajectories and reference statistics, and reads back keys, titles and
 * points. The density test also saves and reloads the scenario to check that a narrow density
 * keeps its shape. The text tests check the line layout of GetSettingsText and GetResultsText.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "scenario/scenario.h"
#include "stats/random.h"

namespace qf {
namespace {

// One observation of x, so its mean is x.
TStat Mean(double x) {
  TStat s;
  s.AddObservation(x);
  s.CalculateStatistics();
  return s;
}

// Increments 2 and an effort maximum of 20 give levels 0, 10 and 20. At step 2 the total catch
// mean is 100 + 2 = 102 at x = 20, and the MSY mean at step 1 is 51.
TEST(ScenarioPlotting, DeterministicRunRecordsMeansAgainstTheLevels) {
  TScenario s;
  s.SetIncrements(2);
  s.GetControlMaximum(ctEffort) = {20.0};
  s.PrepareCatchSeries(false);
  s.PrepareSteps();
  for (std::int32_t step = 0; step <= 2; ++step) {
    s.CurrentStep()[0] = step;
    s.SetStepValues(0);
    s.PlotCatch(3, Mean(100.0 + step));
    TStat trajectory;
    // The third value falls by 0.1 a step, so at step 2 the state series with key 2 has 0.6 as its
    // third point.
    trajectory.AddVector(TVector{1.0, 0.9, 0.8 - 0.1 * step});
    s.PlotState(trajectory);
    s.ReferenceStat(1).AddObservation(50.0 + step);
    s.ReferenceStat(4).AddObservation(0.5);
    s.PlotReferencePoints();
  }
  s.TitleReferenceSeries();
  s.ResetSeriesStyle();

  const TGraphSeries& yield = s.Series(rsYield);
  ASSERT_EQ(yield.SeriesCount(), 4);
  EXPECT_EQ(yield.SeriesTitle(0), "Wild");
  EXPECT_EQ(yield.SeriesTitle(3), "Total");
  EXPECT_EQ(yield.YTitle(), "Catch");
  // Key 3 is Total, and it has one point for each of the three steps.
  const auto& total = yield.Series(3).Points();
  ASSERT_EQ(total.size(), 3u);
  EXPECT_EQ(total[2].x, 20.0);
  EXPECT_EQ(total[2].y, 102.0);

  const TGraphSeries& state = s.Series(rsState);
  ASSERT_EQ(state.SeriesCount(), 3);
  EXPECT_EQ(state.SeriesTitle(1), "10");
  EXPECT_EQ(state.SeriesTitle(0), "0");
  EXPECT_NEAR(state.Series(2).Points()[2].y, 0.6, 1e-12);

  const TGraphSeries& yieldRef = s.Series(rsYieldRef);
  ASSERT_EQ(yieldRef.SeriesCount(), 1);
  EXPECT_EQ(yieldRef.SeriesTitle(0), "MSY");
  EXPECT_EQ(yieldRef.Series(0).Points()[1].y, 51.0);
  EXPECT_EQ(s.Series(rsRelRef).SeriesTitle(0), "Current Catch / MSY");
  EXPECT_EQ(s.Series(rsRelRef).SeriesTitle(1), "Current F / F at MSY");
  EXPECT_TRUE(s.Series(rsRelRef).ShowLegend());
  EXPECT_EQ(s.ReferenceStat(1).GetObservations(), 0);  // cleared after plotting
}

// Increments 1 with maxima 8 and 0.5 give effort levels 0 and 8 and refuge levels 0 and 0.5.
// Points are added in the order (0,0), (0,1), (1,0), (1,1), so the third is combination (1,0) with
// mean 7 + 1 = 8.
TEST(ScenarioPlotting, TwoDimensionsGiveSurfacePointsAndGroupLabels) {
  TScenario s;
  s.SetDimensionCount(2);
  s.SetVariedControl(1, ctRefuge);
  s.SetIncrements(1);
  s.GetControlMaximum(ctEffort) = {8.0};
  s.GetControlMaximum(ctRefuge) = {0.5};
  s.PrepareCatchSeries(false);
  EXPECT_TRUE(s.Series(rsYield).View3D());
  s.PrepareSteps();
  for (std::int32_t c0 = 0; c0 <= 1; ++c0) {
    for (std::int32_t c1 = 0; c1 <= 1; ++c1) {
      s.CurrentStep() = {c0, c1};
      s.SetStepValues(0);
      s.PlotCatch(3, Mean(7.0 + c0 + 10.0 * c1));
      TStat trajectory;
      trajectory.AddVector(TVector{1.0, 0.5});
      s.PlotState(trajectory);
    }
  }
  const auto& p = s.Series(rsYield).Series(3).Points().at(2);
  EXPECT_EQ(p.x, 0.0);  // refuge at step 0
  EXPECT_EQ(p.y, 8.0);  // combination (1, 0)
  EXPECT_EQ(p.z, 8.0);  // effort at step 1
  const TGraphSeries& state = s.Series(rsState);
  EXPECT_EQ(state.Keys(), (TIntegerArray{0, 1, 2, 3}));  // key c0 * 2 + c1
  EXPECT_EQ(state.GroupLabels(), (TStringArray{"0", "8"}));
  EXPECT_EQ(state.SeriesTitle(3), "0.5");
}

// Builds a density from 2000 normal draws with the given mean and spread. The seeded generator
// makes every run the same, and the steps from histogram to statistics run in the order shown.
TPDFVector CatchDensity(std::uint32_t seed, double mean, double sd) {
  TPDFVector d;
  d.SetBoundaries(INFINITY, 0.0);
  d.SetGrid(1.0, 0.0);
  TRan ran(seed);
  for (int i = 0; i < 2000; ++i) d.AddObservation(mean + sd * ran.NormalDeviate());
  d.NormaliseHistogram();
  d.ChooseBandwidth();
  d.ComputeDensity();
  d.CalculateStatistics();
  return d;
}

// One-dimensional Monte Carlo runs keep a catch density per level, each on its own grid; a
// narrow one beside a wide one must keep its shape through saving and reading.
TEST(ScenarioPlotting, CatchDensitiesKeepTheirShapesThroughTheFile) {
  TScenario s;
  s.SetMonteCarlo(true);
  s.SetIncrements(1);
  s.GetControlMaximum(ctEffort) = {10.0};
  s.PrepareCatchSeries(true);
  EXPECT_EQ(s.Series(rsYield).SeriesCount(), 0);
  EXPECT_EQ(s.Series(rsYield).YTitle(), "Probability");
  s.PrepareSteps();
  const TPDFVector wide = CatchDensity(1, 40.0, 10.0);
  const TPDFVector narrow = CatchDensity(2, 20.0, 0.2);
  s.CurrentStep()[0] = 0;
  s.PlotCatch(3, wide);
  s.CurrentStep()[0] = 1;
  s.PlotCatch(3, narrow);
  const TGraphSeries& before = s.Series(rsYield);
  ASSERT_EQ(before.Keys(), (TIntegerArray{6, 7}));  // 3 * 2 + step
  EXPECT_EQ(before.SeriesTitle(1), "10");

  std::stringstream buffer;
  {
    TWriter w(buffer);
    s.Save(w);
  }
  TScenario t;
  TReader r(buffer);
  t.Load(r);
  const auto& pts = t.Series(rsYield).Series(1).Points();
  double mass = 0.0;
  double mean = 0.0;
  // The trapezoid rule over the reloaded points gives the density's mass (the integral of y) and
  // its first moment (the integral of x times y). Their ratio is the mean of the reloaded curve.
  for (size_t i = 1; i < pts.size(); ++i) {
    const double dx = pts[i].x - pts[i - 1].x;
    mass += 0.5 * (pts[i].y + pts[i - 1].y) * dx;
    mean += 0.5 * (pts[i].y * pts[i].x + pts[i - 1].y * pts[i - 1].x) * dx;
  }
  // The narrow density keeps its unit mass and its mean to a fraction of its spread.
  EXPECT_NEAR(mass, 1.0, 0.02);
  EXPECT_NEAR(mean / mass, narrow.GetStatistic(), 0.05);
  double peak = 0.0;
  for (const auto& p : pts) peak = std::max(peak, p.y);
  double peakBefore = 0.0;
  // The reloaded peak must lie within 5% of the largest of the narrow density's kPdfPoints plot
  // values.
  for (int k = 0; k < kPdfPoints; ++k) peakBefore = std::max(peakBefore, narrow.GetPlotValue(k));
  EXPECT_NEAR(peak, peakBefore, 0.05 * peakBefore);
}

TEST(ScenarioText, NoAnalysisAsksForOne) {
  TScenario s;
  TStringList lines;
  s.GetResultsText(lines);
  EXPECT_EQ(lines, (TStringList{"", "RESULTS", "An analysis is required first"}));
}

// Two gears with effort 10 and 12 must appear as one column each after the Gear and Current
// labels.
TEST(ScenarioText, SettingsListTheControlsOfEachGear) {
  TScenario s;
  s.SetName("Base");
  s.SetGearCount(2);
  s.GetControlCurrent(ctEffort) = {10.0, 12.0};
  TStringList lines;
  s.GetSettingsText(lines, {"G1", "G2"}, {"Tilapia"});
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[1], "Scenario : Base");
  EXPECT_EQ(lines[3], "Main Control : Effort");
  EXPECT_EQ(lines[4], "Effort");
  EXPECT_EQ(lines[5], "Gear G1 G2 ");
  EXPECT_EQ(lines[6], "Current 10 12 ");
  EXPECT_EQ(lines[7], "");  // the main control has no New line
  EXPECT_EQ(lines[8], "Quota control is not applied");
  EXPECT_EQ(lines[9], "Current Refuge/Closed Area : 0");
  EXPECT_EQ(lines.back(), "Population projection time : 0");
}

// A result shape of 1 by 1 with a target control and one MSY observation gives fourteen lines of
// results text.
TEST(ScenarioText, ResultsListTheControlsAndReferencePoints) {
  TScenario s;
  s.SetResultShape(1, 1);
  s.SetTargetControl(2.5);
  s.ReferenceStat(1).AddObservation(4.0);
  TStringList lines;
  s.GetResultsText(lines);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[2], "Target Control : 2.5");
  EXPECT_EQ(lines[5], "MSY : 4");
}

}  // namespace
}  // namespace qf
