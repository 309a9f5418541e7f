// Recalculating the formulas a workbook file stores without a result. The formula library's own
// recalculation sorts cells by a recursive search and asks its dependency tracker once per cell, so a
// long chain (a running total down 150,000 rows) overflows the stack or takes minutes; here the order
// is found by an iterative depth-first search of our own and each cell is then evaluated once.
#pragma once

#include <ixion/address.hpp>
#include <ixion/model_context.hpp>
#include <string>
#include <vector>

namespace qf {

// Evaluates `cells` (formula cells of `cx`) so that every one comes after the cells of the list it
// refers to; cells outside the list keep the results they hold. Raises ESpreadsheet naming `file`
// when the cells refer to each other in a circle or a formula cannot be evaluated.
void RecalculateFormulas(ixion::model_context& cx, std::vector<ixion::abs_address_t> cells,
                         const std::string& file);

}  // namespace qf
