// The population models' error class and the messages they raise.
#pragma once

#include "stream/errors.h"

namespace qf {

// Errors of gears, selectivity and population models.
class EPopulation : public Error {
 public:
  using Error::Error;
};

inline constexpr const char* kPopulationIndexError = "Population index error";
inline constexpr const char* kParameterValueError = "Parameter value error";
inline constexpr const char* kPopulationGeneralError = "General error";
inline constexpr const char* kCorruptDataFile = "Data file is corrupt or incorrect";

}  // namespace qf
