// The one place that lists the kernel sources of every layer.
#include "densities/kernel_sources.h"

#include "densities/kernel_pdf_list.h"
#include "fisherydata/fishery_kernel_sources.h"
#include "stats/glm.h"
#include "stats/kernel_source.h"

namespace qf {

void RegisterKernelSources() {
  RegisterKernelSource<TGLM>(ksGLM);
  RegisterKernelSource<TKernelPDFList>(ksKernelList);
  RegisterFisheryKernelSources();
}

}  // namespace qf
