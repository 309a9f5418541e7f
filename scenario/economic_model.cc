// The economic model's settings: counts, prices and costs, discounting, the stocking cost
// curve and the stream section.
#include "scenario/economic_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/vector.h"

namespace qf {
namespace {

size_t U(std::int64_t i) {
  return static_cast<size_t>(i);
}

// The largest discount percentage accepted, so that the rate stays finite.
constexpr double kMaxDiscountPercent = 99.9999;

// "A", "B", ..., "Z", then "AA", "AB", ... as spreadsheet columns are named.
std::string GroupName(std::int32_t i) {
  std::string name;
  // This is bijective base 26: i 0 gives A and 25 gives Z. For i 26, k is 27, whose last letter is
  // A and whose quotient 1 adds a leading A, giving AA. The 64-bit k keeps i + 1 from overflowing.
  for (std::int64_t k = i + 1; k > 0; k = (k - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (k - 1) % 26));
  }
  return name;
}

[[noreturn]] void Corrupt() {
  throw EUtility(kUtilityCorrupt);
}

// A count read from the stream that is followed by `count` values of `minBytes` each.
std::int32_t ReadCheckedCount(TReader& r, std::uint64_t minBytes) {
  const std::int32_t n = r.ReadInteger();
  // Negative counts and counts past kMaxVectorLength are corrupt. The reader then checks the count
  // against minBytes per value.
  if (n < 0 || n > kMaxVectorLength) Corrupt();
  r.CheckCount(n, minBytes);
  return n;
}

}  // namespace

// The rate -ln(0.9), about 0.105, is what GetDiscountPercent reports as 10 percent.
TEconomicModel::TEconomicModel() : FDiscountRate(-std::log(0.9)) {}

TEconomicModel::TEconomicModel(TReader& r) : TEconomicModel() {
  // The qualified call runs this class's Load.
  TEconomicModel::Load(r);
}

// --- Counts ---------------------------------------------------------------------------------

void TEconomicModel::SetGearCount(std::int32_t n) {
  // A negative count means none, which sets FGearHigh to -1. Existing costs are kept, and new
  // gears start at 0.
  n = std::max(n, 0);
  FGearHigh = n - 1;
  FEffortCosts.resize(U(n), 0.0);
}

void TEconomicModel::SetSpeciesCount(std::int32_t n) {
  n = std::max(n, 0);
  if (n == SpeciesCount()) return;
  FSpeciesHigh = n - 1;
  FPrices.resize(U(n), 0.0);
  // Groups follow species one for one, and the species-to-group mapping is dropped.
  SetGroupCount(n);
  FSpeciesGroups.clear();
  // The group count may have agreed already while the species count differed.
  RefreshGroupNames();
}

void TEconomicModel::SetGroupCount(std::int32_t n) {
  n = std::max(n, 0);
  if (n == GroupCount()) return;
  FGroupHigh = n - 1;
  RefreshGroupNames();
}

void TEconomicModel::RefreshGroupNames() {
  FGroupNames.clear();
  // Names are kept only when the number of groups differs from the number of species; three
  // species in two groups give A and B.
  if (GroupCount() == SpeciesCount()) return;
  for (std::int32_t i = 0; i < GroupCount(); ++i) FGroupNames.push_back(GroupName(i));
}

void TEconomicModel::SetStepCount(std::int32_t n) {
  n = std::max(n, 0);
  if (n == FStepCount) return;
  FStepCount = n;
  // Each step gets a row of kUtilityProjectionUnits zeros, replacing any earlier projection.
  FProjection.assign(U(n), TVariateArray(U(kUtilityProjectionUnits), 0.0));
}

bool TEconomicModel::IsComplete() const {
  // The model is complete only with at least one gear and one species, and every cost and price
  // above 0.
  if (FEffortCosts.empty() || FPrices.empty()) return false;
  const auto positive = [](double x) { return x > 0.0; };
  return std::all_of(FEffortCosts.begin(), FEffortCosts.end(), positive) &&
         std::all_of(FPrices.begin(), FPrices.end(), positive);
}

double TEconomicModel::Utility(const TVariateArray& x) const {
  if (x.size() < 2) throw EUtility(kUtilityArgumentError);
  // The utility is the price-cost ratio times the first value, less the second.
  return FPriceCostRatio * x[0] - x[1];
}

std::int32_t TEconomicModel::ProjectionHorizon(double x) const {
  const double a = x + FDiscountRate;
  // The negated test also catches NaN, which fails every comparison.
  if (!(a > 0.0)) return kMaxProjectionHorizon;
  // ln(1000) / a time units leave e^(-a t) = 1/1000.
  const double t = std::nearbyint(std::log(1000.0) / a);
  // Huge quotients from a tiny a, infinity included, are capped.
  if (!(t < kMaxProjectionHorizon)) return kMaxProjectionHorizon;
  return static_cast<std::int32_t>(t);
}

// --- Values ---------------------------------------------------------------------------------

namespace {
[[noreturn]] void IndexOutOfRange(const char* what, std::int64_t i, size_t count) {
  // An empty array reports its range as 0..-1.
  throw EUtility(WithDetail(kUtilityIndexError, std::string(what) + " " + std::to_string(i) + " of 0.." +
                                                    std::to_string(static_cast<std::int64_t>(count) - 1)));
}
}  // namespace

double TEconomicModel::GetPrice(std::int32_t species) const {
  if (species < 0 || U(species) >= FPrices.size()) IndexOutOfRange("species", species, FPrices.size());
  return FPrices[U(species)];
}

void TEconomicModel::SetPrice(std::int32_t species, double x) {
  if (species < 0 || U(species) >= FPrices.size()) IndexOutOfRange("species", species, FPrices.size());
  FPrices[U(species)] = x;
}

double TEconomicModel::GetEffortCost(std::int32_t gear) const {
  if (gear < 0 || U(gear) >= FEffortCosts.size()) IndexOutOfRange("gear", gear, FEffortCosts.size());
  return FEffortCosts[U(gear)];
}

void TEconomicModel::SetEffortCost(std::int32_t gear, double x) {
  if (gear < 0 || U(gear) >= FEffortCosts.size()) IndexOutOfRange("gear", gear, FEffortCosts.size());
  FEffortCosts[U(gear)] = x;
}

double TEconomicModel::GetControlCost(int code) const {
  if (code < 0 || code >= kControlCount) IndexOutOfRange("control code", code, kControlCount);
  return FControlCosts[U(code)];
}

void TEconomicModel::SetControlCost(int code, double x) {
  if (code < 0 || code >= kControlCount) IndexOutOfRange("control code", code, kControlCount);
  FControlCosts[U(code)] = x;
}

double TEconomicModel::GetDiscountPercent() const {
  // This converts the continuous rate back: a rate of -ln(0.9) gives (1 - 0.9) × 100 = 10.
  return (1.0 - std::exp(-FDiscountRate)) * 100.0;
}

void TEconomicModel::SetDiscountPercent(double p) {
  if (std::isnan(p)) throw EUtility(WithDetail(kUtilityBadValue, "discount percent"));
  // The sign is ignored and the percent is capped. Both 10 and -10 give -ln(0.9), and 100 is taken
  // as 99.9999, a rate of about 13.8.
  FDiscountRate = -std::log(1.0 - std::min(std::fabs(p), kMaxDiscountPercent) / 100.0);
}

const std::string& TEconomicModel::Label(int i) const {
  // Labels are numbered 1..3; any other number throws.
  switch (i) {
    case 1:
      return FLabel1;
    case 2:
      return FLabel2;
    case 3:
      return FLabel3;
    default:
      throw EUtility(WithDetail(kUtilityIndexError, "label " + std::to_string(i) + " of 1..3"));
  }
}

void TEconomicModel::SetLabel(int i, std::string text) {
  switch (i) {
    case 1:
      FLabel1 = std::move(text);
      break;
    case 2:
      FLabel2 = std::move(text);
      break;
    case 3:
      FLabel3 = std::move(text);
      break;
    default:
      throw EUtility(WithDetail(kUtilityIndexError, "label " + std::to_string(i) + " of 1..3"));
  }
}

// --- Stocking cost curve --------------------------------------------------------------------

namespace {
// ln(cost) at the size, or NaN when the curve cannot give it.
double LogStockingCost(const TApprox& curve, double size) {
  // Any Error from Evaluate becomes NaN, which both callers treat as a size the curve cannot give.
  try {
    return curve.Evaluate(size);
  } catch (const Error&) {
    return std::numeric_limits<double>::quiet_NaN();
  }
}
}  // namespace

double TEconomicModel::GetStockingCost(double size) const {
  // An empty curve means no cost was recorded: e^0 would charge 1 for every fish.
  if (FStockingCost.PointCount() == 0) return 0.0;
  const double logCost = LogStockingCost(FStockingCost, size);
  // A size the curve cannot evaluate costs nothing here; OutsideStockingCostCurve tells callers
  // when that happened.
  if (std::isnan(logCost)) return 0.0;
  // The curve holds ln(cost), so the cost is its exponential.
  return std::exp(logCost);
}

bool TEconomicModel::OutsideStockingCostCurve(double size) const {
  // An empty curve is never outside; it charges 0.
  return FStockingCost.PointCount() > 0 && std::isnan(LogStockingCost(FStockingCost, size));
}

void TEconomicModel::AddWarning(std::string text) {
  // A text already in the list is not added again.
  if (std::find(FWarnings.begin(), FWarnings.end(), text) == FWarnings.end())
    FWarnings.push_back(std::move(text));
}

void TEconomicModel::SetStockingPointCount(std::int32_t n) {
  n = std::max(n, 0);
  while (FStockingCost.PointCount() > n) FStockingCost.DeletePoint(FStockingCost.HighPoint());
  // Growing the curve sets x at index n - 1 to 0.
  if (FStockingCost.PointCount() < n) FStockingCost.SetXAt(n - 1, 0.0);
}

double TEconomicModel::GetStockingPointCost(std::int32_t i) const {
  // The stored y is ln(cost).
  return std::exp(FStockingCost.GetY(i));
}

void TEconomicModel::SetStockingPointCost(std::int32_t i, double c) {
  // Only positive costs are stored, since only their log is defined; others are ignored.
  if (c > 0.0) FStockingCost.SetYAt(i, std::log(c));
}

void TEconomicModel::ClearStockingCost() {
  FStockingCost.SetX({});
}

// --- Stream ---------------------------------------------------------------------------------

void TEconomicModel::Save(TWriter& w) {
  w.WriteString(FLabel1);
  w.WriteString(FLabel2);
  w.WriteString(FLabel3);
  w.WriteFloat(FDiscountRate);
  w.WriteInteger(GearCount());
  w.WriteInteger(SpeciesCount());
  w.WriteInteger(GroupCount());
  WriteIntegerArray(w, FSpeciesGroups);
  FStepCount = 0;
  WriteVariateArray(w, FPrices);
  WriteVariateArray(w, FEffortCosts);
  for (double c : FControlCosts) w.WriteFloat(c);
  w.WriteFloat(FTotalControlCost);
  w.WriteFloat(FReserved);
  w.WriteFloat(FPriceCostRatio);
  w.WriteFloat(FProfitNow);
  WriteVariateMatrix(w, FProjection);
  FStockingCost.Save(w);
}

void TEconomicModel::Load(TReader& r) {
  // The curve is emptied first so nothing of the old one survives into the loaded state.
  ClearStockingCost();
  FLabel1 = r.ReadString();
  FLabel2 = r.ReadString();
  FLabel3 = r.ReadString();
  FDiscountRate = r.ReadFloat();
  // A non-finite rate is corrupt.
  if (!std::isfinite(FDiscountRate)) Corrupt();
  // Each gear and species has one float (cost, price) further on.
  const std::int32_t gears = ReadCheckedCount(r, kMinFloatBytes);
  const std::int32_t species = ReadCheckedCount(r, kMinFloatBytes);
  // Groups carry no values; they only name themselves.
  const std::int32_t groups = ReadCheckedCount(r, 0);
  // The counts are applied before the arrays are read, so a later size mismatch can be checked
  // against them.
  SetGearCount(gears);
  SetSpeciesCount(species);
  // SetSpeciesCount has already set groups equal to species. The stored group count then overrides
  // that and refreshes the names.
  SetGroupCount(groups);
  ReadIntegerArray(r, FSpeciesGroups);
  FStepCount = 0;
  ReadVariateArray(r, FPrices);
  ReadVariateArray(r, FEffortCosts);
  // Arrays whose lengths disagree with the counts read earlier are corrupt.
  if (FPrices.size() != U(species) || FEffortCosts.size() != U(gears)) Corrupt();
  // The control costs have a fixed count, so the stream stores no count for them.
  for (double& c : FControlCosts) c = r.ReadFloat();
  FTotalControlCost = r.ReadFloat();
  FReserved = r.ReadFloat();
  FPriceCostRatio = r.ReadFloat();
  FProfitNow = r.ReadFloat();
  ReadVariateMatrix(r, FProjection);
  FStockingCost.Load(r);
}

}  // namespace qf
