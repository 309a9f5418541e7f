// The command-line tool's verbs. Each verb is one function that takes its own arguments and the
// output streams and returns the process exit code, so tests can run it in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qf::cli {

using Args = std::vector<std::string>;

struct Verb {
  const char* name;
  const char* usage;
  int (*run)(const Args& args, std::ostream& out, std::ostream& err);
};

// Every verb the tool knows, in the order the usage text lists them.
const std::vector<Verb>& Verbs();

// Finds the verb named by args[0] and runs it with the rest; prints usage when there is none.
int Dispatch(const Args& args, std::ostream& out, std::ostream& err);

int RunNew(const Args& args, std::ostream& out, std::ostream& err);
int RunInspect(const Args& args, std::ostream& out, std::ostream& err);
int RunKernel(const Args& args, std::ostream& out, std::ostream& err);
int RunSheet(const Args& args, std::ostream& out, std::ostream& err);
int RunRun(const Args& args, std::ostream& out, std::ostream& err);
int RunExample(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace qf::cli
