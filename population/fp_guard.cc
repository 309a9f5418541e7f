// Floating-point fault flags around a projection.
#include "population/fp_guard.h"

#include <algorithm>
#include <cmath>

namespace qf {

namespace {
// Underflow and inexact are left out, so a result that only rounds or goes subnormal never counts
// as a fault.
constexpr int kFaults = FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;
}

TFPGuard::TFPGuard() {
  std::fegetexceptflag(&FSaved, kFaults);
  std::feclearexcept(kFaults);
}

TFPGuard::~TFPGuard() {
  // The inner faults are read first because restoring the saved flags overwrites them; raising
  // them afterwards adds them back on top of the caller's flags.
  const int inside = std::fetestexcept(kFaults);
  std::fesetexceptflag(&FSaved, kFaults);
  if (inside != 0) std::feraiseexcept(inside);
}

bool TFPGuard::Faulted() const {
  return std::fetestexcept(kFaults) != 0;
}

void TFPGuard::Reset() {
  std::feclearexcept(kFaults);
}

bool AllFinite(const TVector& v, int from, int to) {
  from = std::max(from, 0);
  to = std::min(to, v.GetHigh());
  for (int i = from; i <= to; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

bool AllFinite(const TVector& v) {
  return AllFinite(v, 0, v.GetHigh());
}

}  // namespace qf
