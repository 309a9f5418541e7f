// Structure, points, keys and the stream section of TGraphSeries.
#include "scenario/graph_series.h"

#include <algorithm>
#include <numeric>

namespace qf {
namespace {

// Holds a chart's series in one of two forms: live, as ChartSeries objects, or packed, as
// FStoredData vectors. In the packed form slot 0 is the shared X, 3-D kinds add a shared Z in slot
// 1, and one Y vector per series follows the DataOffset() leading slots. Most methods branch on
// FPacked and keep keys, titles and data at one index per series; IndexOfKey maps a caller's key
// to that index and adds a series for a new key. Save and Load work on the packed form, packing a
// live graph first and unpacking it afterwards. Groups split the series into runs of FGroupSize,
// each with a label.
size_t U(std::int64_t i) {
  return static_cast<size_t>(i);
}

}  // namespace

void TGraphSeries::CheckIndex(std::int32_t i) const {
  // Valid indexes run from 0 to FSeriesHigh. FSeriesHigh is -1 when the graph is empty, so then
  // every index fails.
  if (i < 0 || i > FSeriesHigh) throw EScenario(kIndexMismatch);
}

ChartSeries TGraphSeries::CreateChartSeries() const {
  ChartSeries s(static_cast<ChartSeriesKind>(FSeriesType));
  s.SetColour(kSeriesDefaultColour);
  if (FSeriesType == stPoint3D) {
    s.SetDepthOrder(15);
    s.SetLineVisible(false);
  } else if (FSeriesType == stSurface) {
    s.SetGridSize(FGroupSize);
    s.SetTransparency(30);
    s.SetActive(true);
    s.SetDepthOrder(15);
  }
  return s;
}

// Trims or pads the vectors to the leading slots plus one per series and replaces null entries, so
// code below that size can dereference any slot. Example: high 2 with one leading slot wants 4
// vectors.
void TGraphSeries::EnsureStoredLayout() {
  const size_t want = U(FSeriesHigh + 1 + DataOffset());
  if (FStoredData.size() > want) FStoredData.resize(want);
  while (FStoredData.size() < want) FStoredData.push_back(std::make_unique<TVector>());
  for (auto& v : FStoredData) {
    if (!v) v = std::make_unique<TVector>();
  }
}

TVector& TGraphSeries::StoredY(std::int32_t index) {
  EnsureStoredLayout();
  // There is no bounds check; callers pass indexes obtained from IndexOfKey.
  return *FStoredData[U(index + DataOffset())];
}

void TGraphSeries::SetSeriesCount(std::int32_t n) {
  n = std::max(n, 0);
  if (FPacked) {
    FSeriesTitles.resize(U(n));
    // Set before EnsureStoredLayout, which sizes from it.
    FSeriesHigh = n - 1;
    EnsureStoredLayout();
  } else {
    if (FChartSeries.size() > U(n)) FChartSeries.resize(U(n));
    while (FChartSeries.size() < U(n)) FChartSeries.push_back(CreateChartSeries());
  }
  const size_t old = FKeys.size();
  FKeys.resize(U(n));
  // New series take their own index as key, so growing from 2 to 4 series gives keys 2 and 3.
  for (size_t i = old; i < FKeys.size(); ++i) FKeys[i] = static_cast<std::int32_t>(i);
  FSeriesHigh = n - 1;
  FGroupLabels.resize(U(GroupCount()));
  FGroupIndex = 0;
}

std::int32_t TGraphSeries::GroupCount() const {
  if (FGroupSize <= 0) return 1;
  // With group size 3 and 7 series (high 6) this gives 6 / 3 + 1 = 3 groups.
  return FSeriesHigh / FGroupSize + 1;
}

void TGraphSeries::SetGroupIndex(std::int32_t i) {
  FGroupIndex = std::clamp(i, 0, GroupCount() - 1);
}

void TGraphSeries::SetGroupLabel(std::int32_t i, std::string text) {
  if (i < 0 || U(i) >= FGroupLabels.size()) return;
  FGroupLabels[U(i)] = std::move(text);
}

void TGraphSeries::SetGroupSize(std::int32_t v) {
  FGroupIndex = 0;
  if (v <= 0) {
    FGroupSize = 0;
    FGroupLabels.clear();
    return;
  }
  FGroupSize = v;
  for (auto& s : FChartSeries) {
    if (s.Kind() == ChartSeriesKind::Surface) s.SetGridSize(v);
  }
  FGroupLabels.resize(U(GroupCount()));
  const std::int32_t count = SeriesCount();
  // Trims the series to a multiple of the size, so 7 series with size 3 drop to 6; SetSeriesCount
  // then resizes the labels again.
  if (count % v != 0) SetSeriesCount(count - count % v);
}

void TGraphSeries::SetSeriesType(std::uint8_t t) {
  if (t > stSurface) throw EScenario(kScenarioCorrupt);
  if (t == FSeriesType) {
    FView3D = FView3D || IsThreeDType(t);
    return;
  }
  // Changing the kind goes through the packed form, where the shared Z slot can be added or
  // removed; a live graph is unpacked again afterwards. FView3D, once set, stays set.
  const bool wasLive = !FPacked;
  Pack();
  const bool from3D = IsThreeDType(FSeriesType);
  const bool to3D = IsThreeDType(t);
  EnsureStoredLayout();
  if (!from3D && to3D) {
    // The shared Z vector, as long as X.
    FStoredData.insert(FStoredData.begin() + 1, std::make_unique<TVector>(FStoredData[0]->GetLength()));
  } else if (from3D && !to3D) {
    // Dropping Z keeps the series' Y vectors where a 2-D group looks for them.
    FStoredData.erase(FStoredData.begin() + 1);
  }
  FSeriesType = t;
  if (wasLive) Unpack();
  FView3D = FView3D || to3D;
}

void TGraphSeries::Clear() {
  SetSeriesCount(0);
}

void TGraphSeries::ClearData() {
  if (FPacked) {
    for (auto& v : FStoredData) {
      if (v) v->SetLength(0);
    }
  } else {
    for (auto& s : FChartSeries) s.Clear();
  }
}

std::int32_t TGraphSeries::IndexOfKey(std::int32_t key) {
  // Linear search; an unknown key appends a new series and takes its slot, so every lookup of a
  // key returns a usable index.
  const auto at = std::find(FKeys.begin(), FKeys.end(), key);
  if (at != FKeys.end()) return static_cast<std::int32_t>(at - FKeys.begin());
  const std::int32_t index = SeriesCount();
  SetSeriesCount(index + 1);
  FKeys[U(index)] = key;
  return index;
}

void TGraphSeries::SetSeriesTitle(std::int32_t key, std::string text) {
  const std::int32_t i = IndexOfKey(key);
  if (FPacked) {
    FSeriesTitles[U(i)] = std::move(text);
  } else {
    FChartSeries[U(i)].SetTitle(std::move(text));
  }
}

std::string TGraphSeries::SeriesTitle(std::int32_t i) const {
  CheckIndex(i);
  return FPacked ? FSeriesTitles[U(i)] : FChartSeries[U(i)].Title();
}

void TGraphSeries::SortByKey() {
  // Applies one stable permutation to keys, titles and Y vectors or live series, so equal keys
  // keep their order. The leading X and Z slots stay in place.
  std::vector<size_t> order(FKeys.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return FKeys[a] < FKeys[b]; });
  TIntegerArray keys;
  for (size_t i : order) keys.push_back(FKeys[i]);
  FKeys = std::move(keys);
  if (FPacked) {
    EnsureStoredLayout();
    const size_t off = U(DataOffset());
    VectorArray data;
    TStringArray titles;
    for (size_t i = 0; i < off; ++i) data.push_back(std::move(FStoredData[i]));
    for (size_t i : order) {
      data.push_back(std::move(FStoredData[off + i]));
      titles.push_back(FSeriesTitles[i]);
    }
    FStoredData = std::move(data);
    FSeriesTitles = std::move(titles);
  } else {
    std::vector<ChartSeries> series;
    for (size_t i : order) series.push_back(std::move(FChartSeries[i]));
    FChartSeries = std::move(series);
  }
}

void TGraphSeries::AddPoint(std::int32_t key, double y, double x) {
  if (FSeriesType == stSurface) return;
  const std::int32_t i = IndexOfKey(key);
  if (FPacked) {
    EnsureStoredLayout();
    // X is shared, so in the packed form it grows by one for a point of any series.
    FStoredData[0]->Append(x);
    StoredY(i).Append(y);
  } else {
    FChartSeries[U(i)].Add(x, y);
  }
}

void TGraphSeries::AddPoint3D(std::int32_t key, double x, double y, double z) {
  if (!IsThreeDType(FSeriesType)) return;
  if (FPacked) {
    // A packed 3-D graph that already has more than one series is refused, since X and Z are
    // shared.
    if (SeriesCount() > 1) throw EScenario(kSurfacePlotMisuse);
    const std::int32_t i = IndexOfKey(key);
    EnsureStoredLayout();
    FStoredData[0]->Append(x);
    FStoredData[1]->Append(z);
    StoredY(i).Append(y);
  } else {
    FChartSeries[U(IndexOfKey(key))].Add3D(x, y, z);
  }
}

std::int32_t TGraphSeries::PlotStatistic(std::int32_t key, const TStat& statistic) {
  const std::int32_t i = IndexOfKey(key);
  // Replaces the series' Y with the per-unit means. Only the live form gets x = 0 to n - 1; the
  // packed form leaves the shared X untouched.
  const int n = statistic.GetLength();
  if (FPacked) {
    TVector& y = StoredY(i);
    y.SetLength(n);
    for (int t = 0; t < n; ++t) y[t] = statistic.GetMeanAt(t);
  } else {
    ChartSeries& s = FChartSeries[U(i)];
    s.Clear();
    s.Reserve(U(n));
    for (int t = 0; t < n; ++t) s.Add(t, statistic.GetMeanAt(t));
  }
  return i;
}

std::int32_t TGraphSeries::PlotDensity(std::int32_t key, const TPDFVector& density) {
  const std::int32_t i = IndexOfKey(key);
  const double lo = density.GetPlotStart();
  const double s = density.GetPlotStep();
  if (FPacked) {
    TVector& y = StoredY(i);
    y.SetLength(kPdfPoints);
    for (int k = 0; k < kPdfPoints; ++k) y[k] = density.GetPlotValue(k);
    // X is filled only once, so packed densities share the grid of the first density plotted.
    if (FStoredData[0]->Empty()) {
      FStoredData[0]->SetLength(kPdfPoints);
      FStoredData[0]->FillSequence(lo, s);
    }
  } else {
    ChartSeries& series = FChartSeries[U(i)];
    series.Clear();
    series.Reserve(kPdfPoints);
    for (int k = 0; k < kPdfPoints; ++k) series.Add(lo + k * s, density.GetPlotValue(k));
  }
  return i;
}

TVariateArray TGraphSeries::SeriesX(std::int32_t i) const {
  CheckIndex(i);
  TVariateArray out;
  if (FPacked) {
    // X is cut to this series' Y length.
    const std::int32_t n = static_cast<std::int32_t>(SeriesY(i).size());
    if (!FStoredData.empty() && FStoredData[0]) {
      const TVector& x = *FStoredData[0];
      for (int k = 0; k < std::min(n, x.GetLength()); ++k) out.push_back(x[k]);
    }
  } else {
    for (const auto& p : FChartSeries[U(i)].Points()) out.push_back(p.x);
  }
  return out;
}

TVariateArray TGraphSeries::SeriesY(std::int32_t i) const {
  CheckIndex(i);
  TVariateArray out;
  if (FPacked) {
    const size_t at = U(i + DataOffset());
    if (at < FStoredData.size() && FStoredData[at]) out = FStoredData[at]->Values();
  } else {
    for (const auto& p : FChartSeries[U(i)].Points()) out.push_back(p.y);
  }
  return out;
}

ChartSeries& TGraphSeries::Series(std::int32_t i) {
  // Chart objects exist only in the live form.
  if (FPacked) throw EScenario(kIndexMismatch);
  CheckIndex(i);
  return FChartSeries[U(i)];
}

const ChartSeries& TGraphSeries::Series(std::int32_t i) const {
  if (FPacked) throw EScenario(kIndexMismatch);
  CheckIndex(i);
  return FChartSeries[U(i)];
}

// The order of these writes is the format that LoadPacked reads back.
void TGraphSeries::Save(TWriter& w) {
  const bool wasLive = !FPacked;
  Pack();
  EnsureStoredLayout();
  w.WriteString(FTitle);
  w.WriteString(FXTitle);
  w.WriteString(FYTitle);
  w.WriteString(FZTitle);
  w.WriteInteger(FSeriesHigh);
  WriteStringArray(w, FSeriesTitles);
  w.WriteInteger(FSeriesType);
  w.WriteInteger(FGroupSize);
  WriteStringArray(w, FGroupLabels);
  WriteIntegerArray(w, FKeys);
  w.WriteBoolean(FShowLegend);
  w.WriteBoolean(FView3D);
  SaveVectorArray(w, FStoredData);
  if (wasLive) Unpack();
}

// LoadPacked assigns fields only after validating, so a failed read leaves the data as ClearData
// left it. A live graph is unpacked again before the exception propagates.
void TGraphSeries::Load(TReader& r) {
  const bool wasLive = !FPacked;
  ClearData();
  Pack();
  try {
    LoadPacked(r);
  } catch (...) {
    if (wasLive) Unpack();
    throw;
  }
  if (wasLive) Unpack();
}

void TGraphSeries::LoadPacked(TReader& r) {
  FTitle = r.ReadString();
  FXTitle = r.ReadString();
  FYTitle = r.ReadString();
  FZTitle = r.ReadString();
  const std::int32_t high = r.ReadInteger();
  TStringArray titles;
  ReadStringArray(r, titles);
  const std::int32_t type = r.ReadInteger();
  const std::int32_t groupSize = r.ReadInteger();
  TStringArray groupLabels;
  ReadStringArray(r, groupLabels);
  TIntegerArray keys;
  ReadIntegerArray(r, keys);
  const bool legend = r.ReadBoolean();
  const bool view3D = r.ReadBoolean();
  VectorArray stored;
  LoadVectorArray(r, stored);
  // Every count must agree with the series count and the kind before anything is used.
  const bool typeValid = type >= stLine && type <= stSurface;
  const size_t count = high >= 0 ? U(high) + 1 : 0;
  const size_t offset = typeValid && IsThreeDType(static_cast<std::uint8_t>(type)) ? 2 : 1;
  // The vector count must be the series count plus the leading slots; an empty graph may also
  // carry no vectors at all.
  if (!typeValid || high < -1 || titles.size() != count || keys.size() != count ||
      (stored.size() != count + offset && !(count == 0 && stored.empty()))) {
    throw EScenario(kScenarioCorrupt);
  }
  FSeriesHigh = high;
  FSeriesTitles = std::move(titles);
  FSeriesType = static_cast<std::uint8_t>(type);
  // A negative group size becomes 0, meaning no grouping, and the labels are resized to the group
  // count.
  FGroupSize = std::max(groupSize, 0);
  FGroupLabels = std::move(groupLabels);
  FGroupLabels.resize(U(GroupCount()));
  FKeys = std::move(keys);
  FShowLegend = legend;
  FView3D = view3D;
  FStoredData = std::move(stored);
  EnsureStoredLayout();
  FGroupIndex = 0;
}

}  // namespace qf
