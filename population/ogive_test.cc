// Tests of the selectivity ogive: parameter layout, type changes, curves, streaming.
#include "population/ogive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "population/population_errors.h"

namespace qf {
namespace {

// Closed-form values are quoted to the digits given; kQuoted covers the rounding of 6
// significant digits.
constexpr double kQuoted = 5e-5;
constexpr double kTight = 1e-12;

// Exposes the catchability count, which only the stream changes otherwise.
class TestOgive : public TOgive {
 public:
  using TOgive::SetExtraCatchabilities;
};

TEST(Ogive, NewOgiveIsConstantWithOneCatchabilityOfOne) {
  TOgive o;
  EXPECT_EQ(o.GetOgiveType(), otConstant);
  ASSERT_EQ(o.ParamCount(), 1);
  EXPECT_EQ(o.GetParamName(0), "q");
  EXPECT_EQ(o.GetValue(0), 1.0);
  EXPECT_EQ(o.GetMaxLength(), 20.0);
  for (double L : {0.0, 5.0, 33.0}) EXPECT_EQ(o.Selectivity(L), 1.0);
}

TEST(Ogive, TypeNamesInCodeOrder) {
  EXPECT_EQ(OgiveTypeName(otConstant), "Constant");
  EXPECT_EQ(OgiveTypeName(otLogistic), "Logistic");
  EXPECT_EQ(OgiveTypeName(otDomedLogistic), "Domed logistic");
  EXPECT_EQ(OgiveTypeName(otFreeForm), "Free form");
  EXPECT_EQ(OgiveTypeName(9), "");
}

// The catchability keeps its value at its new index; the new shape parameters start at 0 and
// then take their defaults (Lc half the largest length, p -0.5).
TEST(Ogive, ChangingToLogisticMovesTheCatchabilityAndDefaultsTheShape) {
  TOgive o;
  o.SetCatchability(0.3);
  o.SetOgiveType(otLogistic);
  ASSERT_EQ(o.ParamCount(), 3);
  EXPECT_EQ(o.GetParamName(0), "Lc");
  EXPECT_EQ(o.GetParamName(1), "p");
  EXPECT_EQ(o.GetParamName(2), "q");
  EXPECT_EQ(o.GetValue(0), 10.0);
  EXPECT_EQ(o.GetValue(1), -0.5);
  EXPECT_EQ(o.GetValue(2), 0.3);
  EXPECT_EQ(o.GetCatchabilityIndex(), 2);
  EXPECT_EQ(o.GetDescription(0), "Length at 50% selected");
  EXPECT_EQ(o.GetDescription(2), "Constant");
}

TEST(Ogive, TypeChangesKeepSharedShapeParametersAndTheCatchability) {
  struct Case {
    TOgiveType to;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {otDomedLogistic, {26.0, -1.0, 0.0, 0.3}},  // d new, 0
      {otConstant, {0.3}},                        // shape dropped
  };
  for (const Case& c : cases) {
    TOgive o;
    o.SetOgiveType(otLogistic);
    o.SetLc(26.0);
    o.SetSteepness(-1.0);
    o.SetCatchability(0.3);
    o.SetOgiveType(c.to);
    ASSERT_EQ(o.ParamCount(), static_cast<int>(c.expected.size())) << OgiveTypeName(c.to);
    for (size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_EQ(o.GetValue(static_cast<int>(i)), c.expected[i]) << i;
    EXPECT_EQ(o.GetCatchabilityIndex(), o.ParamCount() - 1);
  }
}

TEST(Ogive, FreeFormAndTheSameTypeChangeNothing) {
  TOgive o;
  o.SetOgiveType(otLogistic);
  o.SetLc(7.0);
  o.SetOgiveType(otFreeForm);
  o.SetOgiveType(otLogistic);
  EXPECT_EQ(o.GetOgiveType(), otLogistic);
  EXPECT_EQ(o.GetValue(0), 7.0);
}

TEST(Ogive, SettersIgnoreTypesWithoutTheParameter) {
  TOgive o;
  o.SetLc(5.0);
  o.SetSteepness(2.0);
  EXPECT_EQ(o.ParamCount(), 1);
  EXPECT_EQ(o.GetValue(0), 1.0);
  EXPECT_EQ(o.GetLc(), 0.0);
}

// A file cannot hold a largest length that is not finite, so none is ever stored.
TEST(Ogive, NegativeOrNonFiniteMaxLengthBecomesZero) {
  for (double x : {-5.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    TOgive o;
    o.SetMaxLength(x);
    EXPECT_EQ(o.GetMaxLength(), 0.0) << x;
  }
}

// S(L) = q / (1 + exp(p (L - Lc))): one half of q at Lc, q / (1 + e^-1) one unit above with
// p = -1.
TEST(Ogive, LogisticHasHalfTheCatchabilityAtLc) {
  TOgive o;
  o.SetOgiveType(otLogistic);
  o.SetLc(26.0);
  o.SetSteepness(-1.0);
  o.SetCatchability(0.3);
  EXPECT_NEAR(o.Selectivity(26.0), 0.15, kTight);
  EXPECT_NEAR(o.Selectivity(27.0), 0.3 / (1.0 + std::exp(-1.0)), kTight);
}

TEST(Ogive, DomedWithZeroDomednessEqualsLogistic) {
  TOgive logistic, domed;
  logistic.SetOgiveType(otLogistic);
  domed.SetOgiveType(otDomedLogistic);
  for (TOgive* o : {&logistic, &domed}) {
    o->SetLc(12.0);
    o->SetSteepness(-0.7);
    o->SetCatchability(0.4);
  }
  // A dome evaluated first must not leave its scale behind when d returns to 0.
  domed.SetValue(2, -0.1);
  EXPECT_GT(domed.Selectivity(6.0), logistic.Selectivity(6.0));
  domed.SetValue(2, 0.0);
  for (double L : {0.0, 6.0, 12.0, 19.5})
    EXPECT_NEAR(domed.Selectivity(L), logistic.Selectivity(L), kTight) << L;
  EXPECT_EQ(domed.GetDomeScale(), 1.0);
}

// p = -1, Lc = 10, d = -0.1: the curve is exp(-0.1 L) / (1 + exp(-(L - 10))), whose
// derivative vanishes where 0.1 (1 + z) = z for z = exp(-(L - 10)), so z = 1/9,
// L* = 10 + ln 9 = 12.1972 and K = (1 + 1/9) exp(0.1 L*) = 3.76250.
TEST(Ogive, DomedLogisticPeaksAtTheTurningPointWithSelectivityQ) {
  TOgive o;
  o.SetOgiveType(otDomedLogistic);
  o.SetLc(10.0);
  o.SetSteepness(-1.0);
  o.SetValue(2, -0.1);
  o.SetCatchability(0.25);
  const double Lstar = 10.0 + std::log(9.0);
  EXPECT_NEAR(Lstar, 12.1972, kQuoted);
  EXPECT_NEAR(o.Selectivity(Lstar), 0.25, kTight);
  EXPECT_NEAR(o.GetDomeScale(), 3.76250, kQuoted);
  // A maximum: lower on either side.
  EXPECT_LT(o.Selectivity(Lstar - 0.5), 0.25);
  EXPECT_LT(o.Selectivity(Lstar + 0.5), 0.25);
}

// The other branches of the dome scale: d > 0 peaks at the largest length, d <= p at 0.
TEST(Ogive, DomedLogisticPeaksAtTheEndsOfTheLengthRange) {
  struct Case {
    double p, d, peakLength;
  };
  const Case cases[] = {{-1.0, 0.05, 20.0}, {-0.1, -0.5, 0.0}};
  for (const Case& c : cases) {
    TOgive o;
    o.SetOgiveType(otDomedLogistic);
    o.SetLc(10.0);
    o.SetSteepness(c.p);
    o.SetValue(2, c.d);
    EXPECT_NEAR(o.Selectivity(c.peakLength), 1.0, kTight) << c.d;
    for (double L = 0.0; L <= 20.0; L += 0.25) EXPECT_LE(o.Selectivity(L), 1.0 + kTight) << L;
  }
}

TEST(Ogive, EachSpeciesSelectsItsOwnCatchability) {
  TestOgive o;
  o.SetExtraCatchabilities(2);
  ASSERT_EQ(o.ParamCount(), 3);
  EXPECT_EQ(o.GetParamName(0), "q0");
  EXPECT_EQ(o.GetParamName(2), "q2");
  EXPECT_EQ(o.GetDescription(1), "Constant1");
  o.SetValue(0, 0.1);
  o.SetValue(1, 0.2);
  o.SetValue(2, 0.3);
  const double expected[] = {0.1, 0.2, 0.3, 0.3};  // species 3 has no own: the last one
  for (int k = 0; k < 4; ++k) {
    o.SelectCatchability(k);
    EXPECT_EQ(o.Selectivity(1.0), expected[k]) << k;
  }
}

TEST(Ogive, StreamRoundTripKeepsTypeValuesAndCatchability) {
  TestOgive o;
  o.SetOgiveType(otDomedLogistic);
  o.SetExtraCatchabilities(1);
  o.SetLc(14.0);
  o.SetValue(2, -0.05);
  o.SetValue(4, 0.7);
  o.SelectCatchability(1);
  o.SetMaxLength(46.0);
  std::stringstream buffer;
  {
    TWriter w(buffer);
    o.Save(w);
    w.Flush();
  }
  TReader r(buffer);
  TOgive copy(r);
  EXPECT_EQ(copy.GetOgiveType(), otDomedLogistic);
  EXPECT_EQ(copy.ParamCount(), 5);
  EXPECT_EQ(copy.GetCatchabilityIndex(), 4);
  EXPECT_EQ(copy.GetExtraCatchabilities(), 1);
  EXPECT_EQ(copy.GetMaxLength(), 46.0);
  for (double L : {3.0, 14.0, 40.0}) EXPECT_EQ(copy.Selectivity(L), o.Selectivity(L)) << L;
}

// Writes an ogive section by hand, with the given ogive fields after a valid model section.
std::string OgiveSection(std::int32_t type, std::int32_t qIndex, std::int32_t extra, std::int32_t curveFlag,
                         double maxLength = 20.0) {
  TOgive base;
  base.SetOgiveType(otLogistic);
  std::stringstream buffer;
  TWriter w(buffer);
  base.TModel::Save(w);
  w.WriteInteger(type);
  w.WriteFloat(maxLength);
  w.WriteFloat(1.0);
  w.WriteInteger(qIndex);
  w.WriteInteger(extra);
  w.WriteInteger(curveFlag);
  w.Flush();
  return buffer.str();
}

TEST(Ogive, ReadingRejectsFieldsThatDoNotFitTheParameters) {
  struct Case {
    const char* what;
    std::int32_t type, qIndex, extra, flag;
  };
  const Case cases[] = {
      {"type code", 7, 2, 0, 0},          {"negative type", -1, 2, 0, 0},
      {"index past the end", 1, 3, 0, 0}, {"index on a shape parameter", 1, 1, 0, 0},
      {"extra count", 1, 2, 4, 0},        {"negative extra count", 1, 2, -1, 0},
      {"curve flag", 1, 2, 0, 2},         {"type of another size", 2, 2, 0, 0},
  };
  for (const Case& c : cases) {
    std::stringstream in(OgiveSection(c.type, c.qIndex, c.extra, c.flag));
    TReader r(in);
    EXPECT_THROW(TOgive o(r), EPopulation) << c.what;
  }
  std::stringstream good(OgiveSection(1, 2, 0, 0));
  TReader r(good);
  EXPECT_NO_THROW(TOgive o(r));
}

// A largest length the ogive could never hold would make every domed curve undefined.
TEST(Ogive, ReadingRejectsALargestLengthItCouldNotHold) {
  const double bad[] = {-5.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()};
  for (double maxLength : bad) {
    std::stringstream in(OgiveSection(1, 2, 0, 0, maxLength));
    TReader r(in);
    EXPECT_THROW(TOgive o(r), EPopulation) << maxLength;
  }
  std::stringstream zero(OgiveSection(1, 2, 0, 0, 0.0));
  TReader r(zero);
  TOgive o(r);
  EXPECT_EQ(o.GetMaxLength(), 0.0);
}

// A curve flag with no curve yet creates the curve and reads it.
TEST(Ogive, CurveFlagCreatesTheCurve) {
  TApprox curve;
  curve.SetX({0.0, 10.0, 20.0});
  curve.SetY({0.0, 0.5, 1.0});
  TOgive base;  // constant: one parameter, which a free form also has
  std::stringstream buffer;
  {
    TWriter w(buffer);
    base.TModel::Save(w);
    w.WriteInteger(otFreeForm);
    w.WriteFloat(20.0);
    w.WriteFloat(1.0);
    w.WriteInteger(0);
    w.WriteInteger(0);
    w.WriteInteger(1);
    curve.Save(w);
    w.Flush();
  }
  TReader r(buffer);
  TOgive o(r);
  ASSERT_NE(o.GetCurve(), nullptr);
  EXPECT_EQ(o.GetOgiveType(), otFreeForm);
  EXPECT_NEAR(o.Selectivity(5.0), 0.25, kTight);
  EXPECT_THROW(o.Selectivity(25.0), EApprox);
}

}  // namespace
}  // namespace qf
