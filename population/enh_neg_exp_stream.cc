// The enhancement model's stream section.
#include <string>

#include "population/enh_neg_exp.h"

namespace qf {

// Writes the base section, then ten floats in the order LoadEnh unpacks them into f[0]..f[9], the
// age count, the lengths and weights at age, the maturity's section and the start flag; Save and
// LoadEnh must list these in the same order, or every later value is read into the wrong field.
void TEnhNegExp::Save(TWriter& w) const {
  TPopulation::Save(w);
  w.WriteFloat(FStockingSize);
  w.WriteFloat(FCurrentStockingSize);
  w.WriteFloat(FNewStockingSize);
  w.WriteFloat(FCurrentStockingDensity);
  w.WriteFloat(FNewStockingDensity);
  w.WriteFloat(FYieldNow);
  w.WriteFloat(FMyersSteepness);
  w.WriteFloat(FWildPreRecruitFactor);
  w.WriteFloat(FStockedPreRecruitFactor);
  w.WriteFloat(FPreRecruitSSB);
  w.WriteInteger(FLastAge + 1);
  WriteVariateArray(w, FLengthAtAge);
  WriteVariateArray(w, FWeightAtAge);
  FMaturity->Save(w);
  w.WriteBoolean(FStartFromEquilibrium);
}

void TEnhNegExp::Load(TReader& r) {
  TPopulation::Load(r);
  LoadEnh(r);
}

void TEnhNegExp::LoadEnh(TReader& r) {
  // Every later index into the ages depends on the parameter and age counts: check them all
  // before anything changes.
  if (FCount != kEnhParamCount) {
    // The parameter count read by the base must match the model's own 15, because the ages and the
    // maturity offsets are indexed on that layout.
    throw EPopulation(WithDetail(kCorruptDataFile, std::to_string(FCount) + " parameters, the model has " +
                                                       std::to_string(kEnhParamCount)));
  }
  // The ten floats are read into locals and assigned only after every check has passed, so a
  // failing check leaves the model's stocking, yield and pre-recruit fields as they were.
  double f[10];
  for (double& x : f) x = r.ReadFloat();
  const std::int32_t ages = r.ReadInteger();
  // The same range that SetAgeCount accepts; checking it here keeps SetAgeCount from raising after
  // some fields are already replaced.
  if (ages < 2 || ages > kMaxVectorLength) {
    throw EPopulation(WithDetail(kCorruptDataFile, "age count " + std::to_string(ages) + " outside 2.." +
                                                       std::to_string(kMaxVectorLength)));
  }
  TVariateArray lengths, weights;
  ReadVariateArray(r, lengths);
  ReadVariateArray(r, weights);
  // Both arrays must hold exactly one value per age: for example, 5 ages with 4 lengths is
  // refused.
  if (lengths.size() != static_cast<size_t>(ages) || weights.size() != static_cast<size_t>(ages)) {
    throw EPopulation(WithDetail(
        kCorruptDataFile, std::to_string(lengths.size()) + " lengths and " + std::to_string(weights.size()) +
                              " weights at age for " + std::to_string(ages) + " ages"));
  }
  FMaturity->Load(r);
  const bool fromEquilibrium = r.ReadBoolean();

  FStockingSize = f[0];
  FCurrentStockingSize = f[1];
  FNewStockingSize = f[2];
  FCurrentStockingDensity = f[3];
  FNewStockingDensity = f[4];
  FYieldNow = f[5];
  FMyersSteepness = f[6];
  FWildPreRecruitFactor = f[7];
  FStockedPreRecruitFactor = f[8];
  FPreRecruitSSB = f[9];
  // The read arrays are moved in after SetAgeCount, so the stored lengths and weights are the ones
  // kept, whatever SetAgeCount sets up.
  SetAgeCount(ages);
  FLengthAtAge = std::move(lengths);
  FWeightAtAge = std::move(weights);
  FStartFromEquilibrium = fromEquilibrium;
  // Descriptions are not streamed.
  SetDefaultDescriptions();
}

}  // namespace qf
