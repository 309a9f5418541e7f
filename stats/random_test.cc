/*
 * Checks the generator against hand-computed values: the first states and deviates from seed 0, a
 * state that steps exactly to 0, the range of integer deviates, and the uniform mean and normal
 * variance over a million draws. It also rebuilds a normal pair from a twin generator's uniforms
 * to expose the cached partner. It then checks that reseeding repeats a run, that GlobalRan is the
 * installed source, and the gamma helper's values and errors.
 */
#include "stats/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qf {
namespace {

constexpr int kDraws = 1000000;
// Four standard errors: sqrt(1/12 / 1e6) = 2.9e-4 for the uniform mean and sqrt(2 / 1e6) =
// 1.4e-3 for the normal variance, so a correct generator fails about once in 15000 runs (and
// the seeded sequence here never does).
constexpr double kMeanTolerance = 0.0009;
constexpr double kVarianceTolerance = 0.0042;

TEST(Random, SequenceFromStateZeroIsTheDocumentedOne) {
  TRan ran(0);
  // From state 0: 0 * m + 1 = 1, then 1 * m + 1 = 134775814, then 3698175007. Each uniform is the
  // new state times 2^-32, for example 1 / 2^32 = 2.33e-10.
  const std::vector<std::uint32_t> states = {1u, 134775814u, 3698175007u};
  const std::vector<double> uniforms = {2.3283064365386963e-10, 0.031379939522594213, 0.8610484672244638};
  for (size_t k = 0; k < states.size(); ++k) {
    EXPECT_EQ(ran.UniformDeviate(), uniforms[k]);
    EXPECT_EQ(ran.State(), states[k]);
  }
  ran.Seed(0);
  // floor(10 * s / 2^32) over the same three states: 1 and 134775814 give 0, and 3698175007 gives
  // 8.
  const std::vector<std::int32_t> integers = {0, 0, 8};
  for (std::int32_t expected : integers) EXPECT_EQ(ran.IntegerDeviate(10), expected);
}

TEST(Random, UniformIsZeroExactlyWhenTheNewStateIsZero) {
  // 649090867 * 134775813 + 1 = 0 (mod 2^32).
  TRan ran(649090867u);
  EXPECT_EQ(ran.UniformDeviate(), 0.0);
  EXPECT_EQ(ran.State(), 0u);
}

TEST(Random, IntegerDeviateStaysInRange) {
  TRan ran(12345);
  // With n = 1 the product stays below 2^32, so the result is always 0.
  for (int k = 0; k < 1000; ++k) EXPECT_EQ(ran.IntegerDeviate(1), 0);
  // 2147483647 is the largest int32, the widest range the 64-bit product must hold.
  for (std::int32_t n : {2, 3, 7, 1000, 2147483647}) {
    for (int k = 0; k < 2000; ++k) {
      const std::int32_t v = ran.IntegerDeviate(n);
      ASSERT_GE(v, 0);
      ASSERT_LT(v, n);
    }
  }
  EXPECT_THROW(ran.IntegerDeviate(0), EMathFunction);
  EXPECT_THROW(ran.IntegerDeviate(-3), EMathFunction);
}

TEST(Random, UniformMeanAndNormalVarianceOverAMillionDraws) {
  TRan ran(20240601u);
  double sum = 0.0;
  for (int k = 0; k < kDraws; ++k) {
    const double u = ran.UniformDeviate();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    sum += u;
  }
  EXPECT_NEAR(sum / kDraws, 0.5, kMeanTolerance);
  double squares = 0.0;
  double total = 0.0;
  for (int k = 0; k < kDraws; ++k) {
    const double z = ran.NormalDeviate();
    total += z;
    squares += z * z;
  }
  const double mean = total / kDraws;
  // The variance is the mean square minus the squared mean.
  EXPECT_NEAR(squares / kDraws - mean * mean, 1.0, kVarianceTolerance);
}

TEST(Random, SecondNormalComesFromTheCacheAndIsThePolarPartner) {
  TRan ran(99);
  TRan twin(99);
  const double first = ran.NormalDeviate();
  const std::uint32_t afterFirst = ran.State();
  const double second = ran.NormalDeviate();
  EXPECT_EQ(ran.State(), afterFirst);  // no uniform drawn for the cached value
  // Re-derive the accepted pair by hand from the twin's uniforms.
  double x = 0.0, y = 0.0, r = 0.0;
  int uniformsUsed = 0;
  do {
    x = 2.0 * twin.UniformDeviate() - 1.0;
    y = 2.0 * twin.UniformDeviate() - 1.0;
    uniformsUsed += 2;
    r = x * x + y * y;
  } while (r >= 1.0 || r == 0.0);
  EXPECT_GE(uniformsUsed, 2);
  // The twin ends at the same state, so the first normal consumed exactly the uniforms of this
  // loop.
  EXPECT_EQ(twin.State(), afterFirst);
  const double fac = std::sqrt(-2.0 * std::log(r) / r);
  EXPECT_EQ(first, y * fac);
  EXPECT_EQ(second, x * fac);
}

TEST(Random, SeedRepeatsTheRunAndForgetsTheCachedNormal) {
  TRan ran(1);
  ran.Seed(777);
  EXPECT_EQ(ran.GetSeed(), 777u);
  const double a = ran.NormalDeviate();  // leaves a partner cached
  const double b = ran.UniformDeviate();
  // Without the cache reset, the normal drawn after this reseed would be the partner left over
  // from a rather than a itself.
  ran.Seed(777);
  EXPECT_EQ(ran.NormalDeviate(), a);
  EXPECT_EQ(ran.UniformDeviate(), b);
}

TEST(Random, GlobalRanIsInstalledAsTheNumericalLayersSource) {
  TRan& ran = GlobalRan();
  // The two are compared as RandomSource pointers, since the installed source is reached through
  // that base.
  EXPECT_EQ(&GlobalRandomSource(), static_cast<RandomSource*>(&ran));
  EXPECT_EQ(&GlobalRan(), &ran);
  ran.Seed(42);
  const double viaSource = GlobalRandomSource().UniformDeviate();
  ran.Seed(42);
  EXPECT_EQ(ran.UniformDeviate(), viaSource);
}

TEST(Random, ClockSeedIsRecorded) {
  TRan ran;
  // The clock-seeded constructor records its seed, so a generator built from that seed repeats the
  // sequence.
  const std::uint32_t seed = ran.GetSeed();
  TRan repeat(seed);
  EXPECT_EQ(ran.UniformDeviate(), repeat.UniformDeviate());
}

TEST(Gamma, LogFactorialAndLogGamma) {
  TGamma& gamma = GlobalGamma();
  EXPECT_EQ(gamma.ParamCount(), 1);
  EXPECT_EQ(gamma.GetLowerBound(0), 0.0);
  EXPECT_NEAR(gamma.LogFactorial(0), 0.0, 1e-15);
  EXPECT_NEAR(gamma.LogFactorial(5), std::log(120.0), 1e-13);
  EXPECT_NEAR(gamma.LogFactorial(5), std::log(120.0), 1e-13);  // from the table
  // Both arguments lie past the table of 300, and ln 400! - ln 399! = ln 400.
  EXPECT_NEAR(gamma.LogFactorial(400) - gamma.LogFactorial(399), std::log(400.0), 1e-9);
  // Gamma(1/2) = sqrt(pi), so its log is half of ln pi.
  EXPECT_NEAR(gamma.LogGamma(0.5), 0.5 * std::log(M_PI), 1e-14);
  EXPECT_THROW(gamma.LogFactorial(-1), EMathFunction);
  EXPECT_THROW(gamma.LogGamma(0.0), EMathFunction);
  EXPECT_THROW(gamma.LogGamma(std::nan("")), EMathFunction);
}

}  // namespace
}  // namespace qf
