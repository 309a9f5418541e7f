/*
 * Small helpers over counted arrays: a sum, a maximum, an element-wise comparison, stable sorts
 * (optionally carrying a companion array along), a binary search with a starting hint over an
 * ascending integer array, copies, and a matrix clear. The checks in the anonymous namespace throw
 * EMathFunction before any sort moves data, so a failed check leaves both arrays unchanged.
 * SortPairs sorts a permutation of indices once and applies it to keys and companion alike.
 */
#include "numeric/array_utils.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace qf {
namespace {

void CheckSameLength(size_t keys, size_t values, const char* operation) {
  if (keys != values) {
    throw EMathFunction(std::string("Error: ") + operation + ": " + std::to_string(keys) + " keys but " +
                        std::to_string(values) + " companion values");
  }
}

void CheckNoNaN(const TVariateArray& a, const char* operation) {
  // A NaN key must be rejected because every comparison with NaN is false, so < is then no strict
  // weak ordering and the standard sort requirements are broken.
  if (std::any_of(a.begin(), a.end(), [](double v) { return std::isnan(v); })) {
    throw EMathFunction(std::string("Error: ") + operation + ": a key is not a number");
  }
}

// Sorts keys ascending with the companion permuted alike, keeping ties in input order.
template <class Key, class Value>
void SortPairs(std::vector<Key>& keys, std::vector<Value>& values) {
  std::vector<size_t> order(keys.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The comparator reads keys while only indices move; for keys {0.3, -1, 2, 0.3} the order
  // becomes {1, 0, 3, 2}, and the two 0.3 keys stay in input order.
  std::stable_sort(order.begin(), order.end(), [&](size_t p, size_t q) { return keys[p] < keys[q]; });
  std::vector<Key> sortedKeys(keys.size());
  std::vector<Value> sortedValues(values.size());
  for (size_t j = 0; j < order.size(); ++j) {
    sortedKeys[j] = keys[order[j]];
    sortedValues[j] = values[order[j]];
  }
  // Both arrays are replaced only after the sorted copies are complete.
  keys.swap(sortedKeys);
  values.swap(sortedValues);
}

}  // namespace

double SumArray(const TVariateArray& a) {
  return std::accumulate(a.begin(), a.end(), 0.0);
}

double MaxArray(const TVariateArray& a) {
  if (a.empty()) throw EMathFunction("Error: MaxArray: the array is empty");
  double best = a[0];
  // std::max keeps best when best < v is false, so a NaN entry after the first is passed over,
  // while a NaN at a[0] stays the result.
  for (double v : a) best = std::max(best, v);
  return best;
}

bool AllAtLeast(const TVariateArray& a, const TVariateArray& b) {
  // Extra entries of b beyond a's length are ignored.
  if (b.size() < a.size()) {
    throw EMathFunction("Error: AllAtLeast: " + std::to_string(b.size()) + " values to compare with " +
                        std::to_string(a.size()));
  }
  for (size_t j = 0; j < a.size(); ++j) {
    // Written as !(a >= b) so that a NaN on either side gives false.
    if (!(a[j] >= b[j])) return false;
  }
  return true;
}

void SortDescending(TVariateArray& a) {
  CheckNoNaN(a, "SortDescending");
  std::stable_sort(a.begin(), a.end(), [](double p, double q) { return p > q; });
}

void SortWithCompanion(TVariateArray& keys, TVariateArray& values) {
  CheckSameLength(keys.size(), values.size(), "SortWithCompanion");
  CheckNoNaN(keys, "SortWithCompanion");
  SortPairs(keys, values);
}

// Integer keys need no NaN check.
void SortIntegers(TIntegerArray& a) {
  std::stable_sort(a.begin(), a.end());
}

void SortIntegersWithCompanion(TIntegerArray& keys, TIntegerArray& values) {
  CheckSameLength(keys.size(), values.size(), "SortIntegersWithCompanion");
  SortPairs(keys, values);
}

std::int32_t FindSorted(const TIntegerArray& a, std::int32_t hint, std::int32_t v) {
  if (a.empty()) return -1;
  size_t lo = 0;
  size_t hi = a.size();  // search [lo, hi)
  // An in-range hint splits the half-open window [lo, hi) at a[hint]; for a = {1, 3, 5, 7, 9, 11},
  // hint 2 and v 9, a[2] = 5 < 9 gives lo = 3, then mid = 4 finds 9.
  if (hint >= 0 && static_cast<size_t>(hint) < a.size()) {
    const auto h = static_cast<size_t>(hint);
    if (a[h] == v) return hint;
    if (a[h] < v) {
      lo = h + 1;
    } else {
      hi = h;
    }
  }
  while (lo < hi) {
    // lo + (hi - lo) / 2 cannot overflow as lo + hi could.
    const size_t mid = lo + (hi - lo) / 2;
    if (a[mid] == v) return static_cast<std::int32_t>(mid);
    if (a[mid] < v) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return -1;
}

TVariateArray CopyVariateArray(const TVariateArray& a) {
  return a;
}
TVariateMatrix CopyVariateMatrix(const TVariateMatrix& m) {
  return m;
}
TBooleanArray CopyBooleanArray(const TBooleanArray& a) {
  return a;
}

void FreeVariateMatrix(TVariateMatrix& m) {
  // clear alone keeps the capacity; shrink_to_fit asks for it to be released.
  m.clear();
  m.shrink_to_fit();
}

}  // namespace qf
