// Registration of every model a kernel density may own as its data source.
#pragma once

namespace qf {

// Registers kind 3 (TGLM), kind 4 (TKernelPDFList) and the fishery data models' kinds. Call it
// once at program start and in tests, before reading any kernel density; calling it again
// changes nothing.
void RegisterKernelSources();

}  // namespace qf
