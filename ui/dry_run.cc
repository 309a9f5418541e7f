#include "ui/dry_run.h"

#include <sstream>

#include "densities/pdf_manager.h"
#include "stream/reader.h"
#include "stream/writer.h"

namespace qf {

std::vector<std::string> DensitiesDeletedBy(TKovaCatchEffort& doc,
                                            const std::function<void(TKovaCatchEffort&)>& change) {
  // Without densities nothing can be deleted, and copying a large document is not free.
  if (doc.Parameters().GetDensityCount() == 0) return {};
  std::stringstream bytes;
  {
    TWriter w(bytes, TAssessmentBasics::kCurrentVersion);
    doc.Save(w);
  }
  TKovaCatchEffort copy;
  TReader r(bytes);
  copy.Load(r);
  change(copy);
  std::vector<std::string> titles;
  for (const auto position : copy.LastRelink().deletedDensities) {
    const TPDF* density = doc.Parameters().GetDensity(position);
    std::string title = density ? density->GetTitle() : std::string();
    titles.push_back(title.empty() ? "Density " + std::to_string(position + 1) : title);
  }
  return titles;
}

}  // namespace qf
