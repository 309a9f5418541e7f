// The data side of a chart: series of points with their titles, kind and style, and the
// chart-level titles and settings. Result objects fill these and read them back for packing and
// export; the desktop program renders them. Nothing here knows about any widget toolkit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qf {

enum class ChartSeriesKind : std::uint8_t {
  Line = 0,
  Area = 1,
  Point = 2,
  Bar = 3,
  Point3D = 4,
  Surface = 5
};

inline bool IsThreeD(ChartSeriesKind kind) {
  return kind == ChartSeriesKind::Point3D || kind == ChartSeriesKind::Surface;
}

// Colours are 0x00BBGGRR values, as the result objects store them.
using ChartColour = std::uint32_t;

enum class PenStyle : std::uint8_t { Solid, Dotted, Dashed, DashDot };
enum class PointerStyle : std::uint8_t { None, Rectangle, Circle };

struct ChartPoint {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;                     // used by the 3-D kinds only
  std::optional<ChartColour> colour;  // overrides the series colour for this point
  std::string mark;                   // text shown beside the point when marks are on
};

class ChartSeries {
 public:
  static constexpr ChartColour kDefaultColour = 8388608;

  explicit ChartSeries(ChartSeriesKind kind = ChartSeriesKind::Line) : kind_(kind) {}

  ChartSeriesKind Kind() const { return kind_; }
  void SetKind(ChartSeriesKind kind) { kind_ = kind; }
  const std::string& Title() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }

  const std::vector<ChartPoint>& Points() const { return points_; }
  size_t Count() const { return points_.size(); }
  void Clear() { points_.clear(); }
  void Reserve(size_t n) { points_.reserve(n); }
  void Add(double x, double y) { points_.push_back({x, y, 0.0, std::nullopt, {}}); }
  void Add3D(double x, double y, double z) { points_.push_back({x, y, z, std::nullopt, {}}); }
  void Add(const ChartPoint& p) { points_.push_back(p); }
  // Raises std::out_of_range for an index past the last point.
  ChartPoint& PointAt(size_t i) { return points_.at(i); }
  const ChartPoint& PointAt(size_t i) const { return points_.at(i); }

  // Style.
  ChartColour Colour() const { return colour_; }
  void SetColour(ChartColour c) { colour_ = c; }
  PenStyle Pen() const { return pen_; }
  void SetPen(PenStyle p) { pen_ = p; }
  PointerStyle Pointer() const { return pointer_; }
  int PointerSize() const { return pointerSize_; }
  void SetPointer(PointerStyle style, int size) { pointer_ = style, pointerSize_ = size; }
  bool LineVisible() const { return lineVisible_; }
  void SetLineVisible(bool v) { lineVisible_ = v; }
  bool MarksVisible() const { return marksVisible_; }
  void SetMarksVisible(bool v) { marksVisible_ = v; }
  bool Active() const { return active_; }
  void SetActive(bool v) { active_ = v; }
  int Transparency() const { return transparency_; }  // percent
  void SetTransparency(int percent) { transparency_ = percent; }
  int DepthOrder() const { return depthOrder_; }
  void SetDepthOrder(int order) { depthOrder_ = order; }
  bool WireFrame() const { return wireFrame_; }
  void SetWireFrame(bool v) { wireFrame_ = v; }
  int GridSize() const { return gridSize_; }  // surfaces: points per side of the irregular grid
  void SetGridSize(int n) { gridSize_ = n; }

 private:
  ChartSeriesKind kind_;
  std::string title_;
  std::vector<ChartPoint> points_;
  ChartColour colour_ = kDefaultColour;
  PenStyle pen_ = PenStyle::Solid;
  PointerStyle pointer_ = PointerStyle::None;
  int pointerSize_ = 0;
  bool lineVisible_ = true;
  bool marksVisible_ = false;
  bool active_ = true;
  int transparency_ = 0;
  int depthOrder_ = 0;
  bool wireFrame_ = false;
  int gridSize_ = 0;
};

// Chart-level settings that a result group hands to whatever shows it.
struct ChartSettings {
  std::string title;  // empty: no title shown
  std::string xTitle, yTitle, zTitle;
  bool showLegend = false;
  bool view3D = false;
  int helpContext = 0;
  // Indices of the series to show (a page of a grouped result), in order.
  std::vector<size_t> visibleSeries;
};

}  // namespace qf
