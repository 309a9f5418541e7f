/*
 * TCombinations holds a square matrix of log-weights and computes log-sums over one-to-one
 * assignments of rows to columns, working in log space by dynamic programming over column subsets
 * stored as bitmasks. Level L maps each set of L + 1 columns to the log-sum over assigning rows
 * FOrder[0..L] to exactly those columns; FSlot maps a mask to its node, and because a mask's bit
 * count fixes its level, one table can serve every level. Sweep builds the levels for each half of
 * FOrder in turn and passes the callback, for each row placed last, the log-weight of each column
 * left to it; ScreenAssignments performs one full pass and narrows FExcluded to the columns that
 * kept assignments use. SetSize and Load go through Resync, which resets every derived array to
 * the matrix size.
 */
#include "numeric/combinations.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace qf {
namespace {

// Log of a zero weight; it marks an impossible or still empty sum.
constexpr double kNegInf = -std::numeric_limits<double>::infinity();
constexpr const char* kCombinationsError = "Combinations Error";

// A column is represented by its bit position in a mask.
std::uint32_t Bit(int c) {
  return std::uint32_t{1} << c;
}

// Frees the level structures however a build ends.
template <class Fn>
struct OnExit {
  Fn fn;
  ~OnExit() { fn(); }
};
template <class Fn>
OnExit(Fn) -> OnExit<Fn>;

}  // namespace

TCombinations::TCombinations(int n) {
  SetSize(n);
}

// The size check comes before the resize, so a rejected n leaves the matrix as it was.
void TCombinations::SetSize(int n) {
  if (n > kMaxRanks) {
    throw ECombinations("Error: at most " + std::to_string(kMaxRanks) + " ranks can be combined, not " +
                        std::to_string(n));
  }
  TSqMatrix::SetSize(n);
  Resync();
}

void TCombinations::Load(TReader& r) {
  TSqMatrix::Load(r);
  // The data is already read, so the matrix is emptied and resynced before throwing, leaving a
  // consistent object of size 0.
  if (GetSize() > kMaxRanks) {
    const int n = GetSize();
    TSqMatrix::SetSize(0);
    Resync();
    throw ECombinations("Error: at most " + std::to_string(kMaxRanks) + " ranks can be combined, not " +
                        std::to_string(n));
  }
  Resync();
}

// Clears every exclusion, makes FOrder the identity and puts the split at half the highest index.
void TCombinations::Resync() {
  const int n = GetSize();
  FreeAllLevels();
  FSumLevels.assign(static_cast<size_t>(n), {});
  FExcluded.assign(static_cast<size_t>(n), 0);
  FOrder.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) FOrder[static_cast<size_t>(i)] = i;
  FSplit = static_cast<std::uint16_t>(n > 0 ? GetHigh() / 2 : 0);
  FRow = 0;
}

std::uint32_t TCombinations::ExcludedColumns(int row) const {
  return FExcluded.at(static_cast<size_t>(row));
}

void TCombinations::SetExcludedColumns(int row, std::uint32_t mask) {
  FExcluded.at(static_cast<size_t>(row)) = mask;
}

// Out-of-range indices give false rather than throwing.
bool TCombinations::IsPlausible(int row, int column) const {
  if (row < 0 || row > GetHigh() || column < 0 || column > GetHigh()) return false;
  return (FExcluded[static_cast<size_t>(row)] & Bit(column)) == 0;
}

void TCombinations::ExcludeInfinite() {
  if (FRow < 0 || FRow > GetHigh()) throw ECombinations(kCombinationsError);
  for (int c = 0; c < GetSize(); ++c) {
    // The mask is ORed, so earlier exclusions of this row are kept.
    if (std::isinf(At(FRow, c))) FExcluded[static_cast<size_t>(FRow)] |= Bit(c);
  }
}

// V := log(e^V + e^G), dropping a term more than the cut-off below the other.
void TCombinations::LogAdd(double& v, double g) const {
  if (g == kNegInf) return;  // an impossible pair adds nothing (and -inf - -inf is NaN)
  const double d = g - v;
  // An empty sum v = -inf gives d = +inf, so v simply takes g; v = g = 0 gives d = 0 and v = log
  // 2.
  if (std::fabs(d) > FCutoff) {
    v = std::max(v, g);
  } else {
    v += std::log1p(std::exp(d));
  }
}

int TCombinations::NodeFor(std::uint32_t mask) {
  // The slot is -1 while the current level FLevel has no node for this mask; this needs FSlot
  // sized 2^n, as Sweep sets it up.
  std::int32_t& slot = FSlot[mask];
  if (slot < 0) {
    auto& level = FSumLevels[FLevel];
    slot = static_cast<std::int32_t>(level.size());
    level.push_back({kNegInf, mask});
  }
  return slot;
}

void TCombinations::ResetLevel(int level) {
  // Nodes and their slots stay in place; only the values are reset.
  for (auto& node : FSumLevels[static_cast<size_t>(level)]) node.value = kNegInf;
}

void TCombinations::FreeLevel(int level) {
  auto& nodes = FSumLevels[static_cast<size_t>(level)];
  // FSlot is empty after FreeAllLevels.
  if (!FSlot.empty()) {
    for (const auto& node : nodes) FSlot[node.mask] = -1;
  }
  nodes.clear();
}

void TCombinations::FreeAllLevels() {
  for (auto& level : FSumLevels) level.clear();
  FSlot.clear();
  FSlot.shrink_to_fit();
}

// Builds levels from..to of the row order: level L holds, per set of L + 1 columns, the log-sum
// over the assignments of rows FOrder[0..L] to exactly those columns. Each level is reset before
// it accumulates, so a recomputation never adds to stale sums. After a source node has been
// expanded, mode 0 keeps it, mode 1 empties it for a later pass, modes 2 and 3 free its level.
void TCombinations::ExtendLevels(int from, int to, int mode) {
  if (to < from) return;
  to = std::clamp(to, 0, GetHigh());
  from = std::max(from, 0);
  // Any level above 0 extends the level before it, which must still hold nodes.
  if (from >= 1 && FSumLevels[static_cast<size_t>(from - 1)].empty()) throw ECombinations(kCombinationsError);
  const int n = GetSize();
  if (from == 0) {
    const int r = FOrder[0];
    FLevel = 0;
    ResetLevel(0);
    for (int c = 0; c < n; ++c) {
      if ((FExcluded[static_cast<size_t>(r)] & Bit(c)) != 0) continue;
      const int node = NodeFor(Bit(c));
      FSumLevels[0][static_cast<size_t>(node)].value = At(r, c);
    }
    from = 1;
  }
  for (int level = from; level <= to; ++level) {
    const int r = FOrder[static_cast<size_t>(level)];
    FLevel = static_cast<std::uint16_t>(level);
    ResetLevel(level);
    auto& source = FSumLevels[static_cast<size_t>(level - 1)];
    auto& target = FSumLevels[static_cast<size_t>(level)];
    const double* terms = Row(r);
    const std::uint32_t excluded = FExcluded[static_cast<size_t>(r)];
    // Newest first, as a list that grows at its head is walked.
    for (size_t k = source.size(); k-- > 0;) {
      Node& p = source[k];
      if (std::isfinite(p.value)) {
        // For n = 4, mask 0b0101 and excluded 0b0010, the only free column is 3.
        std::uint32_t free = ~(p.mask | excluded) & (Bit(n) - 1);
        while (free != 0) {
          const int c = std::countr_zero(free);
          free &= free - 1;
          // Source and target are different vectors, so growing the target never invalidates p.
          const int t = NodeFor(p.mask | Bit(c));
          LogAdd(target[static_cast<size_t>(t)].value, p.value + terms[c]);
        }
      }
      if (mode == 1) p.value = kNegInf;
    }
    if (mode >= 2) FreeLevel(level - 1);
  }
}

void TCombinations::LastRowWeights(TVariateArray& weights) const {
  const int n = GetSize();
  weights.assign(static_cast<size_t>(n), kNegInf);
  const std::uint32_t all = Bit(n) - 1;
  // Level GetHigh() - 1 holds sets of all columns but one; that missing column is the only one
  // left for the last row, so weights[c] is the log-sum over the other rows using every column
  // except c. Columns without a node stay -inf.
  for (const auto& node : FSumLevels[static_cast<size_t>(GetHigh() - 1)]) {
    const std::uint32_t free = ~node.mask & all;
    if (free == 0) throw ECombinations("Weights index out of range");
    weights[static_cast<size_t>(std::countr_zero(free))] = node.value;
  }
}

double TCombinations::RowLogSum(const TVariateArray& weights, int row) const {
  if (row < 0 || row > GetHigh() || weights.size() < static_cast<size_t>(GetSize())) {
    throw ECombinations(kCombinationsError);
  }
  double v = kNegInf;
  for (int c = 0; c < GetSize(); ++c) {
    const double w = weights[static_cast<size_t>(c)];
    const double a = At(row, c);
    // The log-sum of weight plus entry over columns gives the total over full assignments;
    // non-finite terms are skipped.
    if (std::isfinite(w) && std::isfinite(a)) LogAdd(v, w + a);
  }
  return v;
}

void TCombinations::MoveRowLast(int position) {
  std::swap(FOrder[static_cast<size_t>(position)], FOrder[static_cast<size_t>(GetHigh())]);
}

// The rows after the split move to the front; for n = 5 with split 2, {0, 1, 2, 3, 4} becomes {3,
// 4, 0, 1, 2} with split 1, and a second call restores the first order and split.
void TCombinations::SwapHalves() {
  const int h = FSplit;
  const int m = GetHigh() - h;
  TIntegerArray order(FOrder.begin() + h + 1, FOrder.end());
  order.insert(order.end(), FOrder.begin(), FOrder.begin() + h + 1);
  FOrder = std::move(order);
  FSplit = static_cast<std::uint16_t>(m - 1);
}

double TCombinations::ScreenAssignments() {
  const int n = GetSize();
  if (n == 0) return 0.0;  // the one empty assignment
  struct Track {
    double value;
    std::uint32_t mask;
    size_t masks;  // offset of this node's n row masks in `rowMasks`
  };
  // Exclusions are recomputed from infinite entries, replacing any earlier masks.
  for (int r = 0; r < n; ++r) {
    std::uint32_t excluded = 0;
    for (int c = 0; c < n; ++c) {
      if (std::isinf(At(r, c))) excluded |= Bit(c);
    }
    FExcluded[static_cast<size_t>(r)] = excluded;
  }
  std::vector<std::int32_t> slot(size_t{1} << n, -1);
  std::vector<Track> previous, current;
  std::vector<std::uint32_t> previousMasks, currentMasks;
  const size_t stride = static_cast<size_t>(n);

  for (int c = 0; c < n; ++c) {
    if ((FExcluded[0] & Bit(c)) != 0) continue;
    previous.push_back({At(0, c), Bit(c), previousMasks.size()});
    previousMasks.insert(previousMasks.end(), stride, ~0u);
    // Each node carries one mask per row; a cleared bit means that row takes that column in a kept
    // assignment.
    previousMasks[previous.back().masks] &= ~Bit(c);
  }
  const std::uint32_t all = Bit(n) - 1;
  for (int i = 1; i < n; ++i) {
    current.clear();
    currentMasks.clear();
    const std::uint32_t excluded = FExcluded[static_cast<size_t>(i)];
    for (size_t k = previous.size(); k-- > 0;) {
      const Track& p = previous[k];
      std::uint32_t free = ~(p.mask | excluded) & all;
      while (free != 0) {
        const int c = std::countr_zero(free);
        free &= free - 1;
        const double g = p.value + At(i, c);
        const std::uint32_t mask = p.mask | Bit(c);
        std::int32_t& s = slot[mask];
        if (s < 0) {
          s = static_cast<std::int32_t>(current.size());
          current.push_back({kNegInf, mask, currentMasks.size()});
          currentMasks.insert(currentMasks.end(), stride, ~0u);
        }
        Track& t = current[static_cast<size_t>(s)];
        std::uint32_t* tm = currentMasks.data() + t.masks;
        const std::uint32_t* pm = previousMasks.data() + p.masks;
        const double d = g - t.value;
        // A new node starts at -inf, so d = +inf and its first term is taken with the
        // predecessor's masks; a term far below the current value is dropped together with its
        // masks.
        if (std::fabs(d) > FCutoff) {
          if (g > t.value) {
            t.value = g;
            std::copy(pm, pm + stride, tm);
            tm[i] &= ~Bit(c);
          }
        } else {
          t.value += std::log1p(std::exp(d));
          // Comparable terms are added and their masks ANDed, so a column counts as used if either
          // side uses it.
          for (int row = 0; row <= i; ++row) tm[row] &= pm[row];
          tm[i] &= ~Bit(c);
        }
      }
    }
    // Only the source nodes' slots are cleared; the new level's masks have another bit count, so
    // their slots cannot collide with the next level.
    for (const auto& p : previous) slot[p.mask] = -1;
    std::swap(previous, current);
    std::swap(previousMasks, currentMasks);
  }
  if (previous.empty()) return kNegInf;
  // The last level has at most one node, the mask with every column.
  const Track& full = previous.front();
  for (int r = 0; r < n; ++r)
    FExcluded[static_cast<size_t>(r)] = previousMasks[full.masks + static_cast<size_t>(r)];
  return full.value;
}

// Steps of the sweep for one half of the order: build, hand the last row its weights, then move
// each row of the second half last in turn and rebuild only the levels from its position on.
void TCombinations::BuildAndTreatSecondHalf(const SweepCallback& callback, TVariateArray& weights) {
  // Mode 2 frees levels below FSplit and keeps level FSplit, where the second half starts.
  ExtendLevels(0, FSplit, 2);
  // Mode 0 keeps these levels, since each row moved last rebuilds only from its own position.
  ExtendLevels(FSplit + 1, GetHigh() - 1, 0);
  LastRowWeights(weights);
  // FRow names the row that these weights belong to while the callback runs.
  FRow = FOrder[static_cast<size_t>(GetHigh())];
  callback(weights);
  for (int k = GetHigh() - 1; k >= FSplit + 1; --k) {
    MoveRowLast(k);
    ExtendLevels(k, GetHigh() - 1, 1);
    LastRowWeights(weights);
    FRow = FOrder[static_cast<size_t>(GetHigh())];
    callback(weights);
  }
}

double TCombinations::Sweep(const SweepCallback& callback) {
  const int n = GetSize();
  // LastRowWeights reads level GetHigh() - 1, which needs at least two rows.
  if (n < 2) throw ECombinations(kCombinationsError);
  OnExit cleanup{[this] { FreeAllLevels(); }};
  for (int i = 0; i < n; ++i) FOrder[static_cast<size_t>(i)] = i;
  FSplit = static_cast<std::uint16_t>(GetHigh() / 2);
  // The slot table covers every mask of n columns.
  FSlot.assign(size_t{1} << n, -1);
  TVariateArray weights(static_cast<size_t>(n), kNegInf);

  BuildAndTreatSecondHalf(callback, weights);
  // The row just treated goes back to the start of the second half, so the halves swap whole.
  const int treated = FOrder[static_cast<size_t>(GetHigh())];
  FOrder.erase(FOrder.end() - 1);
  FOrder.insert(FOrder.begin() + FSplit + 1, treated);
  // Nothing built for the first half may take part in the second.
  for (int level = 0; level < n; ++level) FreeLevel(level);
  SwapHalves();
  BuildAndTreatSecondHalf(callback, weights);

  // After the second pass, the weights of the row treated last, combined with that row's entries,
  // give the full log-sum.
  const double result = RowLogSum(weights, FRow);
  // Swapping back restores the order the sweep started from.
  SwapHalves();
  return result;
}

}  // namespace qf
