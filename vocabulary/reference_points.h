// The ten reference points that every population computes and every scenario stores, by index.
#pragma once

#include <string_view>

namespace qf {

inline constexpr int kReferencePointCount = 10;
// "Current Status", "MSY", ...; "" outside 0..9.
std::string_view ReferencePointName(int index);
// Points 0, 6 and 7 keep a full density in Monte Carlo mode.
bool IsDensityReferencePoint(int index);

}  // namespace qf
