/*
 * Holds the label tables for the basic information and the model types, checks model type codes,
 * and reads and writes the document head. LoadHead reads into local copies and assigns the name
 * and texts only after the model type has been applied, so a read that raises leaves the texts
 * unchanged.
 */
#include "core/assessment_basics.h"

#include <utility>

namespace qf {
namespace {

// Indexed by the BasicInfo value, so the order must match the enum's.
constexpr std::array<std::string_view, kBasicInfoCount> kInfoLabels = {
    "Fishery Name", "Fishery Area", "Species Group", "Catch Unit", "Effort Unit", "Length Unit", "Time Unit"};

constexpr std::array<std::string_view, kModelTypeCount> kModelTypes = {
    "Undefined", "Logistic", "Yield-per-recruit", "Stock Enhancement"};

}  // namespace

std::string_view BasicInfoLabel(BasicInfo which) {
  return kInfoLabels[static_cast<size_t>(which)];
}

std::string_view ModelTypeText(int code) {
  // Codes outside 0..3 raise before the table is indexed.
  if (code < 0 || code >= kModelTypeCount) throw EKova(kUnknownModelType);
  return kModelTypes[static_cast<size_t>(code)];
}

void TAssessmentBasics::ApplyModelType(int code) {
  ModelTypeText(code);  // rejects an unknown code
  StoreModelType(code);
}

void TAssessmentBasics::SwapBasics(TAssessmentBasics& other) noexcept {
  std::swap(FVersion, other.FVersion);
  std::swap(FName, other.FName);
  std::swap(FInfo, other.FInfo);
  std::swap(FModelType, other.FModelType);
  std::swap(FModelFixed, other.FModelFixed);
}

void TAssessmentBasics::SaveHead(TWriter& w) const {
  w.WriteInteger(FVersion);
  w.WriteString(FName);
  for (const auto& text : FInfo) w.WriteString(text);
  w.WriteInteger(FModelType);
}

int TAssessmentBasics::LoadHead(TReader& r) {
  // Cleared before reading, so it stays cleared even when the read then raises.
  FModelFixed = false;
  const std::int32_t version = r.ReadInteger();
  if (version < kOldestVersion || version > kCurrentVersion) throw EKova(kCorruptFile);
  std::string name = r.ReadString();
  // Starts from the current texts, so those an old version does not hold keep their values.
  std::array<std::string, kBasicInfoCount> info = FInfo;
  for (BasicInfo which : {BasicInfo::FisheryName, BasicInfo::FisheryArea, BasicInfo::SpeciesGroup,
                          BasicInfo::CatchUnit, BasicInfo::EffortUnit}) {
    info[static_cast<size_t>(which)] = r.ReadString();
  }
  // Version 3 added the time unit, version 4 the length unit before it.
  if (version >= 4) info[static_cast<size_t>(BasicInfo::LengthUnit)] = r.ReadString();
  if (version >= 3) info[static_cast<size_t>(BasicInfo::TimeUnit)] = r.ReadString();
  // The virtual ApplyModelType may set the species group; assigning FInfo afterwards restores the
  // group read from the stream.
  ApplyModelType(r.ReadInteger());
  FName = std::move(name);
  FInfo = std::move(info);
  return version;
}

}  // namespace qf
