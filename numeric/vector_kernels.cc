// The TVector steps of the kernel densities: linear binning onto a grid, the fast Fourier
// transforms of a binned grid, power spectra, Gaussian smoothing in the frequency domain and
// the least-squares cross-validation scores of a bandwidth.
#include <cmath>
#include <numbers>
#include <utility>

#include "numeric/vector.h"

namespace qf {
namespace {

size_t U(int i) {
  return static_cast<size_t>(i);
}

bool IsPowerOfTwo(int n) {
  return n > 0 && (n & (n - 1)) == 0;
}

// Advances the twiddle factor (wr, wi) by one angle step with the recurrence
//   w <- w + w (wpr + i wpi),  wpr = -2 sin^2(theta/2), wpi = sin(theta),
// which keeps the rounding error of repeated rotation small.
void Rotate(double& wr, double& wi, double wpr, double wpi) {
  const double old = wr;
  wr = wr * wpr - wi * wpi + wr;
  wi = wi * wpr + old * wpi + wi;
}

}  // namespace

// Linear binning: a point x with g_j <= x < g_(j+1) gives (g_(j+1) - x) w to grid j and
// (x - g_j) w to grid j + 1, w = 1 / (width^2 n'), so each point adds 1/(width n') in all.
void TVector::LinearBinning(const TVector& data, int m, double width, double origin) {
  if (!(width > 0.0) || !std::isfinite(width)) throw EVector(kValueInvalid);
  Clear();
  const int used = std::min(m, data.GetHigh()) + 1;
  if (used <= 0 || GetLength() < 2) return;
  const double w = 1.0 / (width * width * used);
  const int high = GetHigh();
  for (int i = 0; i < used; ++i) {
    const double x = data[i];
    const double t = std::floor((x - origin) / width);
    if (!(t >= 0.0 && t < high)) continue;  // outside the grid, or missing
    const int j = static_cast<int>(t);
    const double g = origin + width * j;
    FData[U(j)] += (g + width - x) * w;
    FData[U(j + 1)] += (x - g) * w;
  }
}

// Danielson-Lanczos FFT of n/2 complex pairs after bit-reversal reordering:
//   X_k = sum_j x_j exp(sign 2 pi i j k / N).
void TVector::ComplexFFT(int sign) {
  const int n = GetLength();
  if (n < 2 || !IsPowerOfTwo(n)) throw EVector(kVectorLengths);
  double* d = FData.data();
  // Bit reversal on the pairs (0-based: pair p at d[2p], d[2p + 1]).
  for (int i = 0, j = 0; i < n; i += 2) {
    if (j > i) {
      std::swap(d[j], d[i]);
      std::swap(d[j + 1], d[i + 1]);
    }
    int half = n / 2;
    while (half >= 2 && j >= half) {
      j -= half;
      half /= 2;
    }
    j += half;
  }
  constexpr double kTwoPi = 6.28318530717959;
  for (int mmax = 2; n > mmax; mmax *= 2) {
    const int step = 2 * mmax;
    const double theta = kTwoPi / (sign * mmax);
    const double s = std::sin(0.5 * theta);
    const double wpr = -2.0 * s * s;
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    for (int m = 0; m < mmax; m += 2) {
      for (int i = m; i < n; i += step) {
        const int j = i + mmax;
        const double tr = wr * d[j] - wi * d[j + 1];
        const double ti = wr * d[j + 1] + wi * d[j];
        d[j] = d[i] - tr;
        d[j + 1] = d[i + 1] - ti;
        d[i] += tr;
        d[i + 1] += ti;
      }
      Rotate(wr, wi, wpr, wpi);
    }
  }
}

// Transform of a real sequence through one complex FFT of half length and the split
//   F_k = (Z_k + conj Z_(N/2-k))/2 - i/2 e^(2 pi i k/N) (Z_k - conj Z_(N/2-k));
// element 0 holds F_0 and element 1 F_(N/2), both real.
void TVector::RealFFT(int sign) {
  const int n = GetLength();
  if (n < 4 || !IsPowerOfTwo(n)) throw EVector(kVectorLengths);
  double* d = FData.data();
  const bool forward = sign == 1;
  double theta = std::numbers::pi / static_cast<double>(n / 2);
  double c2 = 0.5;
  if (forward) {
    c2 = -0.5;
    ComplexFFT(1);
  } else {
    theta = -theta;
  }
  constexpr double c1 = 0.5;
  const double s = std::sin(0.5 * theta);
  const double wpr = -2.0 * s * s;
  const double wpi = std::sin(theta);
  double wr = 1.0 + wpr;
  double wi = wpi;
  for (int i = 1; i < n / 4; ++i) {
    const int i1 = 2 * i;
    const int i2 = i1 + 1;
    const int i3 = n - i1;
    const int i4 = i3 + 1;
    const double h1r = c1 * (d[i1] + d[i3]);
    const double h1i = c1 * (d[i2] - d[i4]);
    const double h2r = -c2 * (d[i2] + d[i4]);
    const double h2i = c2 * (d[i1] - d[i3]);
    d[i1] = h1r + wr * h2r - wi * h2i;
    d[i2] = h1i + wr * h2i + wi * h2r;
    d[i3] = h1r - wr * h2r + wi * h2i;
    d[i4] = -h1i + wr * h2i + wi * h2r;
    Rotate(wr, wi, wpr, wpi);
  }
  const double first = d[0];
  if (forward) {
    d[0] = first + d[1];
    d[1] = first - d[1];
  } else {
    d[0] = c1 * (first + d[1]);
    d[1] = c1 * (first - d[1]);
    ComplexFFT(-1);
  }
}

// |F_k|^2 for k = 0 .. n/2 from the packed RealFFT layout; later elements 0.
void TVector::PowerSpectrum() {
  const int n = GetLength();
  if (n == 0) return;
  const int m = n / 2;
  const double last = n > 1 ? FData[1] : 0.0;
  FData[0] *= FData[0];
  for (int k = 1; k < m; ++k) {
    const double re = FData[U(2 * k)];
    const double im = FData[U(2 * k + 1)];
    FData[U(k)] = re * re + im * im;
  }
  if (m >= 1) FData[U(m)] = last * last;
  for (int k = m + 1; k < n; ++k) FData[U(k)] = 0.0;
}

// Multiplies frequency k = 2 pi k / period by the Gaussian kernel's transform
//   exp(-bandwidth^2 omega_k^2 / 2).
void TVector::GaussianSmoothTransform(double period, double bandwidth) {
  const int n = GetLength();
  if (n < 2) return;
  auto factor = [&](int k) {
    const double omega = 2.0 * std::numbers::pi * k / period;
    return std::exp(-0.5 * bandwidth * bandwidth * omega * omega);
  };
  for (int k = 1; k < n / 2; ++k) {
    const double f = factor(k);
    FData[U(2 * k)] *= f;
    FData[U(2 * k + 1)] *= f;
  }
  FData[1] *= factor(n / 2);
}

// Least-squares cross-validation of a Gaussian kernel (d = (x_i - x_j)/h over pairs i < j):
//   LSCV(h) = [ (2A + n) / (sqrt(2) n^2 h) - 2 (2B) / (h n (n - 1)) ] / sqrt(2 pi),
//   A = sum exp(-d^2/4), B = sum exp(-d^2/2).
double TVector::CrossValidationScore(const TVariateArray& h) const {
  if (h.empty()) throw EVector(kVectorLengths);
  const int count = GetLength();
  const double n = static_cast<double>(count);
  const double bandwidth = h[0];
  if (!(bandwidth > 0.0)) return 99999.0 * n * n;
  if (count < 2) throw EVector(kVectorLengths);  // one point has no pair to leave out
  double a = 0.0;
  double b = 0.0;
  const double inv = 1.0 / bandwidth;
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      const double d = (FData[U(i)] - FData[U(j)]) * inv;
      const double d2 = d * d;
      a += std::exp(-d2 / 4.0);
      b += std::exp(-d2 / 2.0);
    }
  }
  const double score = (2.0 * a + n) / (std::numbers::sqrt2 * n * n * bandwidth) -
                       2.0 * (2.0 * b) / (bandwidth * n * (n - 1.0));
  return score / std::sqrt(2.0 * std::numbers::pi);
}

// The same score from a binned power spectrum P_k at omega_k = 2 pi k / period:
//   LSCV(h) = period sum_k (exp(-h^2 omega_k^2) - 2 exp(-h^2 omega_k^2 / 2)) P_k + c / h.
double TVector::BinnedCrossValidationScore(const TVariateArray& params) const {
  if (params.size() < 3) throw EVector(kVectorLengths);
  const double h = params[0];
  const double period = params[1];
  const double correction = params[2];
  if (!(h > 0.0)) return 1000.0;
  constexpr double kRelativeStop = 3e-8;
  const int last = GetHigh() / 2;
  double sum = 0.0;
  for (int k = 1; k <= last; ++k) {
    const double omega = 2.0 * std::numbers::pi * k / period;
    const double e = h * h * omega * omega;
    const double term = (std::exp(-e) - 2.0 * std::exp(-e / 2.0)) * FData[U(k)];
    sum += term;
    if (std::fabs(term) < kRelativeStop * std::fabs(sum)) break;
  }
  return period * sum + correction / h;
}

}  // namespace qf
