// Saving and opening the assessment file. Layout of the document's section (version 6, as
// written): the head (version, name and seven texts, model type); Integers species, gears and
// economic groups; the name list; each gear's section; each population's section; the
// parameter list (the density manager's section); the economic model's section; Integer
// scenario high index; each scenario's section; Integer current scenario; Boolean model fixed.
// Versions 2 and 3 lack the length unit (and version 2 the time unit), hold an ignored string
// list after the counts and another after the gears, and one scenario in the short old section
// without the scenario indices; version 4 has the first ignored list only.
#include "core/assessment_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>

#include "population/enh_neg_exp.h"
#include "spreadsheet/file_replace.h"
#include "spreadsheet/workbook_file.h"

namespace qf {
namespace {

size_t U(std::int32_t i) {
  return static_cast<size_t>(i);
}

// No section of these kinds is shorter than this (the smallest real ones are about twice as
// long); a count that asks for more sections than could fit in the bytes left is refused
// before anything is made.
constexpr std::uint64_t kMinGearBytes = 64;
constexpr std::uint64_t kMinPopulationBytes = 128;
constexpr std::uint64_t kMinScenarioBytes = 256;
// Every species and gear puts at least this many parameters in the combined list, which holds
// at most kMaxVectorLength: an enhanced species its model's 15 and at least a constant
// maturity's one, any other model or gear at least one.
constexpr std::int32_t kMinEnhancedParams = kEnhParamCount + 1;

[[noreturn]] void Corrupt() {
  throw EKova(kCorruptFile);
}

// A count of things that each take at least minBytesEach bytes of what remains: a negative
// count, or one the remaining bytes cannot hold, is a corrupt file.
std::int32_t CheckedCount(TReader& r, std::int32_t n, std::uint64_t minBytesEach) {
  if (n < 0 || static_cast<std::uint64_t>(n) > r.BytesRemaining() / minBytesEach) Corrupt();
  return n;
}

std::int32_t ReadSectionCount(TReader& r, std::uint64_t minBytesEach) {
  return CheckedCount(r, r.ReadInteger(), minBytesEach);
}

void SkipIgnoredList(TReader& r) {
  const std::int32_t n = ReadSectionCount(r, kMinStringBytes);
  for (std::int32_t i = 0; i < n; ++i) r.ReadString();
}

// Every parameter name the model adds to the list, its own first.
std::int32_t ListedParamCount(const TModel& m) {
  TStringList names;
  m.ListParamNames(names);
  return static_cast<std::int32_t>(names.size());
}

// True when every name ends with the model's instance number and has more before it.
bool NamesCarryInstanceNumber(const TModel& m) {
  if (m.ParamCount() == 0) return false;
  const std::string digits = std::to_string(m.GetInstanceNumber());
  for (std::int32_t i = 0; i < m.ParamCount(); ++i) {
    const std::string& name = m.GetParamName(i);
    if (name.size() <= digits.size() ||
        name.compare(name.size() - digits.size(), digits.size(), digits) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string EOpenError::Where() const {
  return "Reading stopped in " + FSection + " at byte " + std::to_string(FOffset);
}

// Reads a document's section into a fresh document, naming the part it is in.
class TAssessmentReading {
 public:
  TAssessmentReading(TKovaCatchEffort& d, TReader& r) : FDoc(d), FReader(r), FStart(r.BytesRemaining()) {}

  TKovaCatchEffort::TLoadResult Run() {
    try {
      return Read();
    } catch (const EOpenError&) {
      throw;
    } catch (const Error& e) {
      throw EOpenError(e.what(), FSection, FStart - FReader.BytesRemaining());
    } catch (const std::bad_alloc&) {
      throw EOpenError(kCorruptFile, FSection, FStart - FReader.BytesRemaining());
    }
  }

 private:
  TKovaCatchEffort::TLoadResult Read();
  void ReadModels(std::int32_t species, std::int32_t gears);
  void CheckParameterList();
  void ReadScenarios(int version);
  void ResolveDataLinks();
  void SettleInstanceNumbers();
  void Enter(std::string section) { FSection = std::move(section); }

  TKovaCatchEffort& FDoc;
  TReader& FReader;
  std::uint64_t FStart;
  std::string FSection = "head";
};

TKovaCatchEffort::TLoadResult TAssessmentReading::Read() {
  TKovaCatchEffort& d = FDoc;
  TReader& r = FReader;
  TKovaCatchEffort::TLoadResult result;
  Enter("head");
  // The model type is applied before the texts are stored (LoadHead), so the file's species
  // group survives a type that names the group after the species.
  result.version = d.LoadHead(r);
  r.SetFormatVersion(result.version);

  Enter("counts");
  const std::int32_t species = ReadSectionCount(r, kMinPopulationBytes);
  const std::int32_t gears = ReadSectionCount(r, kMinGearBytes);
  const std::int32_t groups = ReadSectionCount(r, 1);
  if (d.ModelType() == 0 && species > 0) throw EKova(kModelNotSupported);
  const std::int64_t leastParams =
      std::int64_t{species} * (d.ModelType() == 3 ? kMinEnhancedParams : 1) + gears;
  if (leastParams > kMaxVectorLength) Corrupt();
  d.SetSpeciesCount(species);
  d.SetGearCount(gears);
  d.SetGroupCount(groups);
  if (result.version <= 4) {
    Enter("ignored list");
    SkipIgnoredList(r);
  }
  Enter("name list");
  TStringList names;
  ReadStringList(r, names);
  d.SetNameList(std::move(names));

  ReadModels(species, gears);

  Enter("economic model");
  TEconomicModel& economics = *d.FEconomics;
  economics.Load(r);
  if (economics.GearCount() != gears || economics.SpeciesCount() != species ||
      economics.GroupCount() != groups) {
    Corrupt();
  }

  ReadScenarios(result.version);

  Enter("links");
  d.ApplyScenarioToManager();
  ResolveDataLinks();
  // Each population's reading cleared its gears: the linked ones take species 0's again now
  // that the data links are resolved.
  d.HandGearsToPopulations();
  // A link that found no column leaves it empty: the series must still fit the time frame.
  for (const auto& p : d.FPopulations) {
    if (p->Catch().GetLength() != p->GetNowStep()) Corrupt();
  }

  Enter("model fixed");
  const bool fixed = r.ReadBoolean();
  SettleInstanceNumbers();
  // The list just read is the file's: the first Update keeps it.
  for (auto& p : d.FPopulations) p->ClearChanged();
  for (auto& g : *d.FGears) g->ClearChanged();
  d.FParamKeys.clear();
  for (size_t i = 0; i < d.FPopulations.size(); ++i) {
    d.AppendKeysOf(*d.FPopulations[i], d.FPopulationIds[i]);
  }
  for (size_t i = 0; i < d.FGears->size(); ++i) d.AppendKeysOf(*(*d.FGears)[i], d.FGearIds[i]);
  d.FStructureChanged = false;
  d.SetModelFixed(fixed);
  return result;
}

void TAssessmentReading::ReadModels(std::int32_t species, std::int32_t gears) {
  TKovaCatchEffort& d = FDoc;
  TReader& r = FReader;
  for (std::int32_t g = 0; g < gears; ++g) {
    Enter("gear " + std::to_string(g));
    (*d.FGears)[U(g)]->Load(r);
  }
  if (r.FormatVersion() <= 3) {
    Enter("ignored list");
    SkipIgnoredList(r);
  }
  for (std::int32_t k = 0; k < species; ++k) {
    Enter("species " + std::to_string(k));
    TPopulation& p = *d.FPopulations[U(k)];
    p.Load(r);
    // Species 0 has no master to share with: it keeps one catch column per gear.
    if (p.SharesCatch() ? k == 0 : static_cast<std::int32_t>(p.GearCatch().size()) != gears) Corrupt();
  }
  d.HandGearsToPopulations();
  Enter("parameter list");
  d.FDensities->Load(r);
  CheckParameterList();
}

// The list must be every population's parameters and then every gear's, each model at its
// place.
void TAssessmentReading::CheckParameterList() {
  TKovaCatchEffort& d = FDoc;
  std::int32_t offset = 0;
  auto place = [&](const TModel& m) {
    if (m.GetFirstIndex() != offset) Corrupt();
    offset += m.ParamCount();
  };
  for (const auto& p : d.FPopulations) {
    place(*p);
    if (const auto* enh = dynamic_cast<const TEnhNegExp*>(p.get())) {
      place(enh->Maturity());
    } else if (ListedParamCount(*p) != p->ParamCount()) {
      Corrupt();
    }
  }
  for (const auto& g : *d.FGears) place(*g);
  if (offset != d.FDensities->ParamCount()) Corrupt();
}

void TAssessmentReading::ReadScenarios(int version) {
  TKovaCatchEffort& d = FDoc;
  TReader& r = FReader;
  auto checkCounts = [&](const TScenario& s) {
    if (s.GearCount() != d.GearCount() || s.SpeciesCount() != d.SpeciesCount()) Corrupt();
  };
  Enter("scenarios");
  if (version >= 4) {
    const std::int32_t high = r.ReadInteger();
    if (high < 0 || high == std::numeric_limits<std::int32_t>::max()) Corrupt();
    CheckedCount(r, high + 1, kMinScenarioBytes);
    d.FCurrentScenario = 0;
    d.FScenarios.resize(U(high) + 1);
    for (std::int32_t i = 0; i <= high; ++i) {
      Enter("scenario " + std::to_string(i));
      auto& s = d.FScenarios[U(i)];
      if (!s) s = std::make_unique<TScenario>();
      s->Load(r);
      checkCounts(*s);
    }
    Enter("current scenario");
    d.SelectScenario(r.ReadInteger());
  } else {
    d.FScenarios.resize(1);
    d.FCurrentScenario = 0;
    Enter("scenario 0");
    d.FScenarios[0]->LoadVersion3(r);
    checkCounts(*d.FScenarios[0]);
    d.SelectScenario(0);
  }
}

// A column saved as a view of a numbered column holds minus that number until the column with
// the number is found among the populations' and the list's columns.
void TAssessmentReading::ResolveDataLinks() {
  TKovaCatchEffort& d = FDoc;
  auto findUnresolved = [&]() -> TDataVector* {
    for (auto& p : d.FPopulations) {
      if (TDataVector* v = p->FindUnresolvedDataVector()) return v;
    }
    return d.FDensities->FindUnresolvedDataVector();
  };
  auto find = [&](std::int32_t id) -> TDataVector* {
    for (auto& p : d.FPopulations) {
      if (TDataVector* v = p->FindDataVector(id)) return v;
    }
    return d.FDensities->FindDataVector(id);
  };
  while (TDataVector* v = findUnresolved()) {
    const std::int32_t id = v->GetIdentity();
    v->ClearIdentity();
    if (id == std::numeric_limits<std::int32_t>::min()) continue;
    if (TDataVector* source = find(-id)) v->SetSource(source);
  }
  std::int32_t next = 1;
  d.NumberDataVectors(next);
}

// Every population and gear shows its instance number exactly when there are two or more of
// them; names read from a file stay as they are, so the flag follows the names there.
void TAssessmentReading::SettleInstanceNumbers() {
  TKovaCatchEffort& d = FDoc;
  for (auto& p : d.FPopulations) p->AdoptShowInstanceNumber(NamesCarryInstanceNumber(*p));
  for (auto& g : *d.FGears) g->AdoptShowInstanceNumber(NamesCarryInstanceNumber(*g));
}

// --- The document's own stream operations --------------------------------------------------

void TKovaCatchEffort::AppendKeysOf(const TModel& model, std::uint64_t owner) {
  TStringList names;
  model.ListParamNames(names);
  const std::string digits = std::to_string(model.GetInstanceNumber());
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = names[i];
    if (model.GetShowInstanceNumber() && static_cast<std::int32_t>(i) < model.ParamCount() &&
        name.size() > digits.size() &&
        name.compare(name.size() - digits.size(), digits.size(), digits) == 0) {
      name.resize(name.size() - digits.size());
    }
    FParamKeys.push_back({owner, std::move(name)});
  }
}

void TKovaCatchEffort::Save(TWriter& w) {
  w.SetFormatVersion(kCurrentVersion);
  std::int32_t next = 1;
  NumberDataVectors(next);
  struct Unpacker {
    TKovaCatchEffort& d;
    ~Unpacker() { d.CurrentScenario().Unpack(); }
  } unpack{*this};
  SaveHead(w);
  w.WriteInteger(SpeciesCount());
  w.WriteInteger(GearCount());
  w.WriteInteger(GroupCount());
  WriteStringList(w, FNameList ? *FNameList : TStringList());
  for (const auto& g : *FGears) g->Save(w);
  for (const auto& p : FPopulations) p->Save(w);
  FDensities->Save(w);
  FEconomics->Save(w);
  w.WriteInteger(ScenarioCount() - 1);
  for (auto& s : FScenarios) s->Save(w);
  w.WriteInteger(FCurrentScenario);
  w.WriteBoolean(ModelFixed());
}

TKovaCatchEffort::TLoadResult TKovaCatchEffort::Load(TReader& r) {
  auto fresh = std::make_unique<TKovaCatchEffort>();
  TAssessmentReading reading(*fresh, r);
  TLoadResult result = reading.Run();
  SwapContents(*fresh);
  return result;
}

// --- Files ------------------------------------------------------------------------------------

TKovaCatchEffort::TLoadResult OpenAssessmentFile(TKovaCatchEffort& doc, const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw EOpenError("Cannot open file " + path.string(), "file", 0);
  TReader reader(file);
  return doc.Load(reader);
}

namespace {

[[noreturn]] void SaveFailed(const std::filesystem::path& path, const std::string& cause) {
  throw EKova("Save failed (" + path.string() + ": " + cause + ")");
}

void SyncFile(const std::filesystem::path& path, const std::filesystem::path& target) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) SaveFailed(target, std::strerror(errno));
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) SaveFailed(target, std::strerror(err));
}

}  // namespace

void SaveAssessmentFile(TKovaCatchEffort& doc, const std::filesystem::path& path) {
  try {
    ReplaceFile(path, [&](const std::filesystem::path& temporary) {
      {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) SaveFailed(path, "cannot create a file in its folder");
        {
          TWriter w(out, TAssessmentBasics::kCurrentVersion);
          doc.Save(w);
          w.Flush();
        }
        out.flush();
        out.close();
        if (!out) SaveFailed(path, "writing failed (is the disk full?)");
      }
      SyncFile(temporary, path);
      std::error_code ec;
      const auto status = std::filesystem::status(path, ec);
      if (!ec && std::filesystem::exists(status)) {
        std::filesystem::permissions(temporary, status.permissions(), ec);
        if (ec) SaveFailed(path, ec.message());
      }
    });
  } catch (const EKova&) {
    throw;
  } catch (const std::exception& e) {
    SaveFailed(path, e.what());
  }
}

std::string ProposedFileName(const std::string& name, const std::string& dateText) {
  std::string base = name.empty() ? "S" + dateText : name;
  static constexpr std::string_view kReplaced = " #,/:;\\*?\"<>|";
  for (char& c : base) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || kReplaced.find(c) != std::string_view::npos) c = '_';
  }
  return base + ".qlf";
}

void SaveAssessmentAndWorkbook(TKovaCatchEffort& doc, const std::filesystem::path& path,
                               const Workbook* workbook) {
  SaveAssessmentFile(doc, path);
  if (workbook) SaveWorkbook(*workbook, AssessmentWorkbookPath(path));
}

}  // namespace qf
