// Colours, pens and chart settings of a TGraphSeries (colours are 0x00BBGGRR values).
#include <array>

#include "scenario/graph_series.h"

namespace qf {
namespace {

size_t U(std::int64_t i) {
  return static_cast<size_t>(i);
}

// Series j of a group that is not a flat line group; 12 and more take the last colour.
constexpr std::array<ChartColour, 13> kSeriesColours = {
    8388608, 255, 65280, 8421504, 8388736, 32896, 8421376, 0, 128, 16711680, 16711935, 65535, 8421504};
// Blocks of four series (one per pen style) of a flat line group; 11 and more take the last.
constexpr std::array<ChartColour, 12> kBlockColours = {0,       255,   16711680, 65280,   65535,    128,
                                                       8388608, 32896, 8388736,  8421376, 16711935, 8421504};
constexpr std::array<PenStyle, 4> kPens = {PenStyle::Solid, PenStyle::Dotted, PenStyle::Dashed,
                                           PenStyle::DashDot};

}  // namespace

void TGraphSeries::UniformStyle() {
  if (FPacked || FSeriesType != stLine) return;
  for (auto& s : FChartSeries) {
    s.SetColour(kUniformLineColour);
    s.SetPen(PenStyle::Solid);
  }
}

void TGraphSeries::ApplyStyle() {
  const std::int32_t count = SeriesCount();
  if (count <= 1) {
    FShowLegend = false;
    if (FTitle.empty() && count == 1) FTitle = SeriesTitle(0);
    return;
  }
  if (FSeriesType == stLine && FView3D) {
    UniformStyle();
    return;
  }
  FShowLegend = true;
  if (FPacked) return;  // styles belong to live series; Unpack is followed by a restyle
  if (FSeriesType != stLine) {
    for (size_t j = 0; j < FChartSeries.size(); ++j) {
      ChartSeries& s = FChartSeries[j];
      s.SetColour(kSeriesColours[std::min(j, kSeriesColours.size() - 1)]);
      if (FSeriesType == stPoint3D) s.SetPointer(PointerStyle::Circle, 2);
      if (FSeriesType == stSurface) s.SetWireFrame(true);
    }
    return;
  }
  // A flat line group: colour by block of four within the page, pen by position in the block.
  // Without pages the whole group counts as one page.
  const size_t page = FGroupSize > 0 ? U(FGroupSize) : FChartSeries.size();
  for (size_t i = 0; i < FChartSeries.size(); ++i) {
    const size_t p = i % page;
    FChartSeries[i].SetColour(kBlockColours[std::min(p / 4, kBlockColours.size() - 1)]);
    FChartSeries[i].SetPen(kPens[i % 4]);
  }
}

ChartSettings TGraphSeries::ShowOnChart() const {
  ChartSettings c;
  c.title = FTitle;
  c.xTitle = FXTitle;
  c.yTitle = FYTitle;
  c.zTitle = FView3D ? FZTitle : std::string();
  c.showLegend = FShowLegend;
  c.view3D = FView3D;
  c.helpContext = FHelpContext;
  std::int32_t first = 0;
  std::int32_t last = FSeriesHigh;
  if (FGroupSize > 0) {
    first = FGroupSize * FGroupIndex;
    last = std::min(FGroupSize * (FGroupIndex + 1) - 1, FSeriesHigh);
  }
  for (std::int32_t i = first; i <= last; ++i) c.visibleSeries.push_back(U(i));
  return c;
}

}  // namespace qf
