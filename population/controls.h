// The management control values that gears and populations read while an analysis switches
// between the current regime and a scenario's regime, behind one small interface so that the
// scenario, a test or a summary can supply them.
#pragma once

#include <array>
#include <cstdint>

#include "stream/sequences.h"
#include "vocabulary/control_codes.h"

namespace qf {

// What a regime needs to know of each control c, element k (a gear index, a species index,
// or 0 for the refuge):
// - Current(c, k): the value in force now;
// - Target(c, k): the value the projections use when c is not varied (the New value);
// - InForce(c, k): the value of the running combination when c is varied, else Target;
// - Enabled(c): c is in use; Varied(c): the analysis varies c.
// An element outside the control's values raises EPopulation "Population index error".
class TControlValues {
 public:
  virtual ~TControlValues() = default;
  virtual bool Enabled(int code) const = 0;
  virtual bool Varied(int code) const = 0;
  virtual double Current(int code, std::int32_t k) const = 0;
  virtual double Target(int code, std::int32_t k) const = 0;
  virtual double InForce(int code, std::int32_t k) const = 0;
  // Told by a population whether control c applies to it (used and supported).
  virtual void SetApplicable(int code, bool applicable) = 0;
};

// Plain control values held in arrays: what tests and summaries build by hand. Each control
// has its own Current, Target and InForce arrays; SetApplicable(c, false) disables c.
class TControlTable : public TControlValues {
 public:
  // Sets all three arrays of control c to `values` and enables it.
  void Set(int code, const TVariateArray& values);
  void SetCurrent(int code, const TVariateArray& values);
  void SetTarget(int code, const TVariateArray& values);
  void SetInForce(int code, const TVariateArray& values);
  void SetEnabled(int code, bool enabled);
  void SetVaried(int code, bool varied);

  bool Enabled(int code) const override;
  bool Varied(int code) const override;
  double Current(int code, std::int32_t k) const override;
  double Target(int code, std::int32_t k) const override;
  double InForce(int code, std::int32_t k) const override;
  void SetApplicable(int code, bool applicable) override;

 private:
  struct Control {
    bool enabled = false;
    bool varied = false;
    TVariateArray current, target, inForce;
  };
  const Control& At(int code) const;
  Control& At(int code);
  static double Element(const TVariateArray& a, std::int32_t k);
  std::array<Control, kControlCount> FControls;
};

}  // namespace qf
