// TStockAssessmentInterview: records, sizes, the exchange with the document and the editor, the
// analysis that turns each interview into a logistic parameter sample, the sheet reader and the
// stream section.
#include "fisherydata/interview.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/grid_text.h"
#include "population/logistic.h"

namespace qf {
namespace {

// Converts the model's int32 positions and counts to vector sizes and indices; Len converts back.
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}
std::int32_t Len(size_t n) {
  return static_cast<std::int32_t>(n);
}

// Cap on halvings in SolveGrowthRate: once it is passed, the current midpoint is returned even if
// the path misses the target by more than the tolerance.
constexpr int kMaxBisections = 100;
// Largest rate of the bisection: the logistic map stays bounded below 2.
constexpr double kUpperRate = 1.9999999;
// Counts a stream section may declare.
constexpr std::int32_t kMaxGears = 1000;
constexpr std::int32_t kMaxInterviews = 1000000;

// False for zero, negatives, infinities and NaN, since every comparison with NaN is false.
bool PositiveFinite(double x) {
  return x > 0.0 && std::isfinite(x);
}

// Every corrupt-stream message starts with kInterviewCorrupt and puts the detail after it in
// parentheses; the tests match on that prefix.
[[noreturn]] void Corrupt(const std::string& what) {
  throw EStockAssessmentInterview(std::string(kInterviewCorrupt) + " (" + what + ")");
}

}  // namespace

// The three parameter names come from a logistic model, so columns 0 to 2 written by Analyse carry
// its names; SetGearCount adds the catchabilities.
TStockAssessmentInterview::TStockAssessmentInterview() {
  SetTitle("Interviews");
  SetParamCount(3);
  const TLogistic names(0);
  for (std::int32_t i = 0; i < 3; ++i) SetParamName(i, names.GetParamName(i));
}

// Delegating first sets the title and the three names before the stream is read; Load is named
// with its class so this class's version runs.
TStockAssessmentInterview::TStockAssessmentInterview(TReader& r) : TStockAssessmentInterview() {
  TStockAssessmentInterview::Load(r);
}

// ---------------------------------------------------------------------------------------------
// Records

FisherRec& TStockAssessmentInterview::Current() {
  // One test covers both the -1 cursor of an empty set and any cursor past the last record.
  if (FCurrentFisher < 0 || FCurrentFisher > FFisherHigh)
    throw EStockAssessmentInterview(kNoInterviewSelected);
  return FFishers[U(FCurrentFisher)];
}

const FisherRec& TStockAssessmentInterview::Current() const {
  // The const version reuses the check and lookup of the non-const one, which only reads.
  return const_cast<TStockAssessmentInterview*>(this)->Current();
}

// Unlike Current this takes any position; the message counts interviews from 1.
const FisherRec& TStockAssessmentInterview::Fisher(std::int32_t i) const {
  if (i < 0 || i > FFisherHigh) {
    throw EStockAssessmentInterview(std::string(kNoInterviewSelected) + " (interview " +
                                    std::to_string(i + 1) + " of " + std::to_string(GetFisherCount()) + ")");
  }
  return FFishers[U(i)];
}

void TStockAssessmentInterview::SetFisherName(std::string name) {
  Current().FisherName = std::move(name);
}
void TStockAssessmentInterview::SetTimeFishing(double x) {
  Current().TimeFishing = x;
}
void TStockAssessmentInterview::SetLastYearCPUE(double x) {
  Current().LastYearCPUE = x;
}
void TStockAssessmentInterview::SetVirginCPUELow(double x) {
  Current().VirginCPUELow = x;
}
void TStockAssessmentInterview::SetVirginCPUEHigh(double x) {
  Current().VirginCPUEHigh = x;
}
void TStockAssessmentInterview::SetRecoveryPeriod(double x) {
  Current().RecoveryPeriod = x;
}
// Returned by reference so callers write CPUE entries straight into the record at the cursor.
TVariateArray& TStockAssessmentInterview::GetFisherCPUE() {
  return Current().GearCPUE;
}

// Keeps the cursor invariant: -1 with no records, else a valid position. Example: three records
// and a cursor of 7 give 2; records added while the cursor is -1 move it to 0.
void TStockAssessmentInterview::ClampCursor() {
  FCurrentFisher = FFisherHigh < 0 ? -1 : std::clamp(FCurrentFisher, 0, FFisherHigh);
}

void TStockAssessmentInterview::SelectFisher(std::int32_t i) {
  FCurrentFisher = i;
  ClampCursor();
}

// With no records both values are -1, so the cursor stays -1.
std::int32_t TStockAssessmentInterview::NextFisher() {
  if (FCurrentFisher < FFisherHigh) ++FCurrentFisher;
  return FCurrentFisher;
}

// ---------------------------------------------------------------------------------------------
// Sizes

void TStockAssessmentInterview::SetFisherCount(std::int32_t n) {
  // Returning early on an unchanged count leaves the cursor alone. New records get G zero CPUE
  // entries, so every record keeps one entry per gear, which Analyse, Save and AddFisherRow rely
  // on; shrinking drops records from the end.
  n = std::max(n, 0);
  if (n == GetFisherCount()) return;
  FisherRec blank;
  blank.GearCPUE.assign(U(GetGearCount()), 0.0);
  FFishers.resize(U(n), blank);
  FFisherHigh = n - 1;
  ClampCursor();
}

void TStockAssessmentInterview::SetGearCount(std::int32_t G) {
  G = std::max(G, 0);
  if (G == GetGearCount()) return;
  // Each gear adds one catchability parameter. Resizing the total effort and every record keeps
  // them all at G entries, and parameter 3 may need its gear name again.
  SetParamCount(3 + G);
  FTotalEffort.resize(U(G), 0.0);
  for (auto& f : FFishers) f.GearCPUE.resize(U(G), 0.0);
  FGearHigh = G - 1;
  NameFirstGear();
}

void TStockAssessmentInterview::NameFirstGear() {
  // Renames only while names are attached and a gear exists. An index outside the names falls back
  // to "q". Example: names Trap and Net with index 1 give "Net"; index -1 gives "q".
  if (!FEffortNames || FGearHigh < 0) return;
  if (FGearIndex < 0 || U(FGearIndex) >= FEffortNames->size())
    SetParamName(3, "q");
  else
    SetParamName(3, (*FEffortNames)[U(FGearIndex)]);
}

void TStockAssessmentInterview::SetEffortNames(const TStringList* names) {
  FEffortNames = names;
  // SetGearCount renames only when the count changes, so this call covers a set that already had
  // one gear.
  SetGearCount(1);
  NameFirstGear();
}

void TStockAssessmentInterview::SetGearIndex(std::int32_t i) {
  // Every value below -1 means no gear, like -1 itself.
  FGearIndex = std::max(i, -1);
  NameFirstGear();
}

void TStockAssessmentInterview::SetTotalEffort(std::int32_t g, double x) {
  if (g < 0 || g > FGearHigh) {
    throw EStockAssessmentInterview("Error: gear " + std::to_string(g) + " is outside the set's " +
                                    std::to_string(GetGearCount()) + " gears");
  }
  FTotalEffort[U(g)] = x;
}

// ---------------------------------------------------------------------------------------------
// Exchange

std::int32_t TStockAssessmentInterview::GetCPUETotals(double& sum, double& count) const {
  // Adds to whatever the caller's totals already hold, so totals can run over several sets.
  // Records with no entries or a missing entry 0 are skipped. Example: CPUEs 4 and missing give
  // sum 4, count 1.
  for (const auto& f : FFishers) {
    if (f.GearCPUE.empty() || IsMissing(f.GearCPUE[0])) continue;
    sum += f.GearCPUE[0];
    count += 1.0;
  }
  return FGearIndex;
}

double TStockAssessmentInterview::GetTotalEffort() const {
  return FTotalEffort.empty() ? 0.0 : FTotalEffort[0];
}

void TStockAssessmentInterview::SetStandardisedEffort(const TVariateArray& efforts) {
  // Without a gear index the set keeps its own effort; Analyse uses this value only when it is at
  // least gear 0's total.
  if (FGearIndex < 0) return;
  if (U(FGearIndex) >= efforts.size()) {
    throw EStockAssessmentInterview("Error: no standardised effort for gear " + std::to_string(FGearIndex) +
                                    " (" + std::to_string(efforts.size()) + " given)");
  }
  FStandardisedEffort = efforts[U(FGearIndex)];
}

// The blank first entry heads the editor's number column; the CPUE heading takes the gear's name
// only when the gear index falls inside the attached names.
void TStockAssessmentInterview::AddHeaderRow(TStringList& list) const {
  list.push_back("");
  for (const char* h :
       {"Name", "Time Fishing", "Last Year CPUE", "Virgin CPUE Low", "Virgin CPUE High", "Recovery period"})
    list.push_back(h);
  if (FGearIndex < 0 || !FEffortNames || U(FGearIndex) >= FEffortNames->size())
    list.push_back("CPUE");
  else
    list.push_back((*FEffortNames)[U(FGearIndex)] + " CPUE");
}

// Has no entry for the number column: the name, the five values, then one text per CPUE entry.
void TStockAssessmentInterview::AddFisherRow(TStringList& list) const {
  const FisherRec& f = Current();
  list.push_back(f.FisherName);
  for (double x : {f.TimeFishing, f.LastYearCPUE, f.VirginCPUELow, f.VirginCPUEHigh, f.RecoveryPeriod})
    list.push_back(TextFromNumber(x));
  for (double x : f.GearCPUE) list.push_back(TextFromNumber(x));
}

void TStockAssessmentInterview::AddTotalEffortRow(TStringList& list) const {
  for (double x : FTotalEffort) list.push_back(TextFromNumber(x));
}

// ---------------------------------------------------------------------------------------------
// Analysis

double TStockAssessmentInterview::SolveGrowthRate(double target, double period, double start) const {
  // Written with a negation so a NaN target also gives 0; a target of exactly 1 is still solved.
  if (!(target > 0.0) || target > 1.0) return 0.0;
  // The period splits into whole steps of the map and a final fraction applied as part of one
  // linear step. Example: start 0.4, r 0.5 and period 2.5 give 0.52, 0.6448, then 0.6448 + 0.5 x
  // 0.6448 x 0.5 x 0.3552 = 0.70205824.
  const double whole = std::trunc(period);
  const double part = period - whole;
  const auto steps = static_cast<long long>(whole);
  // The unfished logistic path x -> x (1 + r - r x), then a fraction of a step.
  auto trajectory = [&](double r) {
    double x = start;
    for (long long i = 0; i < steps; ++i) x = x * (1.0 + r - r * x);
    return x + part * x * (r - r * x);
  };
  // Bisection on [0, kUpperRate] starting at 1. An end value above the target lowers the upper
  // bound to the midpoint; otherwise the midpoint becomes the lower bound.
  double lower = 0.0;
  double upper = kUpperRate;
  double mid = 1.0;
  double x = trajectory(mid);
  for (int i = 0;;) {
    if (x > target)
      upper = mid;
    else
      lower = mid;
    mid = (lower + upper) / 2.0;
    x = trajectory(mid);
    ++i;
    // The tolerance applies to the path's end value, not to r. It is tested after each halving,
    // and once the cap is passed the midpoint is returned either way.
    if (std::fabs(x - target) < FTolerance || i > kMaxBisections) return mid;
  }
}

// Per interview, with m = (L + H)/2 the mid unexploited CPUE:
//   a = c0/m (biomass now over the unexploited), b = L/m (where the recovery ends),
//   r from the recovery a -> b in P steps of the unfished logistic path,
//   harvest fraction per unit effort u = (1 - a) r / E at equilibrium, else
//   u = (cLast - cNow + r cLast (1 - y/m)) / (E cLast), with the CPUEs shrunk towards the mean,
//   q = -ln(1 - u), Binf = cNow / (q a).
void TStockAssessmentInterview::Analyse() {
  // No records leaves nothing to analyse. No gears means no CPUE column, which is reported as gear
  // 0.
  if (FFisherHigh < 0) throw EStockAssessmentInterview(kNoInterviewData);
  const std::int32_t G = GetGearCount();
  if (G < 1) throw EStockAssessmentInterview(std::string(kDefineCPUE) + "0");
  // Every refusal names the fisher, so the message points at the record.
  auto refuse = [](const FisherRec& f) { throw EStockAssessmentInterview(kDataInvalid + f.FisherName); };
  // Every record is checked before any mean is taken: one bad record would spoil them all.
  for (const auto& f : FFishers) {
    const double L = f.VirginCPUELow;
    const double H = f.VirginCPUEHigh;
    const double c0 = f.GearCPUE[0];
    // Negated comparisons refuse NaN as well; L < H with a positive mean makes m positive for the
    // divisions below.
    if (!((L + H) / 2.0 > 0.0) || !(L < H)) refuse(f);
    if (!PositiveFinite(c0) || !PositiveFinite(f.LastYearCPUE) || !PositiveFinite(f.RecoveryPeriod))
      refuse(f);
    // a >= b: the stock would already be past the end of its recovery.
    if (!(c0 < L)) refuse(f);
  }
  // Per-gear sums and counts skip missing CPUE. After the checks every record has a finite gear-0
  // CPUE, so count[0] is the record count; it also divides the last-year sum, of which only entry
  // 0 is used.
  std::vector<double> sumLast(U(G), 0.0);
  std::vector<double> sumCPUE(U(G), 0.0);
  std::vector<double> count(U(G), 0.0);
  for (const auto& f : FFishers) {
    sumLast[0] += f.LastYearCPUE;
    for (std::int32_t g = 0; g < G; ++g) {
      if (IsMissing(f.GearCPUE[U(g)])) continue;
      sumCPUE[U(g)] += f.GearCPUE[U(g)];
      count[U(g)] += 1.0;
    }
  }
  for (std::int32_t g = 0; g < G; ++g) {
    // A zero or unset total effort is refused here only while gear names are attached. Without
    // names a zero gear adds nothing to E, and an all-zero effort is caught when E is checked.
    if (!(FTotalEffort[U(g)] > 0.0) && FEffortNames)
      throw EStockAssessmentInterview(kDefineTotalEffort + std::to_string(g));
    if (count[U(g)] == 0.0) throw EStockAssessmentInterview(kDefineCPUE + std::to_string(g));
  }
  std::vector<double> meanCPUE(U(G));
  for (std::int32_t g = 0; g < G; ++g) meanCPUE[U(g)] = sumCPUE[U(g)] / count[U(g)];
  const double meanLast = sumLast[0] / count[0];
  // s = sqrt(n) sets the shrinkage: each CPUE becomes ((s - 1) mean + own) / s. Example: one
  // interview gives s = 1 and no shrinkage; four give s = 2, the average of the own value and the
  // mean.
  const double s = std::sqrt(count[0]);

  const size_t n = FFishers.size();
  // Samples are built aside and written only after every record passes, so a refusal midway leaves
  // the parameter columns as they were.
  std::vector<TVariateArray> samples(n, TVariateArray(U(3 + G)));
  // A local copy, so FStandardisedEffort changes only when every record passes.
  double standardised = FStandardisedEffort;
  for (size_t k = 0; k < n; ++k) {
    const FisherRec& f = FFishers[k];
    const double L = f.VirginCPUELow;
    const double m = (L + f.VirginCPUEHigh) / 2.0;
    const double y = f.LastYearCPUE;
    const double c0 = f.GearCPUE[0];
    const double a = c0 / m;
    const double b = L / m;
    const double cLast = ((s - 1.0) * meanLast + y) / s;
    const double cNow = ((s - 1.0) * meanCPUE[0] + c0) / s;
    const double r = SolveGrowthRate(b, f.RecoveryPeriod, a);
    double E = 0.0;
    // E is the fishery's effort in gear-0 units. It is the document's standardised effort when a
    // gear index is set and that effort is at least gear 0's own total. Otherwise each gear's
    // total is converted by the ratio of its mean CPUE to gear 0's. E depends on no single record,
    // so every interview gets the same E.
    if (FGearIndex >= 0 && standardised >= FTotalEffort[0]) {
      E = standardised;
    } else {
      for (std::int32_t g = 0; g < G; ++g) {
        if (FTotalEffort[U(g)] != 0.0) E += FTotalEffort[U(g)] * meanCPUE[U(g)] / meanCPUE[0];
      }
      standardised = E;
    }
    if (!PositiveFinite(E)) throw EStockAssessmentInterview(kDefineTotalEffort + std::string("0"));
    // Example for one interview: L 8 and H 12 give m 10; c0 4 gives a 0.4; y 4.5 and r 0.5 give u
    // = (4.5 - 4 + 0.5 x 4.5 x 0.55) / (4.5 E) = 1.7375 / (4.5 E), which is 0.01 for E = 173.75 /
    // 4.5. At equilibrium with E = 30, u = 0.6 x 0.5 / 30 = 0.01.
    const double u =
        FEquilibrium ? (1.0 - a) * r / E : (cLast - cNow + r * cLast * (1.0 - y / m)) / (E * cLast);
    // Written so that a NaN u is refused too.
    if (!(u > 0.0 && u < 1.0)) refuse(f);
    // The fraction per unit effort becomes an instantaneous rate; u below 1 keeps the log finite.
    // Example: u 0.01 gives q 0.01005034.
    const double q = -std::log1p(-u);
    TVariateArray& v = samples[k];
    v[0] = a;
    v[1] = r;
    // Example: cNow 4, q 0.01005034 and a 0.4 give Binf about 994.99.
    v[2] = cNow / (q * a);
    v[3] = q;
    // Other gears' catchabilities scale gear 0's q by the fisher's CPUE ratio, and a missing CPUE
    // leaves that sample missing. Example: q 0.0100071 with CPUEs 2 and 4 gives 0.0050036.
    for (std::int32_t g = 1; g < G; ++g) {
      const double c = f.GearCPUE[U(g)];
      v[U(3 + g)] = IsMissing(c) ? MissingValue : q * c / c0;
    }
  }
  // Stored only now, after every record has passed.
  FStandardisedEffort = standardised;
  // Resizes the columns to one sample per interview, then fills parameter i of sample k.
  SetSampleCount(Len(n));
  for (size_t k = 0; k < n; ++k) {
    for (std::int32_t i = 0; i < 3 + G; ++i) FParamData[U(i)]->SetValue(Len(k), samples[k][U(i)]);
  }
}

// Without records nothing is analysed, and the samples and message are left as they are.
void TStockAssessmentInterview::RefreshParamData() {
  if (FFisherHigh >= 0) {
    try {
      Analyse();
      SetMessage("");
    } catch (const Error& e) {
      // Samples written before a failure would count as real ones: keep none.
      SetSampleCount(0);
      SetMessage(e.what());
    }
  }
  // The base refresh runs whether the analysis succeeded, failed or was skipped.
  TModel::RefreshParamData();
}

bool TStockAssessmentInterview::Simulate(const ProgressCallback& /*progress*/) {
  // Analyse throws instead of returning false, so a return always reports true.
  Analyse();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Sheet

void TStockAssessmentInterview::LoadFromSheet(const CellRange& range) {
  const std::int32_t G = GetGearCount();
  const std::int32_t c = range.ColumnCount();
  // G + 6 columns hold the name, five values and G CPUEs. A G + 7 range is accepted too, but its
  // last column is never read. Example: one gear takes 7 or 8 columns.
  if (c != G + 6 && c != G + 7) {
    throw EStockAssessmentInterview(std::string(kIncorrectColumns) + " (" + std::to_string(c) +
                                    " selected; " + std::to_string(G + 6) + " or " + std::to_string(G + 7) +
                                    " expected)");
  }
  // Row 1 holds the headings, so a range of one row or none holds no interviews.
  const std::int32_t n = range.RowCount() - 1;
  if (n < 1)
    throw EStockAssessmentInterview(std::string(kNoInterviewsInSelection) + " (row 1 holds the headings)");
  static const char* const kValueErrors[] = {
      "Error: invalid time fishing", "Error: invalid last year CPUE", "Error: invalid low unexploited CPUE",
      "Error: invalid high unexploited CPUE", "Error: invalid recovery period"};
  // Read into a new list: a failure keeps the interviews held before.
  std::vector<FisherRec> read(U(n));
  for (std::int32_t k = 0; k < n; ++k) {
    // Rows and columns count from 1. Record k sits in row k + 2, with the name in column 1, the
    // five values in columns 2 to 6 and gear g's CPUE in column 7 + g.
    const std::int32_t row = k + 2;
    FisherRec& f = read[U(k)];
    const CellValue name = range.Cell(row, 1);
    if (name.kind != CellKind::Text)
      throw EStockAssessmentInterview("Error: invalid fisher name (row " + std::to_string(row) + ")");
    f.FisherName = name.text;
    double* fields[] = {&f.TimeFishing, &f.LastYearCPUE, &f.VirginCPUELow, &f.VirginCPUEHigh,
                        &f.RecoveryPeriod};
    for (int j = 0; j < 5; ++j) {
      const CellValue cell = range.Cell(row, j + 2);
      if (cell.kind != CellKind::Number)
        throw EStockAssessmentInterview(std::string(kValueErrors[j]) + " (row " + std::to_string(row) + ")");
      *fields[j] = cell.number;
    }
    // CPUE cells that are empty or hold text are left missing instead of refused.
    f.GearCPUE.assign(U(G), MissingValue);
    for (std::int32_t g = 0; g < G; ++g) {
      const CellValue cell = range.Cell(row, 7 + g);
      if (cell.kind == CellKind::Number) f.GearCPUE[U(g)] = cell.number;
    }
  }
  // Committed only after every row has been read; the gear count is unchanged, and the cursor
  // moves to the first record.
  FFishers = std::move(read);
  FFisherHigh = n - 1;
  SelectFisher(0);
}

// ---------------------------------------------------------------------------------------------
// Stream

void TStockAssessmentInterview::GetParamFormats(FormatArray& formats, std::int32_t offset) const {
  // G + 7 entries, the editor's column count. The array only grows, and entries outside the range
  // are left alone.
  const std::int32_t count = GetGearCount() + 7;
  if (Len(formats.size()) < offset + count) formats.resize(U(offset + count), ftFloat);
  formats[U(offset)] = ftString;
  for (std::int32_t i = 1; i < count; ++i) formats[U(offset + i)] = ftFloat;
}

void TStockAssessmentInterview::GetParamLevels(LevelListArray& levels, std::int32_t offset) const {
  const std::int32_t count = GetGearCount() + 7;
  if (Len(levels.size()) < offset + count) levels.resize(U(offset + count));
  // Clears the level list of every entry in the range.
  for (std::int32_t i = 0; i < count; ++i) levels[U(offset + i)].reset();
}

// The write order is the layout Load reads; the standardised effort and the gear names are not
// written.
void TStockAssessmentInterview::Save(TWriter& w) const {
  TModel::Save(w);
  w.WriteInteger(GetGearCount());
  w.WriteInteger(GetFisherCount());
  w.WriteInteger(FGearIndex);
  WriteVariateArray(w, FTotalEffort);
  // A reserved Float, always 0, which Load reads and discards.
  w.WriteFloat(0.0);
  w.WriteBoolean(FEquilibrium);
  for (const auto& f : FFishers) {
    w.WriteString(f.FisherName);
    for (double x : {f.TimeFishing, f.LastYearCPUE, f.VirginCPUELow, f.VirginCPUEHigh, f.RecoveryPeriod})
      w.WriteFloat(x);
    for (double x : f.GearCPUE) w.WriteFloat(x);
  }
}

void TStockAssessmentInterview::Load(TReader& r) {
  // The base section comes first and sets FCount, the parameter count checked against the gear
  // count below.
  TModel::Load(r);
  const std::int32_t G = r.ReadInteger();
  const std::int32_t n = r.ReadInteger();
  const std::int32_t index = r.ReadInteger();
  // Counts are checked before any vector is sized from them.
  if (G < 0 || G > kMaxGears) Corrupt("gear count " + std::to_string(G));
  if (n < 0 || n > kMaxInterviews) Corrupt("interview count " + std::to_string(n));
  if (index < -1) Corrupt("gear index " + std::to_string(index));
  // Parameters must number 3 + G so each gear has its catchability column. Example: a section with
  // 5 parameters and G = 5 is refused.
  if (FCount != 3 + G) Corrupt(std::to_string(FCount) + " parameters for " + std::to_string(G) + " gears");
  TVariateArray effort;
  ReadVariateArray(r, effort);
  if (Len(effort.size()) != G)
    Corrupt(std::to_string(effort.size()) + " total efforts for " + std::to_string(G) + " gears");
  (void)r.ReadFloat();
  const bool equilibrium = r.ReadBoolean();
  // Reads into locals, so this class's members change only after the whole section has been read.
  std::vector<FisherRec> read(U(n));
  for (auto& f : read) {
    f.FisherName = r.ReadString();
    for (double* x :
         {&f.TimeFishing, &f.LastYearCPUE, &f.VirginCPUELow, &f.VirginCPUEHigh, &f.RecoveryPeriod})
      *x = r.ReadFloat();
    f.GearCPUE.resize(U(G));
    for (double& x : f.GearCPUE) x = r.ReadFloat();
  }
  FGearHigh = G - 1;
  FTotalEffort = std::move(effort);
  FGearIndex = index;
  FEquilibrium = equilibrium;
  FFishers = std::move(read);
  FFisherHigh = n - 1;
  // The names pointer is not streamed, so a loaded set starts with none attached.
  FEffortNames = nullptr;
  SelectFisher(0);
}

}  // namespace qf
