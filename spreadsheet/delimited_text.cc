/*
 * Reads delimited text into a Worksheet and writes a CellRange back out as delimited text. Reading
 * strips a UTF-8 byte order mark, refuses NUL bytes and invalid UTF-8 with a line number, and
 * turns every line ending into '\n'. It then guesses the separator when given 0 and checks for an
 * unclosed quote with WalkFields before orcus parses the text. The orcus csv_parser calls
 * SheetFiller, which numbers rows and columns from 1 and stores each field as a number or as text.
 * Writing quotes only the fields that need it and ends every row with the given line end.
 */
#include "spreadsheet/delimited_text.h"

#include <array>
#include <cmath>
#include <orcus/csv_parser.hpp>
#include <vector>

#include "cellrange/number_text.h"

namespace qf {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Lines looked at when guessing the separator.
constexpr int kDetectionLines = 50;

// Position of the first byte that breaks UTF-8 (overlongs, surrogates and values above U+10FFFF
// included), or npos.
size_t FirstInvalidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    unsigned lowest = 0;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and 0x80..0xBF cannot start a
    // sequence, so both are refused.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      lowest = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      lowest = 0x10000;
    } else {
      return i;
    }
    if (i + len > s.size()) return i;
    // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three and 0x07 for
    // four.
    unsigned code = b & (0xFFu >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return i;
      code = (code << 6) | (c & 0x3Fu);
    }
    // A value below lowest has an overlong form, and 0xD800..0xDFFF are surrogates.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return i;
    i += len;
  }
  return std::string_view::npos;
}

int LineOf(std::string_view text, size_t position) {
  int line = 1;
  for (size_t i = 0; i < position && i < text.size(); ++i) line += text[i] == '\n' ? 1 : 0;
  return line;
}

// Walks the fields as the orcus parser will see them: a '"' that opens a field quotes it up to the
// next single '"'; elsewhere a '"' is an ordinary character. Calls onLine(fields) for each line
// that is not blank until it returns false; returns the offset of an opening quote that never
// closes, or npos.
template <typename OnLine>
size_t WalkFields(std::string_view text, char separator, OnLine&& onLine) {
  size_t i = 0;
  int fields = 1;
  bool atFieldStart = true;
  bool blank = true;
  bool more = true;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\n') blank = false;
    // A quote opens a quoted field only at the field's start; inside the quotes, separators and
    // line breaks are part of the field.
    if (atFieldStart && c == '"') {
      const size_t open = i++;
      for (;; ++i) {
        if (i >= text.size()) return open;
        if (text[i] == '"') {
          // A doubled quote inside quotes is a literal quote and does not close the field.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            ++i;
            continue;
          }
          ++i;
          break;
        }
      }
      // Text after the closing quote belongs to the same field, so a quote there is ordinary.
      atFieldStart = false;
      continue;
    }
    if (c == '\n') {
      // Lines holding only '\n' are neither reported nor counted. After onLine returns false,
      // walking still goes on, so an unclosed quote further on is found.
      if (!blank && more) more = onLine(fields);
      fields = 1;
      atFieldStart = true;
      blank = true;
    } else if (c == separator) {
      ++fields;
      atFieldStart = true;
    } else {
      atFieldStart = false;
    }
    ++i;
  }
  // Reports a last line that has no closing newline.
  if (!blank && more) onLine(fields);
  return std::string_view::npos;
}

// One line ending, '\n', whatever the file used.
std::string NormaliseLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // "\r\n" becomes a single '\n', and a lone '\r' becomes '\n' too.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Handler for orcus::csv_parser, which calls begin_row before each row's cells and cell for each
// field in order.
class SheetFiller {
 public:
  SheetFiller(Worksheet& sheet) : sheet_(sheet) {}

  void begin_parse() {}
  void end_parse() {}
  void begin_row() {
    // Refuses rows past the sheet's limit before counting a new row.
    if (row_ == kMaxSheetRows) {
      throw ESpreadsheet("Error: the text has more than " + std::to_string(kMaxSheetRows) + " rows");
    }
    ++row_;
    column_ = 0;
  }
  void end_row() {}
  void cell(const char* p, size_t n, bool /*transient*/) {
    if (column_ == kMaxSheetColumns) {
      throw ESpreadsheet("Error: row " + std::to_string(row_) + " has more than " +
                         std::to_string(kMaxSheetColumns) + " fields");
    }
    ++column_;
    // An empty field gets an empty view rather than one built from p.
    const std::string_view text = n == 0 ? std::string_view() : std::string_view(p, n);
    // A blank field stores nothing but still takes its column, so the columns after it stay
    // aligned.
    if (TrimBlanks(text).empty()) return;
    if (const auto number = ParsePlainNumber(text)) {
      sheet_.SetNumber(row_, column_, *number);
    } else {
      sheet_.SetText(row_, column_, text);
    }
  }

 private:
  Worksheet& sheet_;
  int row_ = 0;
  int column_ = 0;
};

bool NeedsQuotes(std::string_view field, char separator) {
  if (field.empty()) return false;
  // Blanks at either end, the separator, quotes and line breaks call for quotes. An empty field is
  // written as nothing.
  if (field.front() == ' ' || field.front() == '\t' || field.back() == ' ' || field.back() == '\t')
    return true;
  for (char c : field) {
    if (c == separator || c == '"' || c == '\n' || c == '\r') return true;
  }
  return false;
}

void AppendField(std::string& out, std::string_view field, char separator) {
  if (!NeedsQuotes(field, separator)) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    // Each quote inside a quoted field is doubled.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

char DetectSeparator(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // Only the first 1 << 20 bytes are examined, after line ends are normalised as the reader does.
  const std::string normal = NormaliseLineEnds(text.substr(0, 1 << 20));
  // Tab is tried first. A later candidate replaces it only with strictly more fields, so tab wins
  // ties.
  constexpr std::array<char, 3> kCandidates = {'\t', ';', ','};
  char best = 0;
  // Starting at 1 means a candidate must split each examined line into the same count of at least
  // 2 fields.
  int bestFields = 1;
  char mostFrequent = ',';
  long long mostCount = 0;
  for (char candidate : kCandidates) {
    int lines = 0;
    int firstFields = -1;
    bool consistent = true;
    long long separators = 0;
    WalkFields(normal, candidate, [&](int fields) {
      ++lines;
      separators += fields - 1;
      if (firstFields < 0) firstFields = fields;
      consistent = consistent && fields == firstFields;
      return lines < kDetectionLines;
    });
    if (consistent && firstFields > bestFields) {
      best = candidate;
      bestFields = firstFields;
    }
    if (separators > mostCount) {
      mostFrequent = candidate;
      mostCount = separators;
    }
  }
  // With no consistent candidate, the one seen most often wins. If none occurs, the result is ','.
  return best != 0 ? best : mostFrequent;
}

void ReadDelimitedText(std::string_view text, char separator, Worksheet& into) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // The NUL and UTF-8 checks run on the text as given, before line ends change.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    throw ESpreadsheet("Error: this is not a text file (a NUL byte on line " +
                       std::to_string(LineOf(text, nul)) + ")");
  }
  if (const size_t bad = FirstInvalidUtf8(text); bad != std::string_view::npos) {
    throw ESpreadsheet("Error: the text is not UTF-8 (line " + std::to_string(LineOf(text, bad)) + ")");
  }
  const std::string normal = NormaliseLineEnds(text);
  // A separator of 0 asks for detection on the normalised text.
  if (separator == 0) separator = DetectSeparator(normal);
  // This pass only looks for an unclosed quote, so that the error can name its line.
  const size_t open = WalkFields(normal, separator, [](int) { return true; });
  if (open != std::string_view::npos) {
    throw ESpreadsheet("Error: a quoted field opened on line " + std::to_string(LineOf(normal, open)) +
                       " never closes");
  }
  orcus::csv::parser_config config;
  config.delimiters = std::string(1, separator);
  config.text_qualifier = '"';
  // Cell values are not trimmed, so blanks around text are kept. Trimming only decides whether a
  // field counts as empty.
  config.trim_cell_value = false;
  SheetFiller filler(into);
  try {
    orcus::csv_parser<SheetFiller> parser(normal.data(), normal.size(), filler, config);
    parser.parse();
  } catch (const orcus::csv::parse_error& e) {
    throw ESpreadsheet(std::string("Error: the text is not well-formed delimited text: ") + e.what());
  }
}

std::string WriteDelimitedText(const CellRange& range, char separator, std::string_view lineEnd) {
  std::string out;
  // Rows and columns of the range are read from 1.
  for (int r = 1; r <= range.RowCount(); ++r) {
    for (int c = 1; c <= range.ColumnCount(); ++c) {
      if (c > 1) out += separator;
      const CellValue v = range.Cell(r, c);
      switch (v.kind) {
        case CellKind::Empty:
          break;
        case CellKind::Number:
          // A NaN number is written as an empty field.
          if (!std::isnan(v.number)) out += FormatNumber(v.number);
          break;
        case CellKind::Text:
        case CellKind::Other:
          // Other kinds are written from their text, quoted like text.
          AppendField(out, v.text, separator);
          break;
      }
    }
    // Every row, the last included, ends with lineEnd.
    out += lineEnd;
  }
  return out;
}

void ParseTabText(std::string_view text, Worksheet& into) {
  ReadDelimitedText(text, '\t', into);
}

std::string TabText(const CellRange& range) {
  // Tab text is written with "\r\n" line ends.
  return WriteDelimitedText(range, '\t', "\r\n");
}

}  // namespace qf
