/*
 * Re-expresses the fishery's total effort in each gear's units, using one interview set per gear.
 * It returns nothing when any gear lacks usable data, and throws when a gear has two sets.
 */
#include "core/interview_effort.h"

#include <cmath>

#include "core/assessment_basics.h"

namespace qf {

std::optional<TVariateArray> StandardiseInterviewEffort(const std::vector<TInterviewEffortSet>& sets,
                                                        const TStringList& gearNames) {
  const size_t gears = gearNames.size();
  if (gears < 2) return std::nullopt;
  // seen rejects a second set for a gear. sum and count pool that gear's first values so that the
  // mean can be taken afterwards.
  std::vector<bool> seen(gears, false);
  TVariateArray sum(gears, 0.0), effort(gears, 0.0);
  std::vector<size_t> count(gears, 0);
  for (const auto& set : sets) {
    if (set.gear < 0 || static_cast<size_t>(set.gear) >= gears) continue;
    const auto g = static_cast<size_t>(set.gear);
    if (seen[g]) throw EKova("Too many interviews for gear " + gearNames[g]);
    seen[g] = true;
    for (double x : set.firstValues) sum[g] += x;
    count[g] += set.firstValues.size();
    effort[g] = set.totalEffort;
  }
  TVariateArray mean(gears, 0.0);
  double total = 0.0;
  for (size_t g = 0; g < gears; ++g) {
    // A gear with no set keeps effort 0 and fails here, so every gear needs one.
    if (!(effort[g] > 0.0) || count[g] == 0) return std::nullopt;
    mean[g] = sum[g] / static_cast<double>(count[g]);
    // A gear whose records are all 0 or hold a missing value cannot be a unit of effort.
    if (!std::isfinite(mean[g]) || !(mean[g] > 0.0)) return std::nullopt;
    total += effort[g] * mean[g];
  }
  if (!std::isfinite(total)) return std::nullopt;
  TVariateArray standardised(gears);
  // With means 2 and 4 and efforts 10 and 5, total is 10·2 + 5·4 = 40, giving 20 in gear 0's units
  // and 10 in gear 1's.
  for (size_t i = 0; i < gears; ++i) standardised[i] = total / mean[i];
  return standardised;
}

}  // namespace qf
