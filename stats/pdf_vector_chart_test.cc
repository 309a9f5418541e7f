#include "stats/pdf_vector_chart.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "stats/random.h"

namespace qf {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A resource-state density as the analysis makes it: bounded to [0, 1], grid (1.14, -0.14).
TGraphPDFVector StateDensity(std::uint32_t seed) {
  TGraphPDFVector p;
  p.SetBoundaries(1.0, 0.0);
  p.SetGrid(1.14, -0.14);
  TRan ran(seed);
  for (int i = 0; i < 2000; ++i) {
    const double v = 0.5 + 0.12 * ran.NormalDeviate();
    p.AddObservation(v);
  }
  p.NormaliseHistogram();
  p.ChooseBandwidth();
  p.ComputeDensity();
  p.CalculateStatistics();
  return p;
}

TEST(GraphPdfVector, FillSeriesColoursTheIntervalAndLabelsItsEnds) {
  TGraphPDFVector p = StateDensity(1);
  ChartSeries series(ChartSeriesKind::Area);
  p.FillSeries(series);
  ASSERT_EQ(series.Count(), 256u);
  ASSERT_EQ(p.GetLabels().size(), 3u);
  for (size_t k = 0; k < series.Count(); ++k) {
    const ChartPoint& pt = series.PointAt(k);
    const bool inside = pt.x > p.GetLower90() && pt.x <= p.GetUpper90();
    EXPECT_EQ(*pt.colour, inside ? kPdfInsideColour : kPdfOutsideColour) << k;
  }
  const auto& index = p.GetLabelIndex();
  EXPECT_GT(series.PointAt(static_cast<size_t>(index[0])).x, p.GetLower90());
  EXPECT_LE(series.PointAt(static_cast<size_t>(index[0] - 1)).x, p.GetLower90());
  EXPECT_EQ(series.PointAt(static_cast<size_t>(index[1])).mark, p.GetLabels()[1]);
  EXPECT_EQ(series.PointAt(0).x, 0.0);  // the bounded range starts at the lower bound
}

TEST(GraphPdfVector, LimitFillDrawsADensityThatStartsAtZero) {
  TGraphPDFVector p = StateDensity(2);
  ASSERT_EQ(p.GetPlotStart(), 0.0);
  ChartSeries series(ChartSeriesKind::Area);
  p.FillSeriesWithLimit(series, p.GetMedian());
  ASSERT_EQ(series.Count(), 256u);
  // Half the mass lies below the median, to the resolution of one point.
  EXPECT_NEAR(p.GetProbBelow() * p.GetPlotStep(), 0.5, 0.02);
  ASSERT_EQ(p.GetLabels().size(), 1u);
  const size_t at = static_cast<size_t>(p.GetLabelIndex()[0]);
  EXPECT_GE(series.PointAt(at).x, p.GetMedian());
  EXPECT_LT(series.PointAt(at - 1).x, p.GetMedian());
  EXPECT_EQ(*series.PointAt(at - 1).colour, kPdfOutsideColour);
  EXPECT_EQ(*series.PointAt(at).colour, kPdfInsideColour);
}

TEST(GraphPdfVector, EmptyDensityDrawsNothing) {
  TGraphPDFVector p;
  p.SetGrid(1.0, 0.0);
  ChartSeries series;
  series.Add(1.0, 1.0);
  p.FillSeriesWithLimit(series, 0.5);
  EXPECT_EQ(series.Count(), 0u);
  EXPECT_TRUE(p.GetLabels().empty());
}

TEST(GraphPdfVector, MovingTheLimitMatchesFillingAtTheNewLimit) {
  for (double from : {0.3, 0.7}) {
    for (double to : {0.45, 0.62}) {
      TGraphPDFVector moved = StateDensity(3);
      ChartSeries a;
      moved.FillSeriesWithLimit(a, from);
      moved.MoveLimit(a, to);
      TGraphPDFVector direct = StateDensity(3);
      ChartSeries b;
      direct.FillSeriesWithLimit(b, to);
      // MoveLimit places the limit at the point that holds x, FillSeriesWithLimit at the first
      // point at or above it: the sums agree to one point's mass, at most the peak density
      // (about 3.3 for a spread of 0.12) times the spacing of 1/256.
      constexpr double kOnePoint = 0.015;
      EXPECT_NEAR(moved.GetProbBelow() * moved.GetPlotStep(), direct.GetProbBelow() * direct.GetPlotStep(),
                  kOnePoint)
          << from << " -> " << to;
      ASSERT_EQ(moved.GetLabels().size(), 1u);
      const size_t at = static_cast<size_t>(moved.GetLabelIndex()[0]);
      EXPECT_EQ(a.PointAt(at).mark, moved.GetLabels()[0]);
      for (size_t k = 0; k < at; ++k) EXPECT_EQ(*a.PointAt(k).colour, kPdfOutsideColour) << k;
      for (size_t k = at; k < a.Count(); ++k) EXPECT_EQ(*a.PointAt(k).colour, kPdfInsideColour) << k;
    }
  }
}

TEST(GraphPdfVector, StreamKeepsColoursAndTag) {
  TGraphPDFVector p = StateDensity(4);
  p.SetColours(1, 2);
  p.SetTag(7);
  std::stringstream buffer;
  {
    TWriter w(buffer);
    p.Save(w);
  }
  TReader r(buffer);
  TGraphPDFVector q(r);
  EXPECT_EQ(q.GetInsideColour(), 1u);
  EXPECT_EQ(q.GetOutsideColour(), 2u);
  EXPECT_EQ(q.GetTag(), 7);
  EXPECT_EQ(q.GetMaxBound(), 1.0);
  EXPECT_NE(q.GetMaxBound(), kInf);
}

}  // namespace
}  // namespace qf
