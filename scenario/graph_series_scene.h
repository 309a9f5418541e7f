// The scene that shows the current page of a result group: its settings, the axis titles and
// the page's series on the left axis.
#pragma once

#include "chartdata/chart_scene.h"
#include "scenario/graph_series.h"

namespace qf {

// The scene points into `group`, which must stay live (not packed) and unchanged while the
// scene is in use. A packed group raises EScenario "Index mis-match": unpack it first.
ChartScene SceneOfPage(const TGraphSeries& group);

}  // namespace qf
