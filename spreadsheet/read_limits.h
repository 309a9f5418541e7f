// The caps every spreadsheet reader applies before it spends memory or time, in one place so that a
// message can name the one it met. Each is far above what a real data table needs and far below what
// would exhaust a desktop machine.
#pragma once

#include <cstdint>

namespace qf {

// One part of a workbook file (a worksheet's XML, the shared strings) inflated. The largest real
// worksheets we have seen inflate to some tens of megabytes; 256 MB is ten times more.
inline constexpr std::uint64_t kMaxPartBytes = std::uint64_t{256} << 20;
// All parts of one workbook file inflated together.
inline constexpr std::uint64_t kMaxWorkbookBytes = std::uint64_t{1} << 30;
// XML compresses about 10:1 to 30:1; a part above 1 MB that claims more than 200:1 is a zip bomb,
// not a table.
inline constexpr std::uint64_t kMaxCompressionRatio = 200;
inline constexpr std::uint64_t kRatioCheckedAbove = std::uint64_t{1} << 20;
// Cells one worksheet may hold, repeats counted. Ten million cells are about 100 columns of 100,000
// rows and cost below 1 GB in the workbook; no data table of an assessment comes near.
inline constexpr std::uint64_t kMaxSheetCells = 10'000'000;
// Formulas without a stored result that one file may ask us to recalculate: a fallback, so a tenth
// of the cell cap; each costs a few hundred bytes of ordering and a few microseconds.
inline constexpr std::uint64_t kMaxRecalculatedFormulas = 1'000'000;
// Elements open at once in one XML part; real parts nest fewer than twenty deep.
inline constexpr std::uint64_t kMaxXmlDepth = 256;

}  // namespace qf
