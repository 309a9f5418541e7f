/*
 * Maps control codes 0..7 to display names. It also sorts the codes into per-gear, per-species and
 * effort-changing sets by comparing them with the TControlType values.
 */
#include "vocabulary/control_codes.h"

namespace qf {

std::string_view ControlName(int code) {
  static constexpr std::string_view kNames[kControlCount] = {"Effort",
                                                             "Catch Quota",
                                                             "Refuge/Closed Area",
                                                             "Closed Season Start",
                                                             "Closed Season Length",
                                                             "Length 50% Selectivity",
                                                             "Stocking Density",
                                                             "Stocking Size"};
  // Out-of-range codes, negative ones included, return an empty view instead of indexing past the
  // table.
  return code >= 0 && code < kControlCount ? kNames[code] : std::string_view();
}

bool IsGearControl(int code) {
  return code == ctEffort || code == ctSeasonStart || code == ctSeasonLength || code == ctLength50;
}

bool IsSpeciesControl(int code) {
  return code == ctCatchQuota || code == ctStockingDensity || code == ctStockingSize;
}

bool IsEffortControl(int code) {
  // Catch Quota is in both the species set and this one. Refuge and the two stocking controls
  // never count as effort controls.
  return code == ctEffort || code == ctCatchQuota || code == ctSeasonStart || code == ctSeasonLength;
}

}  // namespace qf
