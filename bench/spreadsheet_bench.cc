// Reading a large data sheet: 100,000 rows of catch records as .csv and as .xlsx, the size an
// analyst's logbook export reaches. The target is seconds, not minutes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "spreadsheet/workbook_file.h"

namespace {

constexpr int kRows = 100000;

// Year, month, site name, catch and effort: the mix of texts and numbers a logbook has.
const qf::Workbook& Logbook() {
  static const qf::Workbook book = [] {
    qf::Workbook b;
    qf::Worksheet& s = b.AddWorksheet("Logbook");
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> uniform(0.0, 1000.0);
    const char* header[] = {"year", "month", "site", "catch", "effort"};
    for (int c = 0; c < 5; ++c) s.SetText(1, c + 1, header[c]);
    for (int r = 2; r <= kRows + 1; ++r) {
      s.SetNumber(r, 1, 1990 + r % 30);
      s.SetNumber(r, 2, 1 + r % 12);
      s.SetText(r, 3, "site " + std::to_string(r % 250));
      s.SetNumber(r, 4, uniform(random));
      s.SetNumber(r, 5, uniform(random) / 7.0);
    }
    return b;
  }();
  return book;
}

// Written afresh once per run, so a changed logbook never meets an old file.
std::filesystem::path Fixture(const std::string& extension) {
  static std::set<std::string> written;
  const auto path = std::filesystem::temp_directory_path() / ("quillfin_bench_logbook" + extension);
  if (written.insert(extension).second) qf::SaveWorkbook(Logbook(), path);
  return path;
}

void BM_ReadCsv100k(benchmark::State& state) {
  const auto path = Fixture(".csv");
  for (auto _ : state) {
    const qf::Workbook book = qf::OpenWorkbook(path);
    benchmark::DoNotOptimize(book.Sheet(0).RowCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadCsv100k)->Unit(benchmark::kMillisecond);

void BM_ReadXlsx100k(benchmark::State& state) {
  const auto path = Fixture(".xlsx");
  for (auto _ : state) {
    const qf::Workbook book = qf::OpenWorkbook(path);
    benchmark::DoNotOptimize(book.Sheet(0).RowCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadXlsx100k)->Unit(benchmark::kMillisecond);

void BM_WriteXlsx100k(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "quillfin_bench_logbook_written.xlsx";
  for (auto _ : state) qf::SaveWorkbook(Logbook(), path);
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WriteXlsx100k)->Unit(benchmark::kMillisecond);

}  // namespace
