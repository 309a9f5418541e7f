// TCombinations: the log of the sum, over every one-to-one assignment of rows to columns, of
// exp(sum of the assigned log-terms a[r][c]) -- the likelihood of species' data with their
// abundance ranks unobserved -- by dynamic programming over the subsets of columns taken.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "numeric/sq_matrix.h"
#include "stream/sequences.h"

namespace qf {

class ECombinations : public Error {
 public:
  using Error::Error;
};

// Terms more than this far below a running log-sum are dropped (e^-34.5 ~ 1e-15).
inline constexpr double LogSumCutoff = 34.53878;

class TCombinations : public TSqMatrix {
 public:
  // Memory grows as 2^n; 24 ranks is the most a desktop machine can hold.
  static constexpr int kMaxRanks = 24;

  // weights[c]: log-sum over the assignments of every other row to all columns but c. The
  // callback finds the row in CurrentRow() and may rewrite that row's log-terms (and its exclusions).
  using SweepCallback = std::function<void(const TVariateArray& weights)>;

  explicit TCombinations(int n = 0);

  // The matrix resize; more than kMaxRanks rows raises ECombinations. Resets the row order,
  // the exclusions and the split of the sweep.
  void SetSize(int n) override;
  void Load(TReader& r) override;

  // Log-sum over all complete assignments (-inf when none exists). Afterwards a row is
  // excluded from every column that no retained assignment gives it.
  double ScreenAssignments();
  bool IsPlausible(int row, int column) const;
  // Adds the columns whose term is infinite to the exclusions of CurrentRow().
  void ExcludeInfinite();
  // log sum_c exp(weights[c] + a[row][c]) over the columns where both terms are finite.
  double RowLogSum(const TVariateArray& weights, int row) const;
  // Hands every row, from the last to the first, its leave-one-out weights; returns the
  // log-sum over all assignments with the terms as the callbacks left them. Needs two rows.
  double Sweep(const SweepCallback& callback);

  int CurrentRow() const { return FRow; }
  void SetCurrentRow(int row) { FRow = row; }
  std::uint32_t ExcludedColumns(int row) const;
  void SetExcludedColumns(int row, std::uint32_t mask);

 private:
  struct Node {
    double value;
    std::uint32_t mask;
  };

  void Resync();
  void LogAdd(double& v, double g) const;
  int NodeFor(std::uint32_t mask);  // index within level FLevel, created with -inf when new
  void ResetLevel(int level);       // every node of the level back to -inf
  void FreeLevel(int level);
  void FreeAllLevels();
  void ExtendLevels(int from, int to, int mode);
  void LastRowWeights(TVariateArray& weights) const;
  void MoveRowLast(int position);
  void SwapHalves();
  void BuildAndTreatSecondHalf(const SweepCallback& callback, TVariateArray& weights);

  std::uint16_t FLevel = 0;
  std::uint16_t FSplit = 0;
  std::vector<std::uint32_t> FExcluded;  // per row; bit c set: column c excluded
  double FCutoff = LogSumCutoff;
  std::vector<std::vector<Node>> FSumLevels;
  std::vector<std::int32_t> FSlot;  // mask -> index within its level, -1 when none
  TIntegerArray FOrder;
  std::int32_t FRow = 0;
};

}  // namespace qf
