// Statistical checks of the fit: parameters recovered from seeded noisy replicates of the
// fixtures, and bootstrap spreads compared with the spread over replicates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "fisherydata/ms_stock.h"
#include "fisherydata/ms_stock_fixtures.h"
#include "stats/random.h"

namespace qf {
namespace {

using testing::CatchEffortData;
using testing::Column;
using testing::MakeStock;

constexpr int kReplicates = 100;
// The bounds for the recovery of every quantity: median |relative error| and
// |mean relative error|.
constexpr double kMedianBound = 0.20;
constexpr double kBiasBound = 0.10;
// Bootstrap and replicate spreads agree within this factor (20 datasets are few).
constexpr double kSpreadFactor = 1.5;

// A Poisson count of mean mu, drawn as a rounded normal of variance mu (close enough above 30).
double PoissonLike(double mu) {
  return std::max(0.0, std::round(mu + std::sqrt(mu) * GlobalRan().NormalDeviate()));
}

CatchEffortData Noisy(const CatchEffortData& d) {
  CatchEffortData n = d;
  for (double& c : n.catches) c = PoissonLike(c);
  for (double& i : n.index) i = PoissonLike(i);
  return n;
}

struct Quantity {
  std::string name;
  double truth;
  std::function<double(TMSStock&)> read;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double Mean(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}

double SD(const std::vector<double>& v) {
  const double m = Mean(v);
  double s = 0.0;
  for (double x : v) s += (x - m) * (x - m);
  return std::sqrt(s / static_cast<double>(v.size() - 1));
}

double LnQ(TMSStock& s, int model = 0) {
  return s.ObservationModel(model).GetValue(0);
}

void CheckRecovery(const char* fixture, const CatchEffortData& truth, int type, bool withIndex,
                   const std::vector<Quantity>& quantities) {
  GlobalRan().Seed(20261213);
  std::vector<std::vector<double>> errors(quantities.size());
  for (int k = 0; k < kReplicates; ++k) {
    const CatchEffortData d = Noisy(truth);
    auto index = Column(d.index);
    auto stock = MakeStock(d, type, withIndex ? index.get() : nullptr);
    const double criterion = stock->Fit();
    // The criterion is the objective at the reported values, where population 0 is valid.
    TVariateArray x = stock->Values();
    TPopulation& p0 = stock->Population(0);
    p0.FitEvaluate(x);
    p0.PutValuesTo(x);
    // The history rebuilt from the stock now rounds differently from the one it came from.
    ASSERT_NEAR(stock->Objective(x), criterion, 1e-10 * std::fabs(criterion))
        << fixture << " replicate " << k;
    ASSERT_TRUE(p0.IsValid()) << fixture << " replicate " << k;
    stock->Objective(x);
    for (size_t j = 0; j < quantities.size(); ++j) {
      errors[j].push_back(quantities[j].read(*stock) / quantities[j].truth - 1.0);
    }
  }
  for (size_t j = 0; j < quantities.size(); ++j) {
    std::vector<double> absolute;
    for (double e : errors[j]) absolute.push_back(std::fabs(e));
    const double median = Median(absolute);
    const double bias = Mean(errors[j]);
    std::cout << fixture << " " << quantities[j].name << ": median |rel err| " << median << ", mean rel err "
              << bias << "\n";
    EXPECT_LE(median, kMedianBound) << fixture << " " << quantities[j].name;
    EXPECT_LE(std::fabs(bias), kBiasBound) << fixture << " " << quantities[j].name;
  }
}

TEST(MSStockRecovery, LeslieFromPoissonCatches) {
  const CatchEffortData d = testing::LeslieFixture();
  CheckRecovery("Leslie", d, ptLeslie, false,
                {{"stock now", d.states.back(), [](TMSStock& s) { return s.GetValue(0); }},
                 {"state at step 0", 1e4, [](TMSStock& s) { return s.Population(0).StockAt(0); }},
                 {"q", 0.002, [](TMSStock& s) { return std::exp(LnQ(s)); }}});
}

TEST(MSStockRecovery, DeluryFromPoissonCatches) {
  const CatchEffortData d = testing::DeluryFixture();
  CheckRecovery("DeLury", d, ptDelury, false,
                {{"stock now", d.states.back(), [](TMSStock& s) { return s.GetValue(0); }},
                 {"state at step 0", 1e5, [](TMSStock& s) { return s.Population(0).StockAt(0); }},
                 {"q", 0.002, [](TMSStock& s) { return std::exp(LnQ(s)); }},
                 {"M", 0.2, [](TMSStock& s) { return s.GetValue(1); }}});
}

TEST(MSStockRecovery, LogisticFromPoissonCatchesAndIndex) {
  const CatchEffortData d = testing::LogisticFixture();
  CheckRecovery("logistic", d, ptLogistic, true,
                {{"Bnow", d.states.back() / 1e4, [](TMSStock& s) { return s.GetValue(0); }},
                 {"r", 0.4, [](TMSStock& s) { return s.GetValue(1); }},
                 {"Binf", 1e4, [](TMSStock& s) { return s.GetValue(2); }},
                 {"MSY", 1000.0, [](TMSStock& s) { return s.Population(0).MaximumSustainableYield(); }},
                 {"q", 1e-4, [](TMSStock& s) { return std::exp(LnQ(s)); }}});
}

// --- Bootstrap ---------------------------------------------------------------------------------

// On noise-free data every residual is 0: each bootstrap sample is the fit, and afterwards the
// model holds the fit, not the last draw.
TEST(MSStockBootstrap, NoiseFreeSamplesEqualTheFitAndTheFitIsKept) {
  constexpr double kSame = 1e-6;
  struct Case {
    const char* name;
    CatchEffortData data;
    int type;
  };
  for (const Case& c : {Case{"Leslie", testing::LeslieFixture(), ptLeslie},
                        Case{"DeLury", testing::DeluryFixture(), ptDelury}}) {
    GlobalRan().Seed(3);
    auto stock = MakeStock(c.data, c.type);
    stock->SetSampleCount(20);
    stock->Fit();
    const TVariateArray fitted = stock->Values();
    const double lnq = LnQ(*stock);
    ASSERT_TRUE(stock->Simulate());
    for (std::int32_t k = 0; k < 20; ++k) {
      for (std::int32_t i = 0; i < stock->ParamCount(); ++i) {
        EXPECT_NEAR(stock->GetParamData(i).GetValue(k), fitted[static_cast<size_t>(i)],
                    kSame * std::fabs(fitted[static_cast<size_t>(i)]))
            << c.name << " sample " << k << " parameter " << i;
      }
      EXPECT_NEAR(stock->ObservationModel(0).GetParamData(0).GetValue(k), lnq, kSame * std::fabs(lnq))
          << c.name;
    }
    // Simulate fits once more before drawing, from these values.
    for (std::int32_t i = 0; i < stock->ParamCount(); ++i) {
      EXPECT_NEAR(stock->GetValue(i), fitted[static_cast<size_t>(i)],
                  kSame * std::fabs(fitted[static_cast<size_t>(i)]));
    }
    EXPECT_NEAR(LnQ(*stock), lnq, kSame * std::fabs(lnq)) << c.name;
  }
}

// After a bootstrap of noisy data the model holds the fit Simulate made first (the same fit made
// on a twin), with its states and coefficients, not the last draw.
TEST(MSStockBootstrap, SimulateRestoresItsFirstFit) {
  GlobalRan().Seed(11);
  const CatchEffortData d = Noisy(testing::LeslieFixture());
  auto stock = MakeStock(d, ptLeslie);
  auto twin = MakeStock(d, ptLeslie);
  stock->SetSampleCount(10);
  stock->Fit();
  twin->Fit();
  const double criterion = twin->Fit();
  ASSERT_TRUE(stock->Simulate());
  EXPECT_EQ(stock->Values(), twin->Values());
  EXPECT_EQ(LnQ(*stock), LnQ(*twin));
  EXPECT_EQ(stock->FitValue(), -criterion);
  EXPECT_EQ(stock->Population(0).StockAt(0), twin->Population(0).StockAt(0));
  EXPECT_NE(stock->GetParamData(0).GetValue(9), stock->GetValue(0));
}

TEST(MSStockBootstrap, LeslieBootstrapSpreadMatchesReplicateSpread) {
  const CatchEffortData truth = testing::LeslieFixture();
  GlobalRan().Seed(777);
  std::vector<double> lnqs;
  std::vector<double> n0s;
  for (int k = 0; k < kReplicates; ++k) {
    auto stock = MakeStock(Noisy(truth), ptLeslie);
    stock->Fit();
    lnqs.push_back(LnQ(*stock));
    n0s.push_back(stock->Population(0).StockAt(0));
  }
  constexpr int kDatasets = 20;
  constexpr int kSamples = 100;
  std::vector<double> bootLnq;
  std::vector<double> bootN0;
  for (int k = 0; k < kDatasets; ++k) {
    const CatchEffortData d = Noisy(truth);
    auto stock = MakeStock(d, ptLeslie);
    stock->SetSampleCount(kSamples);
    ASSERT_TRUE(stock->Simulate());
    double total = 0.0;
    for (double c : d.catches) total += c;
    std::vector<double> lnq;
    std::vector<double> n0;
    for (int j = 0; j < kSamples; ++j) {
      lnq.push_back(stock->ObservationModel(0).GetParamData(0).GetValue(j));
      // Leslie: the state at step 0 is the stock now plus every catch taken since.
      n0.push_back(stock->GetParamData(0).GetValue(j) + total);
    }
    bootLnq.push_back(SD(lnq));
    bootN0.push_back(SD(n0));
  }
  const double lnqRatio = Mean(bootLnq) / SD(lnqs);
  const double n0Ratio = Mean(bootN0) / SD(n0s);
  std::cout << "Leslie bootstrap SD Ln(q) " << Mean(bootLnq) << " vs replicates " << SD(lnqs) << " (ratio "
            << lnqRatio << "); state at step 0 " << Mean(bootN0) << " vs " << SD(n0s) << " (ratio " << n0Ratio
            << ")\n";
  EXPECT_LT(lnqRatio, kSpreadFactor);
  EXPECT_GT(lnqRatio, 1.0 / kSpreadFactor);
  EXPECT_LT(n0Ratio, kSpreadFactor);
  EXPECT_GT(n0Ratio, 1.0 / kSpreadFactor);
}

}  // namespace
}  // namespace qf
