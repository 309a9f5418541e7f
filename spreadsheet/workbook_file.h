// Opening and saving workbooks as spreadsheet files: .xlsx and .ods are read through liborcus
// (formulas recalculated), .csv through orcus's CSV parser; .xlsx is written through libxlsxwriter
// and .csv by delimited_text.h. Every failure raises ESpreadsheet with the file and the cause, and
// nothing half-read is returned.
#pragma once

#include <filesystem>

#include "spreadsheet/workbook.h"

namespace qf {

// Chooses the reader by the extension (.xlsx, .ods, .csv, in any case). The first sheet is active,
// nothing is selected, bold comes back from .xlsx only. Kinds: text and numbers as they are; Booleans
// ("TRUE"/"FALSE"), dates and times (ISO 8601 text) and formula errors ("#DIV/0!") are Other. A .csv file
// gives one sheet named after the file.
Workbook OpenWorkbook(const std::filesystem::path& path);

// Chooses the writer by the extension: .xlsx keeps every sheet, numbers, texts, Booleans and bold;
// .csv writes the active sheet only (UTF-8 with a byte-order mark, ',' between fields, CR LF).
// Raises ESpreadsheet for another extension, an empty workbook, or a file that cannot be written.
void SaveWorkbook(const Workbook& workbook, const std::filesystem::path& path);

// The format readers, for callers that know the format whatever the extension.
Workbook ReadXlsxFile(const std::filesystem::path& path);
Workbook ReadOdsFile(const std::filesystem::path& path);
Workbook ReadCsvFile(const std::filesystem::path& path);
void WriteXlsxFile(const Workbook& workbook, const std::filesystem::path& path);
void WriteCsvFile(const Worksheet& sheet, const std::filesystem::path& path);

// An assessment's workbook lives next to its .qlf file under the same name: "a/b.qlf" gives
// "a/b.xlsx".
std::filesystem::path AssessmentWorkbookPath(const std::filesystem::path& assessmentFile);

}  // namespace qf
