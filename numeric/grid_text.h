// Numbers as the text of the model's grids and string lists, with the missing value: read by the
// one number rule (cellrange/number_text.h) for grid edits, written in the shortest form that
// reads back as the same double.
#pragma once

#include <string>
#include <string_view>

namespace qf {

// Without leading and trailing spaces, tabs and line ends.
std::string_view TrimText(std::string_view text);

// The number in the text by ParseGridNumber (surrounding blanks allowed, "007", "inf" and "1,5"
// are not numbers); MissingValue when it is empty or not a number.
double NumberFromText(std::string_view text);

// "" for a missing value, else the shortest text that reads back bit for bit.
std::string TextFromNumber(double value);

}  // namespace qf
