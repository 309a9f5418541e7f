// Colours of the model (0x00BBGGRR) as Qt colours: the one conversion every renderer uses.
#pragma once

#include <QColor>

#include "chartdata/chart_series.h"

namespace qf {

// `transparency` in percent: 0 opaque, 100 invisible.
QColor fromBgr(ChartColour colour, int transparency = 0);

}  // namespace qf
