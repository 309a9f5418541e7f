/*
 * Exercises the accumulator: empty means, scalar and vector accumulation, the length fixed by the
 * first vector, the undivided means of one observation, and a stream round trip. A table then
 * checks the general number format against expected texts.
 */
#include "stats/stat.h"

#include <gtest/gtest.h>

#include <sstream>

#include "stats/stat_format.h"

namespace qf {
namespace {

TEST(Stat, NewStatisticHasNoMean) {
  TStat s;
  EXPECT_EQ(s.GetMean(), 0.0);
  s.CalculateStatistics();
  EXPECT_EQ(s.GetStatistic(), 0.0);
  EXPECT_EQ(s.GetObservations(), 0);
}

TEST(Stat, ScalarObservationsGiveTheirMean) {
  TStat s;
  for (double x : {1.0, 2.0, 6.0}) s.AddObservation(x);
  EXPECT_EQ(s.GetObservations(), 3);
  EXPECT_DOUBLE_EQ(s.GetMean(), 3.0);
  s.CalculateStatistics();
  EXPECT_DOUBLE_EQ(s.GetStatistic(), 3.0);
  s.Clear();
  EXPECT_EQ(s.GetObservations(), 0);
  EXPECT_EQ(s.GetMean(), 0.0);
}

TEST(Stat, VectorsAccumulateElementByElement) {
  TStat s;
  s.AddVector(TVector{1.0, 10.0, 100.0});
  s.AddVector(TVector{3.0, 30.0, 300.0});
  // These are the sums {4, 40, 400} divided by the two observations.
  EXPECT_DOUBLE_EQ(s.GetMeanAt(0), 2.0);
  EXPECT_DOUBLE_EQ(s.GetMeanAt(2), 200.0);
  TVariateArray means;
  s.GetMeans(means);
  EXPECT_EQ(means, (TVariateArray{2.0, 20.0, 200.0}));
  EXPECT_THROW(s.GetMeanAt(3), EVector);
}

TEST(Stat, VectorOfAnotherLengthAfterTheFirstRaises) {
  TStat s;
  s.AddVector(TVector{1.0, 2.0});
  EXPECT_THROW(s.AddVector(TVector{1.0, 2.0, 3.0}), EVector);
  // The rejected vector leaves both the count and the length unchanged.
  EXPECT_EQ(s.GetObservations(), 1);
  EXPECT_EQ(s.GetLength(), 2);
}

TEST(Stat, FirstVectorSetsTheLength) {
  TStat s;
  // The preset length does not hold, since no observation has been added yet, so the first vector
  // resizes the statistic to 2.
  s.SetLength(5);
  s.AddVector(TVector{4.0, 8.0});
  EXPECT_EQ(s.GetLength(), 2);
  EXPECT_DOUBLE_EQ(s.GetMeanAt(1), 8.0);
}

TEST(Stat, MeansOfASingleObservationAreItsValues) {
  TStat s;
  s.AddVector(TVector{4.0, 8.0});
  TVariateArray means;
  s.GetMeans(means);
  EXPECT_EQ(means, (TVariateArray{4.0, 8.0}));
}

TEST(Stat, StreamRoundTripKeepsSumsCountAndStatistic) {
  TStat s;
  s.AddVector(TVector{1.5, 2.5});
  s.AddVector(TVector{0.5, 0.5});
  s.CalculateStatistics();
  std::stringstream buffer;
  {
    TWriter w(buffer);
    s.Save(w);
  }
  TReader r(buffer);
  TStat t(r);
  EXPECT_EQ(t.Values(), s.Values());
  EXPECT_EQ(t.GetObservations(), 2);
  EXPECT_DOUBLE_EQ(t.GetStatistic(), s.GetStatistic());
}

struct FormatCase {
  double x;
  int precision;
  int expDigits;
  const char* text;
};

TEST(StatFormat, GeneralFormatMatchesTheTable) {
  // 99999 at precision 4 rounds to 1.000e+05, whose exponent 5 is not below 4, hence 1E+05. With
  // expDigits 0, 1234567 keeps its single exponent digit.
  const FormatCase cases[] = {
      {0.0, 7, 2, "0"},
      {12.5, 5, 0, "12.5"},
      {1.0 / 3.0, 4, 2, "0.3333"},
      {123456.0, 3, 2, "1.23E+05"},
      {-0.0000012345, 3, 2, "-1.23E-06"},
      {-0.000012345, 3, 2, "-0.0000123"},
      {0.000123456, 3, 2, "0.000123"},
      {99999.0, 4, 2, "1E+05"},
      {2.0, 7, 2, "2"},
      {1234567.0, 5, 0, "1.2346E+6"},
      {-1.676, 3, 2, "-1.68"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatGeneral(c.x, c.precision, c.expDigits), c.text) << c.x;
}

}  // namespace
}  // namespace qf
