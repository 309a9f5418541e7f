/*
 * Fills a chart area series from the density, one point per density point at GetPlotStart() + k *
 * GetPlotStep(), and streams the chart fields after the density's section. FillSeries colours by
 * the 90% interval, while FillSeriesWithLimit colours below and above a limit. Both clear the
 * labels and rebuild the series from scratch. MoveLimit depends on the single label and the
 * running FProbBelow that FillSeriesWithLimit leaves, and shifts both from there.
 */
#include "stats/pdf_vector_chart.h"

#include <cmath>

#include "stats/stat_format.h"

namespace qf {
namespace {

std::string LabelText(double v) {
  return FormatGeneral(v, 3, 2);
}

}  // namespace

TGraphPDFVector::TGraphPDFVector(TReader& r) {
  TGraphPDFVector::Load(r);
}

// Fields are read in the order Save writes them, after the density's own section.
void TGraphPDFVector::Load(TReader& r) {
  TPDFVector::Load(r);
  FInsideColour = static_cast<ChartColour>(r.ReadInteger());
  FOutsideColour = static_cast<ChartColour>(r.ReadInteger());
  FTag = r.ReadInteger();
}

void TGraphPDFVector::Save(TWriter& w) const {
  TPDFVector::Save(w);
  w.WriteInteger(static_cast<std::int32_t>(FInsideColour));
  w.WriteInteger(static_cast<std::int32_t>(FOutsideColour));
  w.WriteInteger(FTag);
}

bool TGraphPDFVector::DensityEmpty() const {
  // With no observations the density counts as empty, even if stale plot values are nonzero.
  if (FObservations <= 0) return true;
  for (int k = 0; k < kPdfPoints; ++k) {
    if (GetPlotValue(k) != 0.0) return false;
  }
  return true;
}

void TGraphPDFVector::FillSeries(ChartSeries& series) {
  ClearLabels();
  series.Clear();
  series.Reserve(kPdfPoints);
  const double lo = GetPlotStart();
  const double s = GetPlotStep();
  ChartColour colour = FOutsideColour;
  // stage advances 0, 1, 2, 3, so each of the three ends is labelled once and in order. Two ends
  // less than a step apart advance at the same point and share its index.
  int stage = 0;
  for (int k = 0; k < kPdfPoints; ++k) {
    const double x = lo + k * s;
    if (stage == 0 && x > FLower90) {
      colour = FInsideColour;
      AddLabel(k, LabelText(FLower90));
      stage = 1;
    }
    if (stage == 1 && x > FMedian) {
      AddLabel(k, LabelText(FMedian));
      stage = 2;
    }
    if (stage == 2 && x > FUpper90) {
      colour = FOutsideColour;
      AddLabel(k, LabelText(FUpper90));
      stage = 3;
    }
    series.Add(ChartPoint{x, GetPlotValue(k), 0.0, colour, {}});
  }
  // Where labels share a point, only the first becomes its mark, because later ones find the mark
  // already set.
  for (size_t i = 0; i < FLabels.size(); ++i) {
    ChartPoint& p = series.PointAt(static_cast<size_t>(FLabelIndex[i]));
    if (p.mark.empty()) p.mark = FLabels[i];
  }
}

void TGraphPDFVector::FillSeriesWithLimit(ChartSeries& series, double x) {
  ClearLabels();
  series.Clear();
  // FProbBelow sums raw plot values; times the spacing it is a probability, e.g. 128 points of 1.5
  // at s = 1/256 give 0.75.
  FProbBelow = 0.0;
  // An empty density has nothing to draw. (Testing the plotting start instead would skip
  // every state and ratio density, whose range starts at 0.)
  if (DensityEmpty()) return;
  series.Reserve(kPdfPoints);
  const double lo = GetPlotStart();
  const double s = GetPlotStep();
  bool labelled = false;
  for (int k = 0; k < kPdfPoints; ++k) {
    const double px = lo + k * s;
    const double y = GetPlotValue(k);
    ChartPoint p{px, y, 0.0, FInsideColour, {}};
    if (px < x) {
      p.colour = FOutsideColour;
      FProbBelow += y;
    } else if (!labelled) {
      labelled = true;
      AddLabel(k, LabelText(FProbBelow * s));
      p.mark = FLabels.back();
    }
    series.Add(p);
  }
}

void TGraphPDFVector::MoveLimit(ChartSeries& series, double x) {
  const double lo = GetPlotStart();
  const double s = GetPlotStep();
  if (!(s > 0.0) || FLabelIndex.empty()) return;
  // trunc takes the point whose cell holds x, at or below x, while FillSeriesWithLimit takes the
  // first point at or above it.
  const double u = std::trunc((x - lo) / s);
  if (!(u >= 0.0 && u < kPdfPoints)) return;
  const int k = static_cast<int>(u);
  const int old = FLabelIndex.front();
  const int count = static_cast<int>(series.Count());
  auto recolour = [&](int i, ChartColour c) {
    if (i >= 0 && i < count) series.PointAt(static_cast<size_t>(i)).colour = c;
  };
  // Points old..k-1 move below the limit and add to the sum; moving down, points k..old-1 return
  // and subtract.
  if (k > old) {
    for (int i = std::max(old, 0); i < k; ++i) {
      recolour(i, FOutsideColour);
      FProbBelow += GetPlotValue(i);
    }
  } else if (k < old) {
    for (int i = k; i < std::min(old, kPdfPoints); ++i) {
      recolour(i, FInsideColour);
      FProbBelow -= GetPlotValue(i);
    }
  }
  if (old >= 0 && old < count) series.PointAt(static_cast<size_t>(old)).mark.clear();
  SetLabelIndexAt(0, k);
  const std::string text = LabelText(FProbBelow * s);
  SetLabelText(0, text);
  if (k < count) series.PointAt(static_cast<size_t>(k)).mark = text;
}

}  // namespace qf
