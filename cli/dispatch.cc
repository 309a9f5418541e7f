#include <exception>

#include "cli/verb.h"

namespace qf::cli {

const std::vector<Verb>& Verbs() {
  static const std::vector<Verb> verbs = {
      {"inspect", "inspect FILE [--json]   print the head of an assessment file", RunInspect},
      {"sheet", "sheet FILE [--sheet NAME] [--range A1:D20]   print a spreadsheet range's cells and kinds",
       RunSheet},
  };
  return verbs;
}

namespace {
void PrintUsage(std::ostream& err) {
  err << "usage: quillfin VERB [ARGS]\n";
  for (const auto& v : Verbs()) err << "  quillfin " << v.usage << "\n";
}
}  // namespace

int Dispatch(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    PrintUsage(err);
    return args.empty() ? 2 : 0;
  }
  for (const auto& v : Verbs()) {
    if (args[0] == v.name) {
      try {
        return v.run(Args(args.begin() + 1, args.end()), out, err);
      } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
      }
    }
  }
  err << "quillfin: unknown verb '" << args[0] << "'\n";
  PrintUsage(err);
  return 2;
}

}  // namespace qf::cli
