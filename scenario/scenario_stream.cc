// The stream sections of TScenario: the version-5 section that Save writes and Load reads,
// and the shorter section of version-2 and version-3 files. Every count and index read is
// checked against the eight controls, the gear and species counts and the level grid.
#include <algorithm>
#include <memory>

#include "numeric/vector.h"
#include "scenario/scenario.h"

namespace qf {
namespace {

size_t U(std::int64_t i) {
  return static_cast<size_t>(i);
}

constexpr std::int32_t kStatisticHigh = kReferencePointCount - 1;
constexpr std::int32_t kControlHigh = kControlCount - 1;
// Smallest stream form of a statistic: class code, vector length and role, count, mean.
constexpr std::uint64_t kMinStatisticBytes = 8;

[[noreturn]] void Corrupt() {
  throw EScenario(kScenarioCorrupt);
}

std::int32_t ClassCode(const TStat& s) {
  if (dynamic_cast<const TGraphPDFVector*>(&s)) return 2;
  if (dynamic_cast<const TPDFVector*>(&s)) return 1;
  return 0;
}

std::unique_ptr<TStat> ReadStatistic(TReader& r) {
  std::unique_ptr<TStat> s;
  switch (r.ReadInteger()) {
    case 0:
      s = std::make_unique<TStat>();
      break;
    case 1:
      s = std::make_unique<TPDFVector>();
      break;
    case 2:
      s = std::make_unique<TGraphPDFVector>();
      break;
    default:
      Corrupt();
  }
  s->Load(r);
  return s;
}

// Increments beyond the vector limit could not be laid out as levels.
bool IncrementsValid(std::int32_t n) {
  return n >= 0 && n < kMaxVectorLength;
}

bool MatrixShaped(const TVariateMatrix& m, size_t rows, size_t columns) {
  if (m.size() != rows) return false;
  for (const auto& row : m) {
    if (row.size() != columns) return false;
  }
  return true;
}

}  // namespace

void TScenario::Save(TWriter& w) {
  Pack();
  w.WriteString(FName);
  w.WriteInteger(kStatisticHigh);
  w.WriteBoolean(FMonteCarlo);
  for (const auto& stat : FReferenceStats) {
    if (!stat) throw EScenario(kScenarioWriteError);
    w.WriteInteger(ClassCode(*stat));
    stat->Save(w);
  }
  w.WriteInteger(DimensionCount() - 1);
  for (std::uint8_t c : FVariedControls) w.WriteInteger(c);
  w.WriteInteger(kControlHigh);
  for (bool e : FControlEnabled) w.WriteBoolean(e);
  w.WriteBoolean(FUseFisherPreferences);
  w.WriteBoolean(FUseFisherDiscount);
  w.WriteBoolean(FUseFisherImportance);
  WriteBooleanArray(w, FComponentActive);
  for (const auto& control : FControlValues) {
    for (const auto& a : control) WriteVariateArray(w, a);
  }
  w.WriteInteger(FIncrements);
  WriteVariateMatrix(w, FLevels);
  WriteVariateMatrix(w, FProbBelowLimit);
  w.WriteFloat(FDefaultDiscount);
  w.WriteFloat(FPriceCostRatio);
  w.WriteFloat(FTargetControl);
  w.WriteFloat(FLimitControl);
  w.WriteInteger(FLimitState);
  w.WriteInteger(FMaxProbability);
  w.WriteInteger(FSimulations);
  w.WriteInteger(FProjectionTime);
  WriteVariateArray(w, FMinEnhSize);
  WriteVariateArray(w, FMaxEnhSize);
  w.WriteInteger(FResultVariables);
  w.WriteInteger(FResultTimes);
  WriteVariateArray(w, FResults);
  WriteVariateArray(w, FStartValues);
  for (auto& s : FSeries) s.Save(w);
}

void TScenario::Load(TReader& r) {
  const bool wasLive = !FPacked;
  Pack();
  try {
    LoadSection(r);
  } catch (...) {
    if (wasLive) Unpack();
    throw;
  }
  if (wasLive) Unpack();
}

void TScenario::LoadSection(TReader& r) {
  FName = r.ReadString();
  const std::int32_t high = r.ReadInteger();
  if (high < -1) Corrupt();
  r.CheckCount(std::int64_t{high} + 1, kMinStatisticBytes);
  FMonteCarlo = r.ReadBoolean();
  // Statistics past the tenth overwrite the tenth, as older files wrote them.
  std::array<std::unique_ptr<TStat>, kReferencePointCount> loaded;
  for (std::int32_t i = 0; i <= high; ++i) loaded[U(std::min(i, kStatisticHigh))] = ReadStatistic(r);

  const std::int32_t variedHigh = r.ReadInteger();
  if (variedHigh != 0 && variedHigh != 1) Corrupt();
  std::vector<std::int32_t> varied;
  for (std::int32_t d = 0; d <= variedHigh; ++d) {
    const std::int32_t code = r.ReadInteger();
    if (code < 0 || code > kControlHigh) Corrupt();
    varied.push_back(code);
  }
  // A change of dimensions clears the results: the statistics just read are installed after.
  SetDimensionCount(variedHigh + 1);
  for (size_t d = 0; d < varied.size(); ++d) SetVariedControl(static_cast<int>(d), varied[d]);
  for (std::int32_t i = 0; i < kReferencePointCount; ++i) {
    if (loaded[U(i)]) {
      FReferenceStats[U(i)] = std::move(loaded[U(i)]);
    } else if (FReferenceStats[U(i)]) {
      FReferenceStats[U(i)]->Clear();
    }
  }

  const std::int32_t enabledHigh = r.ReadInteger();
  if (enabledHigh < -1 || enabledHigh > kControlHigh) Corrupt();
  FControlEnabled.fill(false);
  for (std::int32_t c = 0; c <= enabledHigh; ++c) FControlEnabled[U(c)] = r.ReadBoolean();
  FUseFisherPreferences = r.ReadBoolean();
  FUseFisherDiscount = r.ReadBoolean();
  FUseFisherImportance = r.ReadBoolean();
  ReadBooleanArray(r, FComponentActive);
  ReadControlsChecked(r, 0, kControlHigh);

  const std::int32_t increments = r.ReadInteger();
  if (!IncrementsValid(increments)) Corrupt();
  FIncrements = increments;
  ReadVariateMatrix(r, FLevels);
  ReadVariateMatrix(r, FProbBelowLimit);
  const size_t dims = U(DimensionCount());
  if (!MatrixShaped(FLevels, dims, U(FIncrements + 1)) ||
      !MatrixShaped(FProbBelowLimit, dims, U(FIncrements + 1))) {
    Corrupt();
  }
  FDefaultDiscount = r.ReadFloat();
  FPriceCostRatio = r.ReadFloat();
  FTargetControl = r.ReadFloat();
  FLimitControl = r.ReadFloat();
  FLimitState = std::clamp(r.ReadInteger(), 0, 100);
  FMaxProbability = std::clamp(r.ReadInteger(), 0, 100);
  SetSimulations(r.ReadInteger());
  FProjectionTime = r.ReadInteger();
  ReadVariateArray(r, FMinEnhSize);
  ReadVariateArray(r, FMaxEnhSize);
  const std::int32_t variables = r.ReadInteger();
  const std::int32_t times = r.ReadInteger();
  if (variables < 0 || times < 0) Corrupt();
  FResultVariables = variables;
  FResultTimes = times;
  ReadVariateArray(r, FResults);
  ReadVariateArray(r, FStartValues);
  const auto expected = static_cast<double>(variables) * times * (FIncrements + 1.0);
  if (!FResults.empty() && static_cast<double>(FResults.size()) != expected) Corrupt();
  for (auto& s : FSeries) s.Load(r);
  for (auto& step : FCurrentStep) step = 0;
}

// Reads Minimum, Current, Maximum and New of controls first..last and checks their lengths:
// the four arrays of a control alike, every gear control as long as Effort's, every species
// control as long as Catch Quota's, the refuge a single value. Controls outside the range
// keep their arrays, which fix the counts they must agree with.
void TScenario::ReadControlsChecked(TReader& r, int first, int last) {
  std::array<std::array<TVariateArray, 4>, kControlCount> values = FControlValues;
  for (int code = first; code <= last; ++code) {
    for (auto& a : values[U(code)]) ReadVariateArray(r, a);
  }
  for (int code = 0; code < kControlCount; ++code) {
    const auto& v = values[U(code)];
    const size_t m = v[0].size();
    for (const auto& a : v) {
      if (a.size() != m) Corrupt();
    }
    size_t want = 1;
    if (IsGearControl(code)) want = values[ctEffort][0].size();
    if (IsSpeciesControl(code)) want = values[ctCatchQuota][0].size();
    if (m != want) Corrupt();
  }
  FControlValues = std::move(values);
}

void TScenario::LoadVersion3(TReader& r) {
  const std::int32_t code = r.ReadInteger();
  if (code < 0 || code > kControlHigh) Corrupt();
  r.ReadBoolean();
  // Older files hold Effort, Catch Quota and the refuge only; the other controls follow
  // their gear and species counts.
  std::array<std::array<TVariateArray, 4>, 3> read;
  for (auto& control : read) {
    for (auto& a : control) ReadVariateArray(r, a);
  }
  for (const auto& control : read) {
    for (const auto& a : control) {
      if (a.size() != control[0].size()) Corrupt();
    }
  }
  if (read[ctRefuge][0].size() != 1) Corrupt();
  SetGearCount(static_cast<std::int32_t>(read[ctEffort][0].size()));
  SetSpeciesCount(static_cast<std::int32_t>(read[ctCatchQuota][0].size()));
  for (int c = 0; c < 3; ++c) FControlValues[U(c)] = std::move(read[U(c)]);

  SetDimensionCount(1);
  SetVariedControl(0, code);
  const std::int32_t increments = r.ReadInteger();
  if (!IncrementsValid(increments)) Corrupt();
  SetIncrements(increments);
  SetSimulations(r.ReadInteger());
  TVariateMatrix levels;
  TVariateMatrix probabilities;
  ReadVariateMatrix(r, levels);
  ReadVariateMatrix(r, probabilities);
  if (!MatrixShaped(levels, 1, U(FIncrements + 1)) || !MatrixShaped(probabilities, 1, U(FIncrements + 1))) {
    Corrupt();
  }
  FLevels = std::move(levels);
  FProbBelowLimit = std::move(probabilities);
  FTargetControl = r.ReadFloat();
  FLimitControl = r.ReadFloat();
  FLimitState = std::clamp(r.ReadInteger(), 0, 100);
  FMaxProbability = std::clamp(r.ReadInteger(), 0, 100);
}

}  // namespace qf
