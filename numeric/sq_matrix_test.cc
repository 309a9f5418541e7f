/*
 * Google Test cases that drive TSqMatrix through its size limit, out-of-range access and error
 * flag, copying, row and column insertion and deletion, submatrix selection and expansion,
 * additions and products, text and spreadsheet exchange, and stream round trips. Most cases first
 * check that a failing call raises or sets the flag, and then check that the elements are
 * unchanged. ExpectMatrix is the shared element-by-element comparison.
 */
#include "numeric/sq_matrix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <sstream>

#include "cellrange/cell_table.h"

namespace qf {
namespace {

// MissingValue is a NaN here, since ExpectMatrix and the tests detect it with std::isnan.
const double kNaN = MissingValue;

// Checks the size first, then each element within tol; the default of 0 demands exact equality. An
// expected NaN is tested with isnan, because NaN never compares equal.
void ExpectMatrix(const TSqMatrix& m, std::vector<std::vector<double>> expected, double tol = 0.0) {
  ASSERT_EQ(m.GetSize(), static_cast<int>(expected.size()));
  for (int r = 0; r < m.GetSize(); ++r) {
    for (int c = 0; c < m.GetSize(); ++c) {
      const double e = expected[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (std::isnan(e)) {
        EXPECT_TRUE(std::isnan(m.At(r, c))) << "(" << r << ", " << c << ")";
      } else {
        EXPECT_NEAR(m.At(r, c), e, tol) << "(" << r << ", " << c << ")";
      }
    }
  }
}

// The failing SetSize(151) must leave {{1,2},{3,4}} intact. A negative size gives an empty matrix
// whose High is -1.
TEST(MatrixSize, UpToTheLimitWorksAndBeyondRaises) {
  TSqMatrix m(kMaxMatrixSize);
  EXPECT_EQ(m.GetSize(), 150);
  TSqMatrix small{{1, 2}, {3, 4}};
  try {
    small.SetSize(151);
    FAIL();
  } catch (const EMatrix& e) {
    EXPECT_STREQ(e.what(), "Error: Matrix / vector sizes incompatible");
  }
  ExpectMatrix(small, {{1, 2}, {3, 4}});
  EXPECT_THROW(TSqMatrix(151), EMatrix);
  EXPECT_EQ(TSqMatrix(-2).GetSize(), 0);
  EXPECT_EQ(TSqMatrix(-2).GetHigh(), -1);
}

// Growing pads with zeros. Shrinking to 1 keeps only the top-left element, 1.
TEST(MatrixSize, KeepsTheCommonTopLeftBlock) {
  TSqMatrix m{{1, 2}, {3, 4}};
  m.SetSize(3);
  ExpectMatrix(m, {{1, 2, 0}, {3, 4, 0}, {0, 0, 0}});
  m.SetSize(1);
  ExpectMatrix(m, {{1}});
}

TEST(MatrixAccess, GetValueOutsideReturnsZeroSetValueOutsideSetsTheFlag) {
  TSqMatrix m(3);
  EXPECT_EQ(m.GetValue(5, 0), 0.0);
  EXPECT_EQ(m.GetValue(-1, 0), 0.0);
  // Each of the four out-of-range pairs is tried on a fresh matrix, so each flag comes from that
  // one call and nothing is stored.
  for (auto [r, c] : std::vector<std::pair<int, int>>{{5, 0}, {0, 3}, {-1, 0}, {0, -1}}) {
    TSqMatrix t(3);
    t.SetValue(r, c, 9);
    EXPECT_TRUE(t.GetError()) << r << ", " << c;
    ExpectMatrix(t, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  }
  m.SetValue(1, 2, 7);
  EXPECT_EQ(m.GetValue(1, 2), 7.0);
  m.SetValue(5, 0, 1);
  EXPECT_TRUE(m.GetError());
  // Clear resets the error flag as well as the elements.
  m.Clear();
  EXPECT_FALSE(m.GetError());
  EXPECT_EQ(m.GetValue(1, 2), 0.0);
}

TEST(MatrixSetRow, AWrongLengthOrRowSetsTheFlag) {
  TSqMatrix m(2);
  m.SetRow({1, 2}, 1);
  ExpectMatrix(m, {{0, 0}, {1, 2}});
  EXPECT_FALSE(m.GetError());
  for (int row : {-1, 2}) {
    TSqMatrix t(2);
    t.SetRow({1, 2}, row);
    EXPECT_TRUE(t.GetError()) << row;
  }
  TSqMatrix t(2);
  // A row of length 3 for a 2 x 2 matrix only sets the flag and leaves both rows zero.
  t.SetRow({1, 2, 3}, 0);
  EXPECT_TRUE(t.GetError());
  ExpectMatrix(t, {{0, 0}, {0, 0}});
}

TEST(MatrixCopy, AssignAndCopyInto) {
  TSqMatrix a{{1, 2}, {3, 4}};
  // Assign carries both kind and the error flag. CopyInto carries the flag into big's top-left
  // block.
  a.SetKind(7);
  a.SetError(true);
  TSqMatrix b;
  b.Assign(a);
  ExpectMatrix(b, {{1, 2}, {3, 4}});
  EXPECT_EQ(b.GetKind(), 7);
  EXPECT_TRUE(b.GetError());
  TSqMatrix big(3);
  a.CopyInto(big);
  ExpectMatrix(big, {{1, 2, 0}, {3, 4, 0}, {0, 0, 0}});
  EXPECT_TRUE(big.GetError());
  TSqMatrix tiny(1);
  EXPECT_THROW(a.CopyInto(tiny), EMatrix);
}

TEST(MatrixRowColumn, DeleteAndInsert) {
  TSqMatrix m{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  m.DeleteRowColumn(1);
  ExpectMatrix(m, {{1, 3}, {7, 9}});
  m.DeleteRowColumn(5);
  ExpectMatrix(m, {{1, 3}, {7, 9}});
  m.InsertRowColumn(1);
  ExpectMatrix(m, {{1, 0, 3}, {0, 0, 0}, {7, 0, 9}});
  // 3 lies outside 0..2, so InsertRowColumn does nothing.
  m.InsertRowColumn(3);  // after the last: nothing
  EXPECT_EQ(m.GetSize(), 3);
  TSqMatrix full(kMaxMatrixSize);
  // The size limit is checked before any change, so the full matrix keeps 150 rows.
  EXPECT_THROW(full.InsertRowColumn(0), EMatrix);
  EXPECT_EQ(full.GetSize(), kMaxMatrixSize);
}

TEST(MatrixSubmatrix, SelectAndExpandAreInverse) {
  TSqMatrix m{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  // {2, 0} gives (0,0) = old (2,2) = 9, (0,1) = old (2,0) = 7, (1,0) = old (0,2) = 3 and (1,1) =
  // old (0,0) = 1.
  m.SelectSubmatrix({2, 0});
  ExpectMatrix(m, {{9, 7}, {3, 1}});
  // The size is max(0, 2 + 1) = 3. The four values return to their old places, and row and column
  // 1 are zeros.
  m.ExpandSubmatrix({2, 0}, 0);
  ExpectMatrix(m, {{1, 0, 3}, {0, 0, 0}, {7, 0, 9}});
  // An index that maps each row to itself with n = 4 only pads with a zero row and column.
  m.ExpandSubmatrix({0, 1, 2}, 4);
  EXPECT_EQ(m.GetSize(), 4);
}

TEST(MatrixSubmatrix, AnEmptyIndexIsAbsentAndDoesNothing) {
  TSqMatrix m{{1, 2}, {3, 4}};
  m.SelectSubmatrix({});
  ExpectMatrix(m, {{1, 2}, {3, 4}});
  m.ExpandSubmatrix({}, 3);
  ExpectMatrix(m, {{1, 2}, {3, 4}});
}

TEST(MatrixSubmatrix, ExpandReadsOnlyAsManyIndicesAsTheMatrixHasRows) {
  TSqMatrix m{{1, 2}, {3, 4}};
  m.ExpandSubmatrix({1, 2, 7}, 0);  // the 7 belongs to no row of the matrix
  // The size is max(0, 1 + 1, 2 + 1) = 3, so the old block moves one step down and right.
  ExpectMatrix(m, {{0, 0, 0}, {0, 1, 2}, {0, 3, 4}});
}

TEST(MatrixSubmatrix, BadIndicesRaiseAndLeaveTheMatrix) {
  struct Case {
    const char* name;
    std::function<void(TSqMatrix&)> op;
  };
  const std::vector<Case> cases = {
      {"select above",
       [](TSqMatrix& m) {
         m.SelectSubmatrix({0, 2});
       }},
      {"select negative", [](TSqMatrix& m) { m.SelectSubmatrix({-1}); }},
      {"expand negative",
       [](TSqMatrix& m) {
         m.ExpandSubmatrix({0, -1}, 0);
       }},
      {"expand past 150",
       [](TSqMatrix& m) {
         m.ExpandSubmatrix({0, 150}, 0);
       }},
      {"expand short index", [](TSqMatrix& m) { m.ExpandSubmatrix({0}, 0); }},
  };
  // Each case runs on a fresh matrix. "expand past 150" needs size 151. "expand short index" gives
  // one entry for two rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSqMatrix m{{1, 2}, {3, 4}};
    EXPECT_THROW(c.op(m), EMatrix);
    ExpectMatrix(m, {{1, 2}, {3, 4}});
  }
}

TEST(MatrixAdd, SmallerIntoTheCornerLargerSetsTheFlag) {
  TSqMatrix m{{1, 2}, {3, 4}};
  // A 1 x 1 matrix adds into (0,0): 1 + 10 = 11.
  m.Add(TSqMatrix{{10}});
  ExpectMatrix(m, {{11, 2}, {3, 4}});
  m.Add(TSqMatrix(3));
  EXPECT_TRUE(m.GetError());
  ExpectMatrix(m, {{11, 2}, {3, 4}});
}

TEST(MatrixAddAt, AddsThroughTheMapAndChecksEveryEntry) {
  TSqMatrix m(3);
  TIntegerArray map{2, 0};
  // With map {2, 0}, B(0,0) = 1 goes to (2,2), B(0,1) = 2 to (2,0), B(1,0) = 3 to (0,2) and B(1,1)
  // = 4 to (0,0).
  m.AddAt(TSqMatrix{{1, 2}, {3, 4}}, &map);
  ExpectMatrix(m, {{4, 0, 3}, {0, 0, 0}, {2, 0, 1}});
  // The three bad maps are an entry of 3 outside 0..2, a negative entry, and a map shorter than B.
  // Each sets the flag and adds nothing.
  for (const TIntegerArray& bad : {TIntegerArray{0, 3}, TIntegerArray{-1, 0}, TIntegerArray{0}}) {
    TSqMatrix t(3);
    EXPECT_THROW(t.AddAt(TSqMatrix{{1, 2}, {3, 4}}, &bad), EMatrix);
    EXPECT_TRUE(t.GetError());
    ExpectMatrix(t, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  }
}

TEST(MatrixAddAt, AnEmptyMapAddsIntoTheCornerLikeAdd) {
  TSqMatrix m(3);
  const TIntegerArray none;
  m.AddAt(TSqMatrix{{1, 2}, {3, 4}}, &none);
  EXPECT_FALSE(m.GetError());
  ExpectMatrix(m, {{1, 2, 0}, {3, 4, 0}, {0, 0, 0}});
}

TEST(MatrixMultiply, ByItsOwnTransposeUsesAFullTemporary) {
  TSqMatrix m{{1, 2}, {3, 4}};
  // M M^T: (0,0) = 1 + 4 = 5, (0,1) = 1*3 + 2*4 = 11, and (1,1) = 9 + 16 = 25.
  m.Multiply(m);  // M M^T
  ExpectMatrix(m, {{5, 11}, {11, 25}});
}

TEST(MatrixMultiply, ByAnotherMatrixTransposed) {
  TSqMatrix a{{1, 2}, {3, 4}};
  a.Multiply(TSqMatrix{{0, 1}, {1, 0}});  // the swap is symmetric: a B swaps columns
  ExpectMatrix(a, {{2, 1}, {4, 3}});
  TSqMatrix b{{1, 2}, {3, 4}};
  try {
    b.Multiply(TSqMatrix(3));
    FAIL();
  } catch (const EMatrix& e) {
    EXPECT_STREQ(e.what(), "Error: Incompatible matrices in multiply");
  }
  EXPECT_TRUE(b.GetError());
}

TEST(MatrixMultiplyByTrace, NeedsATraceVectorOfTheRightLength) {
  TSqMatrix m{{1, 2}, {3, 4}};
  TVector d{10, 100};
  // Without the vtTrace role the call raises and sets the flag. The elements are then scaled by
  // the later successful call.
  EXPECT_THROW(m.MultiplyByTrace(d), EMatrix);  // right length, wrong role
  EXPECT_TRUE(m.GetError());
  d.SetVectorType(vtTrace);
  m.MultiplyByTrace(d);
  ExpectMatrix(m, {{10, 200}, {30, 400}});
}

TEST(MatrixScale, RowsAndOuterProduct) {
  TSqMatrix m{{1, 1}, {1, 1}};
  m.ScaleRows(TVector{2, 3});
  ExpectMatrix(m, {{2, 2}, {3, 3}});
  TSqMatrix o{{1, 1}, {1, 1}};
  o.ScaleByOuterProduct(TVector{2, 3});
  // (0,1) = 1 * 2 * 3 = 6 and (1,1) = 1 * 3 * 3 = 9.
  ExpectMatrix(o, {{4, 6}, {6, 9}});
}

TEST(MatrixVector, MultiplyByMatrixColumnAndRow) {
  const TSqMatrix m{{1, 2}, {3, 4}};
  TVector column{1, 1};
  // A column vector of ones gives the row sums 3 and 7. After MarkAsRowVector the same ones give
  // the column sums 4 and 6.
  column.MultiplyByMatrix(m);
  EXPECT_EQ(column[0], 3.0);
  EXPECT_EQ(column[1], 7.0);
  TVector row{1, 1};
  row.MarkAsRowVector();
  row.MultiplyByMatrix(m);
  EXPECT_EQ(row[0], 4.0);
  EXPECT_EQ(row[1], 6.0);
  TVector wrong{1, 2, 3};
  EXPECT_THROW(wrong.MultiplyByMatrix(m), EVector);
}

TEST(MatrixVector, QuadraticFormAndMatrixTimesArray) {
  const TSqMatrix m{{2, 1}, {1, 3}};
  // x^T M x with x = (1, 2) is 1*2*1 + 1*1*2 + 2*1*1 + 2*3*2 = 18.
  EXPECT_EQ((TVector{1, 2}).QuadraticForm(m), 2 + 2 + 2 + 12);
  TVector v(2);
  // With the second entry missing, only column 0 contributes, so v = (2, 1).
  v.SetMatrixTimesArray(m, {1, kNaN});  // the missing entry is left out
  EXPECT_EQ(v[0], 2.0);
  EXPECT_EQ(v[1], 1.0);
  try {
    v.SetMatrixTimesArray(m, {1});
    FAIL();
  } catch (const EVector& e) {
    EXPECT_STREQ(e.what(), "Error: Vector lengths incompatible Multiplied");
  }
}

TEST(MatrixText, StringsRoundTrip) {
  // The expectations show that -3e-200 and 1/3 come back exactly, and that the missing element is
  // written as an empty string.
  const TSqMatrix m{{0.1, kNaN}, {-3e-200, 1.0 / 3}};
  std::vector<TStringList> lists;
  m.SaveToStrings(lists);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0][1], "");
  TSqMatrix back(2);
  back.LoadFromStrings(lists, 0);
  EXPECT_EQ(back.At(0, 0), 0.1);
  EXPECT_TRUE(IsMissing(back.At(0, 1)));
  EXPECT_EQ(back.At(1, 0), -3e-200);
  EXPECT_EQ(back.At(1, 1), 1.0 / 3);
  TSqMatrix bigger(3);
  // A 3 x 3 matrix needs three lists, but only two were saved.
  EXPECT_THROW(bigger.LoadFromStrings(lists, 0), EMatrix);
}

TEST(MatrixSheet, LoadFromSheetReadsCellsAsNumbers) {
  CellTable table(2, 2);
  table.SetCell(1, 1, CellValue::Number(1.5));
  // The spaces around " 2.5 " are trimmed. "x" and the empty cell both become missing.
  table.SetCell(1, 2, CellValue::Text(" 2.5 "));
  table.SetCell(2, 1, CellValue::Text("x"));
  table.SetCell(2, 2, CellValue::Empty());
  TSqMatrix m(2);
  m.LoadFromSheet(table);
  ExpectMatrix(m, {{1.5, 2.5}, {kNaN, kNaN}});
}

TEST(MatrixSheet, ARangeTooSmallRaisesAndLeavesTheMatrix) {
  CellTable table(1, 1);
  table.SetCell(1, 1, CellValue::Number(9));
  TSqMatrix m{{1, 2}, {3, 4}};
  // The 1 x 1 range cannot supply a 2 x 2 matrix, so the call raises and the old elements stay.
  EXPECT_THROW(m.LoadFromSheet(table), ESpreadsheet);
  ExpectMatrix(m, {{1, 2}, {3, 4}});
}

TEST(MatrixSheet, SaveToSheetLeavesALabelRowAndColumn) {
  const TSqMatrix m{{1, 2}, {3, kNaN}};
  CellTable sink;
  m.SaveToSheet(sink);
  EXPECT_EQ(sink.Cell(2, 2), CellValue::Number(1));
  // Element (r, c) goes to sink.Cell(c + 2, r + 2), so (0,1) is at Cell(3, 2).
  EXPECT_EQ(sink.Cell(3, 2), CellValue::Number(2));  // (0, 1) goes to row c + 2, column r + 2
  EXPECT_EQ(sink.Cell(2, 3), CellValue::Number(3));
  EXPECT_EQ(sink.Cell(1, 1).kind, CellKind::Empty);
  EXPECT_NE(sink.Cell(3, 3).kind, CellKind::Number);  // a missing element is a blank cell
  TSqMatrix back(2);
  CellTable shifted(2, 2);
  for (int r = 1; r <= 2; ++r) {
    for (int c = 1; c <= 2; ++c) shifted.SetCell(c, r, sink.Cell(c + 1, r + 1));
  }
  back.LoadFromSheet(shifted);
  // LoadFromSheet reads range.Cell(r + 1, c + 1), the reverse order of SaveToSheet. For example,
  // back(0,1) = shifted(1,2) = sink(2,3) = m(1,0) = 3.
  ExpectMatrix(back, {{1, 3}, {2, kNaN}});  // read back by rows it is the transpose
}

TEST(MatrixStream, RoundTripsBitForBit) {
  TSqMatrix m{{0.1, -0.0}, {kNaN, 1e-310}};
  m.SetKind(3);
  m.SetError(true);
  TIntegerArray index;
  TSqMatrix p{{1, 2}, {3, 4}};
  p.LUDecompose(index);
  std::stringstream bytes;
  {
    TWriter w(bytes);
    m.Save(w);
    p.Save(w);
  }
  TReader r(bytes);
  TSqMatrix back(r);
  TSqMatrix backP(5);
  backP.Load(r);
  EXPECT_EQ(back.GetKind(), 3);
  EXPECT_TRUE(back.GetError());
  ASSERT_EQ(back.GetSize(), 2);
  // The bytes are compared with memcmp, so -0.0, the NaN and the subnormal 1e-310 must be kept bit
  // for bit.
  EXPECT_EQ(std::memcmp(back.Row(0), m.Row(0), 4 * sizeof(double)), 0);
  // The stored parity -1 of the pivoted LU factors comes back, and Load replaces backP's size of 5
  // with 2.
  EXPECT_EQ(backP.GetParity(), -1.0);
  EXPECT_EQ(backP.GetSize(), 2);
}

TEST(MatrixStream, AStoredSizeAbove150RaisesInsteadOfLeavingValuesUnread) {
  std::stringstream bytes;
  {
    TWriter w(bytes);
    w.WriteInteger(151);
    w.WriteBoolean(false);
    w.WriteFloat(1.0);
    w.WriteInteger(0);
  }
  TSqMatrix m{{1}};
  TReader r(bytes);
  // The header claims 151 rows, so Load raises before reading any elements, and m keeps {{1}}.
  EXPECT_THROW(m.Load(r), EMatrix);
  ExpectMatrix(m, {{1}});
}

TEST(MatrixStream, MoreValuesThanTheStreamHoldsRaiseBeforeAllocating) {
  std::stringstream bytes;
  {
    TWriter w(bytes);
    w.WriteInteger(100);
    w.WriteBoolean(false);
    w.WriteFloat(1.0);
    w.WriteInteger(0);
    w.WriteFloat(2.0);
  }
  TSqMatrix m;
  TReader r(bytes);
  // The header claims 100 * 100 values but the stream holds one, so Load raises EReadError.
  EXPECT_THROW(m.Load(r), EReadError);
}

}  // namespace
}  // namespace qf
