// Delimited text (.csv files and the tab-separated blocks of the clipboard) to and from cells.
// Parsing goes through orcus's low-level CSV parser; the kinds of cells follow one rule: a cell is
// a number only when ParsePlainNumber accepts it, otherwise it is text, and a cell with nothing
// but blanks is empty.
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

// Reads UTF-8 text (a leading byte-order mark is skipped; CR LF, CR and LF all end a line; fields
// may be quoted with '"', doubling a '"' inside) into `into` from A1 on. A separator of 0 is
// detected. Raises ESpreadsheet for text that is not UTF-8, holds a NUL byte, has a quoted field
// that never closes, or has more rows or columns than a worksheet holds; `into` may then hold a
// part of the text, so callers read into a fresh sheet they discard on failure.
void ReadDelimitedText(std::string_view text, char separator, Worksheet& into);

// Writes `range` as lines of fields separated by `separator`, each line ended by `lineEnd`.
// Numbers take their shortest exact form (FormatNumber); NaN gives an empty field and infinities
// the texts "inf" and "-inf". A field holding the separator, a quote, a line break or leading or
// trailing blanks is quoted.
std::string WriteDelimitedText(const CellRange& range, char separator, std::string_view lineEnd);

// Clipboard blocks: tab-separated, lines ended by CR LF.
void ParseTabText(std::string_view text, Worksheet& into);
std::string TabText(const CellRange& range);

}  // namespace qf
