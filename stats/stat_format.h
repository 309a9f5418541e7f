// Number texts of the result summaries and chart labels: the general float format with a given
// number of significant digits, fixed where it fits and scientific otherwise.
#pragma once

#include <string>

namespace qf {

// Fixed notation when the value has at most `precision` digits before the point and its
// magnitude is at least 0.00001, scientific ("1.5E+07", sign always, at least `expDigits`
// exponent digits) otherwise; trailing zeros and a bare point are dropped. "NAN", "INF" and
// "-INF" for the non-finite values.
std::string FormatGeneral(double x, int precision, int expDigits);

}  // namespace qf
