/*
 * Tests the delimited-text reader and writer against the rules the header states: separator
 * detection, the kind each field reads as, quoting, line ends and byte-order marks, the wording of
 * refusals, the column limit, and round trips through WriteDelimitedText and TabText. Each reading
 * test goes through Read, which fills a fresh sheet, so no case sees another's cells. The last
 * test builds seeded random tables and requires every cell to come back unchanged after TabText
 * and ParseTabText.
 */
#include "spreadsheet/delimited_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "cellrange/number_text.h"
#include "spreadsheet/test_support.h"

namespace qf {
namespace {

// Passing 0 as the separator makes ReadDelimitedText detect it, so most cases below also go
// through DetectSeparator.
Worksheet Read(std::string_view text, char separator = 0) {
  Worksheet sheet("t");
  ReadDelimitedText(text, separator, sheet);
  return sheet;
}

TEST(DetectSeparator, ChoosesTheSeparatorThatSplitsLinesEvenly) {
  const struct {
    const char* text;
    char separator;
  } cases[] = {
      {"a,b,c\n1,2,3\n", ','},
      {"a;b\n1,5;2,5\n3,25;4\n", ';'},  // decimal commas do not fool it
      {"a\tb\n1,5\t2\n", '\t'},
      {"\"x,y\";z\n1;2\n", ';'},  // a quoted separator is no separator
      {"single\n1\n", ','},
      {"", ','},
      {"a,b;c\n", ';'},                  // one line: tie broken towards ';'
      {"a\r\nb;c;d\r\ne;f;g\r\n", ';'},  // no candidate is even; the most frequent wins
      {"\xEF\xBB\xBF"
       "a\tb\n",
       '\t'},
  };
  // The text is streamed with a failure so the case that failed can be told apart from the others
  // in the table.
  for (const auto& c : cases) EXPECT_EQ(DetectSeparator(c.text), c.separator) << c.text;
}

TEST(ReadDelimitedText, GivesKindsByTheNumberRule) {
  // By these expectations ParsePlainNumber accepts "0.7", "-1.5e3" and " 12 " with its blanks, but
  // not "007" or "TRUE". The unquoted " " is empty, and the quoted "1,5" stays text.
  const Worksheet s = Read("name,value,flag\n007,0.7,TRUE\n\"1,5\",-1.5e3, \n0, 12 ,\"3\"\n");
  ASSERT_EQ(s.RowCount(), 4);
  ASSERT_EQ(s.ColumnCount(), 3);
  EXPECT_EQ(s.Cell(1, 1), CellValue::Text("name"));
  EXPECT_EQ(s.Cell(2, 1), CellValue::Text("007"));
  EXPECT_EQ(s.Cell(2, 2), CellValue::Number(0.7));
  EXPECT_EQ(s.Cell(2, 3), CellValue::Text("TRUE"));
  EXPECT_EQ(s.Cell(3, 1), CellValue::Text("1,5"));
  EXPECT_EQ(s.Cell(3, 2), CellValue::Number(-1500.0));
  EXPECT_EQ(s.Cell(3, 3), CellValue::Empty());
  EXPECT_EQ(s.Cell(4, 1), CellValue::Number(0.0));
  EXPECT_EQ(s.Cell(4, 2), CellValue::Number(12.0));
  EXPECT_EQ(s.Cell(4, 3), CellValue::Number(3.0));  // quotes do not decide the kind
}

TEST(ReadDelimitedText, HandlesQuotesLineEndsByteOrderMarkAndRaggedRows) {
  // Traced: the mark is skipped; field 2 is quoted and holds ';', two doubled quotes and a CR LF;
  // the next CR LF ends row 1; the blank line is row 2; a lone CR ends row 3; "last" needs no line
  // end to be row 4.
  const Worksheet s = Read(
      "\xEF\xBB\xBF"
      "a;\"b;\"\"q\"\"\r\nline\"\r\n\r\nx;y;z\rlast");
  ASSERT_EQ(s.RowCount(), 4);
  ASSERT_EQ(s.ColumnCount(), 3);
  EXPECT_EQ(s.Cell(1, 1), CellValue::Text("a"));
  // The CR LF inside the quoted field is expected to come back as a single "\n".
  EXPECT_EQ(s.Cell(1, 2), CellValue::Text("b;\"q\"\nline"));
  EXPECT_EQ(s.Cell(1, 3), CellValue::Empty());
  EXPECT_EQ(s.Cell(2, 1), CellValue::Empty());  // a blank line stays an empty row
  EXPECT_EQ(s.Cell(3, 3), CellValue::Text("z"));
  EXPECT_EQ(s.Cell(4, 1), CellValue::Text("last"));
  EXPECT_EQ(Read("").RowCount(), 0);
}

TEST(ReadDelimitedText, KeepsUtf8Text) {
  const Worksheet s = Read("b\xC3\xA9ta \xE2\x82\xAC,\xF0\x9F\x90\x9F\n");
  EXPECT_EQ(s.Cell(1, 1), CellValue::Text("b\xC3\xA9ta \xE2\x82\xAC"));
  EXPECT_EQ(s.Cell(1, 2), CellValue::Text("\xF0\x9F\x90\x9F"));
}

TEST(ReadDelimitedText, RefusesBrokenTextWithTheLineNamed) {
  const struct {
    std::string text;
    const char* words;
  } cases[] = {
      {"a,b\n\"open,c\nd,e\n", "opened on line 2 never closes"},
      {"a,b\nc,\"", "opened on line 2"},
      {"a\nb\xE9t\n", "not UTF-8 (line 2)"},
      {"\xC0\x80\n", "not UTF-8 (line 1)"},      // overlong
      {"\xED\xA0\x80\n", "not UTF-8 (line 1)"},  // surrogate
      {std::string("a\n\nb\0c", 6), "NUL byte on line 3"},
      {"\"a\"b,c\n", "not well-formed"},
  };
  // Only part of each message is checked, so the message may word the rest freely. Line numbers
  // count from 1, and an unclosed quote is reported on the line where it opened.
  for (const auto& c : cases) {
    try {
      Read(c.text);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const ESpreadsheet& e) {
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    }
  }
}

TEST(ReadDelimitedText, RefusesMoreColumnsThanASheetHolds) {
  // kMaxSheetColumns commas make kMaxSheetColumns + 1 fields, one too many; one comma fewer gives
  // exactly the limit.
  EXPECT_THROW(Read(std::string(kMaxSheetColumns, ',') + "x"), ESpreadsheet);
  EXPECT_NO_THROW(Read(std::string(kMaxSheetColumns - 1, ',') + "x"));
}

TEST(WriteDelimitedText, QuotesWhatNeedsItAndReadsBackTheSameCells) {
  Worksheet s("t");
  s.SetText(1, 1, "plain");
  s.SetText(1, 2, "a,b");
  s.SetText(1, 3, "say \"hi\"");
  s.SetText(2, 1, "two\nlines");
  s.SetText(2, 2, " padded ");
  s.SetNumber(2, 3, -1e-300);
  s.SetNumber(3, 1, 1234567890123.25);
  s.SetCell(3, 2, CellValue::Other("FALSE"));
  s.SetNumber(3, 3, std::nan(""));
  // In the expected text "a,b" is quoted for its separator, quotes are doubled, the line break and
  // the padded text are quoted, and -1e-300 keeps its shortest form. The Other cell is written
  // bare as FALSE, and NaN becomes the empty last field.
  const std::string text = WriteDelimitedText(s.UsedRange(), ',', "\r\n");
  EXPECT_EQ(text,
            "plain,\"a,b\",\"say \"\"hi\"\"\"\r\n"
            "\"two\nlines\",\" padded \",-1e-300\r\n"
            "1234567890123.25,FALSE,\r\n");
  const Worksheet back = Read(text);
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 3; ++c) {
      CellValue want = s.Cell(r, c);
      if (want.kind == CellKind::Other) want = CellValue::Text(want.text);  // no kind but text in .csv
      if (want.kind == CellKind::Number && std::isnan(want.number)) want = CellValue::Empty();
      EXPECT_EQ(back.Cell(r, c), want) << r << "," << c;
    }
  }
}

TEST(TabText, ProducesCrLfLinesAndParsesWhatSpreadsheetsCopy) {
  Worksheet s("t");
  s.SetText(1, 1, "X");
  s.SetText(1, 2, "Y");
  s.SetNumber(2, 1, 0.5);
  s.SetNumber(2, 2, 2);
  s.SetText(3, 2, "tab\there");
  // Numbers take their shortest form (0.5, 2). The empty A3 still gives an empty field before the
  // tab, and "tab\there" is quoted because it holds the separator.
  EXPECT_EQ(TabText(s.UsedRange()), "X\tY\r\n0.5\t2\r\n\t\"tab\there\"\r\n");

  Worksheet pasted("p");
  ParseTabText("year\tcatch\n1998\t1,5\n1999\t\n", pasted);  // a comma never separates here
  EXPECT_EQ(pasted.RowCount(), 3);
  EXPECT_EQ(pasted.ColumnCount(), 2);
  EXPECT_EQ(pasted.Cell(2, 1), CellValue::Number(1998));
  EXPECT_EQ(pasted.Cell(2, 2), CellValue::Text("1,5"));
  EXPECT_EQ(pasted.Cell(3, 2), CellValue::Empty());
}

// What the hostile inputs found: a quoted field followed by a tab, two byte-order marks, a first
// cell that starts with U+FEFF.
TEST(ReadDelimitedText, QuotedFieldsBeforeASeparatorAndByteOrderMarks) {
  // The quoted "a" is followed directly by a tab, which has to be accepted as the end of a quoted
  // field.
  const Worksheet tab = Read("\"a\"\tb\n1\t2\n");
  EXPECT_EQ(tab.Cell(1, 1), CellValue::Text("a"));
  EXPECT_EQ(tab.Cell(1, 2), CellValue::Text("b"));
  EXPECT_EQ(tab.Cell(2, 2), CellValue::Number(2));
  Worksheet pasted("p");
  ParseTabText("\"a\"\tb\n", pasted);
  EXPECT_EQ(pasted.Cell(1, 1), CellValue::Text("a"));
  EXPECT_EQ(pasted.Cell(1, 2), CellValue::Text("b"));

  // One mark is stripped; the second is text, and the quote after it an ordinary character.
  const Worksheet twice = Read("\xEF\xBB\xBF\xEF\xBB\xBF\"\n");
  // The "\n" after the bare quote still ends the row, because that quote opens no quoted field.
  EXPECT_EQ(twice.RowCount(), 1);
  EXPECT_EQ(twice.Cell(1, 1), CellValue::Text("\xEF\xBB\xBF\""));

  Worksheet marked("m");
  // These cells start with U+FEFF, so TabText has to quote them; otherwise the reader would strip
  // the mark as a byte-order mark. The second cell is the mark alone.
  marked.SetText(1, 1, "\xEF\xBB\xBFx");
  marked.SetText(1, 2, "\xEF\xBB\xBF");
  Worksheet back("b");
  ParseTabText(TabText(marked.UsedRange()), back);
  EXPECT_EQ(back.Cell(1, 1), CellValue::Text("\xEF\xBB\xBFx"));
  EXPECT_EQ(back.Cell(1, 2), CellValue::Text("\xEF\xBB\xBF"));
}

// Clipboard text written by TabText reads back to the same cells, over seeded random tables of
// numbers, blanks and texts made of quotes, tabs, line breaks, separators and marks. Texts that read
// as numbers are left out: text cannot keep them apart from the numbers, by the one number rule.
TEST(TabText, RandomTablesReadBackToTheSameCells) {
  // Each table has 1 to 6 rows and 1 to 6 columns.
  constexpr int kTables = 10000;
  // A fixed seed makes a failing table reproducible.
  std::mt19937 random(20261213);
  const char* const pieces[] = {"a", "Z", " ", "\t", "\"", "\n", ",", ";", "\xC3\xA9", "\xEF\xBB\xBF",
                                "1", "e", "-"};
  // Returns 0 to n - 1.
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int t = 0; t < kTables; ++t) {
    Worksheet table("t");
    const int rows = 1 + below(6);
    const int columns = 1 + below(6);
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= columns; ++c) {
        switch (below(3)) {
          case 0:
            break;  // empty
          case 1: {
            // The scale runs from 1e-20 to 1e19. ldexp(random(), -20) divides by 2^20, and since
            // mt19937 yields values below 2^32 the mantissa part stays under 4096.
            const double scale = std::pow(10.0, below(40) - 20);
            table.SetNumber(r, c,
                            std::ldexp(static_cast<double>(random()), -20) * scale * (below(2) ? 1 : -1));
            break;
          }
          default: {
            std::string text;
            // Each text joins 1 to 6 pieces.
            for (int k = below(6) + 1; k > 0; --k) text += pieces[below(std::size(pieces))];
            // Texts the number rule accepts are left out, and the cell stays empty.
            if (!ParsePlainNumber(text)) table.SetText(r, c, text);
          }
        }
      }
    }
    // A table whose every cell came out empty has no rows and is skipped.
    if (table.RowCount() == 0) continue;
    const std::string text = TabText(table.UsedRange());
    Worksheet back("b");
    ParseTabText(text, back);
    // Comparing counts catches extra cells in `back`, which the walk over `table` below would
    // never visit.
    ASSERT_EQ(back.CellCount(), table.CellCount()) << text;
    table.ForEachCell([&](int row, int column, const CellValue& v) {
      ASSERT_EQ(back.Cell(row, column), v) << CellName(row, column) << " of " << text;
    });
  }
}

}  // namespace
}  // namespace qf
