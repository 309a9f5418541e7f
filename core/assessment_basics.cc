#include "core/assessment_basics.h"

namespace qf {
namespace {

constexpr std::array<std::string_view, kBasicInfoCount> kInfoLabels = {
    "Fishery Name", "Fishery Area", "Species Group", "Catch Unit", "Effort Unit", "Length Unit", "Time Unit"};

constexpr std::array<std::string_view, kModelTypeCount> kModelTypes = {
    "Undefined", "Logistic", "Yield-per-recruit", "Stock Enhancement"};

}  // namespace

std::string_view BasicInfoLabel(BasicInfo which) {
  return kInfoLabels[static_cast<size_t>(which)];
}

std::string_view ModelTypeText(int code) {
  if (code < 0 || code >= kModelTypeCount) throw EKova(kUnknownModelType);
  return kModelTypes[static_cast<size_t>(code)];
}

void TKovaCatchEffort::ApplyModelType(int code) {
  ModelTypeText(code);  // rejects an unknown code
  FModelType = static_cast<std::uint8_t>(code);
}

void TKovaCatchEffort::SaveHead(TWriter& w) const {
  w.WriteInteger(FVersion);
  w.WriteString(FName);
  for (const auto& text : FInfo) w.WriteString(text);
  w.WriteInteger(FModelType);
}

int TKovaCatchEffort::LoadHead(TReader& r) {
  FModelFixed = false;
  const std::int32_t version = r.ReadInteger();
  if (version < 2 || version > 5) throw EKova(kCorruptFile);
  FName = r.ReadString();
  for (BasicInfo which : {BasicInfo::FisheryName, BasicInfo::FisheryArea, BasicInfo::SpeciesGroup,
                          BasicInfo::CatchUnit, BasicInfo::EffortUnit}) {
    SetInfo(which, r.ReadString());
  }
  // Version 3 added the time unit, version 4 the length unit before it.
  if (version >= 4) SetInfo(BasicInfo::LengthUnit, r.ReadString());
  if (version >= 3) SetInfo(BasicInfo::TimeUnit, r.ReadString());
  ApplyModelType(r.ReadInteger());
  return version;
}

}  // namespace qf
