// Kernel density steps: binning weights by hand, transforms against a direct discrete Fourier
// sum, and the cross-validation scores against the integrated-squared-error definition.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "numeric/vector.h"

namespace qf {
namespace {

constexpr double kTight = 1e-12;
// The transforms use a trigonometric recurrence; its rounding grows like log n ulps.
constexpr double kTransform = 1e-12;

// X_k = sum_j x_j exp(+2 pi i j k / N), the convention of the forward transforms.
std::vector<std::complex<double>> Dft(const std::vector<std::complex<double>>& x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> out(n);
  for (size_t k = 0; k < n; ++k) {
    std::complex<double> sum = 0;
    for (size_t j = 0; j < n; ++j) {
      sum += x[j] *
             std::polar(1.0, 2.0 * std::numbers::pi * static_cast<double>(j * k) / static_cast<double>(n));
    }
    out[k] = sum;
  }
  return out;
}

TEST(LinearBinning, TheNearerGridPointGetsTheLargerShare) {
  TVector grid(5);
  // Origin 0, width 1; n' = 4 points, so each splits 1/4 between its neighbours.
  grid.LinearBinning(TVector{0.25, 3.9, -0.1, 10}, 3, 1.0, 0.0);
  const std::vector<double> expected{0.75 / 4, 0.25 / 4, 0, 0.1 / 4, 0.9 / 4};
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(grid[j], expected[static_cast<size_t>(j)], kTight) << j;
  for (int j = 0; j < 5; ++j) EXPECT_GE(grid[j], 0.0);  // nothing negative below the origin
}

TEST(LinearBinning, UsesOnlyTheFirstMPlusOnePointsAndScalesByWidth) {
  TVector grid(4);
  grid.LinearBinning(TVector{1.0, 1.0, 1.0}, 0, 0.5, 0.0);  // one point at grid point 2
  EXPECT_NEAR(grid[2], 1.0 / 0.5, kTight);                  // the whole share 1/(width n')
  EXPECT_NEAR(grid.Sum() * 0.5, 1.0, kTight);               // the binned density integrates to 1
  EXPECT_THROW(grid.LinearBinning(TVector{1.0}, 0, 0.0, 0.0), EVector);
}

TEST(ComplexFFT, MatchesTheDirectSumForwardAndBack) {
  const std::vector<std::complex<double>> x{{1, 0},   {2, -1}, {0, 3}, {-1, 1},
                                            {0.5, 0}, {0, 0},  {2, 2}, {-3, 1}};
  TVector v(16);
  for (int k = 0; k < 8; ++k) {
    v[2 * k] = x[static_cast<size_t>(k)].real();
    v[2 * k + 1] = x[static_cast<size_t>(k)].imag();
  }
  v.ComplexFFT(1);
  const auto expected = Dft(x);
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(v[2 * k], expected[static_cast<size_t>(k)].real(), kTransform) << k;
    EXPECT_NEAR(v[2 * k + 1], expected[static_cast<size_t>(k)].imag(), kTransform) << k;
  }
  v.ComplexFFT(-1);
  v.Scale(1.0 / 8);
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(v[2 * k + 1], x[static_cast<size_t>(k)].imag(), kTransform);
  TVector odd(6);
  EXPECT_THROW(odd.ComplexFFT(1), EVector);
}

TEST(RealFFT, PacksTheDirectTransformAndInvertsWithTwoOverN) {
  const std::vector<double> x{1, 3, -2, 0.5, 4, 0, -1, 2, 0.25, 1, 1, -3, 0, 2, 5, -0.5};
  const int n = static_cast<int>(x.size());
  TVector v(x);
  v.RealFFT(1);
  std::vector<std::complex<double>> cx(x.begin(), x.end());
  const auto expected = Dft(cx);
  EXPECT_NEAR(v[0], expected[0].real(), kTransform);
  EXPECT_NEAR(v[1], expected[static_cast<size_t>(n / 2)].real(), kTransform);
  for (int k = 1; k < n / 2; ++k) {
    EXPECT_NEAR(v[2 * k], expected[static_cast<size_t>(k)].real(), kTransform) << k;
    EXPECT_NEAR(v[2 * k + 1], expected[static_cast<size_t>(k)].imag(), kTransform) << k;
  }
  v.RealFFT(-1);
  v.Scale(2.0 / n);
  for (int j = 0; j < n; ++j) EXPECT_NEAR(v[j], x[static_cast<size_t>(j)], kTransform) << j;
}

TEST(PowerSpectrum, KeepsTheLastFrequency) {
  TVector v{1, 1, 0, 0, 0, 0, 0, 0};
  v.RealFFT(1);
  v.PowerSpectrum();
  // |1 + exp(i pi k / 4)|^2 = 2 + 2 cos(pi k / 4).
  const std::vector<double> expected{4, 2 + std::numbers::sqrt2, 2, 2 - std::numbers::sqrt2, 0, 0, 0, 0};
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(v[k], expected[static_cast<size_t>(k)], kTransform) << k;
}

TEST(PowerSpectrum, TheNyquistTermComesFromElementOne) {
  TVector v{1, -1, 1, -1};  // all power at frequency 2 = n/2
  v.RealFFT(1);
  v.PowerSpectrum();
  EXPECT_NEAR(v[0], 0, kTransform);
  EXPECT_NEAR(v[1], 0, kTransform);
  EXPECT_NEAR(v[2], 16, kTransform);
  EXPECT_NEAR(v[3], 0, kTransform);
}

TEST(GaussianSmoothTransform, ScalesEachFrequencyByTheKernelTransform) {
  TVector v(8);
  v.Fill(1.0);
  const double period = 4.0;
  const double bandwidth = 0.3;
  v.GaussianSmoothTransform(period, bandwidth);
  auto factor = [&](int k) {
    const double omega = 2 * std::numbers::pi * k / period;
    return std::exp(-0.5 * bandwidth * bandwidth * omega * omega);
  };
  EXPECT_EQ(v[0], 1.0);
  EXPECT_NEAR(v[1], factor(4), kTight);
  for (int k = 1; k < 4; ++k) {
    EXPECT_NEAR(v[2 * k], factor(k), kTight);
    EXPECT_NEAR(v[2 * k + 1], factor(k), kTight);
  }
}

// LSCV(h) = integral of fhat^2 - (2/n) sum_i fhat_{-i}(x_i) for a Gaussian kernel, written from
// the normal densities of the pairwise differences: phi with variance 2h^2 and h^2.
double LscvByDefinition(const std::vector<double>& x, double h) {
  const double n = static_cast<double>(x.size());
  auto phi = [](double d, double sd) {
    return std::exp(-0.5 * (d / sd) * (d / sd)) / (sd * std::sqrt(2 * std::numbers::pi));
  };
  double integral = 0;
  double leaveOut = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    for (size_t j = 0; j < x.size(); ++j) {
      integral += phi(x[i] - x[j], std::numbers::sqrt2 * h);
      if (i != j) leaveOut += phi(x[i] - x[j], h);
    }
  }
  return integral / (n * n) - 2.0 / n * leaveOut / (n - 1);
}

TEST(CrossValidationScore, EqualsTheIntegratedSquaredErrorCriterion) {
  const std::vector<double> x{0, 1, 1.5, 4, -2};
  const TVector v(x);
  for (double h : {0.3, 1.0, 2.5}) {
    EXPECT_NEAR(v.CrossValidationScore({h}), LscvByDefinition(x, h), kTight) << h;
  }
  EXPECT_EQ(v.CrossValidationScore({0.0}), 99999.0 * 25);
  EXPECT_EQ(v.CrossValidationScore({-1.0}), 99999.0 * 25);
  EXPECT_THROW(TVector{1}.CrossValidationScore({1.0}), EVector);
}

TEST(BinnedCrossValidationScore, SumsTheSpectrumTermsAndStops) {
  TVector spectrum{7, 1, 0, 0, 0, 0, 0, 0};
  const double period = 2 * std::numbers::pi;  // omega_k = k
  const double h = 0.8;
  const double c = 0.25;
  const double expected = period * (std::exp(-h * h) - 2 * std::exp(-h * h / 2)) + c / h;
  EXPECT_NEAR(spectrum.BinnedCrossValidationScore({h, period, c}), expected, kTight);
  EXPECT_EQ(spectrum.BinnedCrossValidationScore({0.0, period, c}), 1000.0);
  EXPECT_THROW(spectrum.BinnedCrossValidationScore({h, period}), EVector);
}

}  // namespace
}  // namespace qf
