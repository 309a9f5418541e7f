// Helpers for the spreadsheet tests: a printer for cells, a scratch folder per test and a minimal
// zip writer (stored entries, no compression) to build .ods fixtures byte by byte. Every test file
// that compares cells includes it, so that all of them print cells the same way.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cellrange/cell_range.h"

namespace qf {

// Lets GoogleTest show cells readably in failures.
inline void PrintTo(const CellValue& v, std::ostream* os) {
  // Indexed by the numeric value of v.kind, so the names must follow CellKind's order. An Empty
  // cell prints as "Empty()".
  static const char* const kKinds[] = {"Empty", "Text", "Number", "Other"};
  *os << kKinds[static_cast<int>(v.kind)] << "(";
  // Only numbers print their number, and only Text and Other print quoted text, so Text("1") and
  // Number(1) stay apart in a failure message.
  if (v.kind == CellKind::Number) *os << v.number;
  if (v.kind == CellKind::Text || v.kind == CellKind::Other) *os << '"' << v.text << '"';
  *os << ")";
}

}  // namespace qf

namespace qf::testing {

// A folder under the system temp directory, named after the running test. It is created empty on
// construction and removed with its contents on destruction. It must be built inside a running
// test, since it reads the current test's info.
class ScratchFolder {
 public:
  ScratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("quillfin_sheet_" + std::string(info->test_suite_name()) + "_" + info->name());
    // Clears anything an earlier run of the same test left, so each test starts from an empty
    // folder.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Only forms the path; nothing is created.
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  std::filesystem::path Write(const std::string& name, const std::string& bytes) const {
    const auto p = path_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// CRC-32 of the zip format: reflected polynomial 0xEDB88320.
inline uint32_t Crc32(const std::string& bytes) {
  // For empty input no byte is folded in, so the result is ~0xFFFFFFFF, which is 0.
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise. The polynomial is
    // therefore XORed in only after a 1 bit is shifted out, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A zip archive of stored entries, in the order given.
inline std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Local headers and data go to `out` as entries are added, while their central directory entries
  // collect in `central`, which is appended after the last entry.
  std::string out, central;
  // Writes the low 16 bits, little-endian; u32 writes the low half, then the high half.
  const auto u16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  const auto u32 = [&](std::string& s, uint32_t v) {
    u16(s, v & 0xFFFF);
    u16(s, v >> 16);
  };
  for (const auto& [name, data] : entries) {
    // The offset is taken before the local header is written, so the central entry can point back
    // to it.
    const auto offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = Crc32(data);
    const auto size = static_cast<uint32_t>(data.size());
    const auto nameSize = static_cast<uint32_t>(name.size());
    u32(out, 0x04034b50);
    u16(out, 10);  // version needed
    u16(out, 0);   // flags
    u16(out, 0);   // stored
    u16(out, 0);
    u16(out, 0x21);  // time, date
    u32(out, crc);
    u32(out, size);
    // The packed and unpacked sizes are both the data size, since entries are stored.
    u32(out, size);
    u16(out, nameSize);
    u16(out, 0);
    out += name;
    out += data;
    // The central entry repeats the local fields, then adds version made by, comment length, disk
    // number, internal and external attributes, and the local header's offset.
    u32(central, 0x02014b50);
    u16(central, 20);
    u16(central, 10);
    u16(central, 0);
    u16(central, 0);
    u16(central, 0);
    u16(central, 0x21);
    u32(central, crc);
    u32(central, size);
    u32(central, size);
    u16(central, nameSize);
    u16(central, 0);
    u16(central, 0);
    u16(central, 0);
    u16(central, 0);
    u32(central, 0);
    u32(central, offset);
    central += name;
  }
  // The end record follows the central directory and gives its entry count (on this disk and in
  // all), its size and its offset.
  const auto centralOffset = static_cast<uint32_t>(out.size());
  out += central;
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  u16(out, static_cast<uint32_t>(entries.size()));
  u16(out, static_cast<uint32_t>(entries.size()));
  u32(out, static_cast<uint32_t>(central.size()));
  u32(out, centralOffset);
  u16(out, 0);
  return out;
}

// The content.xml of an .ods package around the rows of one or more tables: `tables` holds pairs of
// a sheet name and the XML of its rows.
inline std::string OdsContent(const std::vector<std::pair<std::string, std::string>>& tables) {
  std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\">"
      "<office:body><office:spreadsheet>";
  for (const auto& [name, rows] : tables) {
    // Names and rows go into the XML as given, unescaped. A test must therefore pass names without
    // quotes, ampersands or angle brackets, and rows as ready XML.
    content += "<table:table table:name=\"" + name + "\">" + rows + "</table:table>";
  }
  content += "</office:spreadsheet></office:body></office:document-content>";
  return content;
}

// An .ods package around OdsContent(tables).
inline std::string OdsPackage(const std::vector<std::pair<std::string, std::string>>& tables) {
  const std::string content = OdsContent(tables);
  const std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
      "manifest:version=\"1.2\">"
      "<manifest:file-entry manifest:full-path=\"/\" "
      "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
      "</manifest:manifest>";
  // The mimetype entry comes first and uncompressed, as the OpenDocument package format expects,
  // followed by the content and the manifest that lists it.
  return StoredZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                    {"content.xml", content},
                    {"META-INF/manifest.xml", manifest}});
}

// An .xlsx package of one sheet "S" whose <sheetData> holds `rows`, and `calcPr` inside <workbook>.
inline std::string XlsxPackage(const std::string& rows, const std::string& calcPr = "") {
  // The sheet name "S" and the relationship id rId1 link the workbook, its rels and sheet1.xml.
  // calcPr lands after <sheets>, and an empty calcPr adds nothing.
  const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  return StoredZip(
      {{"[Content_Types].xml",
        "<?xml version=\"1.0\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></"
        "Types>"},
       {"_rels/.rels",
        "<?xml version=\"1.0\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"" +
            rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
       {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook " + ns + " xmlns:r=\"" + rel +
                               "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>" +
                               calcPr + "</workbook>"},
       {"xl/_rels/workbook.xml.rels",
        "<?xml version=\"1.0\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
            rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
       {"xl/worksheets/sheet1.xml",
        "<?xml version=\"1.0\"?><worksheet " + ns + "><sheetData>" + rows + "</sheetData></worksheet>"}});
}

}  // namespace qf::testing
