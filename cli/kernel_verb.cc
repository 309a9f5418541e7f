// quillfin [--seed N] kernel FILE... [--lower NAME=X]... [--upper NAME=X]... [--draws N] [--json]:
// builds a combined kernel density with one component per spreadsheet file, fits it as the
// density manager would, and prints the fitted smoothing, the expected values and a summary of
// random draws.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/verb.h"
#include "densities/kernel_pdf_list.h"
#include "spreadsheet/workbook_file.h"
#include "spreadsheet/worksheet.h"

namespace qf::cli {
namespace {

constexpr const char* kUsage =
    "usage: quillfin [--seed N] kernel FILE... [--lower NAME=X]... [--upper NAME=X]... [--draws N] "
    "[--json]\n";
// Number of draws used when --draws is not given.
constexpr int kDefaultDraws = 1000;
// More draws than a summary needs; a larger count is almost surely a typing slip.
constexpr int kMaxDraws = 10'000'000;

// All text output uses six significant digits; %.6g of a double fits easily in the 32-byte buffer.
std::string Number(double x) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", x);
  return buffer;
}

// Accepts only text that is entirely a finite number: trailing characters, empty text, inf and nan
// all fail, and from_chars also rejects a leading plus sign.
bool ParseNumber(const std::string& text, double& x) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, x);
  return ec == std::errc() && ptr == end && std::isfinite(x);
}

// Header cells may be numbers; they become names through the same six-digit formatting, so a
// header cell holding 1.5 names its column "1.5".
std::string CellText(const CellValue& v) {
  if (v.kind == CellKind::Number) return Number(v.number);
  return v.text;
}

// Quantile p of sorted values, interpolated between order statistics.
double Quantile(const std::vector<double>& sorted, double p) {
  // Example: for 10 sorted values and p = 0.05, at = 0.45, so i = 0, f = 0.45 and the result is
  // 0.55 * sorted[0] + 0.45 * sorted[1]; when at lands on the last index, that value is returned
  // as it stands.
  const double at = p * static_cast<double>(sorted.size() - 1);
  const size_t i = static_cast<size_t>(at);
  const double f = at - static_cast<double>(i);
  return i + 1 < sorted.size() ? sorted[i] * (1.0 - f) + sorted[i + 1] * f : sorted[i];
}

// One --lower or --upper request; it is applied to a list parameter by name once every file is
// loaded.
struct Bound {
  std::string name;
  double value = 0.0;
  bool lower = true;
};

}  // namespace

// Parses the options, loads each file as one kernel component, applies the bounds, fits, and then
// summarises the draws. Exit codes are 2 for usage errors, 1 for a file with no data or an unknown
// bound name, and 0 on success.
int RunKernel(const Args& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> files;
  std::vector<Bound> bounds;
  int draws = kDefaultDraws;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      json = true;
    } else if ((a == "--lower" || a == "--upper") && i + 1 < args.size()) {
      const std::string& spec = args[++i];
      const size_t eq = spec.find('=');
      Bound b;
      b.lower = a == "--lower";
      // The name must be non-empty and everything after the first '=' must be a finite number, so
      // NAME=1=2 fails because 1=2 is not a number.
      if (eq == std::string::npos || eq == 0 || !ParseNumber(spec.substr(eq + 1), b.value)) {
        err << "quillfin kernel: " << a << " takes NAME=NUMBER (" << spec << ")\n";
        return 2;
      }
      b.name = spec.substr(0, eq);
      bounds.push_back(b);
    } else if (a == "--draws" && i + 1 < args.size()) {
      const std::string& text = args[++i];
      const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), draws);
      // from_chars also reports an error for values outside int's range, so only whole numbers
      // from 1 to kMaxDraws get through.
      if (ec != std::errc() || ptr != text.data() + text.size() || draws < 1 || draws > kMaxDraws) {
        err << "quillfin kernel: --draws takes a whole number from 1 to " << kMaxDraws << " (" << text
            << ")\n";
        return 2;
      }
    } else if (!a.empty() && a[0] != '-') {
      files.push_back(a);
    } else {
      err << kUsage;
      return 2;
    }
  }
  if (files.empty()) {
    err << kUsage;
    return 2;
  }

  // One component per file; columns with equal names are one list parameter.
  TKernelPDFList list;
  std::vector<std::string> names;
  for (const std::string& file : files) {
    Workbook book = OpenWorkbook(file);
    Worksheet& sheet = book.ActiveSheet();
    const WorksheetRange range = sheet.UsedRange();
    // Row 1 holds the names, so at least one more row is needed for data.
    if (range.RowCount() < 2 || range.ColumnCount() < 1) {
      err << "Kernel Error: Data arrays invalid (" << file << " holds no data below its names)\n";
      return 1;
    }
    auto component = std::make_unique<TKernelPDF>(range.ColumnCount());
    component->SetTitle(std::filesystem::path(file).filename().string());
    // Worksheet rows and columns count from 1 while component parameters count from 0, hence c -
    // 1.
    for (int c = 1; c <= range.ColumnCount(); ++c) {
      const std::string name = CellText(range.Cell(1, c));
      component->SetParamName(c - 1, name);
      // A name already seen, in this file or an earlier one, maps to the same list index: files
      // with columns a,b and b,c give three list parameters a, b and c, with b shared.
      auto at = std::find(names.begin(), names.end(), name);
      if (at == names.end()) {
        names.push_back(name);
        at = names.end() - 1;
      }
      component->SetMappedIndex(c - 1, static_cast<std::int32_t>(at - names.begin()));
    }
    component->ImportFrequencyData(range);
    list.AddComponent(std::move(component));
  }
  // Bounds are looked up only after all components are added, so a name from any file can be
  // bounded.
  for (const Bound& b : bounds) {
    const std::int32_t i = list.IndexOfName(b.name);
    if (i < 0) {
      err << "Error: Parameter name " << b.name << " not found\n";
      return 1;
    }
    if (b.lower) {
      list.SetLowerBound(i, b.value);
    } else {
      list.SetUpperBound(i, b.value);
    }
  }
  // Preparation, fitting and recombination all run before any expected value or draw is read from
  // the list.
  list.PrepareComponents();
  list.FitComponents();
  list.Recombine();

  const std::int32_t k = list.ParamCount();
  TVariateArray expected(static_cast<size_t>(k));
  list.GetExpectedValues(expected);
  // values[i][d] holds parameter i of draw d, so each parameter's draws sit together for the mean,
  // spread and sort below.
  std::vector<std::vector<double>> values(static_cast<size_t>(k),
                                          std::vector<double>(static_cast<size_t>(draws)));
  TVariateArray x(static_cast<size_t>(k));
  for (int d = 0; d < draws; ++d) {
    list.DrawRandom(x);
    for (std::int32_t i = 0; i < k; ++i) values[size_t(i)][size_t(d)] = x[size_t(i)];
  }
  const size_t width = static_cast<size_t>(k);
  std::vector<double> mean(width), sd(width), q05(width), q95(width);
  for (std::int32_t i = 0; i < k; ++i) {
    auto& v = values[size_t(i)];
    double s = 0.0;
    for (double y : v) s += y;
    mean[size_t(i)] = s / draws;
    double q = 0.0;
    for (double y : v) q += (y - mean[size_t(i)]) * (y - mean[size_t(i)]);
    // Sample standard deviation with an n - 1 divisor; a single draw gives 0.
    sd[size_t(i)] = draws > 1 ? std::sqrt(q / (draws - 1)) : 0.0;
  }
  std::vector<std::vector<double>> correlation(width, std::vector<double>(width, 0.0));
  for (std::int32_t i = 0; i < k; ++i)
    for (std::int32_t j = 0; j < k; ++j) {
      double c = 0.0;
      for (int d = 0; d < draws; ++d)
        c += (values[size_t(i)][size_t(d)] - mean[size_t(i)]) *
             (values[size_t(j)][size_t(d)] - mean[size_t(j)]);
      const double denominator = sd[size_t(i)] * sd[size_t(j)] * (draws - 1);
      // Pearson correlation from the same n - 1 sums; when either parameter's draws have no
      // spread, the entry is 1 on the diagonal and 0 elsewhere instead of a division by zero.
      correlation[size_t(i)][size_t(j)] = denominator > 0.0 ? c / denominator : (i == j ? 1.0 : 0.0);
    }
  for (std::int32_t i = 0; i < k; ++i) {
    // Each parameter's draws are copied before sorting, so values keeps its draw order.
    std::vector<double> sorted = values[size_t(i)];
    std::sort(sorted.begin(), sorted.end());
    q05[size_t(i)] = Quantile(sorted, 0.05);
    q95[size_t(i)] = Quantile(sorted, 0.95);
  }

  // Copies a component's smoothing matrix into nested vectors, square in that component's own
  // parameter count, for both the JSON and the text output.
  auto smoothing = [](const TKernelPDF& c) {
    std::vector<std::vector<double>> h(size_t(c.ParamCount()), std::vector<double>(size_t(c.ParamCount())));
    for (std::int32_t r = 0; r < c.ParamCount(); ++r)
      for (std::int32_t s = 0; s < c.ParamCount(); ++s) h[size_t(r)][size_t(s)] = c.Smoothing().At(r, s);
    return h;
  };
  if (json) {
    nlohmann::json j;
    j["parameters"] = names;
    j["components"] = nlohmann::json::array();
    // Components appear in the order their files were given on the command line.
    for (std::int32_t c = 0; c < list.GetChainLength(); ++c) {
      TKernelPDF& comp = *list.GetComponent(c);
      j["components"].push_back({{"title", comp.GetTitle()},
                                 {"points", comp.UsableCount()},
                                 {"reflected", comp.ReflectedCount()},
                                 {"smoothing", smoothing(comp)},
                                 {"message", comp.GetMessage()}});
    }
    j["expectedValues"] = std::vector<double>(expected.begin(), expected.end());
    j["draws"] = {{"count", draws}, {"mean", mean}, {"sd", sd},
                  {"q05", q05},     {"q95", q95},   {"correlation", correlation}};
    out << j.dump(2) << "\n";
    return 0;
  }
  for (std::int32_t c = 0; c < list.GetChainLength(); ++c) {
    TKernelPDF& comp = *list.GetComponent(c);
    out << "Component " << c + 1 << ": " << comp.GetTitle() << "\n";
    out << "  points: " << comp.UsableCount() << ", reflected: " << comp.ReflectedCount() << "\n";
    const auto h = smoothing(comp);
    // Later rows are indented by six spaces, the width of "  H = ", so each matrix row lines up
    // under the first.
    out << "  H =";
    for (size_t r = 0; r < h.size(); ++r) {
      out << (r == 0 ? " " : "      ");
      for (size_t s = 0; s < h.size(); ++s) out << (s ? " " : "") << Number(h[r][s]);
      out << "\n";
    }
    // A component's message is printed only when it is non-empty.
    if (!comp.GetMessage().empty()) out << "  message: " << comp.GetMessage() << "\n";
  }
  out << "Expected values:\n";
  for (std::int32_t i = 0; i < k; ++i)
    out << "  " << names[size_t(i)] << ": " << Number(expected[size_t(i)]) << "\n";
  out << draws << " draws (mean, sd, 5%, 95%):\n";
  for (std::int32_t i = 0; i < k; ++i) {
    out << "  " << names[size_t(i)] << ": " << Number(mean[size_t(i)]) << " " << Number(sd[size_t(i)]) << " "
        << Number(q05[size_t(i)]) << " " << Number(q95[size_t(i)]) << "\n";
  }
  out << "Correlation:\n";
  for (std::int32_t i = 0; i < k; ++i) {
    out << " ";
    for (std::int32_t j = 0; j < k; ++j) out << " " << Number(correlation[size_t(i)][size_t(j)]);
    out << "\n";
  }
  return 0;
}

}  // namespace qf::cli
