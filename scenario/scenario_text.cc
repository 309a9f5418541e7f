// The scenario's blocks of the results summary: its settings and its results, as lines.
#include "scenario/scenario.h"
#include "stats/stat_format.h"

namespace qf {
namespace {

// Separates each label from its value in the summary lines.
constexpr const char* kSep = " : ";

// Every floating value in both blocks goes through this one format, so settings and results read
// alike.
std::string FloatText(double x) {
  return FormatGeneral(x, 15, 0);
}

}  // namespace

// Appends the settings block to lines. The gear or species names head each control's row, and its
// values appear in the same order as the names.
void TScenario::GetSettingsText(TStringList& lines, const TStringList& gearNames,
                                const TStringList& speciesNames) const {
  // With no varied control, code 0 is shown as the main control.
  const int main = FVariedControls.empty() ? 0 : FVariedControls[0];
  lines.emplace_back("");
  lines.push_back("Scenario" + std::string(kSep) + FName);
  lines.emplace_back("SETTINGS");
  lines.push_back("Main Control" + std::string(kSep) + std::string(ControlName(main)));
  for (int code = 0; code < kControlCount; ++code) {
    const std::string name(ControlName(code));
    if (code == ctRefuge) {
      // Refuge is a single value, so only its first element is written, and .at(0) raises if it is
      // empty.
      lines.push_back("Current " + name + kSep + FloatText(GetControlCurrent(code).at(0)));
      // The main control gets no New line, since its values in a run come from the steps.
      if (code != main) lines.push_back("New " + name + kSep + FloatText(GetControlNew(code).at(0)));
      continue;
    }
    // A disabled quota takes a single line in place of its values.
    if (code == ctCatchQuota && !FControlEnabled[ctCatchQuota]) {
      lines.emplace_back("Quota control is not applied");
      continue;
    }
    const bool gear = IsGearControl(code);
    lines.push_back(name);
    std::string owners = gear ? "Gear " : "Species ";
    // Names and values are each followed by a space, so every row ends with a trailing space.
    for (const auto& n : gear ? gearNames : speciesNames) owners += n + " ";
    lines.push_back(owners);
    std::string current = "Current ";
    for (double x : GetControlCurrent(code)) current += FloatText(x) + " ";
    lines.push_back(current);
    if (code == main) {
      lines.emplace_back("");
    } else {
      std::string next = "New ";
      for (double x : GetControlNew(code)) next += FloatText(x) + " ";
      lines.push_back(next);
    }
  }
  // Exactly one of fisher preferences or the price-cost ratio is reported, and likewise for the
  // discount below.
  lines.push_back(FUseFisherPreferences
                      ? std::string("Fisher preferences used")
                      : "Price-cost ratio used" + std::string(kSep) + FloatText(FPriceCostRatio));
  lines.push_back(FUseFisherDiscount
                      ? std::string("Fisher discount used")
                      : "Default discount used" + std::string(kSep) + FloatText(FDefaultDiscount));
  lines.emplace_back(FUseFisherImportance ? "Fisher importance" : "Fisher importance NOT used");
  lines.push_back("Limit state (overfishing point) for stock" + std::string(kSep) +
                  std::to_string(FLimitState));
  lines.push_back("Maximum acceptable probability for overfishing" + std::string(kSep) +
                  std::to_string(FMaxProbability));
  lines.emplace_back("Simulation Settings");
  lines.push_back("Number of simulations" + std::string(kSep) + std::to_string(FSimulations));
  lines.push_back("Population projection time" + std::string(kSep) + std::to_string(FProjectionTime));
}

void TScenario::GetResultsText(TStringList& lines) const {
  lines.emplace_back("");
  lines.emplace_back("RESULTS");
  // With no results the block ends after a single line asking for an analysis.
  if (!HasResults()) {
    lines.emplace_back("An analysis is required first");
    return;
  }
  lines.push_back("Target Control" + std::string(kSep) + FloatText(FTargetControl));
  lines.push_back("Limit Control" + std::string(kSep) + FloatText(FLimitControl));
  for (int i = 0; i < kReferencePointCount; ++i) {
    const TStat* stat = FReferenceStats[static_cast<size_t>(i)].get();
    // A reference point with no statistic is left out of the block.
    if (!stat) continue;
    std::string line = std::string(ReferencePointName(i)) + kSep;
    // A density writes its own summary, and any other statistic writes its mean.
    if (const auto* density = dynamic_cast<const TGraphPDFVector*>(stat)) {
      line += density->GetSummaryText();
    } else {
      line += FloatText(stat->GetMean());
    }
    lines.push_back(line);
  }
}

}  // namespace qf
