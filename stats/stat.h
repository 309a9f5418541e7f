// TStat: a vector that accumulates the results of many simulations (scalars into its first
// element, or whole vectors element by element) with a count, so that means can be read off.
#pragma once

#include <cstdint>

#include "numeric/vector.h"

namespace qf {

class TStat : public TVector {
 public:
  TStat() = default;
  // Reading constructor: the section written by Save.
  explicit TStat(TReader& r);
  TStat(const TStat&) = default;
  TStat& operator=(const TStat&) = default;
  ~TStat() override = default;

  // Zeroes every element, the summary value and the count.
  virtual void Clear();
  // Adds x to element 0 (the vector grows to one element when empty) and counts it.
  virtual void AddObservation(double x);
  // FStatistic := (sum of the elements) / count; 0 without observations.
  virtual void CalculateStatistics();

  // The vector's section, Integer count, Float summary value.
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;

  // Adds v element by element and counts one observation. Before the first observation the
  // vector takes v's length; afterwards a different length raises EVector
  // "Error: Vector lengths incompatible" (resizing would mix draws of different shapes).
  void AddVector(const TVector& v);
  double GetMean() const;         // element 0 / count; 0 without observations or elements
  double GetMeanAt(int i) const;  // element i / count; 0 when none (EVector outside 0..High)
  // The elements divided by the count when it is 2 or more, else as they are.
  void GetMeans(TVariateArray& out) const;
  void SetLogScale(bool flag) { FLogScale = flag; }
  bool GetLogScale() const { return FLogScale; }

  double GetStatistic() const { return FStatistic; }
  std::int32_t GetObservations() const { return FObservations; }

 protected:
  double FStatistic = 0.0;
  std::int32_t FObservations = 0;
  bool FLogScale = false;
};

}  // namespace qf
