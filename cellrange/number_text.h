// The one rule by which text becomes a number, for every layer: cells of a workbook, delimited
// files and the clipboard, the model's grids and string lists. And the number-to-text form
// that reads back to the same double.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qf {

// The number a cell's `text` spells, or nothing. After trimming spaces and tabs the whole text
// must be a plain decimal or scientific number in the C locale: an optional sign, digits with
// an optional fraction ("0", "0.7", ".5", "-1.5e3"), no leading zero before another digit
// ("007" is text), no grouping or decimal comma ("1,5" is text), no words ("TRUE", "inf",
// "nan" are text), no line ends (" 5\n" is text). A number beyond the range of a double stays
// text rather than turning into infinity or zero.
[[nodiscard]] std::optional<double> ParsePlainNumber(std::string_view text);

// The same rule for a value typed into a grid or held in a string list, which may carry
// surrounding blanks of any kind: spaces, tabs, line ends, vertical tabs and form feeds are
// trimmed first (" 5\n" is 5); what remains must pass ParsePlainNumber.
[[nodiscard]] std::optional<double> ParseGridNumber(std::string_view text);

// The shortest text that ParsePlainNumber reads back to exactly `value` ("0.1", "-1e-300",
// "1234567890123.25"). Not for NaN or infinities: those give "nan", "inf" and "-inf", which read
// back as text.
std::string FormatNumber(double value);

// `text` without leading and trailing spaces and tabs.
std::string_view TrimBlanks(std::string_view text);
// `text` without leading and trailing spaces, tabs, line ends, vertical tabs and form feeds.
std::string_view TrimSpace(std::string_view text);

}  // namespace qf
