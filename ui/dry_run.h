// What a structural change would delete, found by making the change on a copy of the document.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/assessment_document.h"

namespace qf {

// Titles of the densities (with their data and models) that `change` would delete from `doc`.
std::vector<std::string> DensitiesDeletedBy(TKovaCatchEffort& doc,
                                            const std::function<void(TKovaCatchEffort&)>& change);

}  // namespace qf
