// TSpAbModel: the stream section. From format version 6 it holds the community's gears, which
// hold the only copy of the effort that the species' catch-effort models read.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fisherydata/community_model.h"

namespace qf {
namespace {

size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}

constexpr int kGearsInSectionVersion = 6;
// Counts a section may declare: each species holds one population per species, so a count
// beyond this is a damaged file rather than a community.
constexpr std::int32_t kMaxStreamedSpecies = 1000;
constexpr std::int32_t kMaxStreamedGears = 1000;
constexpr std::int32_t kMaxStreamedTotal = 1000000;
// The smallest species or gear section is well above this many bytes.
constexpr std::uint64_t kMinSectionBytes = 16;

[[noreturn]] void Corrupt(const std::string& what) {
  throw ECommunity(std::string(kMSStockCorrupt) + " (" + what + ")");
}

}  // namespace

void TSpAbModel::Save(TWriter& w) const {
  TModel::Save(w);
  w.WriteInteger(FModelType);
  WriteIntegerArray(w, FSpeciesMarks);
  w.WriteInteger(FTotalSpecies);
  w.WriteInteger(GetSpeciesCount());
  if (w.FormatVersion() >= kGearsInSectionVersion) {
    w.WriteInteger(GetGearCount());
    for (const auto& g : FGears) g->Save(w);
  }
  for (const auto& s : FSpecies) s->Save(w);
}

void TSpAbModel::Load(TReader& r) {
  SetSpeciesCount(0);
  FIndexColumns.clear();
  TModel::Load(r);
  const std::int32_t type = r.ReadInteger();
  if (type < 0 || type > smBrokenStick) Corrupt("model type " + std::to_string(type));
  // The type's title and parameter names, over what the model section held.
  const TVariateArray values = FValues;
  SetModelType(type);
  if (values.size() == FValues.size()) FValues = values;
  TIntegerArray marks;
  ReadIntegerArray(r, marks);
  const std::int32_t total = r.ReadInteger();
  if (total > kMaxStreamedTotal) Corrupt("total species " + std::to_string(total));
  const std::int32_t S = r.ReadInteger();
  if (S < 0 || S > kMaxStreamedSpecies) Corrupt("species count " + std::to_string(S));
  r.CheckCount(S, kMinSectionBytes);
  if (r.FormatVersion() >= kGearsInSectionVersion) {
    const std::int32_t G = r.ReadInteger();
    if (G < 0 || G > kMaxStreamedGears) Corrupt("gear count " + std::to_string(G));
    r.CheckCount(G, kMinSectionBytes);
    FGears.clear();
    for (std::int32_t g = 0; g < G; ++g) {
      FGears.push_back(std::make_unique<TGear>(r));
      FGears.back()->SetInstanceNumber(g);
    }
  }
  // The species take the gears' frame when they are added, not a frame of no steps that would
  // cut the effort short.
  if (!FGears.empty()) FStepHigh = FGears[0]->GetStartStep() - 1;
  FTotalSpecies = 0;
  for (std::int32_t i = 0; i < S; ++i) AddSpecies().Load(r);
  // Files written after a removal hold more marks than species.
  marks.resize(U(S), 0);
  FSpeciesMarks = marks;
  FTotalSpecies = std::max(total, S);
  ResolveOwnLinks();
  FStepHigh = S > 0 ? FSpecies[0]->TotalCatch().GetLength() - 1 : -1;
}

// Links between columns that the community holds (a catch-effort model's effort and catch) are
// resolved here; links to columns elsewhere are left for the document.
void TSpAbModel::ResolveOwnLinks() {
  std::vector<std::pair<TDataVector*, std::int32_t>> elsewhere;
  std::int32_t parked = std::numeric_limits<std::int32_t>::max() / 2;
  while (TDataVector* v = FindUnresolvedDataVector()) {
    const std::int32_t id = v->GetIdentity();
    if (TDataVector* source = FindDataVector(-id)) {
      // The row map is not streamed: until the species bind their models again, a transformed
      // view sees the rows its transform can take (ln effort only where effort is positive).
      if (v->GetTransform() != ttNone) {
        TIntegerArray rows;
        for (std::int32_t t = 0; t < source->GetLength(); ++t) {
          double y = 0.0;
          const double x = (*source)[t];
          if (!IsMissing(x) && ConvertTransformed(x, ttNone, v->GetTransform(), y) && std::isfinite(y))
            rows.push_back(t);
        }
        v->SetRowMap(TIntegerArray());
        v->Resize(0);
        v->SetRowMap(rows);
      }
      v->SetSource(source);
      v->ClearIdentity();
    } else {
      elsewhere.emplace_back(v, id);
      v->SetIdentity(parked);
    }
  }
  for (auto& [v, id] : elsewhere) {
    std::int32_t original = id;
    v->SetIdentity(original);
  }
  // The models' rows follow their data again.
  for (auto& s : FSpecies) s->RefreshParamData();
}

}  // namespace qf
