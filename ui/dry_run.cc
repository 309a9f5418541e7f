#include "ui/dry_run.h"

#include <sstream>

#include "stream/reader.h"
#include "stream/writer.h"

namespace qf {

std::vector<std::string> DensitiesDeletedBy(TKovaCatchEffort& doc,
                                            const std::function<void(TKovaCatchEffort&)>& change) {
  // Without densities nothing can be deleted, and copying a large document is not free.
  if (doc.Parameters().DensityCount() == 0) return {};
  std::stringstream bytes;
  {
    TWriter w(bytes, TAssessmentBasics::kCurrentVersion);
    doc.Save(w);
  }
  TKovaCatchEffort copy;
  TReader r(bytes);
  copy.Load(r);
  change(copy);
  return copy.LastRelink().deletedDensities;
}

}  // namespace qf
