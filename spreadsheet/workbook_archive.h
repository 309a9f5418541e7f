// A zip-packed workbook file (.xlsx, .ods) opened with care before the spreadsheet library sees it:
// the zip directory is walked first (libzip),
// each part's declared size and compression ratio are held against the caps of read_limits.h, and then
// every part is inflated under a running cap and, where it is XML, checked to be well-formed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qf {

// The bytes of a regular file. Raises ESpreadsheet naming the file when it does not exist, is a
// directory ("is a directory"), a device or pipe ("is not a regular file"), is larger than `limit`
// bytes, or cannot be read.
std::string ReadRegularFile(const std::filesystem::path& path, std::uint64_t limit);

// A part the spreadsheet library may parse as XML: named so (.xml, .rels), or starting like XML.
bool LooksLikeXmlPart(std::string_view name, std::string_view text);

// What the reader wants of a part: nothing, its text, or its text unchecked because the reader
// scans it with ScanXml itself (one pass instead of two) and raises Damaged for what it finds.
enum class PartUse { kDrop, kKeep, kKeepUnchecked };

class WorkbookArchive {
 public:
  // Reads and checks the file; keeps the inflated text of the parts as `use(name)` says.
  // Raises ESpreadsheet with a message that names the file, and the part and the cap where one broke:
  // "Error: cannot read F: part P would inflate to 4096 MB, above the limit of 256 MB for one part",
  // "Error: F is damaged: part P ends inside an attribute", and so on.
  WorkbookArchive(const std::filesystem::path& path, const std::function<PartUse(std::string_view)>& use);

  // Raises the archive's message for a damaged part: "Error: F is damaged: part P <why>".
  [[noreturn]] void Damaged(const std::string& part, const std::string& why) const;

  // The parts as checked, packed again as a zip archive of stored entries, for the spreadsheet
  // library: it reads the very bytes that were checked, and inflates nothing.
  std::string_view Bytes() const { return packed_; }
  // The inflated text of a kept part, or nothing when the archive has no such part.
  std::optional<std::string_view> Part(std::string_view name) const;
  // Every kept part, by name.
  std::vector<std::pair<std::string, std::string_view>> Parts() const;

 private:
  std::string file_;
  std::string packed_;
  std::map<std::string, std::pair<size_t, size_t>, std::less<>> parts_;  // offset and size in packed_
};

}  // namespace qf
