// The assessment file (.qlf): one typed value stream holding the document's section and, nested
// in it, the sections of everything the document owns. Versions 2 to 6 are read, 6 is written.
//
// Opening reads into a fresh document and swaps it in only when all of it was read, so a failed
// open leaves the user's document untouched. Saving writes a temporary file beside the target
// and renames it over the old one, so a failed save leaves the old file as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/assessment_document.h"
#include "spreadsheet/workbook.h"
#include "stream/errors.h"

namespace qf {

// An open that failed. what() is the message of the error that stopped it ("Stream read
// error", "Data file is corrupt or incorrect", a nested section's message); Section() names the
// part being read ("head", "species 1", "scenario 3", ...) and Offset() the bytes consumed from
// the start of the document's section when it stopped.
class EOpenError : public Error {
 public:
  EOpenError(const std::string& message, std::string section, std::uint64_t offset)
      : Error(message), FSection(std::move(section)), FOffset(offset) {}
  const std::string& Section() const { return FSection; }
  std::uint64_t Offset() const { return FOffset; }
  // "Reading stopped in <section> at byte <offset>".
  std::string Where() const;

 private:
  std::string FSection;
  std::uint64_t FOffset;
};

// Opens the file at `path` into `doc` (see TKovaCatchEffort::Load). A file that cannot be
// opened raises EOpenError with "Cannot open file" and the path.
TKovaCatchEffort::TLoadResult OpenAssessmentFile(TKovaCatchEffort& doc, const std::filesystem::path& path);

// Saves `doc` to `path` as version 6: a temporary file in the same folder is written, flushed,
// checked, synced to disk and given the old file's permissions, then renamed over `path`. Any
// failure (missing or read-only folder, full disk, a section that cannot be written) raises
// EKova "Save failed" with the path and the cause; the old file is then unchanged and no
// temporary file is left. The current scenario's charts are unpacked again in every case.
void SaveAssessmentFile(TKovaCatchEffort& doc, const std::filesystem::path& path);

// The file name "Save" proposes: the assessment's name or, when it is empty, "S" followed by the
// date text; blanks, control characters and # , / : ; \ * ? " < > | become "_"; ".qlf" is
// appended.
std::string ProposedFileName(const std::string& name, const std::string& dateText);

// Saves the assessment and then, when a workbook is given, the workbook beside it
// (AssessmentWorkbookPath, spreadsheet/workbook_file.h) the same atomic way. The workbook's
// failure is reported (ESpreadsheet with its path and cause) after the assessment was saved.
void SaveAssessmentAndWorkbook(TKovaCatchEffort& doc, const std::filesystem::path& path,
                               const Workbook* workbook);

}  // namespace qf
