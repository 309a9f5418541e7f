// Fixtures of the analysis run tests: the closed-form logistic document and byte comparisons.
#pragma once

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "core/analysis_run.h"
#include "core/assessment_document.h"
#include "stream/writer.h"

namespace qf::test {

// The writer lives in its own block, so it is destroyed before out.str() reads the stream.
inline std::string SaveBytes(TKovaCatchEffort& doc) {
  std::ostringstream out;
  {
    TWriter w(out);
    doc.Save(w);
  }
  return out.str();
}

// Only the thread count is set; the progress callback stays empty.
inline TAnalysisOptions Threads(int n) {
  TAnalysisOptions options;
  options.threads = n;
  return options;
}

// Finds the first differing index i, then lists byte pairs a/b in decimal from 40 before i to 20
// after it, clipped to the shorter string. For i = 100 this shows bytes 60..119.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::string around;
  for (size_t k = i > 40 ? i - 40 : 0; k < i + 20 && k < a.size() && k < b.size(); ++k) {
    around += std::to_string(static_cast<unsigned char>(a[k])) + "/" +
              std::to_string(static_cast<unsigned char>(b[k])) + " ";
  }
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at byte " + std::to_string(i) + ": " + around;
}

// r = 0.4, Binf = 1000, Bnow = 0.5, one constant gear with catchability 0.01, current and new
// effort 20, Effort 5..35 in 6 increments, projection length 199, price 1, effort cost 1.
inline std::unique_ptr<TKovaCatchEffort> LogisticRunDocument() {
  auto doc = std::make_unique<TKovaCatchEffort>();
  doc->SetModelType(1);
  TPopulation& p = *doc->GetPopulation(0);
  p.SetValue(0, 0.5);
  p.SetValue(1, 0.4);
  p.SetValue(2, 1000.0);
  doc->GetGear(0)->SetCatchability(0.01);
  doc->SetProjectionLength(199);
  doc->Economics().SetPrice(0, 1.0);
  doc->Economics().SetEffortCost(0, 1.0);
  TScenario& s = doc->CurrentScenario();
  s.GetControlCurrent(ctEffort)[0] = 20.0;
  s.GetControlNew(ctEffort)[0] = 20.0;
  s.GetControlMinimum(ctEffort)[0] = 5.0;
  s.GetControlMaximum(ctEffort)[0] = 35.0;
  s.SetControlEnabled(ctEffort, true);
  doc->SetVariedControl(0, ctEffort);
  doc->SetIncrements(6);
  s.SetDefaultDiscount(-std::log(0.9));
  doc->UpdateModel();
  return doc;
}

// Returns NaN for a point past the series, so EXPECT_NEAR fails instead of reading out of range.
inline double SeriesValue(TScenario& s, TResultSeries which, std::int32_t key, size_t point) {
  TGraphSeries& series = s.Series(which);
  const TVariateArray y = series.SeriesY(series.IndexOfKey(key));
  return point < y.size() ? y[point] : std::nan("");
}

}  // namespace qf::test
