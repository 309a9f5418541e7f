// quillfin fit FILE.csv --model leslie|delury|logistic [--index] [--bootstrap N] [--json]: fits a
// stock model to a table of effort and catch (and a survey index) and prints what the fit found,
// with bootstrap percentiles when asked. It shows the catch-effort fit working end to end.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/verb.h"
#include "fisherydata/ms_stock.h"
#include "spreadsheet/workbook_file.h"
#include "stats/random.h"

namespace qf::cli {
namespace {

constexpr const char* kUsage =
    "usage: quillfin [--seed S] fit FILE.csv --model leslie|delury|logistic [--index] [--bootstrap N] "
    "[--json]\n";
// A table needs a header plus at least this many data rows.
constexpr int kMinSteps = 3;
// More bootstrap samples than a parameter column can hold.
constexpr long long kMaxSamples = 22501;

// A table refused before fitting: exit 2 with the message.
struct TableError {
  std::string message;
};

// The columns of `table` from `first` (1-based) on, `count` of them.
class ColumnWindow : public CellRange {
 public:
  // Holds a reference to table, which must outlive the window. Column 1 of the window is column
  // first of table, and the rows are passed through unchanged. For example, ColumnWindow(t, 1, 4)
  // shows t's first four columns and hides a fifth.
  ColumnWindow(const CellRange& table, int first, int count) : FTable(table), FFirst(first), FCount(count) {}
  int RowCount() const override { return FTable.RowCount(); }
  int ColumnCount() const override { return FCount; }
  CellValue Cell(int row, int column) const override { return FTable.Cell(row, FFirst + column - 1); }

 private:
  const CellRange& FTable;
  int FFirst;
  int FCount;
};

std::string CellName(int row, int column) {
  std::string letters;
  // Bijective base-26 column letters: 26 gives "Z", and 28 gives "B" first, then c becomes (28 -
  // 1) / 26 = 1, which prepends "A" to make "AB".
  for (int c = column; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

// Checks the table against the layout: efforts, an optional total catch, catches, the index.
void CheckTable(const CellRange& t, bool withIndex, const std::string& file) {
  // Every refusal leaves CheckTable through this throw, so the checks stop at the first problem
  // found.
  auto fail = [&](const std::string& what) { throw TableError{"fit: " + file + ": " + what}; };
  const int columns = t.ColumnCount();
  const int dataColumns = columns - (withIndex ? 1 : 0);
  if (dataColumns < 2) {
    fail(std::to_string(columns) + " columns fit no layout (expected effort and catch per gear" +
         std::string(withIndex ? " and the index last" : "") + ": 2G or 2G + 1 columns with the total catch" +
         (withIndex ? ", plus 1" : "") + ")");
  }
  const int steps = t.RowCount() - 1;
  if (steps < kMinSteps)
    fail(std::to_string(std::max(steps, 0)) + " data rows (at least 3 steps are needed)");
  // G counts the effort columns. With 2G or 2G + 1 data columns, the integer division gives G. For
  // example, 5 data columns give G = 2: effort in columns 1 and 2, and catches in columns 3 to 5.
  const int G = dataColumns / 2;
  // Only data rows are checked, so the header may hold anything.
  for (int row = 2; row <= t.RowCount(); ++row) {
    for (int c = 1; c <= columns; ++c) {
      const CellValue v = t.Cell(row, c);
      const bool isIndex = withIndex && c == columns;
      const bool isEffort = !isIndex && c <= G;
      const char* what = isIndex ? "index" : isEffort ? "effort" : "catch";
      const std::string where =
          " in row " + std::to_string(row) + ", column " + std::to_string(c) + " (" + CellName(row, c) + ")";
      if (v.kind == CellKind::Text || v.kind == CellKind::Other)
        fail("text '" + v.text + "'" + where + " where a number belongs");
      // An empty effort or index cell is allowed, but an empty catch cell is refused.
      if (v.kind == CellKind::Empty) {
        if (!isIndex && !isEffort) fail(std::string("missing ") + what + where);
        continue;
      }
      if (v.number < 0.0) fail(std::string("negative ") + what + where);
    }
  }
}

// Returns -1 for an unknown name, and also for the empty name left when --model is missing.
int ModelCode(const std::string& name) {
  if (name == "leslie") return ptLeslie;
  if (name == "delury") return ptDelury;
  if (name == "logistic") return ptLogistic;
  return -1;
}

// Linear interpolation between the two nearest sorted values. For example, with 5 values and p =
// 0.95, at = 3.8, so the result is v[3] + 0.8 * (v[4] - v[3]). An empty vector gives MissingValue.
double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return MissingValue;
  const double at = p * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<size_t>(std::floor(at));
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (at - static_cast<double>(lo)) * (v[hi] - v[lo]);
}

// Six significant digits for the text report.
std::string Number(double x) {
  std::ostringstream s;
  s << std::setprecision(6) << x;
  return s.str();
}

struct Named {
  std::string name;
  double value;
};

}  // namespace

int RunFit(const Args& args, std::ostream& out, std::ostream& err) {
  std::string path, modelName;
  bool withIndex = false;
  bool json = false;
  long long samples = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // --model or --bootstrap given as the last word falls through to the final branch, which
    // prints the usage and exits 2.
    if (a == "--model" && i + 1 < args.size()) {
      modelName = args[++i];
    } else if (a == "--bootstrap" && i + 1 < args.size()) {
      try {
        size_t used = 0;
        // stoll throws on text with no number or on overflow, and used catches trailing
        // characters: "10x" uses 2 of its 3 characters. Every refusal, the range check included,
        // ends in the same message.
        samples = std::stoll(args[++i], &used);
        if (used != args[i].size() || samples < 1 || samples > kMaxSamples)
          throw std::invalid_argument("range");
      } catch (const std::exception&) {
        err << "fit: --bootstrap takes a whole number from 1 to " << kMaxSamples << "\n" << kUsage;
        return 2;
      }
    } else if (a == "--index") {
      withIndex = true;
    } else if (a == "--json") {
      json = true;
    } else if (path.empty() && !a.empty() && a[0] != '-') {
      path = a;
    } else {
      err << kUsage;
      return 2;
    }
  }
  const int type = ModelCode(modelName);
  if (path.empty() || type < 0) {
    err << kUsage;
    return 2;
  }

  Workbook book;
  try {
    book = ReadCsvFile(path);
  } catch (const Error& e) {
    err << "fit: " << path << ": " << e.what() << "\n";
    return 2;
  }
  Worksheet& sheet = book.ActiveSheet();
  if (sheet.RowCount() == 0) {
    err << "fit: " << path << ": the file holds no table\n";
    return 2;
  }
  book.Select(CellBlock{1, 1, sheet.RowCount(), sheet.ColumnCount()});
  const WorksheetRange table = book.Selection();
  TMSStock stock(0);
  // Declared before the try, so the index data lasts after the block for the fit and the bootstrap
  // that follow.
  std::unique_ptr<TDataVector> index;
  try {
    CheckTable(table, withIndex, path);
    const int dataColumns = table.ColumnCount() - (withIndex ? 1 : 0);
    stock.SetPopulationType(type);
    // With --index the window leaves out the last column, so LoadFromSheet sees only effort and
    // catch.
    stock.LoadFromSheet(ColumnWindow(table, 1, dataColumns), true, true);
    std::vector<TDataVector*> responses;
    stock.AddCatchEffortModels(responses);
    if (withIndex) {
      index = std::make_unique<TDataVector>(table.RowCount() - 1);
      index->SetName(table.Cell(1, table.ColumnCount()).text.empty()
                         ? "Index"
                         : table.Cell(1, table.ColumnCount()).text);
      for (int row = 2; row <= table.RowCount(); ++row) {
        const CellValue v = table.Cell(row, table.ColumnCount());
        // Every cell that is not a number becomes MissingValue. Text was already refused, so only
        // empty cells get here.
        index->SetValue(row - 2, v.kind == CellKind::Number ? v.number : MissingValue);
      }
      // Added after the catch-effort models, so the index is the last observation model. The
      // labels below depend on that order.
      stock.AddSurveyIndexModel(*index);
    }
  } catch (const TableError& e) {
    err << e.message << "\n";
    return 2;
  } catch (const Error& e) {
    err << "fit: " << path << ": " << e.what() << "\n";
    return 2;
  }

  TPopulation& p0 = stock.Population(0);
  TVariateArray start(static_cast<size_t>(stock.ParamCount()));
  double criterion = 0.0;
  try {
    // Fills start with the default values, which are printed later as the start values.
    p0.SetDefaultValues(start);
    criterion = stock.Fit();
  } catch (const Error& e) {
    err << "fit: " << e.what() << "\n";
    return 1;
  }

  std::vector<Named> starts;
  for (std::int32_t i = 0; i < stock.ParamCount(); ++i)
    starts.push_back({stock.GetParamName(i), start[static_cast<size_t>(i)]});
  // Parameter 0 is the stock now after a fit (the logistic's as a fraction of Binf).
  std::vector<Named> fitted;
  for (std::int32_t i = 0; i < stock.ParamCount(); ++i) {
    fitted.push_back(
        {i == 0 ? stock.GetParamName(0) + " (stock now)" : stock.GetParamName(i), stock.GetValue(i)});
  }
  const double stockAtStart = p0.StockAt(0);
  std::vector<std::string> qNames;
  for (std::int32_t m = 0; m < stock.GetModelCount(); ++m) {
    // Only the last model is the index, because the survey index model is added after the
    // catch-effort models.
    const bool isIndex = withIndex && m == stock.GetModelCount() - 1;
    qNames.push_back(isIndex ? "index" : "gear " + std::to_string(m + 1));
    const double lnq = stock.ObservationModel(m).GetValue(0);
    fitted.push_back({"Ln(q) " + qNames.back(), lnq});
    fitted.push_back({"q " + qNames.back(), std::exp(lnq)});
  }
  // Computed as parameters 1 and 2 multiplied and divided by four.
  if (type == ptLogistic) fitted.push_back({"MSY", stock.GetValue(1) * stock.GetValue(2) / 4.0});
  const long long evaluations = stock.LastEvaluations();
  const int runs = stock.LastRuns();

  // Bootstrap: samples of every parameter and every Ln(q).
  std::vector<std::string> sampleNames;
  std::vector<std::vector<double>> sampleValues;
  long long redrawn = 0;
  if (samples > 0) {
    stock.SetSampleCount(static_cast<std::int32_t>(samples));
    long long lastTenth = 0;
    ProgressCallback progress;
    // Progress appears only for 100 samples or more, and at most once per tenth. For example, with
    // total 250, done 24 gives tenth 0 and prints nothing, while done 25 gives tenth 1 and prints
    // "bootstrap 10% (25/250)".
    if (samples >= 100) {
      progress = [&](std::int64_t done, std::int64_t total) {
        const long long tenth = done * 10 / total;
        if (tenth > lastTenth) {
          lastTenth = tenth;
          err << "bootstrap " << tenth * 10 << "% (" << done << "/" << total << ")\n";
        }
        return ProgressAnswer::Continue;
      };
    }
    try {
      (void)stock.Simulate(progress);
    } catch (const Error& e) {
      err << "fit: bootstrap: " << e.what() << "\n";
      return 1;
    }
    // Counts the draws taken beyond the requested samples.
    redrawn = stock.SimulationDraws() - samples;
    for (std::int32_t i = 0; i < stock.ParamCount(); ++i) {
      sampleNames.push_back(stock.GetParamName(i));
      sampleValues.emplace_back();
      // k runs over the requested samples, which kMaxSamples keeps well inside the int32 range.
      for (std::int32_t k = 0; k < samples; ++k)
        sampleValues.back().push_back(stock.GetParamData(i).GetValue(k));
    }
    for (std::int32_t m = 0; m < stock.GetModelCount(); ++m) {
      sampleNames.push_back("Ln(q) " + qNames[static_cast<size_t>(m)]);
      sampleValues.emplace_back();
      for (std::int32_t k = 0; k < samples; ++k)
        sampleValues.back().push_back(stock.ObservationModel(m).GetParamData(0).GetValue(k));
    }
  }

  if (json) {
    // ordered_json keeps keys in insertion order, so the JSON lists the values in the same order
    // as the text report.
    nlohmann::ordered_json j;
    j["model"] = p0.GetTitle();
    j["steps"] = stock.TotalCatch().GetLength();
    j["gears"] = stock.GetGearCount();
    j["index"] = withIndex;
    j["start"] = nlohmann::ordered_json::object();
    for (const auto& s : starts) j["start"][s.name] = s.value;
    j["parameters"] = nlohmann::ordered_json::object();
    for (const auto& f : fitted) j["parameters"][f.name] = f.value;
    // Added after the fitted parameters under its own key, because parameter 0 is the stock now
    // and not the stock at step 0.
    j["parameters"]["stock at step 0"] = stockAtStart;
    j["logLikelihood"] = -criterion;
    j["evaluations"] = evaluations;
    j["runs"] = runs;
    if (samples > 0) {
      nlohmann::ordered_json b;
      b["samples"] = samples;
      b["seed"] = GlobalRan().GetSeed();
      b["redrawn"] = redrawn;
      b["percentiles"] = nlohmann::ordered_json::object();
      for (size_t i = 0; i < sampleNames.size(); ++i) {
        // Each entry is [5%, 50%, 95%] of that parameter's samples.
        b["percentiles"][sampleNames[i]] = {Percentile(sampleValues[i], 0.05),
                                            Percentile(sampleValues[i], 0.5),
                                            Percentile(sampleValues[i], 0.95)};
      }
      j["bootstrap"] = b;
    } else {
      j["bootstrap"] = nullptr;
    }
    out << j.dump(2) << "\n";
    return 0;
  }
  out << "Model: " << p0.GetTitle() << "\n";
  out << "Steps: " << stock.TotalCatch().GetLength() << "\n";
  out << "Gears: " << stock.GetGearCount() << (withIndex ? " and a survey index" : "") << "\n";
  out << "Start values:";
  for (const auto& s : starts) out << " " << s.name << " = " << Number(s.value);
  out << "\nFitted parameters:\n";
  for (size_t i = 0; i < fitted.size(); ++i) {
    out << "  " << fitted[i].name << " = " << Number(fitted[i].value);
    if (i == 0) out << "   (stock at step 0 = " << Number(stockAtStart) << ")";
    out << "\n";
  }
  // setprecision stays set on out for the rest of the report, but every later number there is
  // either an integer or text already formatted.
  out << "Log-likelihood (without constant terms): " << std::setprecision(10) << -criterion << "\n";
  out << "Simplex runs: " << runs << ", evaluations: " << evaluations << "\n";
  if (samples > 0) {
    out << "Bootstrap: " << samples << " samples, seed " << GlobalRan().GetSeed() << ", " << redrawn
        << " redrawn\n";
    out << "  percentiles 5%, 50%, 95%:\n";
    for (size_t i = 0; i < sampleNames.size(); ++i) {
      out << "  " << sampleNames[i] << ": " << Number(Percentile(sampleValues[i], 0.05)) << ", "
          << Number(Percentile(sampleValues[i], 0.5)) << ", " << Number(Percentile(sampleValues[i], 0.95))
          << "\n";
    }
  }
  return 0;
}

}  // namespace qf::cli
