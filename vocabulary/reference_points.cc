/*
 * Names the ten reference points by their index and marks which indices are density points. The
 * name table is in index order, so index 2 reads "Current Catch / MSY".
 */
#include "vocabulary/reference_points.h"

namespace qf {

std::string_view ReferencePointName(int index) {
  static constexpr std::string_view kNames[kReferencePointCount] = {"Current Status",
                                                                    "MSY",
                                                                    "Current Catch / MSY",
                                                                    "F at MSY",
                                                                    "Current F / F at MSY",
                                                                    "Effort at MSY",
                                                                    "Optimum F",
                                                                    "Current F / Optimum F",
                                                                    "Time to Unexploited",
                                                                    "CPUE for Unexploited Stock"};
  // Indices outside 0..9 give an empty view instead of reading past the table.
  return index >= 0 && index < kReferencePointCount ? kNames[index] : std::string_view();
}

bool IsDensityReferencePoint(int index) {
  // Compares raw indices that match the table above: 0 is Current Status, 6 is Optimum F and 7 is
  // Current F / Optimum F.
  return index == 0 || index == 6 || index == 7;
}

}  // namespace qf
