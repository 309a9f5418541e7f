// Writes the seed corpora of the fuzz targets from our own writers: an assessment head, a default
// object of every class the sections target reads (prefixed with its class index and format 5),
// and small workbooks. Usage: fuzz_write_seeds CORPUS_FOLDER. The hostile files kept beside them
// were added by hand.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/assessment_basics.h"
#include "fuzz/section_classes.h"
#include "spreadsheet/delimited_text.h"
#include "spreadsheet/workbook_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_write_seeds CORPUS_FOLDER\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  qf::TKovaCatchEffort doc;
  doc.SetName("North Sea sole enhancement");
  doc.SetInfo(qf::BasicInfo::FisheryName, "North Sea sole");
  doc.SetInfo(qf::BasicInfo::SpeciesGroup, "Sole \xC3\xA9t\xC3\xA9");
  doc.SetModelType(3);
  {
    std::ofstream out(root / "head" / "head_v5.qlf", std::ios::binary);
    qf::TWriter w(out);
    doc.SaveHead(w);
  }
  for (size_t i = 0; i < std::size(qf::fuzz::kSectionClasses); ++i) {
    const std::string seed = qf::fuzz::kSectionClasses[i].seed();
    if (seed.empty()) continue;
    std::ofstream out(root / "sections" / ("class_" + std::to_string(i) + ".bin"), std::ios::binary);
    out << static_cast<char>(i) << static_cast<char>(3) << seed;  // format 5
  }
  qf::Workbook book;
  qf::Worksheet& s = book.AddWorksheet("Catch");
  s.SetText(1, 1, "year");
  s.SetText(1, 2, "catch \"t\"");
  s.SetBold(1, 1, true);
  for (int r = 2; r <= 6; ++r) {
    s.SetNumber(r, 1, 1990 + r);
    s.SetNumber(r, 2, r * 1.5);
  }
  s.SetText(7, 3, "two\nlines,\ttab");
  qf::SaveWorkbook(book, root / "workbook" / "small.xlsx");
  qf::SaveWorkbook(book, root / "text_table" / "small.csv");
  std::ofstream(root / "text_table" / "clipboard.txt", std::ios::binary) << qf::TabText(s.UsedRange());
  return 0;
}
