// Workbook: the in-app spreadsheet that tables are imported from and results exported to. It holds
// named worksheets, the active sheet and the user's current selection on it. A plain model object:
// the desktop program shows and edits it, the file functions of workbook_file.h save and open it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/worksheet.h"

namespace qf {

class Workbook {
 public:
  Workbook() = default;
  Workbook(Workbook&&) = default;
  Workbook& operator=(Workbook&&) = default;

  int SheetCount() const { return static_cast<int>(sheets_.size()); }
  // Sheets in tab order, numbered from 0; raises ESpreadsheet for an index out of range.
  Worksheet& Sheet(int index);
  const Worksheet& Sheet(int index) const;
  // The sheet of that name (compared without regard to ASCII case), or null.
  Worksheet* FindSheet(std::string_view name);
  // As FindSheet, but raises ESpreadsheet naming the sheets there are.
  Worksheet& SheetNamed(std::string_view name);

  // Appends a new empty worksheet and makes it active with no selection. An empty name gives the
  // first free "Sheet<n>". Raises ESpreadsheet for a name already used or one a spreadsheet file
  // cannot hold (more than 31 characters, or one of [ ] : * ? / \).
  Worksheet& AddWorksheet(std::string_view name = {});

  // The active sheet; raises ESpreadsheet when the workbook has no sheet.
  Worksheet& ActiveSheet();
  int ActiveIndex() const { return active_; }
  // Activating a sheet clears the selection.
  void Activate(int index);

  // Selects a block of the active sheet (raises ESpreadsheet when the block leaves the sheet);
  // ClearSelection forgets it.
  void Select(const CellBlock& block);
  void ClearSelection() { selection_.reset(); }
  const std::optional<CellBlock>& SelectionBlock() const { return selection_; }
  // The current selection as a range to import from; raises ESpreadsheet when nothing is selected.
  WorksheetRange Selection();

  // Turns any text into a name AddWorksheet accepts: forbidden characters become "_", the name is
  // cut to 31 characters, an empty result becomes "Sheet".
  static std::string SafeSheetName(std::string_view name);

 private:
  std::vector<std::unique_ptr<Worksheet>> sheets_;
  int active_ = -1;
  std::optional<CellBlock> selection_;
};

}  // namespace qf
