// Real 3-D charts (Qt Data Visualization) where OpenGL works, and the test that decides.
#pragma once

#include <QImage>
#include <vector>

#include "chartdata/chart_scene.h"

class QWidget;
class QAbstract3DGraph;

namespace qf {

// Tried once, with a context on an offscreen surface, before the first graph; QUILLFIN_NO_GL=1
// forces false whenever it is set.
bool OpenGlAvailable();

// A Q3DSurface (full grids) or Q3DScatter (any other 3-D points) showing the scene's 3-D
// series, inside a window container the caller owns.
class Graph3D {
 public:
  Graph3D(const ChartScene& scene, QWidget* parent);
  QWidget* Container() const { return container_; }
  QAbstract3DGraph* Graph() const { return graph_; }
  bool IsSurface() const { return surface_; }
  // Rotation and elevation in degrees, zoom in percent.
  void SetView(double rotation, double elevation, double zoom);
  QImage RenderToImage(QSize size) const;

 private:
  QAbstract3DGraph* graph_ = nullptr;
  QWidget* container_ = nullptr;
  bool surface_ = false;
};

}  // namespace qf
