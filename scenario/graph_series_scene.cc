/*
 * Builds the chart scene for a group's current page from ShowOnChart, adding one scene series per
 * visible index.
 */
#include "scenario/graph_series_scene.h"

namespace qf {

ChartScene SceneOfPage(const TGraphSeries& group) {
  ChartScene scene;
  scene.settings = group.ShowOnChart();
  scene.bottom.title = scene.settings.xTitle;
  scene.left.title = scene.settings.yTitle;
  // ShowOnChart leaves the Z title empty unless 3-D view is on.
  scene.depth.title = scene.settings.zTitle;
  scene.depth.visible = scene.settings.view3D;
  for (size_t i : scene.settings.visibleSeries) scene.Add(group.Series(static_cast<std::int32_t>(i)));
  return scene;
}

}  // namespace qf
