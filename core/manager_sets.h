// The density manager's stored parameter sets as the sets of an analysis run.
#pragma once

#include "core/analysis_run.h"
#include "densities/pdf_manager.h"

namespace qf {

// Reads the manager's sets (generated before the run); the expected values are given, since
// the manager yields them only by changing its own values.
class TManagerSets : public TParameterSets {
 public:
  TManagerSets(const TPDFManager& manager, TVariateArray expected)
      : FManager(manager), FExpected(std::move(expected)) {}
  std::int32_t Count() const override { return FManager.GetRunCount(); }
  void Get(std::int32_t k, TVariateArray& values) const override { FManager.GetParameterSet(k, values); }
  void Expected(TVariateArray& values) const override { values = FExpected; }

 private:
  const TPDFManager& FManager;
  TVariateArray FExpected;
};

}  // namespace qf
