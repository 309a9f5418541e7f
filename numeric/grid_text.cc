/*
 * Thin wrappers over the shared number-text rules: unparsable text becomes MissingValue, and a
 * missing value becomes empty text.
 */
#include "numeric/grid_text.h"

#include "cellrange/number_text.h"
#include "numeric/vector.h"

namespace qf {

std::string_view TrimText(std::string_view text) {
  return TrimSpace(text);
}

double NumberFromText(std::string_view text) {
  return ParseGridNumber(text).value_or(MissingValue);
}

std::string TextFromNumber(double value) {
  if (IsMissing(value)) return {};
  return FormatNumber(value);
}

}  // namespace qf
