// Standardising the fishery's total effort across gears from interviews with fishers: each
// gear's interviews report catch rates in that gear's own units, and the total effort of every
// gear is re-expressed in each gear's units so that interview models can be compared.
#pragma once

#include <cstdint>
#include <optional>

#include "stream/sequences.h"

namespace qf {

// One gear's interview set: the first value of each interview record and the fishery's total
// effort the set reports (0 when it has none).
struct TInterviewEffortSet {
  std::int32_t gear = -1;
  TVariateArray firstValues;
  double totalEffort = 0.0;
};

// With two or more gears: mean[g] is the mean first value of gear g's set and effort[g] its total
// effort; the result holds, for each gear i,
//   standardised[i] = sum over gears j of effort[j] mean[j] / mean[i],
// the whole fishery's effort in gear i's units. A set whose gear lies outside 0..gears-1 is
// skipped. Nothing is returned (nothing changes) unless every gear has a set with a total effort
// above 0 and at least one record, and every mean is finite and above 0. Two sets for one gear
// raise EKova "Too many interviews for gear " followed by that gear's name.
std::optional<TVariateArray> StandardiseInterviewEffort(const std::vector<TInterviewEffortSet>& sets,
                                                        const TStringList& gearNames);

}  // namespace qf
