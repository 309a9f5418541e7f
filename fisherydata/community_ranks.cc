// TSpAbModel: the expected abundance at each rank under the geometric, broken-stick, log-series
// and log-normal models of a community of T species, S of them observed.
#include <cmath>
#include <limits>
#include <string>

#include "fisherydata/community_model.h"
#include "numeric/grid_text.h"
#include "stats/normal.h"

namespace qf {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kNewtonSteps = 100;
constexpr double kNewtonStop = 1e-4;
// Abundance classes the log-series slots may walk through: about 7 N/T are needed, so this
// allows N/T up to some 10^8 (a few seconds) and refuses larger totals instead of hanging.
constexpr double kMaxLogSeriesClasses = 1e9;

size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}

}  // namespace

// Newton's method on y = ln(1 - x) for g(y) = y d1 + T/N = 0 with d1 = e^y / (1 - e^y), whose
// derivative is d1 (1 + y + y d1). Without a limit the search settles on x <= 0 when N <= T
// (no community has fewer individuals than species), so that case, a search that does not
// settle, and an x that is not strictly inside (0, 1) all give NaN.
double TSpAbModel::SolveLogSeries(std::int32_t T, double N) {
  if (T < 1 || !(N > static_cast<double>(T)) || !std::isfinite(N)) return kNaN;
  const double ratio = static_cast<double>(T) / N;
  double y = std::log(0.01);
  for (int k = 0; k < kNewtonSteps; ++k) {
    const double d1 = 1.0 / (std::exp(-y) - 1.0);
    const double d = (y * d1 + ratio) / (d1 * (y * d1 + y + 1.0));
    y -= d;
    if (!std::isfinite(y)) return kNaN;
    if (std::fabs(d) < kNewtonStop) {
      const double x = 1.0 - std::exp(y);
      return x > 0.0 && x < 1.0 ? x : kNaN;
    }
  }
  return kNaN;
}

bool TSpAbModel::ComputeRankAbundances() {
  const std::int32_t S = GetSpeciesCount();
  const std::int32_t T = FTotalSpecies;
  TVariateArray& a = FRankAbundance;
  if (S == 0) return true;
  auto infeasible = [&a] {
    for (double& v : a) v = kNaN;
    return false;
  };
  switch (FModelType) {
    case smGeometric: {
      a[0] = FValues[0];
      for (std::int32_t r = 0; r + 1 < S; ++r) a[U(r + 1)] = a[U(r)] * FValues[1];
      return true;
    }
    case smBrokenStick: {
      // a[r] = (N/T) sum_{j = r+1}^{T} 1/j, the sum built from j = T down.
      const double share = FValues[0] / T;
      double sum = 0.0;
      for (std::int32_t j = T; j >= 1; --j) {
        sum += 1.0 / j;
        if (j - 1 < S) a[U(j - 1)] = share * sum;
      }
      return true;
    }
    case smLogSeries: {
      const double N = FValues[0];
      if (T == 1) {
        a[0] = N;
        return true;
      }
      const double x = SolveLogSeries(T, N);
      if (std::isnan(x)) return infeasible();
      if (N / T * 7.0 > kMaxLogSeriesClasses) {
        throw ECommunity("Error: a log series of " + TextFromNumber(N) + " individuals in " +
                         std::to_string(T) +
                         " species has too many abundance classes to rank (at most about " +
                         TextFromNumber(kMaxLogSeriesClasses / 7.0) + " individuals per species)");
      }
      // Species of abundance n make up f_n = x^n / (n L) of the species, L = -ln(1 - x), and
      // n f_n of the individuals (in units of N/T). Slots of 1/T of the species are cut from
      // the rarest; m and s are the species and individuals not yet given to a slot.
      const double L = -std::log(1.0 - x);
      const double slot = 1.0 / T;
      double n = 1.0;
      double f = x / L;
      double m = f;
      double s = f;
      std::int32_t i = T - 1;
      do {
        // Rank 0 is never cut here: it takes the rest, the tail included, below.
        while (m >= slot && i > 0) {
          const double o = s * slot / m;
          if (i <= S - 1) a[U(i)] = T * o;
          --i;
          s -= o;
          m -= slot;
        }
        n += 1.0;
        f = f * x * (n - 1.0) / n;
        m += f;
        s += n * f;
      } while (i != 0);
      // The last class added is replaced by the whole tail: k f_k = x^k / L, so
      // sum_{k >= n} k f_k = n f_n / (1 - x).
      a[0] = T * ((s - n * f) + n * f / (1.0 - x));
      return true;
    }
    case smLogNormal: {
      const double scale = FValues[1];
      if (!(scale > 0.0)) return infeasible();
      // The smallest abundance at rank 0, unlike the other types.
      for (std::int32_t r = 0; r < S; ++r)
        a[U(r)] = std::exp(FValues[0] + scale * TNormal::InverseCdf((2.0 * r + 1.0) / (2.0 * S)));
      return true;
    }
    default:
      return true;
  }
}

}  // namespace qf
