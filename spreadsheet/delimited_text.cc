#include "spreadsheet/delimited_text.h"

#include <array>
#include <cmath>
#include <vector>

#include "cellrange/number_text.h"
#include "spreadsheet/read_limits.h"
#include "stream/text_encoding.h"

namespace qf {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Lines looked at when guessing the separator.
constexpr int kDetectionLines = 50;

// Drops one byte-order mark from the start: the only place one is stripped, so that a second one is
// text like any other.
std::string_view StripByteOrderMark(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

// Lines end with CR LF, CR or LF.
int LineOf(std::string_view text, size_t position) {
  int line = 1;
  for (size_t i = 0; i < position && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  }
  return line;
}

// Splits text into fields, the one parser of delimited text. A field that starts with '"' is quoted
// up to the next single '"' (a doubled one stands for one '"', line breaks inside become '\n'); after
// the closing quote only the separator or the end of the line may follow. Elsewhere '"' is an
// ordinary character. Every line is a row, a blank one too; a final line break ends the last row
// without starting another.
class FieldSplitter {
 public:
  FieldSplitter(std::string_view text, char separator) : text_(text), separator_(separator) {}

  // Calls onField(row, column, text, quoted) for every field and onRowEnd(fields) after every row, each
  // numbered from 1, until onRowEnd returns false. Raises ESpreadsheet for a quote that never closes or
  // is followed by other text.
  template <typename OnField, typename OnRowEnd>
  void Split(OnField&& onField, OnRowEnd&& onRowEnd) {
    size_t i = 0;
    int row = 1;
    int column = 1;
    while (i < text_.size()) {
      std::string_view field;
      bool quoted = false;
      if (text_[i] == '"') {
        const size_t open = i++;
        quotedText_.clear();
        for (;; ++i) {
          if (i >= text_.size()) {
            throw ESpreadsheet("Error: a quoted field opened on line " + std::to_string(LineOf(text_, open)) +
                               " never closes");
          }
          const char c = text_[i];
          if (c == '"') {
            if (i + 1 < text_.size() && text_[i + 1] == '"') {
              quotedText_ += '"';
              ++i;
              continue;
            }
            ++i;
            break;
          }
          if (c == '\r') {
            quotedText_ += '\n';
            if (i + 1 < text_.size() && text_[i + 1] == '\n') ++i;
          } else {
            quotedText_ += c;
          }
        }
        if (i < text_.size() && text_[i] != separator_ && text_[i] != '\n' && text_[i] != '\r') {
          throw ESpreadsheet(
              "Error: the text is not well-formed delimited text: the quoted field ending on line " +
              std::to_string(LineOf(text_, i)) + " is followed by other text before the next separator");
        }
        field = quotedText_;
        quoted = true;
      } else {
        const size_t start = i;
        while (i < text_.size() && text_[i] != separator_ && text_[i] != '\n' && text_[i] != '\r') ++i;
        field = text_.substr(start, i - start);
      }
      onField(row, column, field, quoted);
      if (i >= text_.size()) break;
      if (text_[i] == separator_) {
        ++i;
        ++column;
        if (i == text_.size()) onField(row, column, std::string_view(), false);
        continue;
      }
      // A line break.
      i += text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n' ? 2 : 1;
      if (!onRowEnd(column)) return;
      ++row;
      column = 1;
      if (i == text_.size()) return;
    }
    if (!text_.empty()) onRowEnd(column);
  }

 private:
  std::string_view text_;
  char separator_;
  std::string quotedText_;
};

class SheetFiller {
 public:
  explicit SheetFiller(Worksheet& sheet) : sheet_(sheet) {}

  void Field(int row, int column, std::string_view text, bool quoted) {
    if (row > kMaxSheetRows) {
      throw ESpreadsheet("Error: the text has more than " + std::to_string(kMaxSheetRows) + " rows");
    }
    if (column > kMaxSheetColumns) {
      throw ESpreadsheet("Error: row " + std::to_string(row) + " has more than " +
                         std::to_string(kMaxSheetColumns) + " fields");
    }
    // Blanks alone are an empty cell unless quoted: a quoted field is what it says.
    if (text.empty() || (!quoted && TrimBlanks(text).empty())) return;
    if (++cells_ > kMaxSheetCells) {
      throw ESpreadsheet("Error: the text holds more than " + std::to_string(kMaxSheetCells) +
                         " cells, the limit for one worksheet");
    }
    if (const auto number = ParsePlainNumber(text)) {
      sheet_.SetNumber(row, column, *number);
    } else {
      sheet_.SetText(row, column, text);
    }
  }

 private:
  Worksheet& sheet_;
  std::uint64_t cells_ = 0;
};

bool NeedsQuotes(std::string_view field, char separator) {
  if (field.empty()) return false;
  if (field.front() == ' ' || field.front() == '\t' || field.back() == ' ' || field.back() == '\t')
    return true;
  // A reader strips a byte-order mark at the start of the text; quoted, U+FEFF stays in the cell.
  if (field.starts_with(kByteOrderMark)) return true;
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
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

char DetectSeparator(std::string_view text) {
  text = StripByteOrderMark(text.substr(0, 1 << 20));
  constexpr std::array<char, 3> kCandidates = {'\t', ';', ','};
  char best = 0;
  int bestFields = 1;
  char mostFrequent = ',';
  long long mostCount = 0;
  for (char candidate : kCandidates) {
    int lines = 0;
    int firstFields = -1;
    bool consistent = true;
    long long separators = 0;
    bool blank = true;
    try {
      FieldSplitter(text, candidate)
          .Split([&](int, int, std::string_view field,
                     bool quoted) { blank = blank && !quoted && field.empty(); },
                 [&](int fields) {
                   if (blank && fields == 1) return true;  // blank lines say nothing
                   blank = true;
                   ++lines;
                   separators += fields - 1;
                   if (firstFields < 0) firstFields = fields;
                   consistent = consistent && fields == firstFields;
                   return lines < kDetectionLines;
                 });
    } catch (const ESpreadsheet&) {
      // Text cut at 1 MB or broken: what was counted so far still votes.
    }
    if (consistent && firstFields > bestFields) {
      best = candidate;
      bestFields = firstFields;
    }
    if (separators > mostCount) {
      mostFrequent = candidate;
      mostCount = separators;
    }
  }
  return best != 0 ? best : mostFrequent;
}

void ReadDelimitedText(std::string_view text, char separator, Worksheet& into) {
  text = StripByteOrderMark(text);
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    throw ESpreadsheet("Error: this is not a text file (a NUL byte on line " +
                       std::to_string(LineOf(text, nul)) + ")");
  }
  if (const size_t bad = FirstInvalidUtf8(text); bad != std::string_view::npos) {
    throw ESpreadsheet("Error: the text is not UTF-8 (line " + std::to_string(LineOf(text, bad)) + ")");
  }
  if (separator == 0) separator = DetectSeparator(text);
  SheetFiller filler(into);
  FieldSplitter(text, separator)
      .Split([&](int row, int column, std::string_view field,
                 bool quoted) { filler.Field(row, column, field, quoted); },
             [](int) { return true; });
}

std::string WriteDelimitedText(const CellRange& range, char separator, std::string_view lineEnd) {
  std::string out;
  for (int r = 1; r <= range.RowCount(); ++r) {
    for (int c = 1; c <= range.ColumnCount(); ++c) {
      if (c > 1) out += separator;
      const CellValue v = range.Cell(r, c);
      switch (v.kind) {
        case CellKind::Empty:
          break;
        case CellKind::Number:
          if (!std::isnan(v.number)) out += FormatNumber(v.number);
          break;
        case CellKind::Text:
        case CellKind::Other:
          AppendField(out, v.text, separator);
          break;
      }
    }
    out += lineEnd;
  }
  return out;
}

void ParseTabText(std::string_view text, Worksheet& into) {
  ReadDelimitedText(text, '\t', into);
}

std::string TabText(const CellRange& range) {
  return WriteDelimitedText(range, '\t', "\r\n");
}

}  // namespace qf
