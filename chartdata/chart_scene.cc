// Axis label formatting, by hand: printf cannot group thousands and the C++ locale facets
// would make the output depend on the user's settings.
#include "chartdata/chart_scene.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qf {
namespace {

std::string Grouped(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", std::fabs(value));
  std::string digits(buffer);
  const size_t dot = digits.find('.');
  std::string whole = digits.substr(0, dot);
  std::string fraction = digits.substr(dot + 1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string grouped;
  const size_t n = whole.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  const bool zero = grouped == "0" && fraction.empty();
  std::string text = (value < 0 && !zero) ? "-" : "";
  text += grouped;
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

std::string Scientific(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2E", value);
  // printf writes at least two exponent digits with a sign, as the format asks.
  return buffer;
}

}  // namespace

std::string FormatAxisLabel(double value, std::string_view format) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (format == kScientificLabelFormat) return Scientific(value);
  return Grouped(value);
}

}  // namespace qf
