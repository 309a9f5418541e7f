// Fixtures shared by the population tests: gears with chosen catchabilities and effort, and a
// stream round trip.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "population/gear.h"
#include "population/population.h"

namespace qf::test {

// Exposes the catchability count, which only the stream changes otherwise.
class TestGear : public TGear {
 public:
  using TOgive::SetExtraCatchabilities;
};

// Constant gears with catchability q[g] and effort 1 at every step of the population's frame.
inline GearArray MakeGears(std::initializer_list<double> q) {
  GearArray gears;
  std::int32_t index = 0;
  for (double x : q) {
    auto g = std::make_unique<TestGear>();
    g->SetInstanceNumber(index++);
    g->SetCatchability(x);
    gears.push_back(std::move(g));
  }
  return gears;
}

inline void FillEffort(GearArray& gears, double e) {
  for (auto& g : gears) {
    for (int t = 0; t <= g->GetEndStep(); ++t) g->SetEffortAt(t, e);
  }
}

inline std::unique_ptr<TDataVector> Column(std::initializer_list<double> values) {
  auto v = std::make_unique<TDataVector>(static_cast<int>(values.size()));
  int i = 0;
  for (double x : values) v->SetValue(i++, x);
  return v;
}

template <class T>
std::string Saved(const T& object) {
  std::stringstream buffer;
  TWriter w(buffer);
  object.Save(w);
  w.Flush();
  return buffer.str();
}

}  // namespace qf::test
