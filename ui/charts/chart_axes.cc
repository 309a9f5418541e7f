/*
 * Works out 2-D axis ranges and tick positions, then builds the Qt axis that shows them. AxisData
 * collects values, and RangeOf picks a fixed range or a data range, widening degenerate and
 * logarithmic cases. TickIncrement and TickValues choose the ticks. MakeAxis turns all this into a
 * QLogValueAxis or a QCategoryAxis with one label per tick.
 */
#include "ui/charts/chart_axes.h"

#include <QCategoryAxis>
#include <QLogValueAxis>
#include <algorithm>
#include <cmath>

namespace qf {

void AxisData::Add(double v) {
  // NaN and infinities are ignored, so one bad point cannot stretch the range.
  if (!std::isfinite(v)) return;
  // The first value seeds both bounds; without this, the initial 0 would always fall inside the
  // range.
  if (!any_) {
    min_ = max_ = v;
    any_ = true;
  }
  min_ = std::min(min_, v);
  max_ = std::max(max_, v);
}

AxisRange RangeOf(const ChartAxisSettings& settings, const AxisData& data) {
  AxisRange r;
  // A fixed range is used only when both bounds are finite and differ. Otherwise the data decides,
  // and with no data the range stays 0..1.
  if (!settings.automatic && std::isfinite(settings.minimum) && std::isfinite(settings.maximum) &&
      settings.minimum != settings.maximum) {
    r = {std::min(settings.minimum, settings.maximum), std::max(settings.minimum, settings.maximum)};
  } else if (!data.Empty()) {
    r = {data.Min(), data.Max()};
  }
  // A single value of 50 gives 45..55, and a value of 0 gives -1..1.
  if (r.minimum == r.maximum) {
    const double half = r.minimum != 0.0 ? std::fabs(r.minimum) * 0.1 : 1.0;
    r = {r.minimum - half, r.maximum + half};
  }
  if (settings.logarithmic) {
    if (r.maximum <= 0.0) r = {1.0, 10.0};
    // -5..100 becomes 0.1..100; a range that is not positive at all becomes 1..10.
    if (r.minimum <= 0.0) r.minimum = r.maximum / 1000.0;
  }
  return r;
}

namespace {

double NiceIncrement(double span) {
  const double raw = span / 5.0;
  // Example: a span of 7 gives raw 1.4 and power 1, and 2 is the first step at least 1.4, so ticks
  // fall two apart. The 0.999 lets a raw value a hair above a step still choose it.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (m * power >= raw * 0.999) return m * power;
  return 10.0 * power;
}

constexpr double kMaxTicks = 200;

}  // namespace

double TickIncrement(const ChartAxisSettings& settings, const AxisRange& range) {
  const double span = range.maximum - range.minimum;
  // A set increment is kept only if it is positive, finite and gives at most 200 intervals.
  if (settings.increment > 0.0 && std::isfinite(settings.increment) && span / settings.increment <= kMaxTicks)
    return settings.increment;
  return NiceIncrement(span);
}

std::vector<double> TickValues(const AxisRange& range, double increment) {
  std::vector<double> ticks;
  // The tolerance gives a tick to range ends that are multiples up to rounding. Values within it
  // of zero are stored as exact 0, so a label never shows a tiny rounding residue.
  const double tolerance = increment * 1e-9;
  // k starts at the first multiple not below the minimum. For 0.5..7 with increment 2, k goes 1,
  // 2, 3, giving 2, 4 and 6, and 8 stops the loop.
  for (double k = std::ceil((range.minimum - tolerance) / increment);; ++k) {
    const double t = k * increment;
    if (t > range.maximum + tolerance) break;
    ticks.push_back(std::fabs(t) < tolerance ? 0.0 : t);
  }
  return ticks;
}

QAbstractAxis* MakeAxis(const ChartAxisSettings& settings, const AxisRange& range) {
  QAbstractAxis* axis = nullptr;
  if (settings.logarithmic) {
    auto* log = new QLogValueAxis;
    log->setRange(range.minimum, range.maximum);
    log->setLabelFormat("%g");
    axis = log;
  } else {
    auto* category = new QCategoryAxis;
    category->setRange(range.minimum, range.maximum);
    category->setStartValue(range.minimum);
    const double increment = TickIncrement(settings, range);
    category->setTickType(QValueAxis::TicksDynamic);
    // An anchor of 0 puts the dynamic ticks on multiples of the increment, the same values
    // TickValues gives.
    category->setTickAnchor(0.0);
    category->setTickInterval(increment);
    for (double t : TickValues(range, increment)) {
      // Category labels must differ; a zero-width space keeps equal texts apart.
      QString label = QString::fromStdString(FormatAxisLabel(t, settings.labelFormat));
      while (category->categoriesLabels().contains(label)) label += QChar(0x200B);
      category->append(label, t);
    }
    // Labels are drawn at their own values rather than between category bounds.
    category->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis = category;
  }
  axis->setTitleText(QString::fromStdString(settings.title));
  axis->setVisible(settings.visible);
  axis->setGridLineVisible(settings.grid);
  return axis;
}

}  // namespace qf
