// The population's time frame and the series indexed by it: states, observed catch, quota,
// gear catches and gear effort.
#include <algorithm>
#include <string>

#include "population/population.h"

namespace qf {

namespace {
size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}
}  // namespace

// This applies an already checked frame to each series it sizes: the stock gets end + 1, owned
// gear catch end + 1, the quota end, and the owned catch now.
void TPopulation::CommitFrame(std::int32_t now, std::int32_t end, bool resizeCatch) {
  // Check the capacity before touching anything, so a refused frame changes nothing.
  if (end + 1 > kMaxVectorLength) throw EVector(kVectorLengths);
  FStock->Resize(end + 1);
  FNowStep = now;
  FEndStep = end;
  // Shared gear catch columns keep whatever length their owner gives them.
  if (!FSharesCatch) ResizeOwnGearCatch();
  if (FQuota && FQuota->GetLength() != end) FQuota->Resize(end);
  // Only an owned catch follows the frame: a shared one is the master's, which moves its own.
  if (resizeCatch && FOwnCatch && FOwnCatch->GetLength() != now) FOwnCatch->Resize(now);
  // FHasRates is cleared on every frame change.
  FHasRates = false;
}

void TPopulation::SetStartStep(std::int32_t t) {
  if (t == FNowStep) return;
  t = std::max(t, 0);
  // The span is kept: now 3 and end 8 moved to start 7 give end 12. A negative start is clamped to
  // 0 first.
  const std::int32_t end = t + (FEndStep - FNowStep);
  // The check comes before the gears move, so a refused start changes neither the gears nor the
  // population.
  if (end + 1 > kMaxVectorLength) throw EVector(kVectorLengths);
  for (std::int32_t g = 0; g < GearCount(); ++g) Gear(g).SetStartStep(t);
  CommitFrame(t, end, true);
}

void TPopulation::SetProjectionLength(std::int32_t n) {
  // This returns early when the span is already n + 1, before n is clamped.
  if (FEndStep - FNowStep == n + 1) return;
  n = std::max(n, 0);
  const std::int32_t now = std::max(FNowStep, 0);
  // End lies n + 1 steps after now, so now 5 and n 10 give end 16.
  const std::int32_t end = now + n + 1;
  if (end + 1 > kMaxVectorLength) throw EVector(kVectorLengths);
  for (std::int32_t g = 0; g < GearCount(); ++g) Gear(g).SetProjectionLength(n);
  CommitFrame(now, end, true);
}

void TPopulation::CheckStep(std::int32_t t, const char* operation) const {
  // Valid steps run from 0 to FEndStep inclusive.
  if (t < 0 || t > FEndStep) {
    throw EPopulation(std::string(kPopulationIndexError) + ": " + operation + ": step " + std::to_string(t) +
                      " is outside 0.." + std::to_string(FEndStep));
  }
}

TDataVector& TPopulation::GearCatchColumn(std::int32_t g) {
  // This rejects an index past FGearHigh, an index past the column array, and a null column slot.
  if (g < 0 || g > FGearHigh || U(g) >= FGearCatch->size() || !(*FGearCatch)[U(g)]) {
    throw EPopulation(std::string(kPopulationIndexError) + ": gear catch " + std::to_string(g) + " of " +
                      std::to_string(GearCount()));
  }
  return *(*FGearCatch)[U(g)];
}

double TPopulation::CatchAt(std::int32_t t) const {
  CheckStep(t, "CatchAt");
  // Observed steps come from the catch series. From its length on, the gear catches at that step
  // are summed.
  if (t < FCatch->GetLength()) return (*FCatch)[t];
  double total = 0.0;
  for (std::int32_t g = 0; g < GearCount(); ++g) total += GearCatchAt(g, t);
  return total;
}

double TPopulation::GearCatchAt(std::int32_t g, std::int32_t t) const {
  CheckStep(t, "GearCatchAt");
  // The const_cast only reaches the shared index check; the column is read, not changed.
  const TDataVector& column = const_cast<TPopulation*>(this)->GearCatchColumn(g);
  // A column can be shorter than the frame, as an external shared array may be, so the step is
  // checked against the column too.
  if (t > column.GetHigh()) {
    throw EPopulation(std::string(kPopulationIndexError) + ": GearCatchAt: step " + std::to_string(t) +
                      " is beyond the gear's catch column");
  }
  return column[t];
}

void TPopulation::SetGearCatchAt(std::int32_t g, std::int32_t t, double x) {
  CheckStep(t, "SetGearCatchAt");
  TDataVector& column = GearCatchColumn(g);
  if (t > column.GetHigh()) {
    throw EPopulation(std::string(kPopulationIndexError) + ": SetGearCatchAt: step " + std::to_string(t) +
                      " is beyond the gear's catch column");
  }
  column.SetValue(t, x);
}

double TPopulation::GearEffortAt(std::int32_t g, std::int32_t t) const {
  CheckStep(t, "GearEffortAt");
  const TGear& gear = Gear(g);
  if (t > gear.Effort().GetHigh()) {
    throw EPopulation(std::string(kPopulationIndexError) + ": GearEffortAt: step " + std::to_string(t) +
                      " is beyond the gear's effort series");
  }
  return gear.EffortAt(t);
}

void TPopulation::SetGearEffortAt(std::int32_t g, std::int32_t t, double x) {
  CheckStep(t, "SetGearEffortAt");
  TGear& gear = Gear(g);
  if (t > gear.Effort().GetHigh()) {
    throw EPopulation(std::string(kPopulationIndexError) + ": SetGearEffortAt: step " + std::to_string(t) +
                      " is beyond the gear's effort series");
  }
  gear.SetEffortAt(t, x);
}

TDataVector& TPopulation::QuotaSeries() {
  // The quota is created on first use with end elements.
  if (!FQuota) FQuota = std::make_unique<TDataVector>(FEndStep);
  return *FQuota;
}

void TPopulation::SetQuotaNow(double x) {
  TDataVector& quota = QuotaSeries();
  if (FNowStep > quota.GetHigh()) {
    throw EPopulation(std::string(kPopulationIndexError) + ": the quota series ends before step " +
                      std::to_string(FNowStep));
  }
  quota.SetValue(FNowStep, x);
}

}  // namespace qf
