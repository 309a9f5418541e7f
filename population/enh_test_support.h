// The North Sea sole example set up as a run would: one logistic gear with the same effort at
// every step, the current and new regimes equal unless a test changes them.
#pragma once

#include <cstdint>

#include "population/controls.h"
#include "population/enh_neg_exp.h"
#include "population/population_test_support.h"
#include "stream/message_test_support.h"

namespace qf::test {

template <class Model>
struct BasicSoleExample {
  GearArray gears;
  Model model;
  TControlTable controls;
  TVariateArray values;

  // `steps` projected steps after now; stocking size < 0 means L0.
  explicit BasicSoleExample(double effort = 1.0, double density = 0.0, double size = -1.0,
                            std::int32_t steps = 50) {
    gears = MakeGears({1.0});
    model.SetGears(gears);
    model.SetProjectionLength(steps - 1);
    model.LoadNorthSeaSoleExample();
    if (size < 0.0) size = model.GetValue(epL0);
    controls.Set(ctEffort, {effort});
    controls.Set(ctRefuge, {0.0});
    controls.Set(ctStockingDensity, {density});
    controls.Set(ctStockingSize, {size});
    for (auto& g : gears) g->ApplyCurrentControls(controls);
    std::int32_t counter = 0;
    model.ApplyCurrentRegime(controls, counter);
    std::int32_t next = 0;
    model.AssignOffsets(next);
    values.assign(static_cast<size_t>(next), 0.0);
    model.PutValuesTo(values);
  }

  bool Project() { return model.Project(values); }
};

using SoleExample = BasicSoleExample<TEnhNegExp>;

}  // namespace qf::test
