// The results summary: the assessment's basic information, then the current scenario's
// settings and results, as the lines of a plain text.
#pragma once

#include "core/assessment_document.h"
#include "stream/sequences.h"

namespace qf {

// Appends the name, then "Fishery Name : ...", ... "Time Unit : ..." and "Model Type : ...".
void GetSummary(const TKovaCatchEffort& doc, TStringList& lines);

// GetSummary, then the current scenario's settings (with the gear and species names) and its
// results.
TStringList SummariseResults(const TKovaCatchEffort& doc);

}  // namespace qf
