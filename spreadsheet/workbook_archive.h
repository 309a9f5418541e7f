// A zip-packed workbook file (.xlsx, .ods) opened with care before the spreadsheet library sees it:
// the zip directory is walked first (libzip),
// each part's declared size and compression ratio are held against the caps of read_limits.h, and then
// every part is inflated under a running cap and, where it is XML, checked to be well-formed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace qf {

// The bytes of a regular file. Raises ESpreadsheet naming the file when it does not exist, is a
// directory ("is a directory"), a device or pipe ("is not a regular file"), is larger than `limit`
// bytes, or cannot be read.
std::string ReadRegularFile(const std::filesystem::path& path, std::uint64_t limit);

class WorkbookArchive {
 public:
  // Reads and checks the file; keeps the inflated text of the parts for which `keep(name)` is true.
  // Raises ESpreadsheet with a message that names the file, and the part and the cap where one broke:
  // "Error: cannot read F: part P would inflate to 4096 MB, above the limit of 256 MB for one part",
  // "Error: F is damaged: part P ends inside an attribute", and so on.
  WorkbookArchive(const std::filesystem::path& path, const std::function<bool(std::string_view)>& keep);

  // The file as it was read, for the spreadsheet library.
  std::string_view Bytes() const { return bytes_; }
  // The inflated text of a kept part, or null when the archive has no such part.
  const std::string* Part(std::string_view name) const;
  // Every kept part, by name.
  const std::map<std::string, std::string, std::less<>>& Parts() const { return parts_; }

 private:
  std::string bytes_;
  std::map<std::string, std::string, std::less<>> parts_;
};

}  // namespace qf
