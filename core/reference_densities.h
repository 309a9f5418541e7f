// The densities of the reference points over a run's parameter sets, each set projected under
// the current regime (the status quo: every control at its current values) on a copy of the
// models, so the caller's gears keep their effort series.
#pragma once

#include <string>

#include "core/analysis_run.h"

namespace qf {

inline constexpr const char* kReferencePointNotSupported = "Reference point not supported";

// Monte Carlo only, with 51 sets or more, for a point whose scenario statistic is a density:
// the point's value for every set and species is observed on the point's grid and the density
// smoothed. A point outside 0..9 raises EKova "Reference point not supported". A failure from
// the grid on becomes the line "Resource state smoothing failed for " and the point's name,
// appended to `messages`.
void ComputeReferencePointDensity(TAnalysisModels& models, int point, std::string& messages);

// The limit and target controls again; in Monte Carlo mode the state series at the limit and
// target levels are titled " Limit" and " Target"; then the densities of all ten points.
void RecalculateReferencePoints(TAnalysisModels& models, std::string& messages);

}  // namespace qf
