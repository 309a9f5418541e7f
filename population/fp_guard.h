// The floating-point guard of the population models. Arithmetic does not trap, so a projection
// that takes the logarithm of a non-positive value, overflows or divides by zero would carry
// NaN or infinity into its results as if they were valid. A projection keeps a TFPGuard alive
// while it computes and asks it at the end whether a fault happened, and checks the values it
// hands on with AllFinite.
#pragma once

#include <cfenv>

#include "numeric/vector.h"

namespace qf {

// Clears the overflow, division-by-zero and invalid-operation flags on construction, so that
// Faulted() reports only a fault raised since then. On destruction the flags raised before it
// are put back beside those raised inside, so an enclosing guard still sees an inner fault.
//
// The flags are a second line of defence: compilers may move floating-point operations across
// the flag test, and library functions may raise flags for results the model accepts (an
// infinite fishing mortality from a catch equal to the stock). Models therefore also test
// their results explicitly with the helpers below.
class TFPGuard {
 public:
  TFPGuard();
  ~TFPGuard();
  TFPGuard(const TFPGuard&) = delete;
  TFPGuard& operator=(const TFPGuard&) = delete;

  bool Faulted() const;
  // Clears the flags again (after an accepted infinity, for example).
  void Reset();

 private:
  std::fexcept_t FSaved{};
};

// Every element from..to (clamped to the vector) is finite; true for an empty range.
bool AllFinite(const TVector& v, int from, int to);
bool AllFinite(const TVector& v);

}  // namespace qf
