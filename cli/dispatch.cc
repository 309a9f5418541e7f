/*
 * Routes a command line to one verb. Dispatch removes leading "--seed N" pairs, seeding the shared
 * generator for each. It then matches the first remaining word against the names in the static
 * Verbs table and calls that verb's run function with the words after it. The usage goes to err
 * when no verb is given, on --help or -h, and on an unknown verb. A std::exception that escapes a
 * verb is printed and gives exit 1.
 */
#include <charconv>
#include <cstdint>
#include <exception>

#include "cli/verb.h"
#include "stats/random.h"

namespace qf::cli {

const std::vector<Verb>& Verbs() {
  // A function-local static, built on the first call and reused after that.
  static const std::vector<Verb> verbs = {
      {"new",
       "new [--example sole] [--force] OUT.qlf   write a new assessment, or the North Sea sole example",
       RunNew},
      {"inspect", "inspect FILE [--json]   print a whole assessment file", RunInspect},
      {"run",
       "run FILE.qlf [--seed N] [--threads N] [--draws N] [--json] [--out RESULT.qlf]   run the current "
       "scenario's analysis and print its results",
       RunRun},
      {"example",
       "example sole [--effort E] [--stocking-density D] [--stocking-size L] [--steps N] [--json]   "
       "project the North Sea sole model alone and print its equilibrium and reference points",
       RunExample},
      {"kernel",
       "kernel FILE... [--lower NAME=X]... [--upper NAME=X]... [--draws N] [--json]   fit a combined kernel "
       "density to spreadsheet columns and summarise its draws",
       RunKernel},
      {"sheet", "sheet FILE [--sheet NAME] [--range A1:D20]   print a spreadsheet range's cells and kinds",
       RunSheet},
  };
  return verbs;
}

namespace {
void PrintUsage(std::ostream& err) {
  err << "usage: quillfin [--seed N] VERB [ARGS]\n"
      << "  --seed N   seed the random generator (0..4294967295) so a run can be repeated\n";
  for (const auto& v : Verbs()) err << "  quillfin " << v.usage << "\n";
}

bool ParseSeed(const std::string& text, std::uint32_t& seed) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, seed);
  // from_chars into an uint32 refuses "-1" (no sign is read), "4294967296" (out of range), "12x"
  // (ptr stops early) and "" (nothing parsed).
  return ec == std::errc() && ptr == end;
}

}  // namespace

int Dispatch(const Args& rawArgs, std::ostream& out, std::ostream& err) {
  // Global options come before the verb.
  Args args = rawArgs;
  // Repeated --seed pairs are all applied in order, so the last one sets the generator.
  while (!args.empty() && args[0] == "--seed") {
    std::uint32_t seed = 0;
    if (args.size() < 2 || !ParseSeed(args[1], seed)) {
      err << "quillfin: --seed takes a whole number from 0 to 4294967295\n";
      return 2;
    }
    GlobalRan().Seed(seed);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    PrintUsage(err);
    // --help and -h exit 0, while an empty command line exits 2.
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
