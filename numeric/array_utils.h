// Small utilities on the shared counted arrays (sums, maxima, sorts, copies, sorted search)
// that several numerical and statistical units use.
#pragma once

#include <cstdint>

#include "numeric/math_function.h"
#include "stream/sequences.h"

namespace qf {

// Sum of the entries; 0 for an empty array.
double SumArray(const TVariateArray& a);
// Largest entry; EMathFunction for an empty array.
double MaxArray(const TVariateArray& a);
// True when a[i] >= b[i] for every index of a (true for an empty a); EMathFunction when b is
// shorter than a.
bool AllAtLeast(const TVariateArray& a, const TVariateArray& b);

// Sorts. Entries with equal keys keep their relative order; companions move with their keys
// and must have the keys' length (EMathFunction otherwise). A NaN key raises EMathFunction.
void SortDescending(TVariateArray& a);
void SortWithCompanion(TVariateArray& keys, TVariateArray& values);
void SortIntegers(TIntegerArray& a);
void SortIntegersWithCompanion(TIntegerArray& keys, TIntegerArray& values);

// Index of v in the ascending array a, looking at a[hint] first (a hint outside the array is
// ignored); -1 when v is not there.
std::int32_t FindSorted(const TIntegerArray& a, std::int32_t hint, std::int32_t v);

// Deep copies; a copied matrix shares no row with its source.
TVariateArray CopyVariateArray(const TVariateArray& a);
TVariateMatrix CopyVariateMatrix(const TVariateMatrix& m);
TBooleanArray CopyBooleanArray(const TBooleanArray& a);
// Frees every row and the matrix (leaves it empty).
void FreeVariateMatrix(TVariateMatrix& m);

}  // namespace qf
