/*
 * Orders and evaluates a list of formula cells. The addresses are sorted and made unique. Each
 * cell's single and range references are then turned into the indices of listed cells they cover.
 * An iterative depth-first post-order gives an order in which referenced cells come first, and
 * reaching a cell already on the current path raises a circle error. Each cell is then reset and
 * interpreted in that order, and any evaluation error is raised with the cell's name.
 */
#include "spreadsheet/formula_recalc.h"

#include <algorithm>
#include <ixion/cell.hpp>
#include <ixion/formula_tokens.hpp>
#include <map>
#include <tuple>

#include "cellrange/cell_range.h"
#include "spreadsheet/cell_address.h"

namespace qf {
namespace {

using Key = std::tuple<ixion::sheet_t, ixion::col_t, ixion::row_t>;  // column first, for range look-ups

// With the column before the row, the cells of one column of a sheet sit together, so a range can
// be scanned column by column with binary search.
Key KeyOf(const ixion::abs_address_t& a) {
  return {a.sheet, a.column, a.row};
}

// ixion counts from 0 and CellName from 1, so row 0, column 0 is named by CellName(1, 1).
std::string Name(const ixion::abs_address_t& a) {
  return CellName(a.row + 1, a.column + 1);
}

}  // namespace

void RecalculateFormulas(ixion::model_context& cx, std::vector<ixion::abs_address_t> cells,
                         const std::string& file) {
  // The sort is what indexOf's lower_bound relies on. Removing duplicates gives each cell a single
  // node.
  std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return KeyOf(a) < KeyOf(b); });
  cells.erase(std::unique(cells.begin(), cells.end(),
                          [](const auto& a, const auto& b) { return KeyOf(a) == KeyOf(b); }),
              cells.end());
  // Gives the index of the first cell not below `k`, or cells.size() when there is none.
  const auto indexOf = [&](const Key& k) {
    const auto at =
        std::lower_bound(cells.begin(), cells.end(), k,
                         [](const ixion::abs_address_t& a, const Key& key) { return KeyOf(a) < key; });
    return static_cast<size_t>(at - cells.begin());
  };

  // The cells of the list each one refers to.
  std::vector<std::vector<size_t>> refersTo(cells.size());
  for (size_t i = 0; i < cells.size(); ++i) {
    const ixion::formula_cell* f = cx.get_formula_cell(cells[i]);
    if (!f) continue;
    // References are made absolute from the formula's own cell; only single and range references
    // count.
    for (const ixion::formula_token* t : f->get_ref_tokens(cx, cells[i])) {
      ixion::abs_range_t range;
      if (t->get_opcode() == ixion::fop_single_ref) {
        range = ixion::abs_range_t(t->get_single_ref().to_abs(cells[i]));
      } else if (t->get_opcode() == ixion::fop_range_ref) {
        range = t->get_range_ref().to_abs(cells[i]);
      } else {
        continue;
      }
      // Whole rows or columns come with unset bounds; the list's own cells bound the search.
      const auto sheets = static_cast<ixion::sheet_t>(cx.get_sheet_count());
      for (ixion::sheet_t s = std::max<ixion::sheet_t>(range.first.sheet, 0);
           s <= std::min<ixion::sheet_t>(range.last.sheet, sheets - 1); ++s) {
        for (size_t k = indexOf({s, std::max<ixion::col_t>(range.first.column, 0), 0}); k < cells.size();
             ++k) {
          const ixion::abs_address_t& c = cells[k];
          if (c.sheet != s || c.column > range.last.column) break;
          if (c.row < range.first.row) {
            // Jumps below the range's first row; the -1 offsets the loop's ++k. With B1, B5 and C2
            // listed and the range B2:C3, B1 jumps to B5, B5 jumps to C2, and C2 is recorded.
            k = indexOf({s, c.column, range.first.row}) - 1;
          } else if (c.row > range.last.row) {
            k = indexOf({s, c.column + 1, 0}) - 1;
          } else {
            refersTo[i].push_back(k);
          }
        }
      }
    }
  }

  // Depth-first post-order with an explicit stack: 0 unseen, 1 on the path, 2 done.
  std::vector<unsigned char> state(cells.size(), 0);
  std::vector<size_t> order;
  order.reserve(cells.size());
  std::vector<std::pair<size_t, size_t>> path;  // cell, next reference to follow
  for (size_t root = 0; root < cells.size(); ++root) {
    if (state[root] != 0) continue;
    path.push_back({root, 0});
    state[root] = 1;
    while (!path.empty()) {
      // Bound afresh on each turn, since push_back may move the elements.
      auto& [cell, next] = path.back();
      if (next < refersTo[cell].size()) {
        const size_t to = refersTo[cell][next++];
        // A cell still on the path is being reached from itself; this covers a cell that refers to
        // itself directly.
        if (state[to] == 1) {
          throw ESpreadsheet("Error: cannot read " + file + ": the formula in " + Name(cells[to]) +
                             " of sheet \"" + cx.get_sheet_name(cells[to].sheet) +
                             "\" depends on its own result");
        }
        // Cells in state 2 are already in `order` and are not entered again.
        if (state[to] == 0) {
          state[to] = 1;
          path.push_back({to, 0});
        }
      } else {
        // All of its references are already in `order`, so the cell goes after them.
        state[cell] = 2;
        order.push_back(cell);
        path.pop_back();
      }
    }
  }

  for (size_t i : order) {
    ixion::formula_cell* f = cx.get_formula_cell(cells[i]);
    if (!f) continue;
    try {
      // The reset clears the held result so that interpret computes it again. Cells outside the
      // list are never reset.
      f->reset();
      f->interpret(cx, cells[i]);
    } catch (const std::exception& e) {
      throw ESpreadsheet("Error: cannot read " + file + ": the formula in " + Name(cells[i]) +
                         " of sheet \"" + cx.get_sheet_name(cells[i].sheet) + "\" cannot be calculated (" +
                         e.what() + ")");
    }
  }
}

}  // namespace qf
