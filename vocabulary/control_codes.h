// The eight management controls by code, with their names and which of them hold one value per
// gear or per species. Shared by the scenario and by the gears and populations that read it.
#pragma once

#include <cstdint>
#include <string_view>

namespace qf {

// Control codes; 0, 3, 4, 5 hold one value per gear, 1, 6, 7 one per species, 2 one value.
enum TControlType : std::uint8_t {
  ctEffort = 0,
  ctCatchQuota = 1,
  ctRefuge = 2,
  ctSeasonStart = 3,
  ctSeasonLength = 4,
  ctLength50 = 5,
  ctStockingDensity = 6,
  ctStockingSize = 7,
};
inline constexpr int kControlCount = 8;

// "Effort", "Catch Quota", ...; "" for a code outside 0..7.
std::string_view ControlName(int code);
// Effort, Closed Season Start and Length, Length 50% Selectivity.
bool IsGearControl(int code);
// Catch Quota, Stocking Density and Size.
bool IsSpeciesControl(int code);
// The controls that change the effort series: Effort, Catch Quota, Closed Season Start and Length.
bool IsEffortControl(int code);

}  // namespace qf
