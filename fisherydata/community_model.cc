// TSpAbModel: construction, the model type, the species, the gears and their data, and the
// model-base operations that pass work on to the species and gears.
#include "fisherydata/community_model.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "numeric/array_utils.h"
#include "numeric/grid_text.h"
#include "stats/linear_model.h"

namespace qf {
namespace {

size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}
std::int32_t Len(size_t n) {
  return static_cast<std::int32_t>(n);
}

// One row per model type: the type's name, its title, its parameter count and up to two parameter
// names. Slots beyond the count are null.
struct TypeInfo {
  const char* name;
  const char* title;
  std::int32_t count;
  const char* params[2];
};

// Indexed by the TSpAbModelType code, so the rows must stay in enum order 0-4. The name (e.g.
// "Log-Normal") and the title (e.g. "Log Normal") differ for some types.
constexpr TypeInfo kTypes[] = {
    {"Independent Species", "Independent Species", 0, {nullptr, nullptr}},
    {"Geometric", "Geometric", 2, {"Largest population size", "Proportion rank decrease"}},
    {"Log Series", "Log Series", 1, {"Total population", nullptr}},
    {"Log-Normal", "Log Normal", 2, {"Log mean", "Log scale"}},
    {"Broken-Stick", "Broken Stick", 1, {"Total population", nullptr}},
};
// Must equal the number of rows in kTypes; SetModelType and ModelTypeOf bound their indexes by it.
constexpr int kTypeCount = 5;

void WriteColumn(TDataVector& column, const std::vector<double>& values) {
  // The column is detached from any source before it is overwritten, so it holds its own values.
  // Its length becomes exactly the number of values.
  column.SetSource(nullptr);
  column.Resize(Len(values.size()));
  for (size_t t = 0; t < values.size(); ++t) column.SetValue(Len(t), values[t]);
}

}  // namespace

TSpAbModel::TSpAbModel() {
  SetTitle("Fish Community Model");
  // Sets one parameter, "Total population", and the title "Log Series" through
  // ApplyTypeParameters.
  SetModelType(smLogSeries);
  // Every optimiser evaluation passes through Evaluate, which counts, reports and can cancel.
  SetObjective([this](const TVariateArray& x) { return Evaluate(x); });
  FTolerance = 1e-6;
}

TSpAbModel::TSpAbModel(TReader& r) : TSpAbModel() {
  // A qualified call, so this class's Load runs even though it is called from a constructor.
  TSpAbModel::Load(r);
}

TSpAbModel::~TSpAbModel() = default;

// ---------------------------------------------------------------------------------------------
// Type

void TSpAbModel::SetModelType(int type) {
  // The code is checked before it is stored, so kTypes is never indexed out of range through here.
  if (type < 0 || type >= kTypeCount)
    throw ECommunity(std::string(kModelUnknown) + " (code " + std::to_string(type) + ")");
  FModelType = static_cast<std::uint8_t>(type);
  ApplyTypeParameters();
}

void TSpAbModel::ApplyTypeParameters() {
  const TypeInfo& t = kTypes[FModelType];
  SetParamCount(t.count);
  // Only the first count names are set, so the null slots of kTypes are never read.
  for (std::int32_t i = 0; i < t.count; ++i) SetParamName(i, t.params[i]);
  SetTitle(t.title);
}

std::string TSpAbModel::GetModelName() const {
  return kTypes[FModelType].name;
}

int TSpAbModel::ModelTypeOf(std::string_view text) {
  for (int k = 0; k < kTypeCount; ++k) {
    // Only an exact match on the name is accepted: "Log Normal" (the title) returns 0, not 3.
    // Unknown text falls back to Independent Species.
    if (text == kTypes[k].name) return k;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Species

void TSpAbModel::ResizeSpeciesArrays() {
  const size_t S = FSpecies.size();
  // resize keeps existing entries and zero-fills new ones. Removing a species therefore needs its
  // per-species entries erased first, or the tail would be cut instead.
  FRankAbundance.resize(S, 0.0);
  FMinimumSizes.resize(S, 0.0);
  FRowBuffer.resize(S, 0.0);
  FSpeciesMarks.resize(S, 0);
  FTrialValues.resize(S);
  for (auto& s : FSpecies) s->SetPopulationCount(Len(S));
  // Replaced whole, and only when S changes, because every row must be S long.
  if (FRankWeights.size() != S) FRankWeights.assign(S, TVariateArray(S, 0.0));
  // The combinations are only resized within kMaxRanks; a larger S leaves them as they were.
  if (FCombinations && FCombinations->GetSize() != Len(S) && S <= TCombinations::kMaxRanks)
    FCombinations->SetSize(Len(S));
}

void TSpAbModel::SetSpeciesCount(std::int32_t n) {
  n = std::max(n, 0);
  const std::int32_t S = GetSpeciesCount();
  if (n == S) return;
  // Captured before the loop: a species added below takes the community's earlier type and is
  // compared with the earlier step count.
  const std::int32_t type = GetPopulationType();
  const std::int32_t steps = GetStepCount();
  while (GetSpeciesCount() > n) FSpecies.pop_back();
  while (GetSpeciesCount() < n) {
    auto s = std::make_unique<TMSStock>(GetSpeciesCount());
    // One population type for the whole community.
    if (S > 0) s->SetPopulationType(type);
    const std::int32_t length = s->TotalCatch().GetLength();
    // A species whose catch column is longer than the community's frame extends it, which also
    // grows the gears' effort and resets every population's start step.
    if (length > steps) {
      SetStepCount(length);
    } else if (length < steps) {
      // The species' frame is its catch column's: one of missing catches (none) spans the
      // community's steps, so that the shared gears keep their effort when it takes them.
      s->SetTotalCatchData(std::vector<double>(U(steps), MissingValue));
      // Every population of the new species starts projecting after the community's last step.
      for (std::int32_t p = 0; p < s->GetPopulationCount(); ++p) s->Population(p).SetStartStep(steps);
    }
    // The gears are shared: each species refers to the community's gear objects.
    s->SetGears(FGears);
    FSpecies.push_back(std::move(s));
  }
  ResizeSpeciesArrays();
  // T is only ever raised here, so unobserved species counted in T survive a change of S.
  FTotalSpecies = std::max(FTotalSpecies, n);
}

TMSStock& TSpAbModel::AddSpecies() {
  SetSpeciesCount(GetSpeciesCount() + 1);
  return *FSpecies.back();
}

TMSStock* TSpAbModel::GetSpecies(std::int32_t i) const {
  if (i < 0 || i >= GetSpeciesCount()) return nullptr;
  return FSpecies[U(i)].get();
}

std::unique_ptr<TMSStock> TSpAbModel::RemoveSpecies(const TMSStock* species) {
  const auto it =
      std::find_if(FSpecies.begin(), FSpecies.end(), [species](const auto& s) { return s.get() == species; });
  // The null check guards against a removal through a null entry. Not found and null both raise
  // ECommunity.
  if (!species || it == FSpecies.end()) throw ECommunity(kSpeciesNotFound);
  const auto i = it - FSpecies.begin();
  std::unique_ptr<TMSStock> removed = std::move(*it);
  FSpecies.erase(it);
  // The parallel per-species arrays are erased at the same index, so the entries of the later
  // species move down with them.
  FSpeciesMarks.erase(FSpeciesMarks.begin() + i);
  FTrialValues.erase(FTrialValues.begin() + i);
  // Everything sized by S follows, so that a later fit sees S - 1 ranks.
  ResizeSpeciesArrays();
  // The removed species loses its links to the community's columns but keeps its gears.
  ReleaseDataFrom(*removed);
  return removed;
}

std::string TSpAbModel::GetSpeciesName(std::int32_t i) const {
  const TMSStock* s = GetSpecies(i);
  return s ? s->GetTitle() : std::string();
}

void TSpAbModel::SetSpeciesName(std::int32_t i, std::string_view name) {
  if (i < 0 || i >= GetSpeciesCount()) return;
  for (std::int32_t j = 0; j < GetSpeciesCount(); ++j) {
    // Species i itself is skipped, so giving a species its own name again is allowed.
    if (j != i && FSpecies[U(j)]->GetTitle() == name)
      throw ECommunity(std::string(kDuplicateSpeciesName) + " (" + std::string(name) + ")");
  }
  FSpecies[U(i)]->SetTitle(name);
}

void TSpAbModel::SetSpeciesMark(std::int32_t i, std::int32_t mark) {
  if (i >= 0 && i < GetSpeciesCount()) FSpeciesMarks[U(i)] = mark;
}

void TSpAbModel::SetUnobservedCount(std::int32_t u) {
  // A negative u is ignored; T never falls below S here.
  if (u >= 0) FTotalSpecies = GetSpeciesCount() + u;
}

void TSpAbModel::SetPopulationType(std::int32_t code) {
  if (FSpecies.empty()) throw ESpAbModel(kMustDefineSpecies);
  if (code == GetPopulationType()) return;
  // Every species gets the same code, so species 0's type speaks for all (see GetPopulationType).
  for (auto& s : FSpecies) s->SetPopulationType(code);
}

std::int32_t TSpAbModel::GetPopulationType() const {
  return FSpecies.empty() ? 0 : FSpecies[0]->GetPopulationType();
}

// ---------------------------------------------------------------------------------------------
// Gears and data

std::string TSpAbModel::GetGearName(std::int32_t i) const {
  if (i < 0 || i >= GetGearCount()) return {};
  return FGears[U(i)]->GetTitle();
}

TGear& TSpAbModel::Gear(std::int32_t i) const {
  // Unlike GetGearName, an index out of range raises instead of returning an empty value.
  if (i < 0 || i >= GetGearCount())
    throw ECommunity("Error: no gear " + std::to_string(i) + " (the community has " +
                     std::to_string(GetGearCount()) + ")");
  return *FGears[U(i)];
}

void TSpAbModel::SetStepCount(std::int32_t n) {
  n = std::max(n, 0);
  // n = 0 gives -1, so GetStepCount reports 0.
  FStepHigh = n - 1;
  // Grown only: a gear keeps the projected steps of its time frame.
  for (auto& g : FGears) {
    if (g->Effort().GetLength() < n) g->Effort().Resize(n);
  }
  for (auto& s : FSpecies) {
    // The start step of every population of every species becomes n, the first step after the
    // data.
    for (std::int32_t p = 0; p < s->GetPopulationCount(); ++p) s->Population(p).SetStartStep(n);
  }
}

void TSpAbModel::LoadFromSheet(const CellRange& range, bool withEffort, bool withCatch) {
  if (!withEffort && !withCatch) return;
  const std::int32_t c = range.ColumnCount();
  const std::int32_t S = GetSpeciesCount();
  const std::int32_t defined = GetGearCount();
  std::int32_t G = defined;
  bool totals = false;
  auto mismatch = [&](const std::string& expected) {
    return ECommunity(std::string(kIndexMismatch) + " (" + std::to_string(c) + " columns selected for " +
                      std::to_string(S) + " species; expected " + expected + ")");
  };
  // Catch columns can only be assigned to species that already exist.
  if (withCatch && S == 0) throw ESpAbModel(kMustDefineSpecies);
  if (withEffort && withCatch) {
    if (defined == 0) {
      // c = G + S (G + 1) or G + S G: S + 1 divides exactly one of c - S and c.
      if ((c - S) % (S + 1) == 0 && c - S > 0) {
        // S = 2, c = 8: c - S = 6 divides by 3, so G = 2 with totals, and 2 + 2·3 = 8. S = 2, c =
        // 9: c - S = 7 does not divide, but c = 9 does, so G = 3 without totals, and 3 + 2·3 = 9.
        G = (c - S) / (S + 1);
        totals = true;
      } else if (c % (S + 1) == 0 && c > 0) {
        G = c / (S + 1);
      } else {
        throw mismatch("G + " + std::to_string(S) + "(G + 1) or G + " + std::to_string(S) + "G for G gears");
      }
    } else if (c == G + S * (G + 1)) {
      totals = true;
    } else if (c != G + S * G) {
      throw mismatch(std::to_string(G + S * (G + 1)) + " or " + std::to_string(G + S * G) + " for " +
                     std::to_string(G) + " gears");
    }
  } else if (withCatch) {
    // Catch columns alone cannot say how many gears there are, so the gears must exist first.
    if (defined == 0) throw mismatch("the gears to be defined first (a table with effort)");
    if (c == S * (G + 1))
      totals = true;
    else if (c != S * G)
      throw mismatch(std::to_string(S * (G + 1)) + " or " + std::to_string(S * G));
  } else {
    // Effort alone with no gears defines one gear per column; zero columns are rejected by G < 1.
    if (defined == 0) G = c;
    if (c != G || G < 1) throw mismatch(std::to_string(std::max(G, 1)) + " effort columns");
  }
  // Row 1 holds headings, so data rows 2..n+1 become steps 0..n-1.
  const std::int32_t n = range.RowCount() - 1;
  if (n < 1) throw ECommunity("Error: the selection holds no data rows (row 1 holds the headings)");
  if (n >= kMaxVectorLength)
    throw ECommunity("Error: too many rows (" + std::to_string(n) + " steps; at most 22500)");

  // Everything is read and checked before anything changes.
  auto readColumn = [&](std::int32_t column, const char* what) {
    std::vector<double> values(U(n), MissingValue);
    for (std::int32_t row = 2; row <= n + 1; ++row) {
      const CellValue cell = range.Cell(row, column);
      // Text and empty cells keep MissingValue; only numbers are checked and stored.
      if (cell.kind != CellKind::Number) continue;
      if (!std::isfinite(cell.number) || cell.number < 0.0) {
        throw ECommunity(std::string("Error: ") + what + " must be a number not below 0 (column " +
                         std::to_string(column) + ", row " + std::to_string(row) + ", value " +
                         TextFromNumber(cell.number) + ")");
      }
      values[U(row - 2)] = cell.number;
    }
    return values;
  };
  // Sheet columns are 1-based and read in layout order: effort, then the totals, then the catches
  // species by species.
  std::int32_t column = 1;
  std::vector<std::vector<double>> efforts;
  std::vector<std::vector<double>> totalColumns;
  std::vector<std::vector<double>> catches;  // species s, gear g at s G + g
  if (withEffort) {
    for (std::int32_t g = 0; g < G; ++g) efforts.push_back(readColumn(column++, "effort"));
  }
  if (withCatch) {
    if (totals) {
      for (std::int32_t s = 0; s < S; ++s) totalColumns.push_back(readColumn(column++, "catch"));
    }
    // Column order makes species s, gear g land at index s·G + g, as written below.
    for (std::int32_t k = 0; k < S * G; ++k) catches.push_back(readColumn(column++, "catch"));
  }

  // Gears are created only when none were defined, and then handed to every species.
  if (defined == 0) {
    for (std::int32_t g = 0; g < G; ++g) {
      auto gear = std::make_unique<TGear>();
      gear->SetInstanceNumber(g);
      gear->SetTitle("Gear " + std::to_string(g + 1));
      gear->Effort().SetName("Effort " + std::to_string(g + 1));
      FGears.push_back(std::move(gear));
    }
    for (auto& s : FSpecies) s->SetGears(FGears);
  }
  // withEffort is part of the loop condition, because efforts is empty when effort was not read.
  for (std::int32_t g = 0; g < G && withEffort; ++g) WriteColumn(FGears[U(g)]->Effort(), efforts[U(g)]);
  if (withCatch) {
    for (std::int32_t s = 0; s < S; ++s) {
      TMSStock& species = *FSpecies[U(s)];
      for (std::int32_t g = 0; g < G; ++g) WriteColumn(species.GearCatch(g), catches[U(s * G + g)]);
      if (totals) {
        species.SetTotalCatchData(totalColumns[U(s)]);
      } else {
        // A missing catch counts as none in the total, as in the hindcast.
        std::vector<double> total(U(n), 0.0);
        for (std::int32_t g = 0; g < G; ++g) {
          for (std::int32_t t = 0; t < n; ++t) {
            const double x = catches[U(s * G + g)][U(t)];
            if (!IsMissing(x)) total[U(t)] += x;
          }
        }
        species.SetTotalCatchData(total);
      }
    }
  }
  // Gear 0's effort or species 0's total catch, as just written: n steps.
  FStepHigh = n - 1;
  // Each species rebuilds its parameter data from the columns just written.
  for (auto& s : FSpecies) s->RefreshParamData();
}

void TSpAbModel::AddCatchEffortModels(std::vector<TDataVector*>& responses) {
  const std::int32_t G = GetGearCount();
  // Sized S·G and null-filled, so the pairs a species does not supply stay null.
  responses.assign(U(GetSpeciesCount() * G), nullptr);
  std::vector<TDataVector*> own;
  for (std::int32_t s = 0; s < GetSpeciesCount(); ++s) {
    FSpecies[U(s)]->AddCatchEffortModels(own);
    // Copies at most G entries from the species' list; a shorter list leaves the rest null.
    for (std::int32_t g = 0; g < G && U(g) < own.size(); ++g) responses[U(s * G + g)] = own[U(g)];
  }
}

void TSpAbModel::AddSurveyIndexModels() {
  for (auto& s : FSpecies) {
    // The community owns the new empty column and the species' model refers to it. Calling this
    // again appends another column per species.
    FIndexColumns.push_back(std::make_unique<TDataVector>(0));
    s->AddSurveyIndexModel(*FIndexColumns.back());
  }
}

void TSpAbModel::LoadSurveyIndices(const CellRange& range) {
  const std::int32_t S = GetSpeciesCount();
  // The column count and every cell are checked before any column is created, so an error leaves
  // the community unchanged.
  if (range.ColumnCount() != S) {
    throw ECommunity(std::string(kIndexMismatch) + " (" + std::to_string(range.ColumnCount()) +
                     " index columns for " + std::to_string(S) + " species)");
  }
  const std::int32_t n = range.RowCount() - 1;
  if (n < 1) throw ECommunity("Error: the selection holds no data rows (row 1 holds the headings)");
  if (n >= kMaxVectorLength)
    throw ECommunity("Error: too many rows (" + std::to_string(n) + " steps; at most 22500)");
  std::vector<std::vector<double>> columns(U(S), std::vector<double>(U(n), MissingValue));
  for (std::int32_t s = 0; s < S; ++s) {
    for (std::int32_t row = 2; row <= n + 1; ++row) {
      const CellValue cell = range.Cell(row, s + 1);
      if (cell.kind != CellKind::Number) continue;
      if (!std::isfinite(cell.number) || cell.number < 0.0) {
        throw ECommunity("Error: an index must be a number not below 0 (column " + std::to_string(s + 1) +
                         ", row " + std::to_string(row) + ", value " + TextFromNumber(cell.number) + ")");
      }
      columns[U(s)][U(row - 2)] = cell.number;
    }
  }
  for (std::int32_t s = 0; s < S; ++s) {
    auto index = std::make_unique<TDataVector>(0);
    // Row 1's text becomes the column's name.
    index->SetName(range.Cell(1, s + 1).text);
    WriteColumn(*index, columns[U(s)]);
    FIndexColumns.push_back(std::move(index));
    FSpecies[U(s)]->AddSurveyIndexModel(*FIndexColumns.back());
  }
}

void TSpAbModel::ExportEffortLists(std::vector<TStringList>& lists, int headerLines, int lineBudget) const {
  // lineBudget is checked only against headerLines. A missing effort becomes an empty line.
  if (lineBudget - headerLines < 3) throw EModel(kStringListFormat);
  lists.resize(FGears.size());
  for (size_t g = 0; g < FGears.size(); ++g) {
    TStringList& list = lists[g];
    list.clear();
    for (int h = 0; h < headerLines; ++h) list.push_back("");
    const TDataVector& effort = FGears[g]->Effort();
    for (std::int32_t t = 0; t < effort.GetLength(); ++t) {
      const double x = effort[t];
      list.push_back(IsMissing(x) ? std::string() : TextFromNumber(x));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Model base

void TSpAbModel::SetSampleCount(std::int32_t n) {
  // The base class is handled first, then each species in turn.
  TModel::SetSampleCount(n);
  for (auto& s : FSpecies) s->SetSampleCount(n);
}

void TSpAbModel::GetValuesFrom(const TVariateArray& a) {
  TModel::GetValuesFrom(a);
  // Each species reads its own part of the same combined array, at the offsets RefreshParamData
  // assigned.
  for (auto& s : FSpecies) s->GetValuesFrom(a);
}

void TSpAbModel::PutValuesTo(TVariateArray& a) const {
  TModel::PutValuesTo(a);
  for (const auto& s : FSpecies) s->PutValuesTo(a);
}

void TSpAbModel::StoreSample(std::int32_t k) {
  TModel::StoreSample(k);
  for (auto& s : FSpecies) s->StoreSample(k);
}

void TSpAbModel::PrepareSimulationStep() {
  TModel::PrepareSimulationStep();
  for (auto& s : FSpecies) s->PrepareSimulationStep();
}

void TSpAbModel::ReplaceDataSource(const TDataVector* old, TDataVector* replacement) {
  TModel::ReplaceDataSource(old, replacement);
  for (auto& g : FGears) g->ReplaceDataSource(old, replacement);
  for (auto& s : FSpecies) s->ReplaceDataSource(old, replacement);
}

void TSpAbModel::ReleaseDataFrom(TModel& other) const {
  TModel::ReleaseDataFrom(other);
  for (const auto& g : FGears) {
    // Every link that `other` holds to a community column is cut: gear efforts, gear data, the
    // other species' data (skipping `other` itself) and the survey-index columns.
    other.ReplaceDataSource(&g->Effort(), nullptr);
    g->ReleaseDataFrom(other);
  }
  for (const auto& s : FSpecies) {
    if (s.get() != &other) s->ReleaseDataFrom(other);
  }
  for (const auto& c : FIndexColumns) other.ReplaceDataSource(c.get(), nullptr);
}

void TSpAbModel::NumberDataVectors(std::int32_t& next) {
  TModel::NumberDataVectors(next);
  // Numbering goes base, gears, species, and FindDataVector searches in the same order.
  for (auto& g : FGears) g->NumberDataVectors(next);
  for (auto& s : FSpecies) s->NumberDataVectors(next);
}

TDataVector* TSpAbModel::FindDataVector(std::int32_t id) {
  if (TDataVector* v = TModel::FindDataVector(id)) return v;
  for (auto& g : FGears) {
    if (TDataVector* v = g->FindDataVector(id)) return v;
  }
  for (auto& s : FSpecies) {
    if (TDataVector* v = s->FindDataVector(id)) return v;
  }
  return nullptr;
}

TDataVector* TSpAbModel::FindUnresolvedDataVector() {
  if (TDataVector* v = TModel::FindUnresolvedDataVector()) return v;
  for (auto& g : FGears) {
    if (TDataVector* v = g->FindUnresolvedDataVector()) return v;
  }
  for (auto& s : FSpecies) {
    if (TDataVector* v = s->FindUnresolvedDataVector()) return v;
  }
  return nullptr;
}

void TSpAbModel::ListDataVariables(TStringList& list) const {
  TModel::ListDataVariables(list);
  for (const auto& g : FGears) list.push_back(g->GetTitle());
}

void TSpAbModel::GetParamFormats(FormatArray& formats, std::int32_t offset) const {
  const std::int32_t G = GetGearCount();
  // Grows the array to cover offset..offset+G-1 and marks each gear's entry as a float.
  if (Len(formats.size()) < offset + G) formats.resize(U(offset + G), ftFloat);
  for (std::int32_t g = 0; g < G; ++g) formats[U(offset + g)] = ftFloat;
}

void TSpAbModel::RefreshParamData() {
  TModel::RefreshParamData();
  // Data vectors are numbered from 1, while parameter offsets start at 0: the community's own
  // parameters first, then each species' block.
  std::int32_t next = 1;
  NumberDataVectors(next);
  next = 0;
  TModel::AssignOffsets(next);
  for (auto& s : FSpecies) s->AssignOffsets(next);
  // The length of the combined vector; each row of FRankValues holds one such vector for one rank.
  FCombinedCount = next;
  const size_t S = FSpecies.size();
  if (FRankValues.size() != S || (S > 0 && FRankValues[0].size() != U(FCombinedCount)))
    FRankValues.assign(S, TVariateArray(U(FCombinedCount), 0.0));
  // Effort columns are detached from their sources, so they keep their current values.
  for (auto& g : FGears) g->Effort().SetSource(nullptr);
  ResizeSpeciesArrays();
  for (size_t i = 0; i < S; ++i) {
    TMSStock& s = *FSpecies[i];
    // Each species takes the community's tolerance before it is refreshed.
    s.SetTolerance(FTolerance);
    s.RefreshParamData();
    double total = 0.0;
    const TDataVector& c = s.TotalCatch();
    for (std::int32_t t = 0; t < c.GetLength(); ++t) {
      // Missing catches count as none: totals 300, missing, 900 give a minimum size of 1200.
      if (!IsMissing(c[t])) total += c[t];
    }
    FMinimumSizes[i] = total;
    // Snapshot of each species' values; CommunityObjective later overwrites entry 0 with each
    // rank's abundance.
    FTrialValues[i] = s.Values();
  }
  // Sorted largest first to line up with the ranks, so the largest rank abundance is checked
  // against the largest total catch. Catches of 1200, 50 and 300 give {1200, 300, 50}.
  SortDescending(FMinimumSizes);
}

}  // namespace qf
