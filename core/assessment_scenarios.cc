// The document's scenarios: selecting, adding, deleting and renaming them, and the current
// scenario's settings that the document forwards.
#include <algorithm>

#include "core/assessment_document.h"
#include "stream/check.h"

namespace qf {
namespace {

size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}

}  // namespace

TScenario& TKovaCatchEffort::Scenario(std::int32_t i) const {
  QF_CHECK(i >= 0 && i < ScenarioCount(), "scenario " + std::to_string(i));
  return *FScenarios[U(i)];
}

std::string TKovaCatchEffort::GetScenarioName(std::int32_t i) const {
  return i >= 0 && i < ScenarioCount() ? FScenarios[U(i)]->Name() : std::string();
}

void TKovaCatchEffort::SelectScenario(std::int32_t i) {
  i = std::clamp(i, 0, ScenarioCount() - 1);
  if (i != FCurrentScenario) {
    CurrentScenario().Pack();
    FCurrentScenario = i;
  }
  TScenario& s = CurrentScenario();
  s.Unpack();
  s.SetComponentCount(FDensities->DensityCount());
  FDensities->SetMonteCarlo(s.MonteCarlo());
}

void TKovaCatchEffort::AddScenario() {
  auto s = std::make_unique<TScenario>();
  s->AssignSettings(CurrentScenario());
  FScenarios.push_back(std::move(s));
  SelectScenario(ScenarioCount() - 1);
  RenameCurrentScenario("New Scenario " + std::to_string(ScenarioCount() - 1));
}

void TKovaCatchEffort::DeleteScenario(std::int32_t i) {
  if (i < 0 || i >= ScenarioCount() || ScenarioCount() == 1) return;
  const bool wasCurrent = i == FCurrentScenario;
  FScenarios.erase(FScenarios.begin() + i);
  if (i < FCurrentScenario) --FCurrentScenario;
  if (wasCurrent) {
    // The deleted scenario's flags must not stay with the densities: select its successor
    // fully. FCurrentScenario may now point past the list; SelectScenario clamps it.
    FCurrentScenario = std::min(FCurrentScenario, ScenarioCount() - 1);
    SelectScenario(FCurrentScenario);
    ApplyScenarioToManager();
  }
}

void TKovaCatchEffort::RenameCurrentScenario(const std::string& text) {
  auto moving = std::move(FScenarios[U(FCurrentScenario)]);
  moving->SetName(text);
  FScenarios.erase(FScenarios.begin() + FCurrentScenario);
  // The place among the others, found in the list without the scenario itself.
  const auto at = std::find_if(FScenarios.begin(), FScenarios.end(),
                               [&](const std::unique_ptr<TScenario>& s) { return !(s->Name() < text); });
  FCurrentScenario = static_cast<std::int32_t>(at - FScenarios.begin());
  FScenarios.insert(at, std::move(moving));
}

// --- The current scenario's settings ----------------------------------------------------------

void TKovaCatchEffort::SetVariedControl(int dimension, int code) {
  TScenario& s = CurrentScenario();
  if (s.IsRangeValid(code)) s.SetVariedControl(dimension, code);
}

void TKovaCatchEffort::SetMonteCarlo(bool flag) {
  FDensities->SetMonteCarlo(flag);
  CurrentScenario().SetMonteCarlo(flag);
}

void TKovaCatchEffort::SetIncrements(std::int32_t n) {
  CurrentScenario().SetIncrements(n);
  FEconomics->SetStepCount(n + 1);
}

void TKovaCatchEffort::ApplyScenarioToManager() {
  TScenario& s = CurrentScenario();
  FEconomics->TakeScenarioSettings(s);
  // Each density takes the scenario's component flag: no densities are held yet.
  s.SetComponentCount(FDensities->DensityCount());
}

}  // namespace qf
