// Control sets and the array-held control values.
#include "population/controls.h"

#include <string>

#include "population/population_errors.h"

namespace qf {

// Codes run from 0 to kControlCount - 1. A code equal to kControlCount is already out of range,
// and the message gives the code asked for.
const TControlTable::Control& TControlTable::At(int code) const {
  if (code < 0 || code >= kControlCount) {
    throw EPopulation(std::string(kPopulationIndexError) + ": control code " + std::to_string(code));
  }
  return FControls[static_cast<size_t>(code)];
}

TControlTable::Control& TControlTable::At(int code) {
  // Reuses the const overload's range check; the const_cast only removes the const that the
  // static_cast added.
  return const_cast<Control&>(static_cast<const TControlTable*>(this)->At(code));
}

// Shared bounds check for every element read. The message gives both k and the array size, e.g.
// "control element 3 of 3".
double TControlTable::Element(const TVariateArray& a, std::int32_t k) {
  if (k < 0 || static_cast<size_t>(k) >= a.size()) {
    throw EPopulation(std::string(kPopulationIndexError) + ": control element " + std::to_string(k) + " of " +
                      std::to_string(a.size()));
  }
  return a[static_cast<size_t>(k)];
}

void TControlTable::Set(int code, const TVariateArray& values) {
  Control& c = At(code);
  // The chained assignment gives current, target and inForce each the same values, so Current,
  // Target and InForce agree until one array is set again.
  c.current = c.target = c.inForce = values;
  c.enabled = true;
}

void TControlTable::SetCurrent(int code, const TVariateArray& values) {
  At(code).current = values;
}
void TControlTable::SetTarget(int code, const TVariateArray& values) {
  At(code).target = values;
}
void TControlTable::SetInForce(int code, const TVariateArray& values) {
  At(code).inForce = values;
}
void TControlTable::SetEnabled(int code, bool enabled) {
  At(code).enabled = enabled;
}
void TControlTable::SetVaried(int code, bool varied) {
  At(code).varied = varied;
}
bool TControlTable::Enabled(int code) const {
  return At(code).enabled;
}
bool TControlTable::Varied(int code) const {
  return At(code).varied;
}
double TControlTable::Current(int code, std::int32_t k) const {
  return Element(At(code).current, k);
}
double TControlTable::Target(int code, std::int32_t k) const {
  return Element(At(code).target, k);
}

double TControlTable::InForce(int code, std::int32_t k) const {
  const Control& c = At(code);
  // A control that is not varied reads its target array here, so its inForce array is ignored.
  return Element(c.varied ? c.inForce : c.target, k);
}

void TControlTable::SetApplicable(int code, bool applicable) {
  Control& c = At(code);
  // Can only switch a control off. Passing true leaves a disabled control disabled; only
  // SetEnabled or Set turn it on again.
  c.enabled = c.enabled && applicable;
}

}  // namespace qf
