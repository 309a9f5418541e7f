// Delimited text (.csv files and the tab-separated blocks of the clipboard) to and from cells,
// through one small parser of our own. The kinds of cells follow one rule: a cell is a number only
// when ParsePlainNumber accepts it (quoted or not), otherwise it is text; an unquoted field with
// nothing but blanks is empty. What WriteDelimitedText writes reads back as the same cells, except
// that Other cells come back as text and a text that reads as a number comes back as that number.
#pragma once

#include <string>
#include <string_view>

#include "cellrange/cell_range.h"
#include "spreadsheet/worksheet.h"

namespace qf {

// Which of ',', ';' and tab separates the fields of `text`: the one that splits its first lines
// into the same number (above one) of fields, the most fields winning; failing that the one that
// occurs most; ',' when none occurs. Ties go to tab, then ';'.
char DetectSeparator(std::string_view text);

// Reads UTF-8 text (one leading byte-order mark is skipped; CR LF, CR and LF all end a line, and
// every line is a row; a field that starts with '"' is quoted up to the next single '"', doubling a
// '"' inside, and only the separator or a line end may follow it) into `into` from A1 on. A
// separator of 0 is detected. Raises ESpreadsheet for text that is not UTF-8, holds a NUL byte, has
// a quoted field that never closes or is followed by other text, or has more rows, columns or cells
// than a worksheet holds (kMaxSheetCells); `into` may then hold a part of the text, so callers read
// into a fresh sheet they discard on failure.
void ReadDelimitedText(std::string_view text, char separator, Worksheet& into);

// Writes `range` as lines of fields separated by `separator`, each line ended by `lineEnd`.
// Numbers take their shortest exact form (FormatNumber); NaN gives an empty field and infinities
// the texts "inf" and "-inf". A field holding the separator, a quote, a line break, leading or
// trailing blanks or a leading U+FEFF is quoted.
std::string WriteDelimitedText(const CellRange& range, char separator, std::string_view lineEnd);

// Clipboard blocks: tab-separated, lines ended by CR LF.
void ParseTabText(std::string_view text, Worksheet& into);
std::string TabText(const CellRange& range);

}  // namespace qf
