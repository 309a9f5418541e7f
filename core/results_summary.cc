/*
 * Builds an assessment's results summary as plain-text lines. GetSummary writes the header: the
 * name, the seven basic-information fields in a fixed order, then the model type. SummariseResults
 * puts that header first and follows it with the current scenario's settings and then its results.
 */
#include "core/results_summary.h"

#include <string>

namespace qf {

void GetSummary(const TKovaCatchEffort& doc, TStringList& lines) {
  lines.push_back(doc.Name());
  for (BasicInfo which :
       {BasicInfo::FisheryName, BasicInfo::FisheryArea, BasicInfo::SpeciesGroup, BasicInfo::CatchUnit,
        BasicInfo::EffortUnit, BasicInfo::LengthUnit, BasicInfo::TimeUnit}) {
    // Each field is written as its label, " : ", then the document's text, e.g. "Catch Unit : t".
    lines.push_back(std::string(BasicInfoLabel(which)) + " : " + doc.Info(which));
  }
  lines.push_back("Model Type : " + std::string(ModelTypeText(doc.ModelType())));
}

TStringList SummariseResults(const TKovaCatchEffort& doc) {
  TStringList lines;
  GetSummary(doc, lines);
  TStringList gears, species;
  // Gear and species names are gathered in index order and become the column headings of the
  // scenario's settings tables, e.g. "Gear G1 G2 ".
  for (std::int32_t g = 0; g < doc.GearCount(); ++g) gears.push_back(doc.GetGearName(g));
  for (std::int32_t i = 0; i < doc.SpeciesCount(); ++i) species.push_back(doc.GetSpeciesName(i));
  doc.CurrentScenario().GetSettingsText(lines, gears, species);
  doc.CurrentScenario().GetResultsText(lines);
  return lines;
}

}  // namespace qf
