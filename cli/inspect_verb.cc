// quillfin inspect FILE [--json]: reads the head of an assessment file and prints it.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/verb.h"
#include "core/assessment_basics.h"

namespace qf::cli {
namespace {

struct Field {
  const char* jsonKey;
  BasicInfo info;
};

constexpr Field kFields[] = {
    {"fisheryName", BasicInfo::FisheryName},   {"fisheryArea", BasicInfo::FisheryArea},
    {"speciesGroup", BasicInfo::SpeciesGroup}, {"catchUnit", BasicInfo::CatchUnit},
    {"effortUnit", BasicInfo::EffortUnit},     {"lengthUnit", BasicInfo::LengthUnit},
    {"timeUnit", BasicInfo::TimeUnit}};

}  // namespace

int RunInspect(const Args& args, std::ostream& out, std::ostream& err) {
  std::string path;
  bool json = false;
  for (const auto& a : args) {
    if (a == "--json") {
      json = true;
    } else if (path.empty() && (a.empty() || a[0] != '-')) {
      path = a;
    } else {
      err << "usage: quillfin inspect FILE [--json]\n";
      return 2;
    }
  }
  if (path.empty()) {
    err << "usage: quillfin inspect FILE [--json]\n";
    return 2;
  }
  // A pipe is welcome (the head is read as it comes); a directory or a device is not a file.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (std::filesystem::is_directory(status)) {
    err << "Cannot open file " << path << " (it is a directory)\n";
    return 1;
  }
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
      !std::filesystem::is_fifo(status)) {
    err << "Cannot open file " << path << " (it is not a regular file)\n";
    return 1;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    err << "Cannot open file " << path << "\n";
    return 1;
  }
  TKovaCatchEffort doc;
  int version = 0;
  try {
    TReader reader(file);
    version = doc.LoadHead(reader);
  } catch (const Error& e) {
    // The system's message first, then the file it concerns.
    err << e.what() << " (in " << path << ")\n";
    return 1;
  }
  const std::string typeText(ModelTypeText(doc.ModelType()));
  if (json) {
    nlohmann::json j;
    j["version"] = version;
    j["name"] = doc.Name();
    for (const auto& f : kFields) j[f.jsonKey] = doc.Info(f.info);
    j["modelType"] = doc.ModelType();
    j["modelTypeText"] = typeText;
    out << j.dump(2) << "\n";
  } else {
    out << "Version: " << version << "\n";
    out << "Name: " << doc.Name() << "\n";
    for (const auto& f : kFields) out << BasicInfoLabel(f.info) << ": " << doc.Info(f.info) << "\n";
    out << kModelTypeLabel << ": " << doc.ModelType() << " (" << typeText << ")\n";
  }
  return 0;
}

}  // namespace qf::cli
