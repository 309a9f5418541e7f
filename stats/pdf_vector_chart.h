// TGraphPDFVector: a density that fills a chart area series with itself, coloured inside and
// outside its 90% interval, or below and above a limit with the probability below it.
#pragma once

#include <cstdint>

#include "chartdata/chart_series.h"
#include "stats/pdf_vector.h"

namespace qf {

inline constexpr ChartColour kPdfInsideColour = 14934203;
inline constexpr ChartColour kPdfOutsideColour = 10053222;

class TGraphPDFVector : public TPDFVector {
 public:
  TGraphPDFVector() = default;
  explicit TGraphPDFVector(TReader& r);

  // The density's section, then Integers inside colour, outside colour, tag.
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;

  // Replaces the series' points with the 256 density points (x from the plotting start in
  // steps of the point spacing). Outside the 90% interval the points take the outside
  // colour, inside it the inside colour; labels (3 significant digits) mark the first
  // points past the 5% quantile, the median and the 95% quantile, and become the marks.
  void FillSeries(ChartSeries& series);
  // Points below x take the outside colour and sum into GetProbBelow(); the first point at
  // or above x carries a label with that probability; the rest take the inside colour. An
  // empty density (no observations or all zero) leaves the series empty.
  void FillSeriesWithLimit(ChartSeries& series, double x);
  // Moves the limit of FillSeriesWithLimit to x, recolouring the points between and updating
  // the probability and its label. Nothing when x is off the points or there is no label.
  void MoveLimit(ChartSeries& series, double x);

  ChartColour GetInsideColour() const { return FInsideColour; }
  ChartColour GetOutsideColour() const { return FOutsideColour; }
  void SetColours(ChartColour inside, ChartColour outside) {
    FInsideColour = inside, FOutsideColour = outside;
  }
  std::int32_t GetTag() const { return FTag; }
  void SetTag(std::int32_t tag) { FTag = tag; }

 private:
  bool DensityEmpty() const;
  ChartColour FInsideColour = kPdfInsideColour;
  ChartColour FOutsideColour = kPdfOutsideColour;
  std::int32_t FTag = 0;
};

}  // namespace qf
