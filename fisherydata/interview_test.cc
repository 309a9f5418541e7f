/*
 * Tests the interview model on records built from a known logistic stock. They check that Analyse
 * recovers a, r, Binf and the catchabilities. They also cover the cursor, refusals, growth-rate
 * solving, sheet loading, the stream round trip and the exchange with the document and editor.
 * Fill drives the setters through the cursor, and Sample reads a parameter column back.
 */
#include "fisherydata/interview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "cellrange/cell_table.h"
#include "stream/reader.h"
#include "stream/writer.h"

namespace qf {
namespace {

// Values quoted to 7 significant digits.
constexpr double kQuoted = 1e-6;
// The recovery period of the fixture is given to 11 digits.
constexpr double kFixture = 1e-7;

// The tolerance is relative to the expected value, so an expected 0 must match exactly.
void ExpectRelative(double actual, double expected, double tolerance, const std::string& what) {
  EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected)) << what;
}

// One interview: y is last year's CPUE, L and H the unexploited range, P the recovery period, and
// c0 and c1 the CPUE now with gears 0 and 1.
struct Record {
  const char* name;
  double y, L, H, P, c0, c1;
};

// Interviews from a logistic stock with Binf = 1000, r = 0.5 and CPUE = 0.01 B: last year B =
// 450, now 400; the unfished path 0.4, 0.52, 0.6448, 0.759316 and 0.4452 of a step more reaches
// 0.8 = L/m.
constexpr double kPeriod = 3.4452247894;

// Setters act on the cursor, so the set is sized first and each record selected before it is
// written; c1 is ignored on a one-gear set.
void Fill(TStockAssessmentInterview& m, const std::vector<Record>& records) {
  m.SetFisherCount(static_cast<std::int32_t>(records.size()));
  for (size_t k = 0; k < records.size(); ++k) {
    const Record& r = records[k];
    m.SelectFisher(static_cast<std::int32_t>(k));
    m.SetFisherName(r.name);
    m.SetLastYearCPUE(r.y);
    m.SetVirginCPUELow(r.L);
    m.SetVirginCPUEHigh(r.H);
    m.SetRecoveryPeriod(r.P);
    m.GetFisherCPUE()[0] = r.c0;
    if (m.GetGearCount() > 1) m.GetFisherCPUE()[1] = r.c1;
  }
}

double Sample(const TStockAssessmentInterview& m, int parameter, int k) {
  return m.GetParamData(parameter).GetValue(k);
}

// Attaching names forces one gear and so a fourth parameter; with index 1 it takes the second
// name, and the editor has 1 + 6 + 1 = 8 columns.
TEST(Interview, NewModelHasThreeLogisticParametersAndNoCursor) {
  TStockAssessmentInterview m;
  EXPECT_EQ(m.GetTitle(), "Interviews");
  ASSERT_EQ(m.ParamCount(), 3);
  EXPECT_EQ(m.GetParamName(0), "Bnow");
  EXPECT_EQ(m.GetParamName(1), "r");
  EXPECT_EQ(m.GetParamName(2), "Binf");
  EXPECT_EQ(m.GetCurrentFisher(), -1);
  TStringList names{"Trap", "Net"};
  m.SetEffortNames(&names);
  EXPECT_EQ(m.GetParamName(3), "q");
  m.SetGearIndex(1);
  EXPECT_EQ(m.GetParamName(3), "Net");
  EXPECT_EQ(m.GetColumnCount(), 8);
}

// Setters throw with no records. Growing from none moves the cursor from -1 to 0, a cursor of 7
// clamps to the last of 3, and shrinking pulls it back in.
TEST(Interview, CursorNeverLeavesTheRecords) {
  TStockAssessmentInterview m;
  m.SetGearCount(1);
  try {
    m.SetFisherName("A");
    FAIL();
  } catch (const EStockAssessmentInterview& e) {
    EXPECT_EQ(std::string(e.what()), kNoInterviewSelected);
  }
  m.SetFisherCount(3);
  EXPECT_EQ(m.GetCurrentFisher(), 0);
  m.SelectFisher(7);
  EXPECT_EQ(m.GetCurrentFisher(), 2);
  EXPECT_EQ(m.NextFisher(), 2);
  m.SetFisherCount(1);
  EXPECT_EQ(m.GetCurrentFisher(), 0);
  m.SetFisherCount(0);
  EXPECT_EQ(m.GetCurrentFisher(), -1);
  TStringList row;
  EXPECT_THROW(m.AddFisherRow(row), EStockAssessmentInterview);
  EXPECT_THROW(m.GetFisherCPUE(), EStockAssessmentInterview);
}

// Each case gives u = 0.01 per unit effort. The y = 4.5 cases get there through the CPUE change
// with E = 173.75 / 4.5; the equilibrium case gets there through (1 - 0.4) x 0.5 / 30.
struct SingleCase {
  const char* name;
  bool equilibrium;
  double y;
  double effort;
  int copies;
};

class SingleInterview : public ::testing::TestWithParam<SingleCase> {};

TEST_P(SingleInterview, RecoversTheLogisticStock) {
  const SingleCase& c = GetParam();
  TStockAssessmentInterview m;
  m.SetGearCount(1);
  m.SetEquilibrium(c.equilibrium);
  m.SetTotalEffort(0, c.effort);
  std::vector<Record> records(static_cast<size_t>(c.copies), Record{"Ana", c.y, 8, 12, kPeriod, 4.0, 0});
  Fill(m, records);
  m.Analyse();
  // Four identical records have means equal to their own values, so the shrinkage changes nothing
  // and each sample matches the single case.
  ASSERT_EQ(m.GetSampleCount(), c.copies);
  for (int k = 0; k < c.copies; ++k) {
    ExpectRelative(Sample(m, 0, k), 0.4, 1e-12, std::string(c.name) + " a");
    ExpectRelative(Sample(m, 1, k), 0.5, kFixture, std::string(c.name) + " r");
    // u = 0.01 per unit of effort, so Binf = 1000 u / q, not 1000.
    ExpectRelative(Sample(m, 2, k), 994.9916, kQuoted, std::string(c.name) + " Binf");
    ExpectRelative(Sample(m, 3, k), 0.01005034, kQuoted, std::string(c.name) + " q");
  }
}

INSTANTIATE_TEST_SUITE_P(Interview, SingleInterview,
                         ::testing::Values(SingleCase{"one", false, 4.5, 173.75 / 4.5, 1},
                                           SingleCase{"equilibrium", true, 4.0, 30.0, 1},
                                           SingleCase{"four alike", false, 4.5, 173.75 / 4.5, 4}),
                         [](const auto& param) { return std::to_string(param.index); });

TEST(Interview, FourInterviewsTwoGears) {
  TStockAssessmentInterview m;
  m.SetGearCount(2);
  // The tight tolerance lets r match to the quoted digits.
  m.SetTolerance(1e-10);
  m.SetTotalEffort(0, 40.0);
  // Gear 1's zero effort is allowed without names and adds nothing, so E = 40. Four records give s
  // = 2. For F0, cLast = (4.625 + 4.5) / 2 = 4.5625 and cNow = 4, so u = (0.5625 + 0.5 x 4.5625 x
  // 0.55) / (40 x 4.5625), about 0.0099572, and q is about 0.0100071.
  m.SetTotalEffort(1, 0.0);
  Fill(m, {{"F0", 4.5, 8, 12, kPeriod, 4.0, 2.0},
           {"F1", 5.0, 7, 13, 3, 4.4, 2.5},
           {"F2", 4.2, 9, 11, 4, 3.6, MissingValue},
           {"F3", 4.8, 6, 14, 3.5, 4.0, 1.8}});
  m.Analyse();
  struct Expected {
    double a, r, Binf, q, q1;
  };
  const Expected expected[] = {{0.4, 0.5, 999.2909, 0.0100071, 0.005003548},
                               {0.44, 0.3551005, 1247.811, 0.007649759, 0.004346454},
                               {0.36, 0.6244883, 837.4475, 0.01260444, MissingValue},
                               {0.4, 0.2324754, 1465.146, 0.00682526, 0.003071367}};
  ASSERT_EQ(m.GetSampleCount(), 4);
  for (int k = 0; k < 4; ++k) {
    const Expected& e = expected[k];
    const std::string f = "fisher " + std::to_string(k);
    ExpectRelative(Sample(m, 0, k), e.a, 1e-12, f + " a");
    ExpectRelative(Sample(m, 1, k), e.r, kQuoted, f + " r");
    ExpectRelative(Sample(m, 2, k), e.Binf, kQuoted, f + " Binf");
    ExpectRelative(Sample(m, 3, k), e.q, kQuoted, f + " q");
    if (IsMissing(e.q1))
      EXPECT_TRUE(IsMissing(Sample(m, 4, k))) << f;
    else
      ExpectRelative(Sample(m, 4, k), e.q1, kQuoted, f + " gear-1 q");
  }
}

struct Refusal {
  const char* what;
  Record record;
};

TEST(Interview, InvalidRecordsAreRefusedNamingTheFisherAndLeaveNoSamples) {
  const Refusal refusals[] = {
      {"c0 = 0", {"Bea", 4.5, 8, 12, kPeriod, 0.0, 0}},
      {"c0 missing", {"Bea", 4.5, 8, 12, kPeriod, MissingValue, 0}},
      {"P = 0", {"Bea", 4.5, 8, 12, 0.0, 4.0, 0}},
      {"c0 above L", {"Bea", 4.5, 8, 12, kPeriod, 9.0, 0}},
      {"L = H", {"Bea", 4.5, 10, 10, kPeriod, 4.0, 0}},
  };
  // Each bad record follows a valid one. The checks run over every record before any mean is
  // taken, and RefreshParamData then turns the refusal into no samples and the same message.
  for (const Refusal& c : refusals) {
    TStockAssessmentInterview m;
    m.SetGearCount(1);
    m.SetTotalEffort(0, 38.0);
    Fill(m, {{"Ana", 4.5, 8, 12, kPeriod, 4.0, 0}, c.record});
    try {
      m.Analyse();
      FAIL() << c.what;
    } catch (const EStockAssessmentInterview& e) {
      EXPECT_EQ(std::string(e.what()), std::string(kDataInvalid) + "Bea") << c.what;
    }
    m.RefreshParamData();
    EXPECT_EQ(m.GetSampleCount(), 0) << c.what;
    EXPECT_EQ(m.GetMessage(), std::string(kDataInvalid) + "Bea") << c.what;
  }
}

// With no total effort and no names, E sums to 0 and the refusal names gear 0; an empty set is
// refused for lack of data.
TEST(Interview, MissingEffortNamesGearZero) {
  TStockAssessmentInterview m;
  m.SetGearCount(1);
  Fill(m, {{"Ana", 4.5, 8, 12, kPeriod, 4.0, 0}});
  try {
    m.Analyse();
    FAIL();
  } catch (const EStockAssessmentInterview& e) {
    EXPECT_EQ(std::string(e.what()), std::string(kDefineTotalEffort) + "0");
  }
  TStockAssessmentInterview empty;
  EXPECT_THROW(empty.Analyse(), EStockAssessmentInterview);
}

TEST(Interview, SolveGrowthRateRoundTrips) {
  TStockAssessmentInterview m;
  m.SetTolerance(1e-12);
  struct Case {
    double start, r, P, target;
  };
  // Each target comes from running the unfished path forward from start with r for P steps, so
  // solving must return r.
  for (const Case& c :
       {Case{0.2, 0.3, 5.5, 0.5484413231}, Case{0.5, 0.8, 2.25, 0.8909152}, Case{0.1, 0.05, 10, 0.1536327377},
        Case{0.3, 1.2, 1.75, 0.7745664}, Case{0.6, 0.37, 0.4, 0.63552}}) {
    // The targets are quoted to 7 to 10 digits; r follows to within the quoting.
    EXPECT_NEAR(m.SolveGrowthRate(c.target, c.P, c.start), c.r, 2e-6) << c.start << " " << c.P;
  }
  // Two whole steps and half a step: 0.4 -> 0.52 -> 0.6448 -> 0.70205824.
  EXPECT_NEAR(m.SolveGrowthRate(0.70205824, 2.5, 0.4), 0.5, 1e-9);
  // Targets outside (0, 1] give 0 without a search.
  EXPECT_EQ(m.SolveGrowthRate(0.0, 3, 0.4), 0.0);
  EXPECT_EQ(m.SolveGrowthRate(1.2, 3, 0.4), 0.0);
}

// Row 1 holds a heading. Each data row has a name, then up to six numbers in columns 2 to 7: time
// fishing 10 + k, then y, L, H, P and c0. With seven columns c0 is gear 0's CPUE; an eighth column
// stays empty.
CellTable Sheet(int columns, int rows = 3) {
  CellTable t(rows + 1, columns);
  t.SetText(1, 1, "Name");
  for (int k = 0; k < rows; ++k) {
    const int row = k + 2;
    t.SetText(row, 1, "Fisher " + std::to_string(k));
    const double values[] = {10.0 + k, 4.5, 8, 12, kPeriod, 4.0};
    for (int j = 0; j < 6 && j + 2 <= columns; ++j) t.SetNumber(row, j + 2, values[j]);
  }
  return t;
}

// With one gear, 7 and 8 columns load the same records, and 6 columns is refused.
TEST(Interview, SheetsOfGPlusSixOrSevenColumnsLoadTheSameRecords) {
  TStockAssessmentInterview six;
  TStockAssessmentInterview seven;
  six.SetGearCount(1);
  seven.SetGearCount(1);
  six.LoadFromSheet(Sheet(7));
  seven.LoadFromSheet(Sheet(8));
  ASSERT_EQ(six.GetFisherCount(), 3);
  ASSERT_EQ(seven.GetFisherCount(), 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(six.Fisher(k).FisherName, seven.Fisher(k).FisherName);
    EXPECT_EQ(six.Fisher(k).TimeFishing, 10.0 + k);
    EXPECT_EQ(six.Fisher(k).RecoveryPeriod, kPeriod);
    EXPECT_EQ(six.Fisher(k).GearCPUE, seven.Fisher(k).GearCPUE);
  }
  EXPECT_EQ(six.GetCurrentFisher(), 0);
  EXPECT_THROW(six.LoadFromSheet(Sheet(6)), EStockAssessmentInterview);
}

TEST(Interview, FailedSheetKeepsTheInterviewsHeldBefore) {
  TStockAssessmentInterview m;
  m.SetGearCount(1);
  m.LoadFromSheet(Sheet(7, 2));
  // Text in row 4, column 6 spoils the third record's recovery period; the failure must keep the
  // two records read before, and so must a sheet with no data rows.
  CellTable bad = Sheet(7, 4);
  bad.SetText(4, 6, "long");
  try {
    m.LoadFromSheet(bad);
    FAIL();
  } catch (const EStockAssessmentInterview& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Error: invalid recovery period", 0), 0u) << e.what();
  }
  ASSERT_EQ(m.GetFisherCount(), 2);
  EXPECT_EQ(m.Fisher(1).FisherName, "Fisher 1");
  try {
    m.LoadFromSheet(Sheet(7, 0));
    FAIL();
  } catch (const EStockAssessmentInterview& e) {
    EXPECT_EQ(std::string(e.what()).rfind(kNoInterviewsInSelection, 0), 0u) << e.what();
  }
  EXPECT_EQ(m.GetFisherCount(), 2);
}

// Equilibrium, gear index, total efforts, a missing CPUE and the cursor all survive the stream.
TEST(Interview, StreamKeepsMissingCPUEAndRefusesBadCounts) {
  TStockAssessmentInterview m;
  m.SetGearCount(2);
  m.SetTotalEffort(0, 40);
  m.SetGearIndex(0);
  m.SetEquilibrium(true);
  Fill(m, {{"Ana", 4.5, 8, 12, kPeriod, 4.0, MissingValue}, {"Bea", 5, 7, 13, 3, 4.4, 2.5}});
  std::stringstream bytes;
  {
    TWriter w(bytes);
    m.Save(w);
  }
  TReader r(bytes);
  TStockAssessmentInterview copy(r);
  ASSERT_EQ(copy.GetFisherCount(), 2);
  EXPECT_EQ(copy.GetGearCount(), 2);
  EXPECT_EQ(copy.GetGearIndex(), 0);
  EXPECT_TRUE(copy.GetEquilibrium());
  EXPECT_EQ(copy.TotalEffort(), m.TotalEffort());
  EXPECT_TRUE(IsMissing(copy.Fisher(0).GearCPUE[1]));
  EXPECT_EQ(copy.Fisher(1).GearCPUE[1], 2.5);
  EXPECT_EQ(copy.Fisher(1).FisherName, "Bea");
  EXPECT_EQ(copy.GetCurrentFisher(), 0);

  // A section whose gear count disagrees with its parameters.
  std::stringstream bad;
  {
    TWriter w(bad);
    // The base section carries m's five parameters, but a gear count of 5 asks for 3 + 5 = 8, so
    // reading is refused.
    m.TModel::Save(w);
    w.WriteInteger(5);
    w.WriteInteger(0);
    w.WriteInteger(-1);
  }
  TReader rb(bad);
  try {
    TStockAssessmentInterview broken(rb);
    FAIL();
  } catch (const EStockAssessmentInterview& e) {
    EXPECT_EQ(std::string(e.what()).rfind(kInterviewCorrupt, 0), 0u) << e.what();
  }
}

TEST(Interview, ExchangeWithTheDocumentAndTheEditor) {
  TStockAssessmentInterview m;
  TStringList names{"Trap", "Net"};
  // Names force one gear. Bea's missing CPUE is left out of the totals, which return the gear
  // index 1. Her row has no number column: the name, five values as text, and an empty text for
  // the missing CPUE.
  m.SetEffortNames(&names);
  m.SetGearIndex(1);
  m.SetTotalEffort(0, 30.0);
  Fill(m, {{"Ana", 4.5, 8, 12, kPeriod, 4.0, 0}, {"Bea", 4.0, 8, 12, kPeriod, MissingValue, 0}});
  double sum = 0.0;
  double count = 0.0;
  EXPECT_EQ(m.GetCPUETotals(sum, count), 1);
  EXPECT_EQ(sum, 4.0);
  EXPECT_EQ(count, 1.0);
  EXPECT_EQ(m.GetTotalEffort(), 30.0);
  TStringList header;
  m.AddHeaderRow(header);
  ASSERT_EQ(header.size(), 8u);
  EXPECT_EQ(header[0], "");
  EXPECT_EQ(header[6], "Recovery period");
  EXPECT_EQ(header[7], "Net CPUE");
  TStringList row;
  m.SelectFisher(1);
  m.AddFisherRow(row);
  ASSERT_EQ(row.size(), 7u);
  EXPECT_EQ(row[0], "Bea");
  EXPECT_EQ(row[2], "4");
  EXPECT_EQ(row[6], "");
  FormatArray formats;
  // One gear gives 1 + 7 = 8 formats, the first a string.
  m.GetParamFormats(formats, 0);
  ASSERT_EQ(formats.size(), 8u);
  EXPECT_EQ(formats[0], ftString);
  EXPECT_EQ(formats[7], ftFloat);
}

// A standardised effort handed by the document replaces the set's own total when it is larger.
TEST(Interview, StandardisedEffortFromTheDocumentIsUsed) {
  TStockAssessmentInterview m;
  m.SetGearCount(1);
  m.SetGearIndex(0);
  m.SetTotalEffort(0, 10.0);
  // With gear index 0, entry 0, 173.75 / 4.5, is at least the set's own total of 10, so it becomes
  // E and q matches the single-interview case.
  m.SetStandardisedEffort({173.75 / 4.5, 5.0});
  Fill(m, {{"Ana", 4.5, 8, 12, kPeriod, 4.0, 0}});
  ASSERT_TRUE(m.Simulate());
  ASSERT_EQ(m.GetSampleCount(), 1);
  ExpectRelative(Sample(m, 3, 0), 0.01005034, kQuoted, "q");
}

}  // namespace
}  // namespace qf
