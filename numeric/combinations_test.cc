/*
 * Checks TCombinations against hand-computed sums and against brute force over every permutation.
 * Make loads a matrix of log-terms row by row. BruteForce enumerates the column orders with
 * std::next_permutation and combines the finite sums by a max-shifted log-sum-exp. ExpectLogNear
 * compares the two and counts -inf only as an exact match. The tests cover known permanents, the
 * screening cutoff, the order and values of Sweep's leave-one-out weights, rows rewritten in
 * mid-sweep, and the size limits that raise ECombinations.
 */
#include "numeric/combinations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace qf {
namespace {

constexpr double kNegInf = -std::numeric_limits<double>::infinity();
// Sums of a few dozen exponentials: only rounding separates the dynamic programme from brute force.
constexpr double kTight = 1e-10;

using Rows = std::vector<std::vector<double>>;

// Row r of the input becomes matrix row r, so every inner vector must hold a.size() entries.
TCombinations Make(const Rows& a) {
  TCombinations m(static_cast<int>(a.size()));
  for (size_t r = 0; r < a.size(); ++r) m.SetRow(a[r], static_cast<int>(r));
  return m;
}

// log sum over permutations of exp(sum a[r][sigma(r)]), rows in `skipRow` and columns in
// `skipColumn` left out (-1: none).
double BruteForce(const Rows& a, int skipRow = -1, int skipColumn = -1) {
  // Both index lists start sorted, so the do-while visits every ordering of the kept columns
  // exactly once before next_permutation returns false.
  std::vector<int> rows, columns;
  for (int i = 0; i < static_cast<int>(a.size()); ++i) {
    if (i != skipRow) rows.push_back(i);
    if (i != skipColumn) columns.push_back(i);
  }
  std::vector<double> terms;
  do {
    double s = 0;
    for (size_t k = 0; k < rows.size(); ++k)
      s += a[static_cast<size_t>(rows[k])][static_cast<size_t>(columns[k])];
    // A -inf sum is an impossible assignment and is left out, so a matrix with no possible
    // assignment returns -inf below.
    if (s != kNegInf) terms.push_back(s);
  } while (std::next_permutation(columns.begin(), columns.end()));
  if (terms.empty()) return kNegInf;
  // Shifting by the largest term keeps exp from overflowing or underflowing: terms 1000 and 999
  // give 1000 + log(1 + e^-1).
  const double top = *std::max_element(terms.begin(), terms.end());
  double sum = 0;
  for (double t : terms) sum += std::exp(t - top);
  return top + std::log(sum);
}

// Both -inf, or within kTight.
void ExpectLogNear(double actual, double expected, const std::string& what) {
  // EXPECT_NEAR cannot handle this case, because -inf minus -inf is NaN.
  if (expected == kNegInf) {
    EXPECT_EQ(actual, kNegInf) << what;
  } else {
    EXPECT_NEAR(actual, expected, kTight) << what;
  }
}

// Turns plain entries into log-terms, so the expected log-sum is the log of the plain matrix's
// permanent.
Rows Log(const Rows& a) {
  Rows out = a;
  for (auto& row : out)
    for (auto& x : row) x = std::log(x);
  return out;
}

// Two by two: the assignments sum to 0 + 0 and log 2 + log 3, so the exponentials add to 1 + 6 =
// 7. Permanent: 1(50+48) + 2(40+42) + 3(32+35) = 463. A row of -inf admits no assignment.
TEST(Combinations, ScreenAssignmentsKnownSums) {
  const struct {
    const char* what;
    Rows a;
    double expected;
  } cases[] = {
      {"one by one", {{0.75}}, 0.75},
      {"two by two", {{0, std::log(2.0)}, {std::log(3.0), 0}}, std::log(7.0)},
      {"a row of impossible pairs", {{0, 1}, {kNegInf, kNegInf}}, kNegInf},
      {"permanent 463", Log({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}), std::log(463.0)},
  };
  for (const auto& c : cases) {
    TCombinations m = Make(c.a);
    ExpectLogNear(m.ScreenAssignments(), c.expected, c.what);
  }
}

// The off-diagonal assignment sums to -100, far beyond the cutoff below the diagonal's 0. It is
// dropped, so the result is exactly 0 and only the diagonal cells stay plausible.
TEST(Combinations, ScreeningDropsAssignmentsBeyondTheCutOff) {
  TCombinations m = Make({{0, -50}, {-50, 0}});
  EXPECT_EQ(m.ScreenAssignments(), 0.0);
  EXPECT_TRUE(m.IsPlausible(0, 0));
  EXPECT_FALSE(m.IsPlausible(0, 1));
  EXPECT_FALSE(m.IsPlausible(1, 0));
  EXPECT_TRUE(m.IsPlausible(1, 1));
}

// Row 0's weight for column c is the permanent of the minor without row 0 and column c: 5*10 + 6*8
// = 98, 4*10 + 6*7 = 82 and 4*8 + 5*7 = 67.
TEST(Combinations, SweepGivesLeaveOneOutWeightsFromTheLastRowToTheFirst) {
  TCombinations m = Make(Log({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}));
  std::vector<int> order;
  TVariateArray rowZero;
  const double total = m.Sweep([&](const TVariateArray& w) {
    order.push_back(m.CurrentRow());
    if (m.CurrentRow() == 0) rowZero = w;
  });
  // Rows are handed out from the last to the first.
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
  ASSERT_EQ(rowZero.size(), 3u);
  EXPECT_NEAR(rowZero[0], std::log(98.0), kTight);
  EXPECT_NEAR(rowZero[1], std::log(82.0), kTight);
  EXPECT_NEAR(rowZero[2], std::log(67.0), kTight);
  // The total is 1*98 + 2*82 + 3*67 = 463, matching the screening test.
  EXPECT_NEAR(total, std::log(463.0), kTight);
}

TEST(Combinations, EqualTermsGiveEqualWeights) {
  for (int n : {2, 3, 5, 8}) {
    const double a = 0.3;
    TCombinations m = Make(Rows(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n), a)));
    // Every weight covers the (n-1)! assignments of the other rows, each a sum of n-1 terms equal
    // to a. For example, n = 3 gives ln 2 + 0.6, since lgamma(n) = ln((n-1)!).
    const double expected = std::lgamma(n) + (n - 1) * a;  // ln((n-1)!) + (n-1) a
    std::vector<int> order;
    m.Sweep([&](const TVariateArray& w) {
      order.push_back(m.CurrentRow());
      for (double x : w) EXPECT_NEAR(x, expected, kTight) << n;
    });
    std::vector<int> descending(static_cast<size_t>(n));
    // Iota over the reverse iterators writes n-1, ..., 0, the expected treatment order.
    std::iota(descending.rbegin(), descending.rend(), 0);
    EXPECT_EQ(order, descending);
  }
}

// Random matrices with impossible cells, whose callbacks rewrite each row as it is treated:
// every weight vector must match brute force on the matrix as it stands at that moment.
TEST(Combinations, SweepAndScreeningMatchBruteForceWhileRowsChange) {
  // A linear congruential generator with a fixed seed keeps the 40 trials reproducible; dividing
  // by 2^32 maps the state into [0, 1).
  std::uint32_t state = 99;
  auto uniform = [&] {
    state = state * 134775813u + 1u;
    return state / 4294967296.0;
  };
  for (int trial = 0; trial < 40; ++trial) {
    // Sizes cycle through 4, 5, 6 and 7.
    const int n = 4 + trial % 4;
    Rows a(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n)));
    for (auto& row : a)
      for (auto& x : row) x = uniform() < 0.15 ? kNegInf : 6 * uniform() - 3;
    TCombinations m = Make(a);
    ExpectLogNear(m.ScreenAssignments(), BruteForce(a), "screening, trial " + std::to_string(trial));
    // Screening may have excluded columns. Clearing every row's exclusions lets the sweep count
    // every finite assignment, as brute force does.
    for (int r = 0; r < n; ++r) m.SetExcludedColumns(r, 0);
    const double total = m.Sweep([&](const TVariateArray& w) {
      const int row = m.CurrentRow();
      for (int c = 0; c < n; ++c) {
        // Rows already treated hold their rewritten terms in both a and m, so brute force sees the
        // same matrix the sweep does.
        ExpectLogNear(w[static_cast<size_t>(c)], BruteForce(a, row, c),
                      "trial " + std::to_string(trial) + " row " + std::to_string(row));
      }
      // Refit the row: its new terms must enter every later weight vector.
      for (int c = 0; c < n; ++c) {
        auto& x = a[static_cast<size_t>(row)][static_cast<size_t>(c)];
        // Impossible cells stay -inf; finite ones shift by 0.25 (c - row), and the shift is
        // mirrored into a.
        if (x != kNegInf) x += 0.25 * (c - row);
        m.SetValue(row, c, x);
      }
    });
    ExpectLogNear(total, BruteForce(a), "sweep total, trial " + std::to_string(trial));
  }
}

// 25 and 40 both exceed kMaxRanks, whether given to the constructor or to SetSize.
TEST(Combinations, LimitsAreRaisedNotExhausted) {
  EXPECT_THROW(TCombinations(25), ECombinations);
  TCombinations m(3);
  EXPECT_THROW(m.SetSize(40), ECombinations);
  // A rejected resize leaves the matrix at its old size.
  EXPECT_EQ(m.GetSize(), 3);
  TCombinations one = Make({{1.0}});
  // Sweep needs at least two rows, so a one-by-one matrix raises.
  EXPECT_THROW(one.Sweep([](const TVariateArray&) {}), ECombinations);
}

}  // namespace
}  // namespace qf
