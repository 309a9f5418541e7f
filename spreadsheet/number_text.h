// The one rule by which text from a delimited file or the clipboard becomes a number, and the
// number-to-text form that reads back to the same double.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qf {

// The number that `text` spells, or nothing. After trimming spaces and tabs the whole text must be
// a plain decimal or scientific number in the C locale: an optional sign, digits with an optional
// fraction ("0", "0.7", ".5", "-1.5e3"), no leading zero before another digit ("007" is text), no
// grouping or decimal comma ("1,5" is text), no words ("TRUE", "inf", "nan" are text). A number
// beyond the range of a double stays text rather than turning into infinity or zero.
std::optional<double> ParsePlainNumber(std::string_view text);

// The shortest text that ParsePlainNumber reads back to exactly `value` ("0.1", "-1e-300",
// "1234567890123.25"). Not for NaN or infinities: those give "nan", "inf" and "-inf", which read
// back as text.
std::string FormatNumber(double value);

// `text` without leading and trailing spaces and tabs.
std::string_view TrimBlanks(std::string_view text);

}  // namespace qf
