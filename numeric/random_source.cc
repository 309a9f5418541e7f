/*
 * Keeps one process-wide pointer to the installed generator; GlobalRandomSource raises qf::Error
 * until InstallGlobalRandomSource sets a non-null one.
 */
#include "numeric/random_source.h"

#include "stream/errors.h"

namespace qf {
namespace {
RandomSource* g_source = nullptr;
}  // namespace

RandomSource& GlobalRandomSource() {
  if (g_source == nullptr) throw Error("Error: the random generator has not been created");
  return *g_source;
}

void InstallGlobalRandomSource(RandomSource* source) {
  g_source = source;
}

}  // namespace qf
