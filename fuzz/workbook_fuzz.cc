// The .xlsx and .ods readers on any bytes: a workbook or ESpreadsheet naming the file, never a
// crash, a leak or a read out of bounds. An archive that names content.xml is read as .ods, any
// other as .xlsx, so that the seeds are plain workbook files.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_target.h"
#include "spreadsheet/workbook_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool ods = bytes.find("content.xml") != std::string_view::npos;
  static const std::filesystem::path folder = [] {
    const auto p = std::filesystem::temp_directory_path() / ("quillfin_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  const auto path = folder / (ods ? "w.ods" : "w.xlsx");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  try {
    const qf::Workbook book = ods ? qf::ReadOdsFile(path) : qf::ReadXlsxFile(path);
    FUZZ_REQUIRE(book.SheetCount() > 0);
  } catch (const qf::ESpreadsheet& e) {
    FUZZ_REQUIRE(std::string(e.what()).find(path.string()) != std::string::npos);
  }
  return 0;
}
