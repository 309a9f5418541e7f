// Numbers as the text of grids, string lists and spreadsheet cells: trimmed, read in the C
// locale, written in the shortest form that reads back as the same double.
#pragma once

#include <string>
#include <string_view>

namespace qf {

// Without leading and trailing spaces, tabs and line ends.
std::string_view TrimText(std::string_view text);

// The number in the trimmed text; MissingValue when it is empty or not wholly a number.
double NumberFromText(std::string_view text);

// "" for a missing value, else the shortest text that reads back bit for bit.
std::string TextFromNumber(double value);

}  // namespace qf
