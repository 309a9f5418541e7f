// Writing a file so that a failure never leaves the old one damaged: write beside it, then rename.
#pragma once

#include <filesystem>
#include <functional>

namespace qf {

// Calls write(temporaryPath) for a fresh path in the target's folder, then renames it over
// `target`. On any exception from `write` or the rename the temporary file is removed and the
// error passes on; ESpreadsheet is raised when the rename fails.
void ReplaceFile(const std::filesystem::path& target,
                 const std::function<void(const std::filesystem::path& temporary)>& write);

}  // namespace qf
