// quillfin community FILE.csv --model geometric|logseries|brokenstick [--unobserved U] [--json]
// [--seed S]: fits a species abundance curve to the catches of several species taken by one
// gear, with the ranks of the species unobserved, and prints the fit.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "cellrange/number_text.h"
#include "cli/verb.h"
#include "fisherydata/community_model.h"
#include "spreadsheet/workbook_file.h"
#include "stats/random.h"

namespace qf::cli {
namespace {

// Printed after every option error, below the message that ParseOptions returns.
constexpr const char* kUsage =
    "usage: quillfin community FILE.csv --model geometric|logseries|brokenstick [--unobserved U] [--json] "
    "[--seed S]\n"
    "  FILE.csv: a header row of names, then one row per time step: the effort of one gear, then the catch "
    "of\n"
    "  each species in numbers of fish\n";
// Above this many species an evaluation takes seconds.
constexpr int kSlowSpecies = 16;

// Filled by ParseOptions. type stays -1 until --model names a supported curve, and that is how a
// missing --model is detected after the loop.
struct Options {
  std::string path;
  int type = -1;
  // Passed to SetUnobservedCount before the sheet is loaded. It is 0 unless --unobserved gives a
  // value.
  std::int32_t unobserved = 0;
  bool json = false;
};

// Returns an empty string, or the message for exit 2.
std::string ParseOptions(const Args& args, Options& o) {
  // One pass over the words. A repeated --model or --unobserved overwrites the earlier value, and
  // a second bare word is refused as unexpected, because only the first one fills an empty path.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // When an option is the last word, --model returns its own message. --unobserved and --seed
    // parse an empty string instead, which fails their text.empty() test.
    const bool hasValue = i + 1 < args.size();
    if (a == "--json") {
      o.json = true;
    } else if (a == "--model") {
      if (!hasValue) return "--model needs a value: geometric, logseries or brokenstick";
      // lognormal is matched on its own so that it returns kLogNormalNotSupported rather than the
      // unknown-model message, as the tests expect.
      const std::string& m = args[++i];
      if (m == "geometric")
        o.type = smGeometric;
      else if (m == "logseries")
        o.type = smLogSeries;
      else if (m == "brokenstick")
        o.type = smBrokenStick;
      else if (m == "lognormal")
        return kLogNormalNotSupported;
      else
        return "unknown model '" + m + "' (geometric, logseries or brokenstick)";
    } else if (a == "--unobserved") {
      const std::string text = hasValue ? args[++i] : std::string();
      const char* end = text.data() + text.size();
      // from_chars into an int32: "-1" parses and is then caught by the < 0 test. "1.5" stops at
      // the '.', so ptr != end. Numbers beyond the int32 range set result_out_of_range.
      const auto [ptr, ec] = std::from_chars(text.data(), end, o.unobserved);
      if (text.empty() || ec != std::errc() || ptr != end || o.unobserved < 0)
        return "--unobserved takes a whole number of species, 0 or more (not '" + text + "')";
    } else if (a == "--seed") {
      const std::string text = hasValue ? args[++i] : std::string();
      std::uint32_t seed = 0;
      const char* end = text.data() + text.size();
      const auto [ptr, ec] = std::from_chars(text.data(), end, seed);
      if (text.empty() || ec != std::errc() || ptr != end)
        return "--seed takes a whole number from 0 to 4294967295";
      // The generator is seeded here, during parsing. Dispatch applies any global --seed before
      // the verb runs, so this later call wins when both are given.
      GlobalRan().Seed(seed);
    } else if (o.path.empty() && !a.empty() && a[0] != '-') {
      o.path = a;
    } else {
      return "unexpected argument '" + a + "'";
    }
  }
  if (o.path.empty()) return "no table given";
  if (o.type < 0) return "--model is required: geometric, logseries or brokenstick";
  return {};
}

const char* StageName(TCommunityStage stage) {
  switch (stage) {
    case TCommunityStage::Feasibility:
      return "feasibility";
    case TCommunityStage::Bracket:
      return "bracket";
    case TCommunityStage::Brent:
      return "Brent";
    case TCommunityStage::Simplex:
      return "simplex run";
    case TCommunityStage::Final:
      return "final evaluation";
  }
  // Reached only for a stage value outside the listed enumerators.
  return "?";
}

// Joins the values with ", ", with no separator before the first.
std::string Values(const TVariateArray& x) {
  std::string s;
  for (size_t i = 0; i < x.size(); ++i) s += (i ? ", " : "") + FormatNumber(x[i]);
  return s;
}

// Checks the table as the fit will read it; an empty string when it is fit to use.
std::string CheckTable(const CellRange& range, std::vector<std::string>& names) {
  // Every column after the first, which holds effort, is a species. For example, "Effort,A,B"
  // gives 3 columns and S = 2, the smallest table accepted.
  const int columns = range.ColumnCount();
  const int S = columns - 1;
  if (S < 2)
    return "the table needs an effort column and the catches of at least two species (" +
           std::to_string(columns) + " columns)";
  // Needs the header row plus at least one time step.
  if (range.RowCount() < 2) return "the table has no time steps below its header row";
  std::set<std::string> seen;
  for (int c = 2; c <= columns; ++c) {
    const CellValue head = range.Cell(1, c);
    // A numeric header becomes a name through FormatNumber. An empty header becomes "Species k"
    // with k = c - 1, so column 2 gets "Species 1".
    std::string name = head.kind == CellKind::Number ? FormatNumber(head.number) : head.text;
    if (name.empty()) name = "Species " + std::to_string(c - 1);
    // insert reports false for a name already seen, and a default name clashes like a written one.
    // For example, "Species 2" written over column 2 and an empty header in column 3 both give
    // "Species 2", so the table is refused.
    if (!seen.insert(name).second)
      return "two species are named '" + name + "' (column " + std::to_string(c) + ")";
    names.push_back(name);
  }
  // Covers every data cell, the effort column included. Empty cells are allowed and skipped before
  // the kind test, and rows start at 2 to pass over the header.
  for (int r = 2; r <= range.RowCount(); ++r) {
    for (int c = 1; c <= columns; ++c) {
      const CellValue v = range.Cell(r, c);
      const std::string where = " (row " + std::to_string(r) + ", column " + std::to_string(c) + ")";
      if (v.kind == CellKind::Empty) continue;
      if (v.kind != CellKind::Number) return "a cell is neither a number nor empty: '" + v.text + "'" + where;
      if (!std::isfinite(v.number) || v.number < 0.0)
        return "a value is negative or not finite: " + FormatNumber(v.number) + where;
    }
  }
  // This limit is checked after the cells, so a table that is too wide and also has a bad cell
  // reports the cell.
  if (S > TCombinations::kMaxRanks) {
    return "Error: a species abundance model can rank at most " + std::to_string(TCombinations::kMaxRanks) +
           " species, not " + std::to_string(S) + " (fit them as Independent Species or in smaller groups)";
  }
  return {};
}

}  // namespace

// Exits 2 for bad options, an unreadable file or a refused table, 1 when the fit throws, and 0
// after printing the fit.
int RunCommunity(const Args& args, std::ostream& out, std::ostream& err) {
  Options o;
  if (const std::string problem = ParseOptions(args, o); !problem.empty()) {
    err << "quillfin community: " << problem << "\n" << kUsage;
    return 2;
  }
  Workbook book;
  try {
    book = OpenWorkbook(o.path);
  } catch (const Error& e) {
    err << "quillfin community: cannot read " << o.path << ": " << e.what() << "\n";
    return 2;
  }
  Worksheet& sheet = book.ActiveSheet();
  if (sheet.RowCount() == 0) {
    err << "quillfin community: " << o.path << " is empty\n";
    return 2;
  }
  // Selects the whole sheet from A1, so CheckTable and LoadFromSheet read the same cells.
  book.Select(CellBlock{1, 1, sheet.RowCount(), sheet.ColumnCount()});
  const WorksheetRange range = book.Selection();
  std::vector<std::string> names;
  if (const std::string problem = CheckTable(range, names); !problem.empty()) {
    err << "quillfin community: " << problem << "\n";
    return 2;
  }
  // Counts only the species columns: neither the effort column nor the unobserved species.
  const auto S = static_cast<std::int32_t>(names.size());

  TSpAbModel model;
  std::vector<TDataVector*> responses;
  try {
    // An Error thrown anywhere in this setup is reported as an input problem with exit 2, while
    // one thrown by Fit exits 1.
    model.SetModelType(o.type);
    model.SetSpeciesCount(S);
    model.SetPopulationType(ptLeslie);
    // Through names no header can hold, so that "Species 2" in column 2 meets no default title.
    for (std::int32_t s = 0; s < S; ++s)
      model.SetSpeciesName(s, std::string(1, '\n').append(std::to_string(s)));
    // Runs only after every species holds a temporary name, so each header name here replaces one
    // of those.
    for (std::int32_t s = 0; s < S; ++s) model.SetSpeciesName(s, names[static_cast<size_t>(s)]);
    model.SetUnobservedCount(o.unobserved);
    model.LoadFromSheet(range, true, true);
    model.AddCatchEffortModels(responses);
  } catch (const Error& e) {
    err << "quillfin community: " << e.what() << "\n";
    return 2;
  }
  // Written before the fit starts, so the note comes before the progress lines on err.
  if (S > kSlowSpecies) err << "Note: with " << S << " species the fit may take minutes.\n";
  // Progress goes to err, never to out, so the --json output stays parseable. A step with no trial
  // announces a stage, and the Simplex stage also shows its run number. The callback returns true
  // every time.
  model.SetFitCallback([&err](const TCommunityFitStep& step) {
    if (!step.trial) {
      err << "Stage: " << StageName(step.stage);
      if (step.stage == TCommunityStage::Simplex) err << " " << step.run;
      err << "\n";
    } else if (step.stage == TCommunityStage::Feasibility) {
      // In the feasibility stage, trial[0] is the candidate total. A NaN objective is printed as
      // reaching every catch, and any other value as infeasible.
      err << "  total " << FormatNumber((*step.trial)[0])
          << (std::isnan(step.objective) ? ": reaches every catch\n" : ": infeasible\n");
    } else {
      err << "  evaluation " << step.evaluation << ": " << Values(*step.trial) << " -> ";
      // In the other stages, a non-finite objective is printed as infeasible rather than as a
      // number.
      if (std::isfinite(step.objective))
        err << FormatNumber(step.objective) << "\n";
      else
        err << "infeasible\n";
    }
    return true;
  });
  // Read before Fit so that a rise in the total can be reported afterwards.
  const std::int32_t totalBefore = model.GetTotalSpecies();
  try {
    model.Fit();
  } catch (const Error& e) {
    // Printed without the verb prefix, so the model's own message appears as it stands.
    err << e.what() << "\n";
    return 1;
  }

  // Built in both modes, because the text output reads the species lines back from results. A
  // plain nlohmann::json object keeps its keys in sorted order, not in insertion order.
  nlohmann::json j;
  j["model"] = model.GetModelName();
  j["species"] = S;
  j["totalSpecies"] = model.GetTotalSpecies();
  nlohmann::json params = nlohmann::json::object();
  for (std::int32_t i = 0; i < model.ParamCount(); ++i) params[model.GetParamName(i)] = model.GetValue(i);
  j["parameters"] = params;
  j["rankAbundance"] = model.RankAbundance();
  // FitValue is negated to print a log-likelihood.
  j["logLikelihood"] = -model.FitValue();
  j["evaluations"] = model.LastEvaluations();
  nlohmann::json results = nlohmann::json::array();
  for (std::int32_t s = 0; s < S; ++s) {
    const TMSStock& species = *model.GetSpecies(s);
    double total = 0.0;
    // Missing catches are skipped, so the total is the sum of the recorded steps, and 0 when every
    // step is missing.
    for (std::int32_t t = 0; t < species.TotalCatch().GetLength(); ++t) {
      const double c = species.TotalCatch()[t];
      if (!IsMissing(c)) total += c;
    }
    // One row per species with a weight for each rank. The tests require each row to sum to 1.
    const TVariateArray& w = model.RankWeights()[static_cast<size_t>(s)];
    nlohmann::json r;
    r["name"] = species.GetTitle();
    r["totalCatch"] = total;
    r["rankWeights"] = w;
    // max_element returns the first of equal maxima, so a tie goes to the lower, more abundant
    // rank. Adding 1 turns the 0-based index into a rank counted from 1.
    r["mostLikelyRank"] = (std::max_element(w.begin(), w.end()) - w.begin()) + 1;
    // Parameter 0 of the species' first observation model, or NaN when the species has none.
    r["lnq"] = species.GetModelCount() > 0 ? species.ObservationModel(0).GetValue(0) : std::nan("");
    results.push_back(r);
  }
  j["speciesResults"] = results;

  // True only when Fit left the community larger than it was before the fit.
  const bool raised = model.GetTotalSpecies() > totalBefore;
  const std::string raisedLine =
      "The fit raised the number of species in the community from " + std::to_string(totalBefore) + " to " +
      std::to_string(model.GetTotalSpecies()) + ": no smaller community reaches every species' catch.\n";
  // In JSON mode the note about a raised total goes to err so that out holds only JSON. In text
  // mode it is printed to out.
  if (o.json) {
    out << j.dump(2) << "\n";
    if (raised) err << raisedLine;
    return 0;
  }
  out << "Model: " << j["model"].get<std::string>() << "\n";
  out << "Species: " << S << " observed, " << model.GetTotalSpecies() << " in the community\n";
  if (raised) out << raisedLine;
  for (std::int32_t i = 0; i < model.ParamCount(); ++i)
    out << model.GetParamName(i) << ": " << FormatNumber(model.GetValue(i)) << "\n";
  out << "Rank abundances: " << Values(model.RankAbundance()) << "\n";
  out << "Log-likelihood: " << FormatNumber(-model.FitValue())
      << " (Poisson catches, without the ln y! terms)\n";
  out << "Evaluations: " << model.LastEvaluations() << "\n";
  // One line per species in column order, taken from the same results object that the JSON holds.
  for (const auto& r : results) {
    out << r["name"].get<std::string>() << ": total catch " << FormatNumber(r["totalCatch"].get<double>())
        << ", most likely rank " << r["mostLikelyRank"].get<long>() << " (rank 1 the most abundant), Ln(q) "
        << FormatNumber(r["lnq"].get<double>()) << ", rank weights "
        << Values(r["rankWeights"].get<TVariateArray>()) << "\n";
  }
  return 0;
}

}  // namespace qf::cli
