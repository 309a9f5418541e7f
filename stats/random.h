// The process-wide random generator (TRan, reached through GlobalRan) and the gamma-function
// object (TGamma, through GlobalGamma). Every random draw of the system goes through GlobalRan.
#pragma once

#include <array>
#include <cstdint>

#include "numeric/math_function.h"
#include "numeric/random_source.h"

namespace qf {

// A linear congruential generator, state s -> s * 134775813 + 1 (mod 2^32), with uniform,
// integer and polar-normal deviates. A given state gives the same sequence on every machine.
class TRan : public TMathFunction, public RandomSource {
 public:
  // Seeded from the clock (the low 32 bits of the high-resolution clock).
  TRan();
  explicit TRan(std::uint32_t seed);
  ~TRan() override;
  TRan(const TRan&) = delete;
  TRan& operator=(const TRan&) = delete;

  // Sets the state to s and forgets a cached normal deviate, so that the same seed gives the
  // same numbers whatever was drawn before.
  void Seed(std::uint32_t s);
  // The seed set last (by the constructor or Seed): record it to repeat a run.
  std::uint32_t GetSeed() const { return seed_; }
  std::uint32_t State() const { return state_; }

  // s * 2^-32 after one step: in [0, 1), exactly 0 when the new state is 0.
  double UniformDeviate() override;
  // floor(n * s / 2^32) after one step: 0 .. n-1. n must be at least 1 (EMathFunction).
  std::int32_t IntegerDeviate(std::int32_t n) override;
  // Polar method: x, y uniform on (-1, 1) until 0 < r = x^2 + y^2 < 1; returns
  // y * sqrt(-2 ln r / r) and caches x * sqrt(-2 ln r / r) for the next call.
  double NormalDeviate() override;

  // Seeds from the clock; returns the seed chosen.
  static std::uint32_t ClockSeed();

 private:
  std::uint32_t Step();

  std::uint32_t state_ = 0;
  std::uint32_t seed_ = 0;
  std::int32_t FHaveSpare = 0;
  double FSpare = 0.0;
};

// The one process-wide generator, created (seeded from the clock) and installed as the
// numerical layer's GlobalRandomSource on first use. Programs call it at start; tests and
// `--seed` call GlobalRan().Seed(s) for a reproducible run.
TRan& GlobalRan();

// Log-gamma with a cache of ln(n!) for n = 0..300. One parameter, bounded below by 0.
class TGamma : public TMathFunction {
 public:
  static constexpr int kTableHigh = 300;
  TGamma();

  // ln Gamma(x) for x > 0; EMathFunction otherwise (NaN included).
  double LogGamma(double x) const;
  // ln(n!) for n >= 0, cached up to n = 300; EMathFunction for n < 0.
  double LogFactorial(std::int32_t n);

 private:
  std::array<double, kTableHigh + 1> FLogTable;  // -1: not computed yet
};

// The process-wide gamma-function object, created on first use (after GlobalRan).
TGamma& GlobalGamma();

}  // namespace qf
