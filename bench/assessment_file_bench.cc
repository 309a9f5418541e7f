// Saving and opening a large assessment - 10 enhancement species and 10 logistic gears (210
// parameters), each parameter holding 10,000 stored samples (2.1 million floats) - in memory and
// through a file, and the document's UpdateModel and relink on it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/assessment_file.h"
#include "core/example_assessment.h"
#include "population/enh_neg_exp.h"

namespace {

constexpr std::int32_t kSpecies = 10;
constexpr std::int32_t kGears = 10;
// Every parameter column is filled with this many samples.
constexpr std::int32_t kSamples = 10000;

// The values are deterministic and differ by column and sample. For example, seed 3, column 2 and
// sample 10 give 3 + 0.01 + 0.2 = 3.21. The sample count is set first so that every column has
// room.
void FillSamples(qf::TModel& m, double seed) {
  m.SetSampleCount(kSamples);
  for (std::int32_t i = 0; i < m.ParamCount(); ++i) {
    qf::TDataVector& column = m.GetParamData(i);
    for (std::int32_t k = 0; k < kSamples; ++k) column.SetValue(k, seed + 0.001 * k + 0.1 * i);
  }
}

std::unique_ptr<qf::TKovaCatchEffort> LargeDocument() {
  auto doc = qf::MakeNorthSeaSoleExample();
  doc->SetSpeciesCount(kSpecies);
  doc->SetGearCount(kGears);
  // UpdateModel runs after the counts change and before the populations and gears are touched. It
  // runs again once their samples are filled.
  doc->UpdateModel();
  for (std::int32_t k = 0; k < kSpecies; ++k) {
    // The cast is unchecked, so it relies on every species of this document being a TEnhNegExp.
    auto& p = static_cast<qf::TEnhNegExp&>(*doc->GetPopulation(k));
    FillSamples(p, k);
    FillSamples(p.Maturity(), k + 0.5);
  }
  for (std::int32_t g = 0; g < kGears; ++g) FillSamples(*doc->GetGear(g), 100.0 + g);
  doc->UpdateModel();
  return doc;
}

std::string Bytes(qf::TKovaCatchEffort& doc) {
  std::ostringstream out;
  {
    qf::TWriter w(out);
    doc.Save(w);
  }
  return out.str();
}

// A function-local static builds the large document once, on first use. Every benchmark here then
// shares it until the program exits.
qf::TKovaCatchEffort& Shared() {
  static auto doc = LargeDocument();
  return *doc;
}

void BM_SaveInMemory(benchmark::State& state) {
  auto& doc = Shared();
  std::size_t size = 0;
  // Only the size from the last save is reported.
  for (auto _ : state) size = Bytes(doc).size();
  state.counters["bytes"] = static_cast<double>(size);
  state.counters["parameters"] = doc.ParameterCount();
}
BENCHMARK(BM_SaveInMemory)->Unit(benchmark::kMillisecond);

void BM_OpenInMemory(benchmark::State& state) {
  // The bytes are produced outside the timed loop, and one document object is reused for every
  // load.
  const std::string bytes = Bytes(Shared());
  qf::TKovaCatchEffort doc;
  for (auto _ : state) {
    std::istringstream in(bytes);
    qf::TReader r(in);
    doc.Load(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_OpenInMemory)->Unit(benchmark::kMillisecond);

std::filesystem::path BenchFile() {
  // The process id in the name keeps concurrent benchmark runs from sharing a file.
  return std::filesystem::temp_directory_path() / ("quillfin_bench_" + std::to_string(::getpid()) + ".qlf");
}

void BM_SaveToFile(benchmark::State& state) {
  auto& doc = Shared();
  const auto path = BenchFile();
  for (auto _ : state) qf::SaveAssessmentFile(doc, path);
  // The size is read before the file is removed.
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove(path);
}
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond);

void BM_OpenFromFile(benchmark::State& state) {
  const auto path = BenchFile();
  // The file is written once, before the loop, so only the opening is timed.
  qf::SaveAssessmentFile(Shared(), path);
  qf::TKovaCatchEffort doc;
  for (auto _ : state) qf::OpenAssessmentFile(doc, path);
  std::filesystem::remove(path);
}
BENCHMARK(BM_OpenFromFile)->Unit(benchmark::kMillisecond);

void BM_UpdateModel(benchmark::State& state) {
  auto& doc = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(doc.UpdateModel().rebuilt);
}
BENCHMARK(BM_UpdateModel)->Unit(benchmark::kMicrosecond);

// AddGear relinks the whole list; removing the gear again is not timed.
void BM_RelinkAfterAddGear(benchmark::State& state) {
  auto& doc = Shared();
  for (auto _ : state) {
    doc.AddGear();
    state.PauseTiming();
    // Timing is paused while the count returns to ten gears. This way every iteration adds to the
    // same document, and later benchmarks see it unchanged.
    doc.SetGearCount(kGears);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RelinkAfterAddGear)->Unit(benchmark::kMicrosecond);

}  // namespace
