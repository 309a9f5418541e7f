// The scenario unit's error class and the messages shared by the scenario and its result
// series.
#pragma once

#include "stream/errors.h"

namespace qf {

class EScenario : public Error {
 public:
  using Error::Error;
};

inline constexpr const char* kScenarioWriteError = "Scenario write error";
inline constexpr const char* kSurfacePlotMisuse = "Error: incorrect use of surface plot";
inline constexpr const char* kScenarioCorrupt = "Data file is corrupt or incorrect";
// Raised as the general error class (not EScenario), as callers expect of index faults.
inline constexpr const char* kIndexMismatch = "Index mis-match";

}  // namespace qf
