// Tests of the floating-point guard.
#include "population/fp_guard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qf {
namespace {

// Keeps the compiler from folding the faulting operations away.
volatile double gZero = 0.0;
volatile double gMinusOne = -1.0;
volatile double gHuge = 1e308;

TEST(FPGuard, NoFaultWithoutOne) {
  TFPGuard guard;
  volatile double x = std::log(2.0) * 3.0;
  (void)x;
  EXPECT_FALSE(guard.Faulted());
}

TEST(FPGuard, EachFaultIsSeen) {
  struct Case {
    const char* what;
    double (*op)();
  };
  // Each case raises its own flag: the log of a negative gives FE_INVALID, the log of zero and 1/0
  // give FE_DIVBYZERO, and squaring 1e308 gives FE_OVERFLOW.
  const Case cases[] = {
      {"log of a negative", [] { return std::log(gMinusOne); }},
      {"log of zero", [] { return std::log(gZero); }},
      {"overflow", [] { return gHuge * gHuge; }},
      {"division by zero", [] { return 1.0 / gZero; }},
  };
  for (const Case& c : cases) {
    // A fresh guard per case clears the flags, so one case's fault cannot make the next case pass.
    TFPGuard guard;
    volatile double x = c.op();
    (void)x;
    EXPECT_TRUE(guard.Faulted()) << c.what;
  }
}

TEST(FPGuard, ResetForgetsAnAcceptedFault) {
  TFPGuard guard;
  volatile double x = 1.0 / gZero;
  (void)x;
  guard.Reset();
  EXPECT_FALSE(guard.Faulted());
}

TEST(FPGuard, AnInnerFaultReachesTheEnclosingGuard) {
  TFPGuard outer;
  {
    TFPGuard inner;
    volatile double x = std::log(gMinusOne);
    (void)x;
    EXPECT_TRUE(inner.Faulted());
  }
  // The inner destructor restored the outer's cleared flags and then raised FE_INVALID again, so
  // the outer guard still sees it.
  EXPECT_TRUE(outer.Faulted());
}

TEST(FPGuard, AnEarlierFaultDoesNotCountInsideANewGuard) {
  volatile double x = std::log(gMinusOne);
  (void)x;
  {
    TFPGuard guard;
    EXPECT_FALSE(guard.Faulted());
  }
  EXPECT_TRUE(std::fetestexcept(FE_INVALID));  // put back for the caller
  // Clears everything so the flag left for this test's caller does not carry into later tests.
  std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(FPGuard, AllFiniteChecksTheRangeOnly) {
  TVector v{1.0, std::numeric_limits<double>::infinity(), 2.0, MissingValue};
  EXPECT_FALSE(AllFinite(v));
  EXPECT_TRUE(AllFinite(v, 2, 2));
  EXPECT_FALSE(AllFinite(v, 2, 3));
  EXPECT_TRUE(AllFinite(v, 5, 9));  // empty after clamping
  EXPECT_TRUE(AllFinite(TVector()));
}

}  // namespace
}  // namespace qf
