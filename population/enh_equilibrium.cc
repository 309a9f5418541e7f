// The enhancement model's equilibria: the balance of biomass whose root is the equilibrium under
// the current regime, the unexploited state, the catch of the step now and the equilibrium
// yield at a multiple of the current effort.
#include <algorithm>
#include <cmath>
#include <string>

#include "numeric/brent.h"
#include "population/enh_neg_exp.h"

namespace qf {

namespace {
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}
constexpr double kZero = 1e-12;
constexpr int kExpansions = 100;
constexpr double kExpansion = 1.25;
constexpr const char* kCheckParameters = "Error in routine: Check population parameters";

// The recruitment fixed point stops when no component of the spawning biomass changes by more
// than this fraction of the total: the hatchery-type share converges only by the factor
// 1 - h2 a repetition, so a test on the total alone stops it early.
constexpr double kSpawnerTolerance = 1e-14;
constexpr int kPlainSteps = 3;
// Relative step of the difference Jacobian: about the square root of the double precision.
constexpr double kDifferenceStep = 1e-8;
// The root of the balance: the bracket is closed to a few units in the last place, or the
// relative imbalance is below 1e-14. Projections from the equilibrium then repeat it to ~1e-12.
constexpr double kRootRelTolerance = 2e-16;
constexpr double kRootBalanceTolerance = 1e-14;
constexpr double kRootAbsTolerance = 1e-300;
constexpr int kRootIterations = 200;
}  // namespace

void TEnhNegExp::ZeroState() {
  for (std::int32_t i = 0; i <= FLastAge; ++i) {
    FWild[i] = FHatchery[i] = FStocked[i] = FCatchAtAge[i] = 0.0;
  }
  FWildSSB = FHatcherySSB = FStockedSSB = 0.0;
  FWildBiomass = FHatcheryBiomass = FStockedBiomass = 0.0;
  FTotalBiomass = 0.0;
}

double TEnhNegExp::FishingAt(std::int32_t t, double L, bool perGear) {
  double F = 0.0;
  for (std::int32_t g = 0; g < FGearHigh + 1; ++g) {
    const double f = (*FGears)[U(g)]->LengthFishingMortality(t, L);
    if (perGear) FGearF[U(g)] = f;
    F += f;
  }
  return F;
}

double TEnhNegExp::EquilibriumBalance(const TVariateArray& x) {
  if (x.empty())
    throw EPopulation(std::string(kPopulationIndexError) + ": EquilibriumBalance needs one value");
  return EquilibriumBalance(x[0]);
}

// Recruits at the fixed point of recruitment and the spawners (aged 1 and over) that produce
// them: S = G R(S) for each component, with G the spawning biomass per recruit (weight per
// fish) and R the recruitment of the projection (fish per year).
void TEnhNegExp::SettleRecruitment(double Gw, double Gh, double D) {
  if (D == 0.0) {
    // Wild fish only (hatchery-origin spawners need releases to start): S = Gw R and
    // R = a S / (1 + a S / b) give R = b (1 - 1 / (a Gw)), or no stock when a Gw <= 1.
    const double aG = FValues[U(epA)] * Gw;
    FWild[0] = aG > 1.0 ? FValues[U(epB)] * (1.0 - 1.0 / aG) : 0.0;
    FHatchery[0] = FStocked[0] = 0.0;
    return;
  }
  // One pass of recruitment: spawners (wild, hatchery-type, stocked) to the spawners their
  // recruits become, by the projection's own recruitment, without touching the model's state.
  const double perRecruit[3] = {Gw, Gh, Gh};
  auto map = [&](const double* S, double* out) { RecruitsFrom(S, D, perRecruit, out); };
  // Plain repetition converges slowly (the hatchery-type share by 1 - h2 a step), so after a
  // few plain steps each repetition tries a Newton step on S - map(S) = 0 with a difference
  // Jacobian, kept only when it lands on non-negative spawners with a smaller residual.
  double S[3] = {Gw * FValues[U(epB)], 0.0, Gh * D};
  double next[3];
  double lastChange = -1.0;
  const int repetitions = FSearchLimits.recruitmentRepetitions;
  bool converged = false;
  for (int rep = 0; rep < repetitions; ++rep) {
    map(S, next);
    const double total = next[0] + next[1] + next[2];
    const double limit = kSpawnerTolerance * total;
    double r[3];
    double change = 0.0;
    bool settled = true;
    for (int k = 0; k < 3; ++k) {
      r[k] = next[k] - S[k];
      change += r[k];
      settled = settled && std::fabs(r[k]) <= limit;
    }
    change = std::fabs(change);
    if (!std::isfinite(change)) {
      FValid = false;
      throw EPopulation(std::string(kCheckParameters) +
                        " (the recruitment is not finite at spawning biomass " +
                        std::to_string(S[0] + S[1] + S[2]) + ")");
    }
    if (settled) {
      converged = true;
      break;
    }
    bool stepped = false;
    if (rep >= kPlainSteps) {
      // J = d map / dS - I by forward differences, then J dS = -r by Cramer's rule.
      double J[3][3];
      double probe[3], moved[3];
      for (int c = 0; c < 3; ++c) {
        const double h = kDifferenceStep * std::max(std::fabs(S[c]), total) + 1e-300;
        for (int k = 0; k < 3; ++k) probe[k] = S[k];
        probe[c] += h;
        map(probe, moved);
        for (int k = 0; k < 3; ++k) J[k][c] = (moved[k] - probe[k] - r[k]) / h;
      }
      const double det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                         J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                         J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
      if (std::isfinite(det) && det != 0.0) {
        double trial[3];
        for (int c = 0; c < 3; ++c) {
          double M[3][3];
          for (int k = 0; k < 3; ++k) {
            for (int m = 0; m < 3; ++m) M[k][m] = m == c ? -r[k] : J[k][m];
          }
          const double dc = M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                            M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                            M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
          trial[c] = S[c] + dc / det;
        }
        if (trial[0] >= 0.0 && trial[1] >= 0.0 && trial[2] >= 0.0 &&
            std::isfinite(trial[0] + trial[1] + trial[2])) {
          double image[3];
          map(trial, image);
          double rt = 0.0, rs = 0.0;
          for (int k = 0; k < 3; ++k) {
            rt += std::fabs(image[k] - trial[k]);
            rs += std::fabs(r[k]);
          }
          if (rt < rs) {
            for (int k = 0; k < 3; ++k) S[k] = trial[k];
            stepped = true;
          }
        }
      }
    }
    if (!stepped) {
      if (lastChange >= 0.0 && change >= lastChange) {
        // Not contracting (a two-cycle or worse): damp by taking the mean.
        for (int k = 0; k < 3; ++k) S[k] = 0.5 * (S[k] + next[k]);
      } else {
        for (int k = 0; k < 3; ++k) S[k] = next[k];
      }
    }
    lastChange = change;
  }
  if (!converged) {
    FValid = false;
    throw EPopulation(std::string(kCheckParameters) + " (the recruitment did not settle in " +
                      std::to_string(repetitions) + " repetitions)");
  }
  FWildSSB = S[0];
  FHatcherySSB = S[1];
  FStockedSSB = S[2];
  Recruit(D);
}

// The equilibrium built with the growth of biomass B (weight):
//   l = max(Linf - g B, f Linf), L_0 = Lr, L_i = l - (l - L_(i-1)) e^-K (lengths),
//   survival from age i - 1 to i: s_i = exp(-(F(L_(i-1)) - k ln(L_(i-1) / (l (e^K - 1) + L_(i-1))))),
//   with k = M / (Linf K) (dimensionless), the plus group surviving at s_(A+1) from L_A;
//   spawning biomass per recruit G = sum_i Mat(L_i) W_i prod_(j<=i) s_j (+ the plus group), in
//   weight per recruit.
// Recruitment and spawning biomass are then brought to their joint fixed point, and the
// numbers at age follow from the recruits.
double TEnhNegExp::EquilibriumBalance(double B) {
  ++FBalanceEvaluations;
  const std::int32_t A = FLastAge;
  const double Linf = FValues[U(epLinf)];
  const double K = FValues[U(epK)];
  const double e1 = std::exp(-K);
  const double e2 = std::exp(K) - 1.0;
  const double kw = FValues[U(epMw)] / (Linf * K);
  const double ks = FValues[U(epMs)] / (Linf * K);
  const double l = std::max(Linf - FValues[U(epG)] * B, FMinLinfFraction * Linf);
  const double D = FCurrentStockingDensity;
  const std::int32_t t = FNowStep;
  double* L = FLengthAtAge.data();
  double* W = FWeightAtAge.data();

  // Spawning biomass per recruit, wild (G) and hatchery-type or stocked (H); G0 is the part of
  // the recruits themselves, which have not spawned when they recruit.
  L[0] = FValues[U(epLr)];
  W[0] = WeightAt(L[0]);
  const double G0 = Maturity(L[0]) * W[0];
  double G = G0;
  double H = G0;
  double lw = 1.0;
  double ls = 1.0;
  for (std::int32_t i = 1; i <= A; ++i) {
    const double Lp = L[i - 1];
    const double F = FishingAt(t, Lp, false);
    const double lny = std::log(Lp / (l * e2 + Lp));
    FSurvWild[U(i)] = std::exp(-(F - kw * lny));
    FSurvStock[U(i)] = std::exp(-(F - ks * lny));
    L[i] = l - (l - Lp) * e1;
    W[i] = WeightAt(L[i]);
    const double m = Maturity(L[i]) * W[i];
    lw *= FSurvWild[U(i)];
    ls *= FSurvStock[U(i)];
    G += m * lw;
    H += m * ls;
  }
  {
    const double LA = L[A];
    const double F = FishingAt(t, LA, false);
    const double lny = std::log(LA / (l * e2 + LA));
    const double sw = std::exp(-(F - kw * lny));
    const double ss = std::exp(-(F - ks * lny));
    FSurvWild[U(A + 1)] = sw;
    FSurvStock[U(A + 1)] = ss;
    const double m = Maturity(LA) * W[A];
    if (sw < 1.0) G += m * lw * sw / (1.0 - sw);
    if (ss < 1.0) H += m * ls * ss / (1.0 - ss);
  }

  SettleRecruitment(G - G0, H - G0, D);

  // Numbers at age from the recruits; the plus group holds N_A s / (1 - s) more.
  double wildB = FWild[0] * W[0];
  double hatchB = FHatchery[0] * W[0];
  double stockB = FStocked[0] * W[0];
  double wildS = FWild[0] * G0;
  double hatchS = FHatchery[0] * G0;
  double stockS = FStocked[0] * G0;
  for (std::int32_t i = 1; i <= A; ++i) {
    FWild[i] = FWild[i - 1] * FSurvWild[U(i)];
    FHatchery[i] = FHatchery[i - 1] * FSurvStock[U(i)];
    FStocked[i] = FStocked[i - 1] * FSurvStock[U(i)];
    if (i == A) {
      const double sw = FSurvWild[U(A + 1)];
      const double ss = FSurvStock[U(A + 1)];
      if (sw < 1.0) FWild[A] += FWild[A] * sw / (1.0 - sw);
      if (ss < 1.0) {
        FHatchery[A] += FHatchery[A] * ss / (1.0 - ss);
        FStocked[A] += FStocked[A] * ss / (1.0 - ss);
      }
    }
    const double m = Maturity(L[i]) * W[i];
    wildB += FWild[i] * W[i];
    hatchB += FHatchery[i] * W[i];
    stockB += FStocked[i] * W[i];
    wildS += FWild[i] * m;
    hatchS += FHatchery[i] * m;
    stockS += FStocked[i] * m;
  }
  FWildBiomass = wildB;
  FHatcheryBiomass = hatchB;
  FStockedBiomass = stockB;
  FWildSSB = wildS;
  FHatcherySSB = hatchS;
  FStockedSSB = stockS;
  FTotalBiomass = wildB + hatchB + stockB;
  // Scaled by the larger of the two so that a stock that dies out at the trial biomass gives
  // -1 rather than an overflow; the sign, and so the root, are those of B' - B.
  const double scale = std::max(FTotalBiomass, B);
  return scale > 0.0 ? (FTotalBiomass - B) / scale : 0.0;
}

double TEnhNegExp::CheckedBalance(double x) {
  const double v = EquilibriumBalance(x);
  if (!std::isfinite(v)) {
    throw EPopulation(std::string(kCheckParameters) + ": the equilibrium balance is not finite at biomass " +
                      std::to_string(x));
  }
  return v;
}

// The balance's root between a and b, whose balances fa and fb are known and differ in sign.
double TEnhNegExp::SolveBalanceRoot(double a, double fa, double b, double fb, double last) {
  auto same = [](double p, double q) { return (p > 0.0 && q > 0.0) || (p < 0.0 && q < 0.0); };
  if (same(fa, fb))
    throw EPopulation(std::string(kCheckParameters) + ": no equilibrium between the biomasses tried");
  const TRootSettings set{kRootRelTolerance, kRootAbsTolerance, kRootBalanceTolerance, kRootIterations};
  double x = 0.0;
  if (!BrentRoot([this](double t) { return CheckedBalance(t); }, a, fa, b, fb, last, set, x)) {
    throw EPopulation(std::string(kCheckParameters) + ": the equilibrium biomass did not settle in " +
                      std::to_string(kRootIterations) + " iterations");
  }
  return x;
}

// The balance B'(x) - x falls with x (more biomass, slower growth), and B' changes much more
// slowly than x, so a previous equilibrium x0 and its image B'(x0) usually bracket the new
// root closely. Without a previous equilibrium, or when they do not bracket it, the search
// starts from (1 - f) Linf / g (0.4 W(Linf) b without density dependence) and grows by 1.25
// until the balance turns negative, at most 100 times.
void TEnhNegExp::SolveEquilibrium() {
  EnsureScratch();
  for (std::int32_t g = 0; g < GearCount(); ++g) Gear(g).SelectCatchability(FInstanceNumber);
  const double b = FValues[U(epB)];
  if (!(b > 0.0)) {
    ZeroState();
    FMaxSSB = 0.0;
    return;
  }
  FValid = false;
  if (FLastEquilibrium > 0.0 && std::isfinite(FLastEquilibrium)) {
    const double x0 = FLastEquilibrium;
    const double f0 = CheckedBalance(x0);
    if (std::fabs(f0) <= kRootBalanceTolerance) {
      FValid = true;
      return;
    }
    const double x1 = FTotalBiomass;
    if (x1 > 0.0) {
      const double f1 = CheckedBalance(x1);
      if ((f0 > 0.0) != (f1 > 0.0) || f1 == 0.0) {
        FLastEquilibrium = SolveBalanceRoot(x0, f0, x1, f1, x1);
        FValid = true;
        return;
      }
    }
  }
  const double Linf = FValues[U(epLinf)];
  const double g = FValues[U(epG)];
  double x = g > 0.0 ? (1.0 - FMinLinfFraction) * Linf / g : WeightAt(Linf) * b * 0.4;
  double lower = 0.0;
  double f = CheckedBalance(x);
  for (int n = 0; f > 0.0 && n < kExpansions; ++n) {
    lower = x;
    x *= kExpansion;
    f = CheckedBalance(x);
  }
  if (f > 0.0) throw EPopulation(kCheckParameters);
  const double upper = x;
  const double fUpper = f;
  const double fLower = CheckedBalance(lower);
  FLastEquilibrium = SolveBalanceRoot(lower, fLower, upper, fUpper, lower);
  FValid = true;
}

// Unexploited biomass with recruitment b and the growth of asymptote l, wild mortality only:
// N_0 = b, N_i = N_(i-1) (L_(i-1)/(l (e^K - 1) + L_(i-1)))^kw, the plus group N_(A-1) s/(1 - s)
// with s from L_(A-1). Fills the wild numbers, lengths and weights, and FMaxSSB.
double TEnhNegExp::UnexploitedBiomassAt(double l) {
  const std::int32_t A = FLastAge;
  const double Linf = FValues[U(epLinf)];
  const double K = FValues[U(epK)];
  const double b = FValues[U(epB)];
  const double e1 = std::exp(-K);
  const double e2 = std::exp(K) - 1.0;
  const double kw = FValues[U(epMw)] / (Linf * K);
  double* L = FLengthAtAge.data();
  double* W = FWeightAtAge.data();
  L[0] = FValues[U(epLr)];
  W[0] = WeightAt(L[0]);
  FWild[0] = b;
  double S = Maturity(L[0]) * b * W[0];
  double B = b * W[0];
  for (std::int32_t i = 1; i <= A; ++i) {
    const double Lp = L[i - 1];
    L[i] = l - (l - Lp) * e1;
    W[i] = WeightAt(L[i]);
    const double s = std::exp(kw * std::log(Lp / (l * e2 + Lp)));
    FWild[i] = i < A ? FWild[i - 1] * s : FWild[i - 1] * s / (1.0 - s);
    S += Maturity(L[i]) * FWild[i] * W[i];
    B += FWild[i] * W[i];
  }
  for (std::int32_t i = 0; i <= A; ++i) FHatchery[i] = FStocked[i] = 0.0;
  FMaxSSB = S;
  FTotalBiomass = B;
  return B;
}

// The unexploited biomass B solves B = B'(max(Linf - g B, f Linf)). B' grows with the
// asymptote, which falls with B, so B'(l(B)) - B falls from B'(Linf) > 0 at B = 0 to at most 0
// at B = B'(Linf): the root lies in that bracket and is unique. (A repetition of B := B'(l)
// can stop at a B whose l it never used, or oscillate for ever.)
void TEnhNegExp::SolveUnexploited() {
  EnsureScratch();
  const double b = FValues[U(epB)];
  if (!(b > 0.0)) {
    FTotalBiomass = 0.0;
    FMaxSSB = 0.0;
    FUnexploitedBiomass = 0.0;
    return;
  }
  TFPGuard guard;
  const double Linf = FValues[U(epLinf)];
  const double g = FValues[U(epG)];
  const double floor = FMinLinfFraction * Linf;
  bool finite = true;
  double last = 0.0;
  auto h = [&](double B) {
    last = B;
    const double Bn = UnexploitedBiomassAt(std::max(Linf - g * B, floor));
    if (!std::isfinite(Bn) || !std::isfinite(FMaxSSB)) {
      finite = false;
      return 0.0;  // ends the search; reported below
    }
    return Bn - B;
  };
  const double upper = UnexploitedBiomassAt(std::max(Linf, floor));
  finite = std::isfinite(upper) && std::isfinite(FMaxSSB);
  bool settled = true;
  if (finite && g != 0.0 && upper > 0.0) {
    const double hUpper = h(upper);
    if (finite && hUpper < 0.0) {
      const TRootSettings set{FTolerance, 0.0, 0.0, kUnexploitedRepetitions};
      double B = 0.0;
      settled = BrentRoot(h, 0.0, upper, upper, hUpper, upper, set, B);
    }
  }
  if (!finite || guard.Faulted()) {
    FMaxSSB = 0.0;
    FTotalBiomass = 0.0;
    FUnexploitedBiomass = -1.0;
    FValid = false;
    return;
  }
  if (!settled) {
    FUnexploitedBiomass = -1.0;
    FValid = false;
    throw EPopulation(std::string(kCheckParameters) + ": the unexploited biomass did not settle in " +
                      std::to_string(kUnexploitedRepetitions) + " repetitions");
  }
  (void)last;
  FUnexploitedBiomass = FTotalBiomass;
}

// The catch now from the numbers at age, by the projection's catch equation: a step from the
// state now (the equilibrium) gives, for the fish of age i - 1 reaching age i,
//   C_i = (F / Z) N_(i-1) (1 - e^-Z) with F and Z at L_(i-1), weighed at W_i;
// the plus group adds its own fish at L_A to those entering from age A - 1. Each gear takes
// its share F_j / F of every age's catch.
void TEnhNegExp::CatchNow() {
  EnsureScratch();
  const std::int32_t A = FLastAge;
  const std::int32_t t = FNowStep;
  const double Linf = FValues[U(epLinf)];
  const double K = FValues[U(epK)];
  const double e2 = std::exp(K) - 1.0;
  const double kw = FValues[U(epMw)] / (Linf * K);
  const double ks = FValues[U(epMs)] / (Linf * K);
  const double l = std::max(Linf - FValues[U(epG)] * FTotalBiomass, FMinLinfFraction * Linf);
  const double* W = FWeightAtAge.data();
  const double* L = FLengthAtAge.data();
  const std::int32_t gears = GearCount();
  for (std::int32_t g = 0; g < gears; ++g) FGearCatchNow[U(g)] = 0.0;
  FWildCatch = FHatcheryCatch = FStockedCatch = 0.0;
  FCatchAtAge[0] = 0.0;
  for (std::int32_t i = 1; i <= A; ++i) {
    const double Lp = L[i - 1];
    const double F = FishingAt(t, Lp, true);
    if (std::fabs(F) <= kZero) {
      FCatchAtAge[i] = 0.0;
      continue;
    }
    const double lny = std::log(Lp / (l * e2 + Lp));
    const double Zw = F - kw * lny;
    const double Zs = F - ks * lny;
    const double fw = F / Zw * (1.0 - std::exp(-Zw));
    const double fs = F / Zs * (1.0 - std::exp(-Zs));
    const double cw = FWild[i - 1] * fw;
    const double ch = FHatchery[i - 1] * fs;
    const double cs = FStocked[i - 1] * fs;
    FCatchAtAge[i] = cw + ch + cs;
    FWildCatch += cw * W[i];
    FHatcheryCatch += ch * W[i];
    FStockedCatch += cs * W[i];
    for (std::int32_t g = 0; g < gears; ++g) FGearCatchNow[U(g)] += FGearF[U(g)] * FCatchAtAge[i] * W[i] / F;
  }
  // The plus group's own fish, at L_A.
  const double LA = L[A];
  const double F = FishingAt(t, LA, true);
  if (std::fabs(F) > kZero) {
    const double lny = std::log(LA / (l * e2 + LA));
    const double Zw = F - kw * lny;
    const double Zs = F - ks * lny;
    const double fw = F / Zw * (1.0 - std::exp(-Zw));
    const double fs = F / Zs * (1.0 - std::exp(-Zs));
    const double cw = FWild[A] * fw;
    const double ch = FHatchery[A] * fs;
    const double cs = FStocked[A] * fs;
    const double c = cw + ch + cs;
    FCatchAtAge[A] += c;
    FWildCatch += cw * W[A];
    FHatcheryCatch += ch * W[A];
    FStockedCatch += cs * W[A];
    for (std::int32_t g = 0; g < gears; ++g) FGearCatchNow[U(g)] += FGearF[U(g)] * c * W[A] / F;
  }
}

double TEnhNegExp::YieldAtEffort(const TVariateArray& x) {
  if (x.empty()) throw EPopulation(std::string(kPopulationIndexError) + ": YieldAtEffort needs one value");
  return YieldAtEffort(x[0]);
}

// The equilibrium yield with every gear's effort now multiplied by x. The effort, and the gear
// catches now, are restored afterwards whatever happens.
double TEnhNegExp::YieldAtEffort(double x) {
  if (!(x > 0.0)) return 0.0;
  const std::int32_t gears = GearCount();
  EnsureScratch();
  // Puts back the efforts now however the search ends.
  struct Restore {
    TEnhNegExp& m;
    std::int32_t n = 0;
    ~Restore() {
      for (std::int32_t g = 0; g < n; ++g) m.Gear(g).SetEffortAt(m.FNowStep, m.FSavedEffortNow[U(g)]);
    }
  } restore{*this};
  for (std::int32_t g = 0; g < gears; ++g) {
    const double e = Gear(g).EffortAt(FNowStep);
    FSavedEffortNow[U(g)] = e;
    restore.n = g + 1;
    Gear(g).SetEffortAt(FNowStep, e * x);
  }
  SolveEquilibrium();
  CatchNow();
  double y = 0.0;
  for (std::int32_t g = 0; g < gears; ++g) y += FGearCatchNow[U(g)];
  return y;
}

}  // namespace qf
