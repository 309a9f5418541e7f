/*
 * Implements Workbook's sheet list, active sheet and selection, and the name rules that keep sheet
 * names writable to a spreadsheet file. Sheets are held through unique_ptr, so a Worksheet& handed
 * out stays valid when the vector grows. active_ stays -1 until the first sheet is added.
 * AddWorksheet and Activate both reset the selection, and Select checks a block against the active
 * sheet before keeping it.
 */
#include "spreadsheet/workbook.h"

#include <cctype>

namespace qf {
namespace {

constexpr size_t kMaxSheetNameCharacters = 31;
constexpr std::string_view kForbiddenInSheetName = "[]:*?/\\";

// UTF-8 continuation bytes have the top bits 10, so counting the other bytes counts characters:
// "é", two bytes, counts 1.
bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Characters, not bytes: the limit of the file formats counts characters.
size_t CharacterCount(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += IsContinuationByte(c) ? 0 : 1;
  return n;
}

// Compares byte by byte after a length check, each byte folded with std::tolower, so "Data" and
// "DATA" match.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

Worksheet& Workbook::Sheet(int index) {
  if (index < 0 || index >= SheetCount()) {
    // The message numbers sheets from 1: index 2 reports "no sheet 3".
    throw ESpreadsheet("Error: the workbook has no sheet " + std::to_string(index + 1));
  }
  return *sheets_[static_cast<size_t>(index)];
}

const Worksheet& Workbook::Sheet(int index) const {
  return const_cast<Workbook*>(this)->Sheet(index);
}

Worksheet* Workbook::FindSheet(std::string_view name) {
  for (auto& s : sheets_) {
    if (SameName(s->Name(), name)) return s.get();
  }
  return nullptr;
}

Worksheet& Workbook::SheetNamed(std::string_view name) {
  if (Worksheet* s = FindSheet(name)) return *s;
  std::string names;
  for (const auto& s : sheets_) names += (names.empty() ? "\"" : ", \"") + s->Name() + "\"";
  throw ESpreadsheet("Error: the workbook has no sheet \"" + std::string(name) + "\"; its sheets are " +
                     (names.empty() ? std::string("none") : names));
}

Worksheet& Workbook::AddWorksheet(std::string_view name) {
  std::string chosen(name);
  if (chosen.empty()) {
    // Counting starts at the sheet count plus one. With two sheets "Sheet1" and "Sheet3", Sheet3
    // is taken, so Sheet4 is chosen.
    for (int n = SheetCount() + 1;; ++n) {
      chosen = "Sheet" + std::to_string(n);
      if (!FindSheet(chosen)) break;
    }
  }
  if (CharacterCount(chosen) > kMaxSheetNameCharacters ||
      chosen.find_first_of(kForbiddenInSheetName) != std::string::npos) {
    throw ESpreadsheet("Error: \"" + chosen +
                       "\" cannot name a worksheet (at most 31 characters, none of [ ] : * ? / \\)");
  }
  if (FindSheet(chosen)) throw ESpreadsheet("Error: the workbook already has a sheet \"" + chosen + "\"");
  sheets_.push_back(std::make_unique<Worksheet>(std::move(chosen)));
  active_ = SheetCount() - 1;
  selection_.reset();
  return *sheets_.back();
}

Worksheet& Workbook::ActiveSheet() {
  if (active_ < 0) throw ESpreadsheet("Error: the workbook has no worksheet");
  return Sheet(active_);
}

void Workbook::Activate(int index) {
  Sheet(index);  // raises for a sheet that is not there
  active_ = index;
  selection_.reset();
}

void Workbook::Select(const CellBlock& block) {
  // The range is built only for its check; when it raises, the old selection stays.
  WorksheetRange(ActiveSheet(), block);  // raises for a block outside the sheet
  selection_ = block;
}

WorksheetRange Workbook::Selection() {
  Worksheet& sheet = ActiveSheet();
  if (!selection_) throw ESpreadsheet("Error: no cells are selected on sheet \"" + sheet.Name() + "\"");
  return WorksheetRange(sheet, *selection_);
}

std::string Workbook::SafeSheetName(std::string_view name) {
  std::string safe;
  size_t characters = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!IsContinuationByte(c)) {
      // The limit is checked on a character's first byte, so a multibyte character is kept whole
      // or dropped whole.
      if (characters == kMaxSheetNameCharacters) break;
      ++characters;
    }
    safe += kForbiddenInSheetName.find(c) != std::string_view::npos ? '_' : c;
  }
  return safe.empty() ? "Sheet" : safe;
}

}  // namespace qf
