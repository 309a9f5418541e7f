// quillfin run FILE.qlf [--seed N] [--threads N] [--draws N] [--json] [--out RESULT.qlf]: runs
// the file's current scenario headless and prints every result series, the reference points,
// the target and limit controls, the run's messages and the results summary. Progress goes to
// stderr, a line per 10%; Ctrl-C cancels the run and nothing is written.
#include <atomic>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/verb.h"
#include "core/analysis_run.h"
#include "core/assessment_file.h"
#include "core/results_summary.h"
#include "stats/random.h"
#include "stats/stat_format.h"

namespace qf::cli {
namespace {

using nlohmann::json;

// Printed after the --out, unknown-option and second-file errors; the range errors for --seed,
// --threads and --draws give their own message without it.
constexpr const char* kRunUsage =
    "usage: quillfin run FILE.qlf [--seed N] [--threads N] [--draws N] [--json] [--out RESULT.qlf]\n";
// Exit code for a run stopped by Ctrl-C, kept apart from 1 for failures and 2 for usage errors.
constexpr int kCancelledExit = 130;

// Written by the signal handler and read by the progress callback; an atomic is a type a signal
// handler may write.
std::atomic<bool> gInterrupted{false};

extern "C" void OnInterrupt(int) {
  gInterrupted = true;
}

// Ctrl-C asks the run to cancel while the guard lives.
class TInterruptGuard {
 public:
  // Clears the flag first so a Ctrl-C from an earlier run cannot cancel this one, then keeps the
  // handler it replaces.
  TInterruptGuard() {
    gInterrupted = false;
    FPrevious = std::signal(SIGINT, OnInterrupt);
  }
  // Puts that handler back, so outside the run Ctrl-C behaves as it did before.
  ~TInterruptGuard() { std::signal(SIGINT, FPrevious); }
  TInterruptGuard(const TInterruptGuard&) = delete;
  TInterruptGuard& operator=(const TInterruptGuard&) = delete;

 private:
  void (*FPrevious)(int) = SIG_DFL;
};

// Accepts the text only if all of it is one number in [low, high]. For example 12x, 257 for
// threads, a leading plus sign, or 4294967296 for a 32-bit seed (out of range for from_chars) all
// fail.
template <class T>
bool ParseWhole(const std::string& text, T low, T high, T& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= low && value <= high;
}

// JSON has no NaN or infinity, so such values are written as null.
json Number(double x) {
  return std::isfinite(x) ? json(x) : json(nullptr);
}

std::string Text(double x) {
  return FormatGeneral(x, 15, 0);
}

// Looked up by SeriesType's value, so entry k names type k; a value of 6 or more is written as
// line.
const char* const kSeriesTypes[] = {"line", "area", "point", "bar", "point3d", "surface"};

// Each point becomes [x, y], or [x, y, z] for 3D types, and each sub-series takes its key from
// Keys() at the same index.
json SeriesJson(TGraphSeries& g) {
  json j;
  j["title"] = g.Title();
  j["xTitle"] = g.XTitle();
  j["yTitle"] = g.YTitle();
  j["zTitle"] = g.ZTitle();
  j["type"] = g.SeriesType() < 6 ? kSeriesTypes[g.SeriesType()] : "line";
  const bool threeD = IsThreeDType(g.SeriesType());
  json all = json::array();
  for (std::int32_t i = 0; i < g.SeriesCount(); ++i) {
    const ChartSeries& s = g.Series(i);
    json points = json::array();
    for (const ChartPoint& p : s.Points()) {
      json point = json::array({Number(p.x), Number(p.y)});
      if (threeD) point.push_back(Number(p.z));
      points.push_back(point);
    }
    all.push_back({{"key", g.Keys()[static_cast<size_t>(i)]}, {"title", s.Title()}, {"points", points}});
  }
  j["series"] = all;
  return j;
}

// A distribution is written as an object of five summary values and any other statistic as its
// bare mean, so readers must accept both shapes.
json ReferencePointJson(const TStat& stat) {
  if (const auto* d = dynamic_cast<const TPDFVector*>(&stat)) {
    return {{"mean", Number(d->GetStatistic())},
            {"median", Number(d->GetMedian())},
            {"mode", Number(d->GetMode())},
            {"lower90", Number(d->GetLower90())},
            {"upper90", Number(d->GetUpper90())}};
  }
  return Number(stat.GetMean());
}

// A final newline adds no empty entry, but blank lines in between do: a, newline, newline, b gives
// "a", "", "b".
json Lines(const std::string& text) {
  json j = json::array();
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      j.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) j.push_back(line);
  return j;
}

// Here draws is the count the run actually used, passed in by the caller, not the --draws option.
void PrintJson(std::ostream& out, TKovaCatchEffort& doc, const TAnalysisResult& result, std::uint32_t seed,
               std::int32_t draws) {
  TScenario& s = doc.CurrentScenario();
  json j;
  j["seed"] = seed;
  j["threads"] = result.threads;
  j["draws"] = draws;
  j["validDraws"] = result.validDraws;
  j["invalidDraws"] = result.invalidDraws;
  j["messages"] = Lines(result.messages);
  j["targetControl"] = Number(s.TargetControl());
  j["limitControl"] = Number(s.LimitControl());
  json levels = json::array();
  for (const TVariateArray& row : s.Levels()) {
    json l = json::array();
    for (double x : row) l.push_back(Number(x));
    levels.push_back(l);
  }
  j["levels"] = levels;
  json below = json::array();
  // Only the first row of the below-limit probabilities is written; with none, the key holds an
  // empty array.
  if (!s.ProbBelowLimit().empty()) {
    for (double x : s.ProbBelowLimit()[0]) below.push_back(Number(x));
  }
  j["probabilityBelowLimit"] = below;
  json points;
  for (int i = 0; i < kReferencePointCount; ++i) {
    points[std::string(ReferencePointName(i))] = ReferencePointJson(s.ReferenceStat(i));
  }
  j["referencePoints"] = points;
  json series = json::array();
  for (int k = 0; k < kResultSeriesCount; ++k)
    series.push_back(SeriesJson(s.Series(static_cast<TResultSeries>(k))));
  j["series"] = series;
  json rows = json::array();
  // Gives Increments + 1 rows, one per step with both ends included, each over the result times of
  // result variable 0. With no results or no result variables the array stays empty.
  for (std::int32_t i = 0; s.HasResults() && i <= s.Increments() && s.ResultVariables() > 0; ++i) {
    json row = json::array();
    for (std::int32_t t = 0; t < s.ResultTimes(); ++t) row.push_back(Number(s.GetResult(0, i, t)));
    rows.push_back(row);
  }
  j["utilityProjection"] = {{"start", s.StartValues().empty() ? json(nullptr) : Number(s.StartValues()[0])},
                            {"rows", rows}};
  j["summary"] = SummariseResults(doc);
  // Indent of 2 and non-ASCII kept as is; invalid UTF-8 in any text is replaced rather than making
  // dump throw.
  out << j.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
}

// Prints the same run as plain lines, without levels, probabilities or the projection table. A
// distribution reference point uses its own summary text, any other its mean.
void PrintText(std::ostream& out, TKovaCatchEffort& doc, const TAnalysisResult& result, std::uint32_t seed) {
  TScenario& s = doc.CurrentScenario();
  out << "Seed : " << seed << "\nThreads : " << result.threads << "\nValid draws : " << result.validDraws
      << "\nInvalid draws : " << result.invalidDraws << "\n";
  for (int k = 0; k < kResultSeriesCount; ++k) {
    TGraphSeries& g = s.Series(static_cast<TResultSeries>(k));
    out << "\n" << g.Title() << "\n";
    const bool threeD = IsThreeDType(g.SeriesType());
    for (std::int32_t i = 0; i < g.SeriesCount(); ++i) {
      const ChartSeries& series = g.Series(i);
      for (const ChartPoint& p : series.Points()) {
        out << series.Title() << " " << Text(p.x) << " " << Text(p.y);
        if (threeD) out << " " << Text(p.z);
        out << "\n";
      }
    }
  }
  out << "\nReference points\n";
  for (int i = 0; i < kReferencePointCount; ++i) {
    const TStat& stat = s.ReferenceStat(i);
    out << ReferencePointName(i) << " : ";
    if (const auto* d = dynamic_cast<const TPDFVector*>(&stat)) {
      out << d->GetSummaryText() << "\n";
    } else {
      out << Text(stat.GetMean()) << "\n";
    }
  }
  out << "\nTarget Control : " << Text(s.TargetControl()) << "\nLimit Control : " << Text(s.LimitControl())
      << "\n\nMessages\n"
      << result.messages << "\n\n";
  for (const std::string& line : SummariseResults(doc)) out << line << "\n";
}

}  // namespace

// Exits 2 on usage errors, 1 when opening, running or saving fails, 130 when cancelled and 0
// otherwise. Saving comes after the outcome checks and printing after saving, so a cancelled or
// failed run never saves and a failed save prints no results.
int RunRun(const Args& args, std::ostream& out, std::ostream& err) {
  std::string path, outPath;
  bool asJson = false;
  bool seeded = false;
  std::uint32_t seed = 0;
  // 0 here means the option was not given; draws overrides the file's simulation count only when
  // positive.
  int threads = 0;
  std::int32_t draws = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--json") {
      asJson = true;
    } else if (a == "--seed") {
      if (!hasValue || !ParseWhole<std::uint32_t>(args[i + 1], 0, 4294967295u, seed)) {
        err << "quillfin run: --seed takes a whole number from 0 to 4294967295\n";
        return 2;
      }
      seeded = true;
      ++i;
    } else if (a == "--threads") {
      if (!hasValue || !ParseWhole(args[i + 1], 1, 256, threads)) {
        err << "quillfin run: --threads takes a whole number from 1 to 256\n";
        return 2;
      }
      ++i;
    } else if (a == "--draws") {
      if (!hasValue || !ParseWhole<std::int32_t>(args[i + 1], 1, 1000000, draws)) {
        err << "quillfin run: --draws takes a whole number from 1 to 1000000\n";
        return 2;
      }
      ++i;
    } else if (a == "--out") {
      if (!hasValue) {
        err << "quillfin run: --out needs a file name\n" << kRunUsage;
        return 2;
      }
      // Takes the next argument as the name even if it begins with a dash.
      outPath = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      err << "quillfin run: unknown option " << a << "\n" << kRunUsage;
      return 2;
    } else if (path.empty()) {
      path = a;
    } else {
      err << "quillfin run: a second file " << a << "\n" << kRunUsage;
      return 2;
    }
  }
  if (path.empty()) {
    err << kRunUsage;
    return 2;
  }

  TKovaCatchEffort doc;
  try {
    OpenAssessmentFile(doc, path);
  } catch (const EOpenError& e) {
    err << e.what() << "\n" << e.Where() << "\n";
    return 1;
  }
  if (draws > 0) doc.SetNumberOfSimulations(draws);
  // Seeds before reading the seed back, so the reported seed is the one the run uses whether or
  // not --seed was given.
  if (seeded) GlobalRan().Seed(seed);
  seed = GlobalRan().GetSeed();

  TAnalysisOptions options;
  options.threads = threads;
  // Next tenth to report. A call that jumps several tenths reports each of them: with total 20 and
  // done 7, 70 reaches 20, 40 and 60, so it prints 10%, 20% and 30%, then stops at 80. The bound
  // ends reporting at 100%.
  std::int64_t nextTenth = 1;
  options.progress = [&](std::int64_t done, std::int64_t total) {
    while (total > 0 && done * 10 >= nextTenth * total && nextTenth <= 10) {
      err << "quillfin run: " << nextTenth * 10 << "% done\n";
      ++nextTenth;
    }
    // Polled on each progress call, so a Ctrl-C takes effect at the next call.
    return gInterrupted ? ProgressAnswer::Cancel : ProgressAnswer::Continue;
  };
  TAnalysisResult result;
  {
    // Scoped to the run alone, so saving and printing happen with the previous Ctrl-C handling.
    TInterruptGuard interrupts;
    result = RunAnalysis(doc, options);
  }
  if (result.outcome == TRunOutcome::Cancelled) {
    err << "quillfin run: cancelled\n";
    return kCancelledExit;
  }
  if (result.outcome == TRunOutcome::NoValidDraw) {
    err << result.messages << "\n";
    return 1;
  }
  if (!outPath.empty()) {
    try {
      SaveAssessmentFile(doc, outPath);
    } catch (const Error& e) {
      err << e.what() << "\n";
      return 1;
    }
  }
  // A run without Monte Carlo counts as one draw.
  const std::int32_t usedDraws = doc.IsMonteCarlo() ? doc.NumberOfSimulations() : 1;
  if (asJson) {
    PrintJson(out, doc, result, seed, usedDraws);
  } else {
    PrintText(out, doc, result, seed);
  }
  return 0;
}

}  // namespace qf::cli
