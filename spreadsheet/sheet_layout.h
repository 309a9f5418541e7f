// Where the cells of a worksheet lie, as the file lists them, so that a reader visits the cells a
// sheet holds rather than the rectangle they span. Positions are numbered from 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qf {

// Columns `first` to `last` of one row.
struct CellRun {
  int row = 0;
  int first = 0;
  int last = 0;
};

// A cell whose text the spreadsheet library drops, to be put back by the reader.
struct PlacedText {
  int row = 0;
  int column = 0;
  std::string text;
};

struct SheetLayout {
  std::string name;
  std::vector<CellRun> runs;
  std::vector<PlacedText> texts;
  // Formulas the file stores without a result, where the library cannot tell (it fills in 0).
  std::vector<CellRun> unstoredFormulas;
  std::uint64_t cells = 0;  // repeats counted
};

}  // namespace qf
