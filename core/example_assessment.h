// The example assessment the program ships: "North Sea sole enhancement", a complete stock
// enhancement assessment of one species and one gear that can be analysed as it stands.
#pragma once

#include <memory>

#include "core/assessment_document.h"

namespace qf {

// The new assessment with the North Sea sole parameter set (TEnhNegExp::LoadNorthSeaSoleExample),
// its gear renamed "Beam trawl", illustrative prices and effort costs (10000 per t, 1e8 per unit
// of effort) and one scenario "Effort 0 to 2" that varies Effort from 0 to 2 in 10 increments,
// Monte Carlo with 100 simulations over the projection horizon. The model is updated.
std::unique_ptr<TKovaCatchEffort> MakeNorthSeaSoleExample();

}  // namespace qf
