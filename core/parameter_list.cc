/*
 * Writes and reads the combined parameter list as the density manager's stream section with every
 * density part empty. Loading checks that each count matches the parameters and refuses any
 * section that carries densities.
 */
#include "core/parameter_list.h"

#include "core/assessment_basics.h"
#include "stream/sequences.h"

namespace qf {
namespace {

[[noreturn]] void Corrupt(const std::string& why) {
  throw EKova(std::string(kCorruptFile) + " (parameter list: " + why + ")");
}

}  // namespace

TParameterList::TParameterList() {
  SetTitle("Undefined");
}

std::vector<std::string> TParameterList::RemapParameters(const std::vector<std::int32_t>& /*newIndexOf*/) {
  return {};
}

void TParameterList::Save(TWriter& w) const {
  TModel::Save(w);
  // A kind of 0 for each parameter, followed by -1 as the highest density index, stands for an
  // empty density list.
  for (std::int32_t i = 0; i < ParamCount(); ++i) w.WriteInteger(0);
  w.WriteInteger(-1);
  WriteIntegerArray(w, TIntegerArray(static_cast<size_t>(ParamCount()), -1));
  w.WriteBoolean(false);
}

void TParameterList::Load(TReader& r) {
  TModel::Load(r);
  r.CheckCount(ParamCount(), kMinIntegerBytes);
  for (std::int32_t i = 0; i < ParamCount(); ++i) {
    if (r.ReadInteger() != 0) Corrupt("parameter densities cannot be read by this build");
  }
  const std::int32_t densityHigh = r.ReadInteger();
  // A highest index of 0 or more means densities follow, which this list cannot hold; a value
  // below -1 is malformed, so -3 reports "density count -2".
  if (densityHigh >= 0) Corrupt("parameter densities cannot be read by this build");
  if (densityHigh != -1) Corrupt("density count " + std::to_string(densityHigh + 1));
  TIntegerArray densityOf;
  ReadIntegerArray(r, densityOf);
  if (densityOf.size() != static_cast<size_t>(ParamCount())) Corrupt("density map length");
  for (std::int32_t d : densityOf) {
    if (d != -1) Corrupt("density map entry " + std::to_string(d));
  }
  // The Monte Carlo flag is read only to move past it, since MonteCarlo() is always false here.
  r.ReadBoolean();
}

}  // namespace qf
