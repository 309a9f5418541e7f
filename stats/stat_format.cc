/*
 * Formats a double to a given number of significant digits. The value is first printed in
 * scientific form to find the exponent after rounding. It is then reprinted in fixed form when
 * that exponent is below the precision and the magnitude is at least 1e-5; otherwise it is rebuilt
 * as mantissa, E, sign and padded exponent.
 */
#include "stats/stat_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qf {
namespace {

void StripZeros(std::string& digits) {
  // Without a point the zeros are significant, as in 100.
  if (digits.find('.') == std::string::npos) return;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (!digits.empty() && digits.back() == '.') digits.pop_back();
}

}  // namespace

std::string FormatGeneral(double x, int precision, int expDigits) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x > 0 ? "INF" : "-INF";
  if (x == 0.0) return "0";
  precision = std::clamp(precision, 1, 18);
  expDigits = std::clamp(expDigits, 0, 4);
  char buffer[64];
  // Rounding to the significant digits first decides the exponent (9.9999 -> 1.0E+01).
  std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, x);
  const std::string scientific(buffer);
  const size_t ePos = scientific.find('e');
  const int exponent = std::atoi(scientific.c_str() + ePos + 1);
  if (exponent < precision && std::fabs(x) >= 1e-5) {
    // For -0.000012345 at precision 3 the exponent is -5, giving 3 - 1 + 5 = 7 decimals and the
    // text -0.0000123.
    const int decimals = std::max(0, precision - 1 - exponent);
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, x);
    std::string fixed(buffer);
    StripZeros(fixed);
    return fixed;
  }
  std::string mantissa = scientific.substr(0, ePos);
  StripZeros(mantissa);
  std::string expText = std::to_string(std::abs(exponent));
  if (static_cast<int>(expText.size()) < expDigits) {
    expText.insert(0, static_cast<size_t>(expDigits) - expText.size(), '0');
  }
  return mantissa + "E" + (exponent < 0 ? "-" : "+") + expText;
}

}  // namespace qf
