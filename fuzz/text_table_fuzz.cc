// The delimited-text reader (.csv and the clipboard): any bytes give cells or ESpreadsheet, never a
// crash; the cells read, written as clipboard text, read back to the same cells.
#include <string>

#include "fuzz/fuzz_target.h"
#include "spreadsheet/delimited_text.h"

namespace {

// Reads `text` with `separator` and checks the clipboard round trip of what it read.
void Check(std::string_view text, char separator) {
  qf::Worksheet sheet("f");
  try {
    qf::ReadDelimitedText(text, separator, sheet);
  } catch (const qf::ESpreadsheet&) {
    return;
  }
  if (sheet.RowCount() == 0) return;
  qf::Worksheet back("b");
  qf::ParseTabText(qf::TabText(sheet.UsedRange()), back);
  sheet.ForEachCell(
      [&](int row, int column, const qf::CellValue& v) { FUZZ_REQUIRE(back.Cell(row, column) == v); });
  FUZZ_REQUIRE(back.CellCount() == sheet.CellCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Check(text, 0);     // as a .csv file is read
  Check(text, '\t');  // as the clipboard is
  return 0;
}
