// quillfin example sole [--effort E] [--stocking-density D] [--stocking-size L] [--steps N]
// [--json]: the North Sea sole enhancement model with one logistic gear fishing at effort E in
// every step and D fish of size L released in the current and the new regime; prints the age
// count, the unexploited biomass, the equilibrium of the current regime, the yield now, the ten
// reference points and the projected total biomass and catch of N steps from now.
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/verb.h"
#include "population/enh_neg_exp.h"
#include "stats/stat_format.h"

namespace qf::cli {
namespace {

using nlohmann::json;

constexpr const char* kExampleUsage =
    "usage: quillfin example sole [--effort E] [--stocking-density D] [--stocking-size L] [--steps N] "
    "[--json]\n";
// Upper limit for --steps, so 501 is refused.
constexpr std::int32_t kMaxSteps = 500;

// A non-finite result becomes JSON null, so the output stays valid JSON. The text output prints
// null as "none".
json Number(double x) {
  return std::isfinite(x) ? json(x) : json(nullptr);
}

bool ParseNumber(const std::string& text, double& x) {
  const char* end = text.data() + text.size();
  // from_chars for double also reads "inf" and "nan", which is why callers test isfinite as well.
  const auto [ptr, ec] = std::from_chars(text.data(), end, x);
  return ec == std::errc() && ptr == end;
}

}  // namespace

int RunExample(const Args& args, std::ostream& out, std::ostream& err) {
  // The first word must be "sole", and options are read from the second word on.
  if (args.empty() || args[0] != "sole") {
    err << "quillfin example: the only example is 'sole'\n" << kExampleUsage;
    return 2;
  }
  // With no options: effort 1, density 0 and 50 steps.
  double effort = 1.0, density = 0.0, size = MissingValue;
  double steps = 50;
  bool asJson = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      asJson = true;
      continue;
    }
    // Maps each numeric option to the variable it sets. --json is handled above, and any other
    // word gives nullptr and exit 2.
    double* target = a == "--effort"             ? &effort
                     : a == "--stocking-density" ? &density
                     : a == "--stocking-size"    ? &size
                     : a == "--steps"            ? &steps
                                                 : nullptr;
    if (!target) {
      err << "quillfin example: unknown option " << a << "\n" << kExampleUsage;
      return 2;
    }
    // The option needs a following value that parses fully and is finite. For example, "--effort
    // inf" parses but fails isfinite. The ++i below skips the value just read.
    if (i + 1 >= args.size() || !ParseNumber(args[i + 1], *target) || !std::isfinite(*target)) {
      err << "quillfin example: " << a << " needs a finite number\n";
      return 2;
    }
    ++i;
  }
  if (effort < 0.0) {
    err << "quillfin example: --effort must not be negative\n";
    return 2;
  }
  if (density < 0.0) {
    err << "quillfin example: --stocking-density must not be negative\n";
    return 2;
  }
  // steps is read as a double and must then be whole and within 1..500. For example, "2.5" fails
  // the floor test and "0" fails the lower bound.
  if (steps < 1 || steps > kMaxSteps || steps != std::floor(steps)) {
    err << "quillfin example: --steps takes a whole number from 1 to " << kMaxSteps << "\n";
    return 2;
  }
  const auto n = static_cast<std::int32_t>(steps);

  // A single default gear is handed to the model before the sole example is loaded.
  GearArray gears;
  gears.push_back(std::make_unique<TGear>());
  TEnhNegExp model;
  model.SetGears(gears);
  model.SetProjectionLength(n);
  model.LoadNorthSeaSoleExample();
  const double L0 = model.GetValue(epL0), Lr = model.GetValue(epLr);
  // A parsed --stocking-size is always finite, so a NaN here is the untouched default, and it is
  // set to L0, the lower end of the allowed range.
  if (std::isnan(size)) size = L0;
  if (size < L0 || size > Lr) {
    err << "quillfin example: --stocking-size must lie in [" << L0 << ", " << Lr << "]\n";
    return 2;
  }
  // Each control gets a single value, and the same table is applied to the gear, the current
  // regime and the scenario regime.
  TControlTable controls;
  controls.Set(ctEffort, {effort});
  controls.Set(ctRefuge, {0.0});
  controls.Set(ctStockingDensity, {density});
  controls.Set(ctStockingSize, {size});
  for (auto& g : gears) g->ApplyCurrentControls(controls);
  std::int32_t counter = 0;
  model.ApplyCurrentRegime(controls, counter);
  model.ApplyScenarioRegime(controls);
  std::int32_t next = 0;
  // AssignOffsets counts the parameters into next. values has one slot for each parameter and is
  // filled with the model's own values before Project runs.
  model.AssignOffsets(next);
  TVariateArray values(static_cast<size_t>(next), 0.0);
  model.PutValuesTo(values);

  // Exits 1 rather than 2, because every option was accepted.
  if (!model.Project(values)) {
    err << "quillfin example: the projection is not valid\n";
    return 1;
  }
  // The yield and the projected series are read from the projection before SolveEquilibrium and
  // ComputeReferencePoints run.
  const double yieldNow = model.GetYieldNow();
  json biomass = json::array(), catches = json::array();
  const std::int32_t now = model.GetNowStep();
  // Covers n steps, starting at the model's now step.
  for (std::int32_t t = now; t < now + n; ++t) {
    biomass.push_back(Number(model.StockAt(t)));
    catches.push_back(Number(model.CatchAt(t)));
  }
  model.SolveEquilibrium();
  json equilibrium = {
      {"total", Number(model.TotalBiomass())},       {"wild", Number(model.WildBiomass())},
      {"hatchery", Number(model.HatcheryBiomass())}, {"stocked", Number(model.StockedBiomass())},
      {"wildSSB", Number(model.WildSSB())},          {"hatcherySSB", Number(model.HatcherySSB())},
      {"stockedSSB", Number(model.StockedSSB())}};
  model.ComputeReferencePoints(TUtilityFunction{});
  json points;
  // Keyed by each reference point's name, for all kReferencePointCount points.
  for (int i = 0; i < kReferencePointCount; ++i) {
    points[std::string(TPopulation::ReferencePointName(i))] = Number(model.ReferencePoint(i));
  }
  json j = {{"ageCount", model.AgeCount()},
            {"unexploitedBiomass", Number(model.UnexploitedBiomass())},
            {"equilibrium", equilibrium},
            {"yieldNow", Number(yieldNow)},
            {"referencePoints", points},
            {"biomass", biomass},
            {"catch", catches}};
  if (asJson) {
    out << j.dump(2) << "\n";
    return 0;
  }
  const auto text = [](const json& x) {
    return x.is_null() ? std::string("none") : FormatGeneral(x.get<double>(), 15, 0);
  };
  out << "Age count : " << model.AgeCount() << "\nUnexploited biomass : " << text(j["unexploitedBiomass"])
      << "\nEquilibrium of the current regime\n";
  for (const char* key : {"total", "wild", "hatchery", "stocked", "wildSSB", "hatcherySSB", "stockedSSB"}) {
    out << "  " << key << " : " << text(equilibrium[key]) << "\n";
  }
  out << "Yield now : " << text(j["yieldNow"]) << "\nReference points\n";
  for (int i = 0; i < kReferencePointCount; ++i) {
    const std::string name(TPopulation::ReferencePointName(i));
    out << "  " << name << " : " << text(points[name]) << "\n";
  }
  out << "Step Biomass Catch\n";
  // Steps are labelled from the now step, not from 0.
  for (std::int32_t k = 0; k < n; ++k) {
    out << now + k << " " << text(biomass[static_cast<size_t>(k)]) << " "
        << text(catches[static_cast<size_t>(k)]) << "\n";
  }
  return 0;
}

}  // namespace qf::cli
