// The fishery data models as sources of kernel densities.
#pragma once

namespace qf {

// Registers kind 1 (TSpAbModel, the community model), kind 2 (TMSStock, the catch-effort model)
// and kind 5 (TStockAssessmentInterview) with the kernel source registry. Idempotent; called by
// RegisterKernelSources().
void RegisterFisheryKernelSources();

}  // namespace qf
