/*
 * Implements the process-wide linear congruential generator and the log-gamma helper. Each deviate
 * advances the 32-bit state through Step. NormalDeviate accepts uniform pairs inside the unit disc
 * and keeps the second result in FSpare for the next call, and Seed clears that cache. GlobalRan
 * builds one clock-seeded generator on first use and installs it as the random source; a generator
 * that is the installed source uninstalls itself on destruction. GlobalGamma makes sure the
 * generator exists before the gamma object.
 */
#include "stats/random.h"

#include <chrono>
#include <cmath>
#include <string>

namespace qf {
namespace {
constexpr std::uint32_t kMultiplier = 134775813u;
// 2^-32, which maps a 32-bit state onto [0, 1).
constexpr double kTwoToMinus32 = 1.0 / 4294967296.0;
}  // namespace

TRan::TRan() : TRan(ClockSeed()) {}

// The generator is a math function with zero parameters.
TRan::TRan(std::uint32_t seed) : TMathFunction(0) {
  Seed(seed);
}

TRan::~TRan() {
  // Never leave the numerical layer holding a dangling generator.
  try {
    if (&GlobalRandomSource() == this) InstallGlobalRandomSource(nullptr);
  } catch (const Error&) {
    // Nothing installed: nothing to undo.
  }
}

std::uint32_t TRan::ClockSeed() {
  const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  // Casting to 64 unsigned bits before masking keeps the low 32 bits even for a negative tick
  // count.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks) & 0xffffffffu);
}

void TRan::Seed(std::uint32_t s) {
  seed_ = s;
  state_ = s;
  // Dropping the cached partner lets a reseed repeat a run exactly, even when a normal deviate was
  // pending.
  FHaveSpare = 0;
  FSpare = 0.0;
}

std::uint32_t TRan::Step() {
  // Unsigned arithmetic wraps modulo 2^32.
  state_ = state_ * kMultiplier + 1u;
  return state_;
}

double TRan::UniformDeviate() {
  // Exact: a 32-bit integer times a power of two fits a double.
  return static_cast<double>(Step()) * kTwoToMinus32;
}

std::int32_t TRan::IntegerDeviate(std::int32_t n) {
  if (n < 1)
    throw EMathFunction("Error: IntegerDeviate: the range " + std::to_string(n) + " must be at least 1");
  // n is at most 2^31 - 1 and the state is below 2^32, so the product fits in 64 bits, and its top
  // half is floor(n * s / 2^32). Example: n = 10 and s = 3698175007 give about 8.61, so the result
  // is 8.
  const std::uint64_t product = static_cast<std::uint64_t>(n) * Step();
  return static_cast<std::int32_t>(product >> 32);
}

double TRan::NormalDeviate() {
  if (FHaveSpare == 1) {
    FHaveSpare = 0;
    return FSpare;
  }
  double x = 0.0;
  double y = 0.0;
  double r = 0.0;
  // r = 0 would give ln 0 / 0; r >= 1 is outside the unit disc.
  do {
    x = 2.0 * UniformDeviate() - 1.0;
    y = 2.0 * UniformDeviate() - 1.0;
    r = x * x + y * y;
  } while (r >= 1.0 || r == 0.0);
  const double fac = std::sqrt(-2.0 * std::log(r) / r);
  FSpare = x * fac;
  FHaveSpare = 1;
  return y * fac;
}

TRan& GlobalRan() {
  // The lambda runs only on the first call, so installation happens once.
  static TRan* ran = [] {
    static TRan instance;
    InstallGlobalRandomSource(&instance);
    return &instance;
  }();
  return *ran;
}

TGamma::TGamma() : TMathFunction(1) {
  SetLowerBound(0, 0.0);
  // ln(n!) is never negative, so -1 safely marks an entry as not yet computed.
  FLogTable.fill(-1.0);
}

double TGamma::LogGamma(double x) const {
  if (!(x > 0.0)) throw EMathFunction("Error: LogGamma: the argument must be positive");
  return std::lgamma(x);
}

double TGamma::LogFactorial(std::int32_t n) {
  if (n < 0) throw EMathFunction("Error: LogFactorial: " + std::to_string(n) + " is negative");
  // Beyond the table, each call recomputes the value.
  if (n > kTableHigh) return std::lgamma(static_cast<double>(n) + 1.0);
  double& entry = FLogTable[static_cast<size_t>(n)];
  if (entry < 0.0) entry = std::lgamma(static_cast<double>(n) + 1.0);
  return entry;
}

TGamma& GlobalGamma() {
  // Because its static is constructed earlier, the generator is also destroyed after the gamma
  // object.
  GlobalRan();  // the generator is always created first
  static TGamma instance;
  return instance;
}

}  // namespace qf
