/*
 * Registers the community, catch-effort and interview models under their kind codes, so streamed
 * kernel sources read back as them.
 */
#include "fisherydata/fishery_kernel_sources.h"

#include "fisherydata/community_model.h"
#include "fisherydata/interview.h"
#include "fisherydata/ms_stock.h"
#include "stats/kernel_source.h"

namespace qf {

void RegisterFisheryKernelSources() {
  RegisterKernelSource<TSpAbModel>(ksCommunity);
  RegisterKernelSource<TMSStock>(ksCatchEffort);
  RegisterKernelSource<TStockAssessmentInterview>(ksInterview);
}

}  // namespace qf
