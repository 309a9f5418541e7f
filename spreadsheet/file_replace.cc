/*
 * Replaces a file by having the caller write a temporary file in the same folder, then renaming it
 * over the target. On any failure the temporary file is removed and the exception passes on.
 */
#include "spreadsheet/file_replace.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "cellrange/cell_range.h"

namespace qf {

void ReplaceFile(const std::filesystem::path& target,
                 const std::function<void(const std::filesystem::path& temporary)>& write) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  // A bare file name has an empty parent path, so the current folder is checked instead.
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  if (!std::filesystem::is_directory(folder, ec)) {
    throw ESpreadsheet("Error: cannot write " + target.string() + ": the folder does not exist");
  }
  std::filesystem::path temporary = target;
  // For example "book.xlsx" becomes "book.xlsx.tmp412_0.xlsx". The process id separates processes,
  // and the atomic counter separates calls within one process.
  temporary +=
      ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + target.extension().string();
  try {
    write(temporary);
    std::filesystem::rename(temporary, target, ec);
    if (ec) throw ESpreadsheet("Error: cannot write " + target.string() + ": " + ec.message());
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
}

}  // namespace qf
