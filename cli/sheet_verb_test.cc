/*
 * Tests the sheet verb on a workbook saved by SetUp. Its first sheet holds text with a tab, two
 * numbers, an unset cell and an Other cell, and its second sheet is empty. The tests check the
 * exact printed lines, plus the exit codes and messages for bad arguments and files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/verb.h"
#include "spreadsheet/workbook_file.h"

namespace qf::cli {
namespace {

class SheetVerb : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quillfin_sheet_verb_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
    Workbook book;
    Worksheet& data = book.AddWorksheet("Data");
    data.SetText(1, 1, "year");
    data.SetText(1, 2, "tab\there");
    data.SetNumber(2, 1, 1998);
    // Must print back as -1e-300.
    data.SetNumber(2, 2, -1e-300);
    data.SetCell(3, 2, CellValue::Other("TRUE"));
    book.AddWorksheet("Blank");
    path_ = (dir_ / "book.xlsx").string();
    SaveWorkbook(book, path_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int Run(const Args& args) {
    out_.str("");
    err_.str("");
    return Dispatch(args, out_, err_);
  }

  std::filesystem::path dir_;
  std::string path_;
  std::ostringstream out_, err_;
};

TEST_F(SheetVerb, PrintsTheUsedRangeOfTheFirstSheetWithKinds) {
  ASSERT_EQ(Run({"sheet", path_}), 0) << err_.str();
  // Without --sheet the first sheet is used, and the range runs from A1 to the last used row and
  // column. A3 was never set and prints as empty with no value.
  EXPECT_EQ(out_.str(),
            "Sheet: Data\n"
            "Range: A1:B3 (3 rows x 2 columns)\n"
            "A1\ttext\tyear\n"
            "B1\ttext\ttab\\there\n"
            "A2\tnumber\t1998\n"
            "B2\tnumber\t-1e-300\n"
            "A3\tempty\t\n"
            "B3\tother\tTRUE\n");
}

TEST_F(SheetVerb, PrintsTheGivenRangeOfTheNamedSheet) {
  // The sheet name is given in lower case yet Data is chosen, and C2, outside the used range,
  // reads as empty.
  ASSERT_EQ(Run({"sheet", path_, "--range", "B2:C2", "--sheet", "data"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "Sheet: Data\nRange: B2:C2 (1 rows x 2 columns)\nB2\tnumber\t-1e-300\nC2\tempty\t\n");
  ASSERT_EQ(Run({"sheet", path_, "--sheet", "Blank"}), 0);
  EXPECT_EQ(out_.str(), "Sheet: Blank\nRange: none (the sheet is empty)\n");
}

TEST_F(SheetVerb, BadArgumentsAndFilesGiveAnErrorAndAnExitCode) {
  const struct {
    Args args;
    int code;
    const char* words;
  } cases[] = {
      {{"sheet"}, 2, "usage: quillfin sheet"},
      {{"sheet", "--range"}, 2, "usage"},
      {{"sheet", "a.xlsx", "b.xlsx"}, 2, "usage"},
      {{"sheet", "PATH", "--sheet", "Effort"}, 1, "no sheet \"Effort\"; its sheets are \"Data\", \"Blank\""},
      {{"sheet", "PATH", "--range", "A1:B"}, 1, "not a cell range"},
      {{"sheet", "PATH", "--range", "A1:XFD1048576"}, 1, "give a smaller --range"},
      {{"sheet", "/no/such/file.xlsx"}, 1, "does not exist"},
      {{"sheet", "/no/such/file.doc"}, 1, "not a workbook this program reads"},
  };
  // The PATH placeholder becomes the workbook's path in each copied case. The whole-sheet range
  // exceeds the printing limit and fails before any cell is printed.
  for (auto c : cases) {
    for (auto& a : c.args) {
      if (a == "PATH") a = path_;
    }
    EXPECT_EQ(Run(c.args), c.code) << c.words;
    EXPECT_NE(err_.str().find(c.words), std::string::npos) << err_.str();
  }
}

}  // namespace
}  // namespace qf::cli
