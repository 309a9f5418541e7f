// quillfin new [--example sole] [--force] OUT.qlf: writes a new assessment as the program
// creates it or, with --example sole, the complete North Sea sole example. An existing file is
// replaced only with --force.
#include <filesystem>

#include "cli/verb.h"
#include "core/assessment_file.h"
#include "core/example_assessment.h"

namespace qf::cli {

int RunNew(const Args& args, std::ostream& out, std::ostream& err) {
  const char* usage = "usage: quillfin new [--example sole] [--force] OUT.qlf\n";
  std::string path;
  bool example = false;
  bool force = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--force") {
      force = true;
    } else if (a == "--example") {
      if (i + 1 >= args.size() || args[i + 1] != "sole") {
        err << "quillfin new: the only example is 'sole'\n" << usage;
        return 2;
      }
      example = true;
      ++i;
    } else if (path.empty() && !a.empty() && a[0] != '-') {
      path = a;
    } else {
      err << usage;
      return 2;
    }
  }
  if (path.empty()) {
    err << usage;
    return 2;
  }
  std::error_code ec;
  if (!force && std::filesystem::exists(path, ec)) {
    err << "quillfin new: " << path << " exists (use --force to replace it)\n";
    return 1;
  }
  auto doc = example ? MakeNorthSeaSoleExample() : TKovaCatchEffort::NewAssessment();
  try {
    SaveAssessmentFile(*doc, path);
  } catch (const Error& e) {
    err << e.what() << "\n";
    return 1;
  }
  out << "Wrote " << path << "\n";
  return 0;
}

}  // namespace qf::cli
