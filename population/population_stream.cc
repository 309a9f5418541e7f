// The population's stream section.
#include <cmath>
#include <string>

#include "population/population.h"

namespace qf {

namespace {
// Turns a signed index into a container index; the callers here pass only 0 or more.
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}
}  // namespace

// Load reads these fields back in exactly this order. The quota and the own gear catch are written
// only behind their flags, so the flags must come before them.
void TPopulation::Save(TWriter& w) const {
  TModel::Save(w);
  FCatch->Save(w);
  w.WriteInteger(FQuota ? 1 : 0);
  if (FQuota) FQuota->Save(w);
  w.WriteBoolean(FSharesCatch);
  if (!FSharesCatch) SaveDataVectorArray(w, FOwnGearCatch);
  w.WriteInteger(FNowStep);
  w.WriteInteger(FEndStep);
  w.WriteBoolean(FValid);
  w.WriteBoolean(FStoredFlag);
  w.WriteString(FValueSeparator);
  w.WriteInteger(FStoredCode1);
  w.WriteInteger(FStoredCode2);
  w.WriteFloat(FAreaFraction);
  w.WriteFloat(FCurrentCatch);
  w.WriteFloat(FCurrentF);
  w.WriteFloat(FCurrentRefuge);
  w.WriteFloat(FNewRefuge);
  // This is the highest index, not the count: with 10 points it writes 9, and Load reads indexes 0
  // to 9.
  w.WriteInteger(kReferencePointCount - 1);
  for (double x : FReferencePoints) w.WriteFloat(x);
}

// The gear link is cleared before the base section is read, and the stream carries no gears.
void TPopulation::Load(TReader& r) {
  FGears = nullptr;
  FGearHigh = -1;
  TModel::Load(r);
  LoadPopulation(r);
}

// The catch, quota and gear catch columns are read in place as they come. Every later field is
// read into a local and stored only after all checks pass, so a corrupt section throws before the
// frame, refuges or reference points change.
void TPopulation::LoadPopulation(TReader& r) {
  // The catch section is always there; a population that uses its master's catch reads it
  // aside rather than over the master's data.
  TDataVector* catchTarget = FOwnCatch.get();
  // This vector only moves the reader past the catch section, so the fields after it line up.
  TDataVector aside(0);
  if (!catchTarget) catchTarget = &aside;
  catchTarget->Load(r);
  const std::int32_t hasQuota = r.ReadInteger();
  // A flag of 2, for example, throws before the quota is touched.
  if (hasQuota != 0 && hasQuota != 1) {
    throw EPopulation(
        WithDetail(kCorruptDataFile, "quota flag " + std::to_string(hasQuota) + ", not 0 or 1"));
  }
  if (hasQuota == 1) {
    if (!FQuota) FQuota = std::make_unique<TDataVector>(0);
    FQuota->Load(r);
  } else {
    FQuota.reset();
  }
  const bool shares = r.ReadBoolean();
  if (!shares) {
    LoadDataVectorArray(r, FOwnGearCatch);
  } else {
    FOwnGearCatch.clear();
  }
  const std::int32_t now = r.ReadInteger();
  const std::int32_t end = r.ReadInteger();
  const bool valid = r.ReadBoolean();
  const bool storedFlag = r.ReadBoolean();
  std::string separator = r.ReadString();
  const std::int32_t code1 = r.ReadInteger();
  const std::int32_t code2 = r.ReadInteger();
  const double area = r.ReadFloat();
  const double currentCatch = r.ReadFloat();
  const double currentF = r.ReadFloat();
  const double currentRefuge = r.ReadFloat();
  const double newRefuge = r.ReadFloat();
  // -1 means no reference points were stored.
  const std::int32_t high = r.ReadInteger();

  // The frame and the lengths decide every later index into the series: check them all. Every
  // model reads its first parameter (the base's "N0"), so a section without one is no model's.
  // The first rule broken is named in the message.
  std::string broken;
  // Only the first rule broken is kept, so the message names one cause.
  const auto require = [&](bool ok, const char* rule) {
    if (!ok && broken.empty()) broken = rule;
  };
  require(FCount >= 1, "a model section without parameters");
  require(now >= 0 && end >= now && end < kMaxVectorLength, "time frame outside 0 <= now <= end <= 22500");
  require(high >= -1 && high < kReferencePointCount, "more than 10 reference points");
  // The codes are later narrowed to 8 bits, so anything above 255 would wrap.
  require(code1 >= 0 && code1 <= 255 && code2 >= 0 && code2 <= 255, "stored codes outside 0..255");
  require(area > 0.0 && area <= 1.0, "area fraction outside (0, 1]");
  require(currentRefuge >= 0.0 && currentRefuge < 1.0 && newRefuge >= 0.0 && newRefuge < 1.0,
          "refuge fraction outside [0, 1)");
  // An unresolved link (negative identity) is empty until the document resolves it.
  require(catchTarget->GetIdentity() < 0 || catchTarget->GetLength() == now,
          "observed catch not of one value per step before now");
  for (const auto& column : FOwnGearCatch) {
    require(
        column && (column->GetIdentity() < 0 || column->GetLength() == end + 1 || column->GetLength() == end),
        "gear catch column not of one value per step");
  }
  if (!broken.empty()) {
    throw EPopulation(WithDetail(kCorruptDataFile,
                                 broken + ": now " + std::to_string(now) + ", end " + std::to_string(end)));
  }
  // With high = 6, seven values are read and indexes 7 to 9 are set to 0.
  for (std::int32_t i = 0; i <= high; ++i) FReferencePoints[U(i)] = r.ReadFloat();
  for (std::int32_t i = high + 1; i < kReferencePointCount; ++i) FReferencePoints[U(i)] = 0.0;

  FSharesCatch = shares;
  // When sharing with a master, the gear catch pointer is left as it was.
  if (!shares || !FMaster) FGearCatch = &FOwnGearCatch;
  FNowStep = now;
  FEndStep = end;
  FValid = valid;
  FStoredFlag = storedFlag;
  FValueSeparator = std::move(separator);
  FStoredCode1 = static_cast<std::uint8_t>(code1);
  FStoredCode2 = static_cast<std::uint8_t>(code2);
  FAreaFraction = area;
  FCurrentCatch = currentCatch;
  FCurrentF = currentF;
  FCurrentRefuge = currentRefuge;
  FNewRefuge = newRefuge;
  // Any rates read before the load belonged to other catches, so GearCatchRateAt throws until
  // ConvertCatchToRate runs again.
  FHasRates = false;
  // The stock holds one value for each step from 0 to end.
  FStock->Resize(end + 1);
  for (auto& column : FOwnGearCatch) {
    if (column->GetIdentity() >= 0 && column->GetLength() != end + 1) column->Resize(end + 1);
  }
  // The quota holds end values, and only a linked quota is resized.
  if (FQuota && FQuota->GetIdentity() >= 0 && FQuota->GetLength() != end) FQuota->Resize(end);
}

}  // namespace qf
