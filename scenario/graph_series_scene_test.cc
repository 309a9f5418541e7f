/*
 * Tests SceneOfPage: the chosen page's series in order with the group titles, an empty scene for
 * an empty group, and the error for a packed group.
 */
#include "scenario/graph_series_scene.h"

#include <gtest/gtest.h>

namespace qf {
namespace {

void FillGroup(TGraphSeries& g, int series) {
  g.SetTitle("Projected CPUE");
  g.SetXTitle("CPUE");
  g.SetYTitle("Simulation frequency");
  g.SetSeriesCount(series);
  // Series k gets one point at x 1 with y 10 k, so series 3 has y 30.
  for (int k = 0; k < series; ++k) g.AddPoint(k, 10.0 * k, 1.0);
}

TEST(SceneOfPage, ShowsThePageSeriesInOrderWithTheGroupTitles) {
  TGraphSeries g;
  FillGroup(g, 6);
  g.SetGroupSize(2);
  // Six series in pages of two, so page 1 holds series 2 and 3.
  g.SetGroupIndex(1);
  const ChartScene scene = SceneOfPage(g);
  EXPECT_EQ(scene.settings.title, "Projected CPUE");
  EXPECT_EQ(scene.bottom.title, "CPUE");
  EXPECT_EQ(scene.left.title, "Simulation frequency");
  ASSERT_EQ(scene.series.size(), 2u);
  // The scene points at the group's own series objects.
  EXPECT_EQ(scene.series[0].series, &g.Series(2));
  EXPECT_EQ(scene.series[1].series, &g.Series(3));
  EXPECT_EQ(scene.series[1].series->Points()[0].y, 30.0);
  EXPECT_FALSE(scene.UsesRightAxis());
}

TEST(SceneOfPage, AnEmptyGroupGivesAnEmptyScene) {
  TGraphSeries g;
  EXPECT_TRUE(SceneOfPage(g).series.empty());
}

TEST(SceneOfPage, APackedGroupMustBeUnpackedFirst) {
  TGraphSeries g;
  FillGroup(g, 2);
  g.Pack();
  EXPECT_THROW(SceneOfPage(g), EScenario);
  g.Unpack();
  EXPECT_EQ(SceneOfPage(g).series.size(), 2u);
}

}  // namespace
}  // namespace qf
