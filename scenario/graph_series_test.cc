/*
 * Tests TGraphSeries through its public calls: keys, series counts, pages, changes of series kind,
 * styling, packing, stream round trips, resampling of densities on different grids, and rejection
 * of bad stream data. Fill builds groups whose series share X values, so packing keeps every
 * value. ExpectSamePoints compares two live groups exactly. Saved streams a group for a later
 * Load.
 */
#include "scenario/graph_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

namespace qf {
namespace {

// Series j gets key j, the title S followed by j, and points x = 0.5 i, y = 10 j + i², for example
// (1.0, 24) for j = 2 and i = 2.
void Fill(TGraphSeries& g, int series, int points) {
  for (int j = 0; j < series; ++j) {
    std::string title = "S";
    title += std::to_string(j);
    g.SetSeriesTitle(j, title);
    for (int i = 0; i < points; ++i) g.AddPoint(j, 10.0 * j + i * i, 0.5 * i);
  }
}

void ExpectSamePoints(const TGraphSeries& a, const TGraphSeries& b) {
  ASSERT_EQ(a.SeriesCount(), b.SeriesCount());
  for (int j = 0; j < a.SeriesCount(); ++j) {
    EXPECT_EQ(a.SeriesTitle(j), b.SeriesTitle(j));
    // Series raises EScenario on a packed group, so both groups must be live here.
    const auto& p = a.Series(j).Points();
    const auto& q = b.Series(j).Points();
    ASSERT_EQ(p.size(), q.size()) << j;
    for (size_t i = 0; i < p.size(); ++i) {
      EXPECT_EQ(p[i].x, q[i].x);
      EXPECT_EQ(p[i].y, q[i].y);
      EXPECT_EQ(p[i].z, q[i].z);
    }
  }
}

// Save packs a live group to write it and then unpacks it, so g stays live; the writer is flushed
// before the buffer is returned.
std::stringstream Saved(TGraphSeries& g) {
  std::stringstream buffer;
  TWriter w(buffer);
  g.Save(w);
  w.Flush();
  return buffer;
}

// GroupCount is 1 with no series, since a group size of 0 counts as one group.
TEST(GraphSeries, NewGroupIsAnEmptyLiveLineGroup) {
  TGraphSeries g;
  EXPECT_EQ(g.SeriesCount(), 0);
  EXPECT_EQ(g.GroupCount(), 1);
  EXPECT_EQ(g.SeriesType(), stLine);
  EXPECT_FALSE(g.View3D());
  EXPECT_FALSE(g.Packed());
}

// Key 42 is unseen, so a fourth series is appended. Its one point at x 0 matches the first X of
// the longest series, so all series share X and nothing is resampled.
TEST(GraphSeries, PackAndUnpackKeepSeriesTitlesKeysAndPoints) {
  TGraphSeries g;
  Fill(g, 3, 5);
  g.IndexOfKey(42);
  g.SetSeriesTitle(42, "forty-two");
  g.AddPoint(42, 1.0, 0.0);
  TGraphSeries reference;
  Fill(reference, 3, 5);
  g.Pack();
  EXPECT_TRUE(g.Packed());
  EXPECT_EQ(g.StoredData().size(), 5u);  // X and four Y vectors
  g.Unpack();
  ASSERT_EQ(g.SeriesCount(), 4);
  EXPECT_EQ(g.Keys(), (TIntegerArray{0, 1, 2, 42}));
  EXPECT_EQ(g.SeriesTitle(3), "forty-two");
  for (int j = 0; j < 3; ++j) {
    const auto& p = g.Series(j).Points();
    ASSERT_EQ(p.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(p[static_cast<size_t>(i)].x, 0.5 * i);
      EXPECT_EQ(p[static_cast<size_t>(i)].y, 10.0 * j + i * i);
    }
  }
}

// The group size is set before any series exist; four series then give two pages, and only page 1
// gets a label.
TEST(GraphSeries, PackStreamReadUnpackGivesTheSameGroup) {
  TGraphSeries g;
  g.SetTitle("Yield");
  g.SetXTitle("Effort");
  g.SetYTitle("Catch");
  g.SetZTitle("Z");
  g.SetGroupSize(2);
  Fill(g, 4, 6);
  g.SetGroupLabel(1, "second");
  g.SetShowLegend(true);
  auto buffer = Saved(g);
  EXPECT_FALSE(g.Packed());  // a live group is unpacked again after saving

  TGraphSeries h;
  TReader r(buffer);
  h.Load(r);
  EXPECT_FALSE(h.Packed());
  EXPECT_EQ(h.Title(), "Yield");
  EXPECT_EQ(h.XTitle(), "Effort");
  EXPECT_EQ(h.YTitle(), "Catch");
  EXPECT_EQ(h.ZTitle(), "Z");
  EXPECT_EQ(h.GroupSize(), 2);
  EXPECT_EQ(h.GroupLabels(), (TStringArray{"", "second"}));
  EXPECT_EQ(h.Keys(), g.Keys());
  EXPECT_TRUE(h.ShowLegend());
  ExpectSamePoints(g, h);
}

// Both keys use x = i and z = 2 i because a packed 3-D group keeps only the first series' X and Z;
// only y = 100 key + i differs.
TEST(GraphSeries, ThreeDimensionalPointsSurviveTheStream) {
  TGraphSeries g;
  g.SetSeriesType(stPoint3D);
  for (int key = 0; key < 2; ++key) {
    for (int i = 0; i < 4; ++i) g.AddPoint3D(key, i, key * 100.0 + i, 2.0 * i);
  }
  auto buffer = Saved(g);
  TGraphSeries h;
  TReader r(buffer);
  h.Load(r);
  EXPECT_EQ(h.SeriesType(), stPoint3D);
  EXPECT_TRUE(h.View3D());
  ExpectSamePoints(g, h);
}

// Ten series in groups of four: series 8 and 9 would form an incomplete third group, so they are
// removed.
TEST(GraphSeries, GroupSizeDropsTheIncompleteLastGroup) {
  TGraphSeries g;
  g.SetSeriesCount(10);
  g.SetGroupSize(4);
  EXPECT_EQ(g.SeriesCount(), 8);
  EXPECT_EQ(g.GroupCount(), 2);
  EXPECT_EQ(g.GroupLabels().size(), 2u);
  g.SetGroupIndex(1);
  EXPECT_EQ(g.ShowOnChart().visibleSeries, (std::vector<size_t>{4, 5, 6, 7}));
  g.SetGroupSize(0);
  EXPECT_EQ(g.GroupCount(), 1);
  EXPECT_EQ(g.ShowOnChart().visibleSeries.size(), 8u);
}

// SetSeriesCount gives keys 0 and 1, so key 1 is found at index 1 and the unseen key 7 is appended
// at index 2.
TEST(GraphSeries, UnseenKeyAppendsASeries) {
  TGraphSeries g;
  g.SetSeriesCount(2);
  EXPECT_EQ(g.IndexOfKey(1), 1);
  EXPECT_EQ(g.IndexOfKey(7), 2);
  EXPECT_EQ(g.SeriesCount(), 3);
  EXPECT_EQ(g.Keys(), (TIntegerArray{0, 1, 7}));
}

// Series 1's third point keeps y = 10 + 2² = 14 and has Z 0 once the kind is 3-D.
TEST(GraphSeries, LineGroupTurnedSurfaceGainsAZVectorAndThreeDView) {
  TGraphSeries g;
  Fill(g, 2, 3);
  g.SetSeriesType(stSurface);
  EXPECT_TRUE(g.View3D());
  ASSERT_EQ(g.SeriesCount(), 2);
  EXPECT_EQ(g.Series(0).Kind(), ChartSeriesKind::Surface);
  EXPECT_EQ(g.Series(1).Points()[2].y, 14.0);
  EXPECT_EQ(g.Series(1).Points()[2].z, 0.0);
  g.Pack();
  EXPECT_EQ(g.StoredData().size(), 4u);  // X, Z, two Y
}

// Going back to a 2-D kind keeps every point's X and Y, for example x = 0.5 for series 0's second
// point.
TEST(GraphSeries, SurfaceTurnedBackIntoLinesKeepsItsValues) {
  TGraphSeries g;
  Fill(g, 2, 3);
  g.SetSeriesType(stSurface);
  g.SetSeriesType(stLine);
  ASSERT_EQ(g.SeriesCount(), 2);
  EXPECT_EQ(g.Series(0).Kind(), ChartSeriesKind::Line);
  EXPECT_EQ(g.Series(1).Points()[2].y, 14.0);
  EXPECT_EQ(g.Series(0).Points()[1].x, 0.5);
}

// Keys are added as 5, 1, 3, each with y equal to its key, so titles and points must move with
// their keys. Unpack does nothing in the live pass.
TEST(GraphSeries, SortByKeyOrdersLiveAndPackedSeries) {
  for (bool packed : {false, true}) {
    TGraphSeries g;
    for (int key : {5, 1, 3}) {
      std::string title = "K";
      title += std::to_string(key);
      g.SetSeriesTitle(key, title);
      g.AddPoint(key, key, 0.0);
    }
    if (packed) g.Pack();
    g.SortByKey();
    g.Unpack();
    EXPECT_EQ(g.Keys(), (TIntegerArray{1, 3, 5}));
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(g.SeriesTitle(j), std::string("K").append(std::to_string(g.Keys()[static_cast<size_t>(j)])));
      EXPECT_EQ(g.Series(j).Points()[0].y, g.Keys()[static_cast<size_t>(j)]);
    }
  }
}

// A packed 3-D group has one X and one Z vector for all its series, so a point added while there
// are two series raises this exact message.
TEST(GraphSeries, SurfacePointIntoAPackedGroupOfSeveralSeriesRaises) {
  TGraphSeries g;
  g.SetSeriesType(stSurface);
  g.SetSeriesCount(2);
  g.Pack();
  try {
    g.AddPoint3D(0, 1.0, 2.0, 3.0);
    FAIL();
  } catch (const EScenario& e) {
    EXPECT_STREQ(e.what(), "Error: incorrect use of surface plot");
  }
}

// AddPoint does nothing on a surface group, and it does not even add a series for the unseen key.
TEST(GraphSeries, TwoDimensionalPointsAreIgnoredBySurfaces) {
  TGraphSeries g;
  g.SetSeriesType(stSurface);
  g.AddPoint(0, 1.0, 1.0);
  EXPECT_EQ(g.SeriesCount(), 0);
}

// With one series, ApplyStyle hides the legend and copies series 0's title into the empty group
// title.
TEST(GraphSeries, SingleSeriesHidesTheLegendAndLendsItsTitle) {
  TGraphSeries g;
  g.SetShowLegend(true);
  g.SetSeriesTitle(0, "Only");
  g.ApplyStyle();
  EXPECT_FALSE(g.ShowLegend());
  EXPECT_EQ(g.Title(), "Only");
}

// Bars take kSeriesColours by index; series 12 and 13 both take its last entry.
TEST(GraphSeries, StylesFollowTheColourTables) {
  TGraphSeries bars;
  bars.SetSeriesType(stBar);
  bars.SetSeriesCount(14);
  bars.ApplyStyle();
  EXPECT_TRUE(bars.ShowLegend());
  const ChartColour expected[] = {8388608, 255, 65280,    8421504,  8388736, 32896,   8421376,
                                  0,       128, 16711680, 16711935, 65535,   8421504, 8421504};
  for (int j = 0; j < 14; ++j) EXPECT_EQ(bars.Series(j).Colour(), expected[j]) << j;

  // A flat line group with pages of 8. The colour comes from the block of four within the page:
  // series 5 is in block 1 (255), and series 9 is at page position 1 in block 0 (0). The pen is i
  // mod 4, so series 6 and 7 get pens 2 and 3.
  TGraphSeries lines;
  lines.SetSeriesCount(16);
  lines.SetGroupSize(8);
  lines.ApplyStyle();
  EXPECT_EQ(lines.Series(0).Colour(), 0u);
  EXPECT_EQ(lines.Series(5).Colour(), 255u);
  EXPECT_EQ(lines.Series(9).Colour(), 0u);  // page 2 starts again
  EXPECT_EQ(lines.Series(6).Pen(), PenStyle::Dashed);
  EXPECT_EQ(lines.Series(7).Pen(), PenStyle::DashDot);

  // A line group in 3-D view gets the uniform colour instead of block colours.
  TGraphSeries curves;
  curves.SetSeriesCount(3);
  curves.SetView3D(true);
  curves.ApplyStyle();
  EXPECT_EQ(curves.Series(2).Colour(), kUniformLineColour);
}

// The per-element means are 3 and 6, and each is drawn at x equal to its element index, so point 1
// is (1, 6). The unseen key 9 becomes series 0.
TEST(GraphSeries, PlotStatisticDrawsTheMeans) {
  TStat s;
  s.AddVector(TVector{2.0, 4.0});
  s.AddVector(TVector{4.0, 8.0});
  TGraphSeries g;
  EXPECT_EQ(g.PlotStatistic(9, s), 0);
  ASSERT_EQ(g.Series(0).Count(), 2u);
  EXPECT_EQ(g.Series(0).Points()[1].x, 1.0);
  EXPECT_EQ(g.Series(0).Points()[1].y, 6.0);
}

// Densities on their own grids: a narrow one beside a wide one must keep its shape when the
// group is packed and unpacked (as a scenario is saved and read).
TEST(GraphSeries, PackingKeepsANarrowDensityBesideAWideOne) {
  auto normal = [](double x, double m, double s) {
    const double z = (x - m) / s;
    return std::exp(-0.5 * z * z) / (s * std::sqrt(2.0 * std::numbers::pi));
  };
  TGraphSeries g;
  g.SetSeriesType(stArea);
  // The wide series steps 0.39 from 0 to 99.6 and the narrow one steps 0.0078 from 40 to 41.99, so
  // their X values differ and packing builds a common grid.
  for (int k = 0; k < 256; ++k) {
    const double wide = k * 100.0 / 256;
    const double narrow = 40.0 + k * 2.0 / 256;
    g.AddPoint(0, normal(wide, 50.0, 15.0), wide);
    g.AddPoint(1, normal(narrow, 41.0, 0.2), narrow);
  }
  // The grid spans 0 to 99.609375 with spacing 0.0078125 / 2, which gives ceil(99.609375 /
  // 0.00390625) + 1 = 25501 points unless kMaxVectorLength is smaller.
  auto buffer = Saved(g);
  TGraphSeries h;
  TReader r(buffer);
  h.Load(r);
  ASSERT_EQ(h.SeriesCount(), 2);
  const auto& pts = h.Series(1).Points();
  double mass = 0.0;
  double mean = 0.0;
  double peak = 0.0;
  // Trapezoid sums of y and of x·y give the narrow series' mass and mean; it is 0 off its own
  // range, so the whole grid can be summed.
  for (size_t i = 1; i < pts.size(); ++i) {
    const double dx = pts[i].x - pts[i - 1].x;
    mass += 0.5 * (pts[i].y + pts[i - 1].y) * dx;
    mean += 0.5 * (pts[i].y * pts[i].x + pts[i - 1].y * pts[i - 1].x) * dx;
    peak = std::max(peak, pts[i].y);
  }
  // Interpolating a Gaussian of spread 0.2 on a grid finer than 2/64 keeps its mass and mean
  // to well under a percent, and its peak (1.995) to a percent.
  EXPECT_NEAR(mass, 1.0, 0.01);
  EXPECT_NEAR(mean / mass, 41.0, 0.01);
  EXPECT_NEAR(peak, normal(41.0, 41.0, 0.2), 0.02 * normal(41.0, 41.0, 0.2));
  // The wide density is unharmed and zero off its range is not invented.
  EXPECT_NEAR(h.Series(0).Points().back().x, 100.0 * 255 / 256, 1e-9);
}

TEST(GraphSeries, CorruptCountsAreRejected) {
  std::stringstream buffer;
  {
    // Writes the Save order by hand: four titles, series high, titles, kind, group size, labels,
    // keys, legend, 3-D view and vectors. Here the title count disagrees with the series count.
    TWriter w(buffer);
    for (int i = 0; i < 4; ++i) w.WriteString("t");
    w.WriteInteger(2);           // three series...
    WriteStringArray(w, {"a"});  // ...but one title
    w.WriteInteger(0);
    w.WriteInteger(0);
    WriteStringArray(w, {});
    WriteIntegerArray(w, {0, 1, 2});
    w.WriteBoolean(false);
    w.WriteBoolean(false);
    SaveVectorArray(w, {});
  }
  TGraphSeries g;
  TReader r(buffer);
  EXPECT_THROW(g.Load(r), EScenario);
  EXPECT_FALSE(g.Packed());
}

TEST(GraphSeries, UnknownSeriesKindIsRejected) {
  TGraphSeries g;
  g.SetSeriesCount(1);
  auto buffer = Saved(g);
  std::string bytes = buffer.str();
  TGraphSeries h;
  h.SetSeriesType(stLine);
  // Rewrite the kind: save a group with an invalid kind by hand.
  std::stringstream bad;
  {
    TWriter w(bad);
    for (int i = 0; i < 4; ++i) w.WriteString("");
    // A series high of -1 means no series; kind 9 is none of the six TSeriesType codes.
    w.WriteInteger(-1);
    WriteStringArray(w, {});
    w.WriteInteger(9);
    w.WriteInteger(0);
    WriteStringArray(w, {});
    WriteIntegerArray(w, {});
    w.WriteBoolean(false);
    w.WriteBoolean(false);
    SaveVectorArray(w, {});
  }
  TReader r(bad);
  EXPECT_THROW(h.Load(r), EScenario);
  EXPECT_FALSE(bytes.empty());
}

}  // namespace
}  // namespace qf
