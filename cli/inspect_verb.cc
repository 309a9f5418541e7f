// quillfin inspect FILE [--json]: opens an assessment file and prints the whole document - the
// basic information, species, gears, parameters, economics, scenarios and status lines. An open
// error prints the system's message and, on a second line, where reading stopped.
#include <cmath>
#include <nlohmann/json.hpp>

#include "cli/verb.h"
#include "core/assessment_file.h"
#include "vocabulary/control_codes.h"

namespace qf::cli {
namespace {

using nlohmann::json;

// Pairs a JSON key with the basic-information item it reads, so the text and JSON printers walk
// one list in one order.
struct Field {
  const char* jsonKey;
  BasicInfo info;
};

// Both DocumentJson and PrintText iterate this table, so an entry added here appears in both
// outputs.
constexpr Field kFields[] = {
    {"fisheryName", BasicInfo::FisheryName},   {"fisheryArea", BasicInfo::FisheryArea},
    {"speciesGroup", BasicInfo::SpeciesGroup}, {"catchUnit", BasicInfo::CatchUnit},
    {"effortUnit", BasicInfo::EffortUnit},     {"lengthUnit", BasicInfo::LengthUnit},
    {"timeUnit", BasicInfo::TimeUnit}};

// JSON has no infinities or NaN: they print as null.
json Number(double x) {
  return std::isfinite(x) ? json(x) : json(nullptr);
}

// Each element goes through Number, so an infinite or NaN entry becomes null in place and the
// array keeps its length.
json Numbers(const TVariateArray& a) {
  json j = json::array();
  for (double x : a) j.push_back(Number(x));
  return j;
}

// Lists a model's parameters as name/value pairs in index order; each gear's own parameters are
// written with it.
json ModelParameters(const TModel& m) {
  json j = json::array();
  for (std::int32_t i = 0; i < m.ParamCount(); ++i) {
    j.push_back({{"name", m.GetParamName(i)}, {"value", Number(m.GetValue(i))}});
  }
  return j;
}

json Lines(const std::vector<TStatusLine>& lines) {
  json j = json::array();
  for (const auto& l : lines) j.push_back({{"text", l.text}, {"ticked", l.ticked}});
  return j;
}

// Serialises one scenario: the varied controls by name, every control code with its enabled flag
// and its four value arrays, and the scenario's settings.
json ScenarioJson(const TScenario& s) {
  json varied = json::array();
  for (int d = 0; d < s.DimensionCount(); ++d)
    varied.push_back(std::string(ControlName(s.GetVariedControl(d))));
  json controls = json::array();
  // Every control code from 0 to kControlCount - 1 is listed whether or not it is enabled, so the
  // array always has kControlCount entries.
  for (int code = 0; code < kControlCount; ++code) {
    controls.push_back({{"name", std::string(ControlName(code))},
                        {"enabled", s.ControlEnabled(code)},
                        {"minimum", Numbers(s.GetControlMinimum(code))},
                        {"current", Numbers(s.GetControlCurrent(code))},
                        {"maximum", Numbers(s.GetControlMaximum(code))},
                        {"new", Numbers(s.GetControlNew(code))}});
  }
  return {{"name", s.Name()},
          {"monteCarlo", s.MonteCarlo()},
          {"simulations", s.Simulations()},
          {"increments", s.Increments()},
          {"projectionLength", s.ProjectionTime()},
          {"limitState", s.LimitState()},
          {"maxAcceptableProbability", s.MaxAcceptableProbability()},
          {"defaultDiscount", Number(s.DefaultDiscount())},
          {"variedControls", varied},
          {"controls", controls},
          {"componentFlags", s.ComponentActive()},
          {"resultsHeld", s.HasResults()},
          {"targetControl", Number(s.TargetControl())},
          {"limitControl", Number(s.LimitControl())}};
}

// Builds the full JSON document from the open assessment: basic information, model type, species,
// gears, the parameter list, economics, scenarios and the three status lists.
json DocumentJson(const TKovaCatchEffort& doc, int version) {
  json j;
  j["version"] = version;
  j["name"] = doc.Name();
  for (const auto& f : kFields) j[f.jsonKey] = doc.Info(f.info);
  j["modelType"] = doc.ModelType();
  j["modelTypeText"] = std::string(ModelTypeText(doc.ModelType()));
  j["modelFixed"] = doc.ModelFixed();
  // A document without a name list writes null here rather than leaving the key out.
  j["nameList"] = doc.NameList() ? json(*doc.NameList()) : json(nullptr);

  json species = json::array();
  for (int k = 0; k < doc.SpeciesCount(); ++k) {
    const TPopulation& p = *doc.GetPopulation(k);
    TStringList names;
    p.ListParamNames(names);
    species.push_back({{"name", doc.GetSpeciesName(k)},
                       {"parameterCount", names.size()},
                       {"firstParameter", p.GetFirstIndex()},
                       {"projectionLength", p.ProjectionLength()},
                       {"sharesCatch", p.SharesCatch()},
                       {"gearCount", p.GearCount()}});
  }
  j["species"] = species;

  json gears = json::array();
  for (int g = 0; g < doc.GearCount(); ++g) {
    const TGear& gear = *doc.GetGear(g);
    gears.push_back({{"name", doc.GetGearName(g)},
                     {"ogiveType", std::string(OgiveTypeName(gear.GetOgiveType()))},
                     {"firstParameter", gear.GetFirstIndex()},
                     {"parameters", ModelParameters(gear)}});
  }
  j["gears"] = gears;

  const TParameterList& list = doc.Parameters();
  json parameters = json::array();
  for (std::int32_t i = 0; i < list.ParamCount(); ++i) {
    parameters.push_back({{"name", list.GetParamName(i)},
                          {"value", Number(list.GetValue(i))},
                          {"lower", Number(list.GetLowerBound(i))},
                          {"upper", Number(list.GetUpperBound(i))},
                          {"density", nullptr},
                          {"valid", list.IsValueValid(i)}});
  }
  j["parameters"] = parameters;
  j["densities"] = json::array();

  const TEconomicModel& e = doc.Economics();
  json prices = json::array(), costs = json::array(), controlCosts = json::array();
  for (int k = 0; k < e.SpeciesCount(); ++k) prices.push_back(Number(e.GetPrice(k)));
  for (int g = 0; g < e.GearCount(); ++g) costs.push_back(Number(e.GetEffortCost(g)));
  for (int c = 0; c < kControlCount; ++c) controlCosts.push_back(Number(e.GetControlCost(c)));
  j["economics"] = {{"prices", prices},
                    {"effortCosts", costs},
                    {"controlCosts", controlCosts},
                    {"discountRate", Number(e.DiscountRate())},
                    {"priceCostRatio", Number(e.PriceCostRatio())},
                    {"groupCount", e.GroupCount()},
                    {"projectionHorizon", doc.ProjectionHorizon()}};

  json scenarios = json::array();
  for (int i = 0; i < doc.ScenarioCount(); ++i) scenarios.push_back(ScenarioJson(doc.Scenario(i)));
  j["scenarios"] = scenarios;
  j["currentScenario"] = doc.CurrentScenarioIndex();

  // Each status list is read once and used twice: its first line's tick becomes a summary flag,
  // and the whole list goes under status; at(0) throws std::out_of_range on an empty list.
  const auto parameterStatus = doc.ListParameterStatus();
  const auto economicsStatus = doc.ListEconomicsStatus();
  const auto controlsStatus = doc.ListControlsStatus();
  j["allParametersCovered"] = parameterStatus.at(0).ticked;
  j["economicModelSet"] = economicsStatus.at(0).ticked;
  j["controlsSet"] = controlsStatus.at(0).ticked;
  j["status"] = {{"parameters", Lines(parameterStatus)},
                 {"economics", Lines(economicsStatus)},
                 {"controls", Lines(controlsStatus)}};
  return j;
}

void PrintLines(std::ostream& out, const std::vector<TStatusLine>& lines) {
  // Prints each line as a checkbox, [x] when ticked and [ ] otherwise, indented by two spaces.
  for (const auto& l : lines) out << "  [" << (l.ticked ? 'x' : ' ') << "] " << l.text << "\n";
}

// Prints a shorter summary than the JSON: names and counts only, with no parameter values,
// economics or control details.
void PrintText(std::ostream& out, const TKovaCatchEffort& doc, int version) {
  out << "Version: " << version << "\n";
  out << "Name: " << doc.Name() << "\n";
  for (const auto& f : kFields) out << BasicInfoLabel(f.info) << ": " << doc.Info(f.info) << "\n";
  out << kModelTypeLabel << ": " << doc.ModelType() << " (" << ModelTypeText(doc.ModelType()) << ")"
      << (doc.ModelFixed() ? ", fixed" : "") << "\n";
  out << "Species: " << doc.SpeciesCount() << "\n";
  for (int k = 0; k < doc.SpeciesCount(); ++k) out << "  " << doc.GetSpeciesName(k) << "\n";
  out << "Gears: " << doc.GearCount() << "\n";
  for (int g = 0; g < doc.GearCount(); ++g) {
    out << "  " << doc.GetGearName(g) << " (" << OgiveTypeName(doc.GetGear(g)->GetOgiveType()) << ")\n";
  }
  out << "Parameters: " << doc.ParameterCount() << "\n";
  out << "Scenarios: " << doc.ScenarioCount() << "\n";
  for (int i = 0; i < doc.ScenarioCount(); ++i) {
    // The current scenario gets a leading asterisk; the other names are indented by two spaces to
    // line up with it.
    out << (i == doc.CurrentScenarioIndex() ? "* " : "  ") << doc.GetScenarioName(i) << "\n";
  }
  out << "Status:\n";
  PrintLines(out, doc.ListParameterStatus());
  PrintLines(out, doc.ListEconomicsStatus());
  PrintLines(out, doc.ListControlsStatus());
}

}  // namespace

// Takes one path and an optional --json in either order; a second path or any other dash option is
// a usage error with exit code 2, a file that fails to open exits 1, and success exits 0.
int RunInspect(const Args& args, std::ostream& out, std::ostream& err) {
  std::string path;
  bool asJson = false;
  for (const auto& a : args) {
    if (a == "--json") {
      asJson = true;
    } else if (path.empty() && (a.empty() || a[0] != '-')) {
      path = a;
    } else {
      err << "usage: quillfin inspect FILE [--json]\n";
      return 2;
    }
  }
  if (path.empty()) {
    err << "usage: quillfin inspect FILE [--json]\n";
    return 2;
  }
  TKovaCatchEffort doc;
  int version = 0;
  try {
    // Only EOpenError is caught: its message goes on the first line and the place where reading
    // stopped on the second.
    version = OpenAssessmentFile(doc, path).version;
  } catch (const EOpenError& e) {
    err << e.what() << "\n" << e.Where() << "\n";
    return 1;
  }
  if (asJson) {
    // With error_handler_t::replace, dump writes invalid UTF-8 in the document's strings as the
    // replacement character instead of throwing, so malformed text still gives valid JSON.
    out << DocumentJson(doc, version).dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  } else {
    PrintText(out, doc, version);
  }
  return 0;
}

}  // namespace qf::cli
