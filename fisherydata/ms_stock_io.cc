// TMSStock: reading a table of effort and catch columns, and the stream section.
#include <string>
#include <vector>

#include "numeric/grid_text.h"
#include "fisherydata/ms_stock.h"

namespace qf {
namespace {

size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}
std::int32_t Len(size_t n) {
  return static_cast<std::int32_t>(n);
}

// Gear counts a stream section may declare.
constexpr std::int32_t kMaxGears = 1000;
constexpr std::int32_t kMaxModels = 1000;

[[noreturn]] void Corrupt(const std::string& what) {
  throw EMSStock(std::string(kMSStockCorrupt) + " (" + what + ")");
}

void WriteValues(TDataVector& column, const std::vector<double>& values) {
  column.SetSource(nullptr);
  column.Resize(Len(values.size()));
  for (size_t t = 0; t < values.size(); ++t) column.SetValue(Len(t), values[t]);
}

}  // namespace

// Works out the gear count G and whether a total column exists, then reads every column before
// changing anything. For example, with effort and catch, 5 columns and no gears defined give G = 2
// and a total: effort in columns 1 and 2, the total in 3, and gear catches in 4 and 5.
void TMSStock::LoadFromSheet(const CellRange& range, bool withEffort, bool withCatch) {
  if (!withEffort && !withCatch) return;
  const std::int32_t c = range.ColumnCount();
  const std::int32_t defined = GetGearCount();
  std::int32_t G = 0;
  bool hasTotal = false;
  std::string expected;
  if (withEffort && withCatch) {
    G = c / 2;
    hasTotal = c % 2 == 1;
    expected = defined > 0 ? std::to_string(2 * defined) + " or " + std::to_string(2 * defined + 1) +
                                 " (effort and catch of " + std::to_string(defined) +
                                 " gears, with or without the total)"
                           : "at least 2 (effort and catch per gear)";
    // G = -1 marks a selection that does not fit. This covers an odd single column, and a gear
    // count that differs from the gears already defined.
    if (G < 1 || (defined > 0 && G != defined)) G = -1;
  } else if (withCatch) {
    if (defined > 0) {
      expected = std::to_string(defined) + " or " + std::to_string(defined + 1) +
                 " (a catch per gear, the total first)";
      G = defined;
      // With gears defined, one extra column means the total catch comes first. Any other count
      // apart from exactly G is rejected.
      if (c == defined + 1)
        hasTotal = true;
      else if (c != defined)
        G = -1;
    } else {
      expected = "at least 1 (a catch per gear)";
      G = c >= 1 ? c : -1;
    }
  } else {
    expected =
        defined > 0 ? std::to_string(defined) + " (an effort per gear)" : "at least 1 (an effort per gear)";
    G = c >= 1 && (defined == 0 || c == defined) ? c : -1;
  }
  if (G < 1)
    throw EMSStock(std::string(kIndexMismatch) + " (" + std::to_string(c) + " columns selected; expected " +
                   expected + ")");
  // Row 1 holds the headings, so n is the number of steps. A range of 13 rows gives 12 steps.
  const std::int32_t n = range.RowCount() - 1;
  if (n < 1) throw EMSStock("Error: the selection holds no data rows (row 1 holds the headings)");
  if (n >= kMaxVectorLength)
    throw EMSStock("Error: too many rows (" + std::to_string(n) + " steps; at most 22500)");

  // Everything is read and checked before anything changes.
  auto readColumn = [&](std::int32_t column, const char* what) {
    // Cells that are not numbers are skipped, so text and empty cells stay missing in the step
    // they occupy.
    std::vector<double> values(U(n), MissingValue);
    for (std::int32_t row = 2; row <= n + 1; ++row) {
      const CellValue cell = range.Cell(row, column);
      if (cell.kind != CellKind::Number) continue;
      if (cell.number < 0.0) {
        throw EMSStock(std::string("Error: negative ") + what + " (column " + std::to_string(column) +
                       ", row " + std::to_string(row) + ", value " + TextFromNumber(cell.number) + ")");
      }
      // Sheet row 2 becomes step 0.
      values[U(row - 2)] = cell.number;
    }
    return values;
  };
  std::int32_t column = 1;
  std::vector<std::vector<double>> efforts;
  std::vector<std::vector<double>> catches;
  std::vector<double> total;
  if (withEffort) {
    for (std::int32_t g = 0; g < G; ++g) efforts.push_back(readColumn(column++, "effort"));
  }
  if (withCatch) {
    if (hasTotal) total = readColumn(column++, "catch");
    for (std::int32_t g = 0; g < G; ++g) catches.push_back(readColumn(column++, "catch"));
  }

  // The model creates its own gears only when none were defined. Otherwise the checks above have
  // already forced G to equal the defined count.
  if (defined == 0) SetGearCount(G, true);
  for (std::int32_t g = 0; g < G && withEffort; ++g) WriteValues(Gear(g).Effort(), efforts[U(g)]);
  if (withCatch) {
    for (std::int32_t g = 0; g < G; ++g) WriteValues(GearCatch(g), catches[U(g)]);
    if (hasTotal) {
      WriteValues(*FTotalCatch, total);
    } else {
      FTotalCatch->SetSource(nullptr);
      FTotalCatch->Resize(0);
      SumGearCatches();
    }
  }
  RefreshParamData();
}

// ---------------------------------------------------------------------------------------------
// Stream

void TMSStock::Save(TWriter& w) const {
  TModel::Save(w);
  w.WriteInteger(FSpecies);
  FTotalCatch->Save(w);
  w.WriteInteger(GetGearCount());
  w.WriteBoolean(FOwnsGears);
  if (FOwnsGears) {
    for (const auto& g : FOwnGears) g->Save(w);
  }
  for (const auto& c : FGearCatch) c->Save(w);
  w.WriteInteger(FPopulationType);
  // The model count is written as its highest index, so a model with no observation models writes
  // -1. Load accepts values from -1 up to 999.
  w.WriteInteger(GetModelCount() - 1);
  for (size_t i = 0; i < FModels.size(); ++i) {
    w.WriteInteger(FVariableCodes[i]);
    // The class flag tells Load whether to rebuild the model as a TP1GLM or as a plain TGLM.
    w.WriteInteger(dynamic_cast<const TP1GLM*>(FModels[i].get()) ? 1 : 0);
    FModels[i]->Save(w);
  }
}

void TMSStock::Load(TReader& r) {
  // Observation models held from before are unlinked from the chain before they are dropped, so
  // the chain keeps no entries for them.
  for (auto& m : FModels) (void)RemoveFromChain(m.get());
  FModels.clear();
  FVariableCodes.clear();
  TModel::Load(r);
  FSpecies = r.ReadInteger();
  FTotalCatch->Load(r);
  const std::int32_t G = r.ReadInteger();
  if (G < 0 || G > kMaxGears) Corrupt("gear count " + std::to_string(G));
  const bool own = r.ReadBoolean();
  if (own) {
    FOwnGears.clear();
    FGears = &FOwnGears;
    FOwnsGears = true;
    for (std::int32_t g = 0; g < G; ++g) FOwnGears.push_back(std::make_unique<TGear>(r));
  } else if (Len(FGears->size()) != G) {
    // The document's gears, attached after reading (SetGears); until then the model keeps
    // stand-ins so that its catch columns and populations have their gears.
    if (FGears != &FOwnGears && !FGears->empty())
      Corrupt(std::to_string(G) + " gears stored, " + std::to_string(FGears->size()) + " attached");
    // No gears are stored in the stream, so SetGearCount creates G gears to stand in until
    // SetGears attaches the document's gears.
    FOwnGears.clear();
    FGears = &FOwnGears;
    FOwnsGears = false;
    SetGearCount(G, true);
    FOwnsGears = false;
  } else {
    FOwnsGears = false;
  }
  FGearHigh = G - 1;
  // Existing catch columns are reused. Only slots added by the resize get a new empty column
  // before each column loads its data.
  FGearCatch.resize(U(G));
  for (auto& c : FGearCatch) {
    if (!c) c = std::make_unique<TDataVector>(0);
    c->Load(r);
  }
  const std::int32_t type = r.ReadInteger();
  if (type < 0 || type > 255) Corrupt("population type " + std::to_string(type));
  const std::int32_t high = r.ReadInteger();
  if (high < -1 || high >= kMaxModels) Corrupt("model count " + std::to_string(high + 1));
  // The population is built before the models are read, so BindModel can link each model to
  // population 0's states.
  BuildPopulation(type);
  for (std::int32_t i = 0; i <= high; ++i) {
    std::int32_t code = r.ReadInteger();
    const std::int32_t flag = r.ReadInteger();
    if (flag != 0 && flag != 1) Corrupt("model class flag " + std::to_string(flag));
    std::unique_ptr<TGLM> m = flag == 1 ? std::make_unique<TP1GLM>(r) : std::make_unique<TGLM>(r);
    // A stored code of -2 is read as the trials role.
    if (code == -2) code = kTrialsRole;
    bool names = false;
    if (code == kOffsetRole)
      names = m->GetOffset() != nullptr;
    else if (code == kTrialsRole)
      names = m->GetTrials() != nullptr;
    else if (code >= 0)
      names = code < m->ParamCount() && !(m->HasConstant() && code == 0);
    if (!names) Corrupt("variable code " + std::to_string(code) + " of model " + std::to_string(i + 1));
    m->SetSampleCount(GetSampleCount());
    LinkToChain(m.get());
    FModels.push_back(std::move(m));
    FVariableCodes.push_back(code);
    // Offsets are renumbered after each model is added, before BindModel sets up that model's row
    // map, views and state link.
    RenumberOffsets();
    BindModel(Len(FModels.size()) - 1);
  }
  // After loading, the next Fit starts from the population's default values rather than from the
  // stored values.
  FUseDefaults = true;
}

}  // namespace qf
