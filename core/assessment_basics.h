// The first layer of the assessment document: its format version, name, the seven texts of basic
// information, the population model type, and the head of its stream section.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "stream/errors.h"
#include "stream/reader.h"
#include "stream/writer.h"

namespace qf {

// Errors of the assessment document.
class EKova : public Error {
 public:
  using Error::Error;
};

inline constexpr const char* kCorruptFile = "Data file is corrupt or incorrect";
inline constexpr const char* kUnknownModelType = "Kova unknown type";

enum class BasicInfo { FisheryName, FisheryArea, SpeciesGroup, CatchUnit, EffortUnit, LengthUnit, TimeUnit };
inline constexpr int kBasicInfoCount = 7;

// Labels of the basic information, in field order.
std::string_view BasicInfoLabel(BasicInfo which);
inline constexpr std::string_view kModelTypeLabel = "Model Type";

inline constexpr int kModelTypeCount = 4;
// "Undefined", "Logistic", "Yield-per-recruit", "Stock Enhancement"; raises EKova "Kova unknown
// type" outside 0..3.
std::string_view ModelTypeText(int code);

// The document's first layer; TKovaCatchEffort (core/assessment_document.h) builds on it.
class TAssessmentBasics {
 public:
  // The version every document writes. Version 6 appends fields inside nested sections (the
  // multivariate normal's log-normal flags); the document's own items are those of version 5.
  static constexpr int kCurrentVersion = 6;
  static constexpr int kOldestVersion = 2;

  TAssessmentBasics() = default;
  virtual ~TAssessmentBasics() = default;

  int Version() const { return FVersion; }
  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  const std::string& Info(BasicInfo which) const { return FInfo[static_cast<size_t>(which)]; }
  void SetInfo(BasicInfo which, std::string text) { FInfo[static_cast<size_t>(which)] = std::move(text); }
  int ModelType() const { return FModelType; }
  // Raises EKova "Kova unknown type" for a code outside 0..3.
  void SetModelType(int code) { ApplyModelType(code); }
  bool ModelFixed() const { return FModelFixed; }

  // Writes the head: version, name and seven texts, model type.
  void SaveHead(TWriter& w) const;
  // Reads a head of version 2 to 6 and returns the version the stream held (FVersion itself is
  // left unchanged). Texts that an old version lacks keep their values. The model type is
  // applied before the texts are stored, so a type that names the species group cannot
  // overwrite the group the file holds. Raises EKova "Data file is corrupt or incorrect" for
  // another version, the reader's errors for a bad value; the texts are then unchanged.
  int LoadHead(TReader& r);

 protected:
  // The document proper replaces this to build the populations of the type.
  virtual void ApplyModelType(int code);
  void StoreModelType(int code) { FModelType = static_cast<std::uint8_t>(code); }
  void SetModelFixed(bool fixed) { FModelFixed = fixed; }
  // Exchanges every field with other's (opening swaps a freshly read document in).
  void SwapBasics(TAssessmentBasics& other) noexcept;

 private:
  std::int32_t FVersion = kCurrentVersion;
  std::string FName = "Stock Enhancement";
  std::array<std::string, kBasicInfoCount> FInfo;
  std::uint8_t FModelType = 0;
  bool FModelFixed = false;
};

}  // namespace qf
