// TGraphSeries: one chart's worth of analysis results - a titled group of data series of one
// kind with axis titles, a key per series and optional pages of equal size. Live, it holds
// chart series ready to show and to receive points; packed, the same data as plain vectors,
// the form that is streamed and that scenarios not in use keep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chartdata/chart_series.h"
#include "numeric/vector.h"
#include "scenario/scenario_errors.h"
#include "stats/pdf_vector.h"
#include "stats/stat.h"
#include "stream/reader.h"
#include "stream/sequences.h"
#include "stream/writer.h"

namespace qf {

// Series kinds (stream codes); 4 and 5 are the 3-D kinds.
enum TSeriesType : std::uint8_t {
  stLine = 0,
  stArea = 1,
  stPoint = 2,
  stBar = 3,
  stPoint3D = 4,
  stSurface = 5
};
inline bool IsThreeDType(std::uint8_t t) {
  return t == stPoint3D || t == stSurface;
}

inline constexpr ChartColour kSeriesDefaultColour = 8388608;
inline constexpr ChartColour kUniformLineColour = 10053222;

// Packed layout: 2-D kinds keep X in vector 0 and series j's Y in vector j + 1; 3-D kinds keep
// X in vector 0, Z in vector 1 and series j's Y in vector j + 2. Packing series whose X values
// differ (each density on its own grid) first resamples them onto one common grid at least
// twice as fine as the finest of them; outside its own range a series is 0 there.
class TGraphSeries {
 public:
  TGraphSeries() = default;
  TGraphSeries(const TGraphSeries&) = delete;
  TGraphSeries& operator=(const TGraphSeries&) = delete;

  // --- Titles and settings ---
  const std::string& Title() const { return FTitle; }
  void SetTitle(std::string t) { FTitle = std::move(t); }
  const std::string& XTitle() const { return FXTitle; }
  void SetXTitle(std::string t) { FXTitle = std::move(t); }
  const std::string& YTitle() const { return FYTitle; }
  void SetYTitle(std::string t) { FYTitle = std::move(t); }
  const std::string& ZTitle() const { return FZTitle; }
  void SetZTitle(std::string t) { FZTitle = std::move(t); }
  std::int32_t HelpContext() const { return FHelpContext; }
  void SetHelpContext(std::int32_t c) { FHelpContext = c; }
  bool ShowLegend() const { return FShowLegend; }
  void SetShowLegend(bool v) { FShowLegend = v; }
  bool View3D() const { return FView3D; }
  void SetView3D(bool v) { FView3D = v; }
  std::uint8_t SeriesType() const { return FSeriesType; }
  std::int32_t GroupSize() const { return FGroupSize; }
  std::int32_t GroupIndex() const { return FGroupIndex; }
  // Pages: clamped to 0..GroupCount-1.
  void SetGroupIndex(std::int32_t i);
  const TStringArray& GroupLabels() const { return FGroupLabels; }
  // i outside 0..GroupCount-1: nothing.
  void SetGroupLabel(std::int32_t i, std::string text);
  const TIntegerArray& Keys() const { return FKeys; }
  bool Packed() const { return FPacked; }

  // --- Series ---
  // n < 0 counts as 0. Series beyond n are dropped; new ones get their index as key.
  void SetSeriesCount(std::int32_t n);
  std::int32_t SeriesCount() const { return FSeriesHigh + 1; }
  // 1 when the group size is 0, else (series count - 1) div group size + 1.
  std::int32_t GroupCount() const;
  // v <= 0: one group. Otherwise series of an incomplete last group are removed.
  void SetGroupSize(std::int32_t v);
  // Changing between 2-D and 3-D kinds adds or removes the shared Z vector; 3-D kinds turn
  // the 3-D view on.
  void SetSeriesType(std::uint8_t t);
  void ApplyStyle();
  void UniformStyle();
  // Removes every series (titles, kind and settings stay).
  void Clear();
  // Every series loses its points; series, titles and keys stay.
  void ClearData();

  void Pack();
  void Unpack();
  // The chart-level settings of the current page: titles, legend, 3-D view, help context and
  // the indices of the series shown.
  ChartSettings ShowOnChart() const;

  // Index of the first series with the key; a new series is added for an unseen key.
  std::int32_t IndexOfKey(std::int32_t key);
  void SetSeriesTitle(std::int32_t key, std::string text);
  // The title of series i (live or packed); EScenario "Index mis-match" outside the series.
  std::string SeriesTitle(std::int32_t i) const;
  // Stable reorder of the series by ascending key.
  void SortByKey();

  // Nothing for a surface group.
  void AddPoint(std::int32_t key, double y, double x);
  // Only for 3-D kinds. Packed with several series raises EScenario
  // "Error: incorrect use of surface plot".
  void AddPoint3D(std::int32_t key, double x, double y, double z);
  // Points (i, mean at i) for every element of the statistic; returns the series index.
  std::int32_t PlotStatistic(std::int32_t key, const TStat& statistic);
  // The density's 256 points (the histogram where smoothing failed); returns the index.
  std::int32_t PlotDensity(std::int32_t key, const TPDFVector& density);

  // X and Y values of series i in either form (Y only for a packed 3-D group's X: the shared
  // vector); EScenario "Index mis-match" outside the series.
  TVariateArray SeriesX(std::int32_t i) const;
  TVariateArray SeriesY(std::int32_t i) const;

  // Live series i (EScenario "Index mis-match" when packed or out of range).
  ChartSeries& Series(std::int32_t i);
  const ChartSeries& Series(std::int32_t i) const;
  const VectorArray& StoredData() const { return FStoredData; }

  // Strings titles, Integer series high, titles, Integers type and group size, group labels,
  // keys, Booleans legend and 3-D view, stored vectors. A live group is packed to write and
  // unpacked again. Loading checks every count against the series count and the kind
  // (EScenario "Data file is corrupt or incorrect").
  void Save(TWriter& w);
  void Load(TReader& r);

 private:
  int DataOffset() const { return IsThreeDType(FSeriesType) ? 2 : 1; }
  ChartSeries CreateChartSeries() const;
  TVector& StoredY(std::int32_t index);
  void EnsureStoredLayout();
  void ResampleToCommonGrid(TVector& x, std::vector<TVector>& ys) const;
  void CheckIndex(std::int32_t i) const;
  void LoadPacked(TReader& r);

  std::string FTitle, FXTitle, FYTitle, FZTitle;
  std::uint8_t FSeriesType = stLine;
  TStringArray FGroupLabels;
  TStringArray FSeriesTitles;
  std::int32_t FHelpContext = 0;
  std::int32_t FGroupIndex = 0;
  std::int32_t FGroupSize = 0;
  std::int32_t FSeriesHigh = -1;
  TIntegerArray FKeys;
  bool FShowLegend = false;
  bool FView3D = false;
  bool FPacked = false;
  VectorArray FStoredData;
  std::vector<ChartSeries> FChartSeries;
};

}  // namespace qf
