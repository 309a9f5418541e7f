// The assessment's combined parameter list: the parameters of every population and then of every
// gear, in that order, as one model. It writes and reads the density manager's stream section
// with no densities, so its files are the manager's files; the density manager takes its place
// and its seams (RemapParameters, the section's density part) once it exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stats/model.h"

namespace qf {

class TParameterList : public TModel {
 public:
  TParameterList();

  // Monte Carlo needs a parameter with a density; without densities it stays off.
  bool MonteCarlo() const { return false; }
  void SetMonteCarlo(bool /*flag*/) {}
  std::int32_t DensityCount() const { return 0; }
  // After the list was rebuilt: newIndexOf[i] is the new index of old parameter i, or -1 when
  // it is gone. Densities follow their parameters; a density that lost one is deleted, and its
  // title is returned. Nothing to remap while the list holds no densities.
  std::vector<std::string> RemapParameters(const std::vector<std::int32_t>& newIndexOf);

  // The model's section; Integer kind 0 per parameter; Integer -1 (no densities); the density
  // index of each parameter (-1 each); Boolean Monte Carlo. Reading checks the counts against
  // the parameters (EKova "Data file is corrupt or incorrect"); a section holding densities is
  // refused with that message and the reason, since nothing here can hold them yet.
  void Save(TWriter& w) const override;
  void Load(TReader& r) override;
};

}  // namespace qf
