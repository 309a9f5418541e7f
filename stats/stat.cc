/*
 * Implements the accumulator. AddObservation and AddVector add into the elements and count each
 * call, and the mean accessors divide the stored sums by that count. CalculateStatistics stores
 * the sum of all elements over the count in FStatistic. Save and Load write the vector section,
 * then the count and that value.
 */
#include "stats/stat.h"

namespace qf {

TStat::TStat(TReader& r) {
  TStat::Load(r);
}

void TStat::Clear() {
  TVector::Clear();
  FStatistic = 0.0;
  FObservations = 0;
}

void TStat::AddObservation(double x) {
  if (Empty()) SetLength(1);
  FData[0] += x;
  ++FObservations;
}

void TStat::CalculateStatistics() {
  // The sum covers every element, not element 0 alone.
  FStatistic = FObservations > 0 ? Sum() / FObservations : 0.0;
}

void TStat::Load(TReader& r) {
  TVector::Load(r);
  FObservations = r.ReadInteger();
  FStatistic = r.ReadFloat();
}

void TStat::Save(TWriter& w) const {
  TVector::Save(w);
  w.WriteInteger(FObservations);
  w.WriteFloat(FStatistic);
}

void TStat::AddVector(const TVector& v) {
  if (GetLength() != v.GetLength()) {
    if (FObservations > 0) throw EVector(kVectorLengths);
    SetLength(v.GetLength());
    TVector::Clear();
  }
  Add(v);
  ++FObservations;
}

double TStat::GetMean() const {
  if (FObservations <= 0 || Empty()) return 0.0;
  return FData[0] / FObservations;
}

double TStat::GetMeanAt(int i) const {
  const double x = GetValue(i);
  return FObservations < 1 ? 0.0 : x / FObservations;
}

void TStat::GetMeans(TVariateArray& out) const {
  out = FData;
  if (FObservations >= 2) {
    for (double& x : out) x /= FObservations;
  }
}

}  // namespace qf
