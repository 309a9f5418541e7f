// The axes of a 2-D chart: the range a chart setting and its data give, the ticks, and the
// Qt axis that shows them with the two label formats exactly.
#pragma once

#include <QString>
#include <vector>

#include "chartdata/chart_scene.h"

class QAbstractAxis;

namespace qf {

struct AxisRange {
  double minimum = 0.0;
  double maximum = 1.0;
};

// Gathers the finite data values an axis must show.
class AxisData {
 public:
  void Add(double v);
  bool Empty() const { return !any_; }
  double Min() const { return min_; }
  double Max() const { return max_; }

 private:
  bool any_ = false;
  double min_ = 0.0, max_ = 0.0;
};

// A fixed range as set (the bounds swapped when reversed); an automatic one from the data: no
// data gives 0 to 1, one value a range around it. A logarithmic range stays above 0.
AxisRange RangeOf(const ChartAxisSettings& settings, const AxisData& data);

// The increment as set, else 1, 2 or 5 times a power of ten giving four to ten ticks; a set
// increment that would give more than 200 ticks is replaced the same way.
double TickIncrement(const ChartAxisSettings& settings, const AxisRange& range);

// Tick values: the multiples of the increment inside the range.
std::vector<double> TickValues(const AxisRange& range, double increment);

// A QLogValueAxis when asked, else a QCategoryAxis with a label at every tick written by
// FormatAxisLabel; title, visibility and grid as set. The caller owns the axis.
QAbstractAxis* MakeAxis(const ChartAxisSettings& settings, const AxisRange& range);

}  // namespace qf
