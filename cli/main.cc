#include <iostream>

#include "cli/verb.h"

// Hands every argument after the program name to Dispatch, with the standard streams.
int main(int argc, char** argv) {
  qf::cli::Args args(argv + 1, argv + argc);
  return qf::cli::Dispatch(args, std::cout, std::cerr);
}
