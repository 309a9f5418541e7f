/*
 * Unpacks the low byte as red, the next as green and the third as blue. Transparency is clamped to
 * 0..100 and turned into alpha: 50 gives 255 - 127 = 128.
 */
#include "ui/charts/chart_colour.h"

#include <algorithm>

namespace qf {

QColor fromBgr(ChartColour colour, int transparency) {
  const int alpha = 255 - std::clamp(transparency, 0, 100) * 255 / 100;
  return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF), alpha);
}

}  // namespace qf
