/*
 * Tests for the kernel density list: reference smoothing values, combined draws checked against
 * the product density, empty and incomplete lists, parameter models fitted by bootstrap,
 * simulation that is cancelled or fails, and round trips through the source registry and stream.
 * Most tests build components with Component, prepare the list in the order PrepareComponents,
 * FitComponents, Recombine, and seed GlobalRan so that draws repeat. Statistical tests compare the
 * moments of 100,000 draws with values derived from the class's combination formula; each
 * derivation is traced beside its case.
 */
#include "densities/kernel_pdf_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <vector>

#include "cellrange/cell_table.h"
#include "densities/kernel_sources.h"
#include "stats/kernel_source.h"
#include "stats/random.h"
#include "stream/reader.h"
#include "stream/writer.h"

namespace qf {
namespace {

// Reference smoothing values are given to 6 significant digits.
constexpr double kReference = 1e-4;
// Means of 100,000 draws with variance <= 1: sd <= 0.0032, so 0.01 is three sd.
constexpr double kMean = 0.01;
// Relative error of a variance from 100,000 draws: sd sqrt(2/n) = 0.0045, so 2% is four sd.
constexpr double kVariance = 0.02;
// Binomial sd of a fraction near 0.5 from 100,000 draws is sqrt(0.25/100000) = 0.0016, so 0.005 is
// about three sd.
constexpr double kFraction = 0.005;

// Fifteen one-dimensional points and twelve (kX, kY) pairs; the reference smoothing values below
// were computed from exactly these data.
const std::vector<double> kOneD = {-2.3, -1.9, -1.7, -1.5, -1.2, -1.1, -0.8, 0.9,
                                   1.0,  1.3,  1.4,  1.6,  1.9,  2.2,  2.8};
const std::vector<double> kX = {2.7, 1.9, 1.5, 2.0, 2.8, 1.9, 5.8, 4.6, 5.9, 5.4, 4.6, 6.2};
const std::vector<double> kY = {2.8, 2.4, 2.7, 1.2, 1.3, 2.6, 5.2, 4.4, 5.9, 4.8, 4.3, 4.1};

// A component over the list parameters `map` with the given data columns.
std::unique_ptr<TKernelPDF> Component(const std::vector<std::vector<double>>& columns,
                                      const std::vector<std::int32_t>& map = {}) {
  // With an empty map the component's parameters are named p0, p1 and so on; with a map, parameter
  // i is named "p" plus its mapped list index, so a component mapped to {1} names its parameter
  // p1.
  auto k = std::make_unique<TKernelPDF>();
  k->SetParamCount(static_cast<std::int32_t>(columns.size()));
  k->SetDataCount(static_cast<std::int32_t>(columns[0].size()));
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string name = std::string("p").append(std::to_string(map.empty() ? i : size_t(map[i])));
    k->SetParamName(static_cast<std::int32_t>(i), name);
    for (size_t r = 0; r < columns[i].size(); ++r)
      k->GetParamData(static_cast<std::int32_t>(i)).SetValue(static_cast<int>(r), columns[i][r]);
  }
  // Map entries are set only when a map is given; without them AddComponent maps component
  // parameter i to list parameter i.
  for (size_t i = 0; i < map.size(); ++i) k->SetMappedIndex(static_cast<std::int32_t>(i), map[i]);
  return k;
}

double RelativeError(double a, double b) {
  // b must be nonzero; every call passes a reference value as b.
  return std::fabs(a - b) / std::fabs(b);
}

void Prepare(TKernelPDFList& list) {
  // The order matters: fitting needs the offsets and scales that PrepareComponents pools, and
  // Recombine needs fitted smoothing.
  list.PrepareComponents();
  list.FitComponents();
  list.Recombine();
}

TEST(KernelPDFList, FittedSmoothingOfOneComponentListsMatchesReferenceValues) {
  TKernelPDFList one;
  one.AddComponent(Component({kOneD}));
  Prepare(one);
  // A one-component list has the component's own smoothing, so both values must match.
  EXPECT_LT(RelativeError(one.GetComponent(0)->Smoothing().At(0, 0), 0.403585), kReference);
  EXPECT_LT(RelativeError(one.Smoothing().At(0, 0), 0.403585), kReference);

  TKernelPDFList two;
  two.AddComponent(Component({kX, kY}));
  Prepare(two);
  const double data[2][2] = {{0.453152, 0.268691}, {0.268691, 0.320341}};
  // The list's smoothing is in data units, while the component's standardised smoothing is divided
  // by its scales, so the two are checked against separate references.
  const TSqMatrix standardised = two.GetComponent(0)->StandardisedSmoothing();
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_LT(RelativeError(two.Smoothing().At(r, c), data[r][c]), kReference);
  EXPECT_LT(RelativeError(standardised.At(0, 0), 0.151208), kReference);
  EXPECT_LT(RelativeError(standardised.At(0, 1), 0.106635), kReference);
}

TEST(KernelPDFList, OneComponentListDrawsWhatTheComponentDraws) {
  TKernelPDFList list;
  // No Prepare is called; the draw must combine the list itself, and the smoothing set here must
  // survive that step.
  TKernelPDF* c = list.AddComponent(Component({{0, 2}, {0, 2}}));
  c->SetSmoothing(TSqMatrix{{4, 2}, {2, 3}});
  TKernelPDF alone;
  alone.SetParamCount(2);
  alone.SetDataCount(2);
  for (int i = 0; i < 2; ++i) {
    alone.GetParamData(i).SetValue(0, 0.0);
    alone.GetParamData(i).SetValue(1, 2.0);
  }
  alone.SetSmoothing(TSqMatrix{{4, 2}, {2, 3}});
  TVariateArray a(2), b(2);
  // One component gives one point per tuple, so the list must use random numbers in the same order
  // as the bare component; the 1000th draws of both must then agree.
  GlobalRan().Seed(21);
  for (int d = 0; d < 1000; ++d) list.DrawRandom(a);
  GlobalRan().Seed(21);
  for (int d = 0; d < 1000; ++d) alone.DrawRandom(b);
  EXPECT_NEAR(a[0], b[0], 1e-12);
  EXPECT_NEAR(a[1], b[1], 1e-12);
}

struct CombinedCase {
  const char* name;
  std::vector<double> a, b;
  double ha, hb;
  // A scale of 2 is treated as multiplying A's kernel variance by 4: P = 1/4 + 1 = 1.25, so the
  // mean is 1/1.25 = 0.8 and the variance is 1/1.25 = 0.8.
  double scaleA;  // per-point scale of A's points (1: none)
  double mean, variance;
};

TEST(KernelPDFList, CombinedDrawsWeighTuplesByTheirProductMass) {
  const std::vector<CombinedCase> cases = {
      {"one point each", {0}, {1}, 1, 1, 1, 0.5, 0.5},
      {"scaled point", {0}, {1}, 1, 1, 2, 0.8, 0.8},
      {"two clusters", {0, 10}, {0, 10}, 0.25, 0.25, 1, 5.0, 25.125},
      {"overlapping", {0, 2}, {0, 2}, 1, 1, 1, 1.0, 1.2310586},
  };
  for (const CombinedCase& c : cases) {
    TKernelPDFList list;
    TKernelPDF* a = list.AddComponent(Component({c.a}));
    // Mapping B to {0} makes both components inform the same list parameter, which forces weighted
    // tuples.
    TKernelPDF* b = list.AddComponent(Component({c.b}, {0}));
    a->SetSmoothing(TSqMatrix{{c.ha}});
    b->SetSmoothing(TSqMatrix{{c.hb}});
    if (c.scaleA != 1) a->SetPointScaling(TVariateMatrix(c.a.size(), TVariateArray{c.scaleA}));
    GlobalRan().Seed(99);
    const int draws = 100000;
    double s = 0, s2 = 0;
    int below4 = 0, between = 0, middle = 0;
    TVariateArray x(1);
    for (int d = 0; d < draws; ++d) {
      list.DrawRandom(x);
      s += x[0];
      s2 += x[0] * x[0];
      below4 += x[0] < 4;
      between += x[0] >= 4 && x[0] <= 6;
      middle += x[0] > 0.5 && x[0] < 1.5;
    }
    const double mean = s / draws;
    const double variance = s2 / draws - mean * mean;
    // The two-cluster variance of 25 gives a mean sd of sqrt(25.125/100000) = 0.016, so that case
    // uses 0.1.
    EXPECT_NEAR(mean, c.mean, c.variance > 1 ? 0.1 : kMean) << c.name;
    EXPECT_LT(RelativeError(variance, c.variance), kVariance) << c.name;
    if (std::string(c.name) == "two clusters") {
      EXPECT_NEAR(below4 / double(draws), 0.5, kFraction);
      // The clusters have sd sqrt(1/8) = 0.35, so a draw between 4 and 6 would be more than 11 sd
      // from either mean.
      EXPECT_EQ(between, 0);
    }
    if (std::string(c.name) == "overlapping") {
      EXPECT_NEAR(middle / double(draws), 0.3029, kFraction);
    }
  }
}

TEST(KernelPDFList, CombinedDrawsFollowTheProductDensity) {
  TKernelPDFList list;
  // Shared parameter 0 with two points each gives four tuples whose weights differ, because the
  // points are offset by 0.5.
  list.AddComponent(Component({{0, 2}}))->SetSmoothing(TSqMatrix{{1.0}});
  list.AddComponent(Component({{0.5, 2.5}}, {0}))->SetSmoothing(TSqMatrix{{1.0}});
  // The normalised exp(LogDensity) on a fine grid, integrated by the trapezoid rule.
  const double lo = -6, hi = 9, step = 0.001;
  const int points = static_cast<int>((hi - lo) / step);
  std::vector<double> cdf(static_cast<size_t>(points) + 1, 0.0);
  double previous = std::exp(list.LogDensity({lo}));
  for (int j = 1; j <= points; ++j) {
    const double f = std::exp(list.LogDensity({lo + j * step}));
    cdf[size_t(j)] = cdf[size_t(j - 1)] + 0.5 * (f + previous) * step;
    previous = f;
  }
  // Normalising by the last entry turns the running integral into a CDF, so the density needs no
  // constant.
  for (double& c : cdf) c /= cdf.back();
  GlobalRan().Seed(4);
  std::vector<double> draws(20000);
  TVariateArray x(1);
  for (double& d : draws) {
    list.DrawRandom(x);
    d = x[0];
  }
  std::sort(draws.begin(), draws.end());
  double worst = 0.0;
  for (size_t i = 0; i < draws.size(); ++i) {
    // Each sorted draw is compared with the grid CDF at its cell; with 20,000 draws the usual
    // Kolmogorov-Smirnov 5% distance is 1.36/sqrt(20000) = 0.0096, and the test allows 0.015.
    const int j = std::clamp(static_cast<int>((draws[i] - lo) / step), 0, points);
    const double empirical = (static_cast<double>(i) + 0.5) / static_cast<double>(draws.size());
    worst = std::max(worst, std::fabs(cdf[size_t(j)] - empirical));
  }
  EXPECT_LT(worst, 0.015);
}

TEST(KernelPDFList, EmptyAndUninformedLists) {
  TKernelPDFList empty;
  // Two parameters and no components: a draw overwrites the 5s with zeros.
  empty.SetParamCount(2);
  TVariateArray x{5, 5};
  empty.DrawRandom(x);
  EXPECT_EQ(x, (TVariateArray{0, 0}));

  TKernelPDFList list;
  list.SetParamCount(2);
  list.SetParamName(1, "Growth");
  // The component's single parameter maps to list parameter 0, so "Growth" stays uninformed and
  // the list is incomplete.
  list.AddComponent(Component({kOneD}));
  list.PrepareComponents();
  EXPECT_FALSE(list.IsComplete());
  try {
    list.DrawRandom(x);
    FAIL();
  } catch (const EKernel& e) {
    // The error from combining must name the uninformed parameter.
    EXPECT_NE(std::string(e.what()).find("Growth"), std::string::npos);
  }
}

TEST(KernelPDFList, ParameterModelsPredictFromBootstrapFits) {
  TKernelPDFList list;
  list.SetParamCount(2);
  list.SetParamName(0, "X");
  list.SetParamName(1, "Y");
  auto info = [](std::vector<double> v, const char* name) {
    auto d = std::make_unique<TDataVector>(static_cast<int>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) d->SetValue(static_cast<int>(i), v[i]);
    d->SetName(name);
    return d;
  };
  // Least squares of Y on X gives intercept 0.15 and slope 1.94, so the prediction at x = 2.5 (the
  // mean of X) is 5.0. The residual sum of squares is 0.082; divided by 4 it gives 0.0205, and the
  // test expects the spread of predictions at the mean to be sqrt(0.0205/4).
  list.SetInformation(0, info({1, 2, 3, 4}, "X"));
  list.SetInformation(1, info({2.1, 3.9, 6.2, 7.8}, "Y"));
  // "Z" is not a parameter, and an empty list of names finds no earlier model to copy its X
  // variables from.
  EXPECT_THROW(list.SetParamModel(1, {"Z"}), EKernel);
  EXPECT_THROW(list.SetParamModel(1, {}), EKernel);  // no model to copy
  list.SetParamModel(1, {"X"});
  const int n = 20000;
  list.SetDataCount(n);
  // With no components, X's samples are left as set here, so every bootstrap fit is evaluated at
  // 2.5.
  for (int k = 0; k < n; ++k) list.GetParamData(0).SetValue(k, 2.5);
  GlobalRan().Seed(8);
  ASSERT_TRUE(list.Simulate());
  double s = 0, s2 = 0;
  TGLM* model = list.GetParamModel(1);
  for (int k = 0; k < n; ++k) {
    const double y = list.GetParamData(1)[k];
    s += y;
    s2 += y * y;
    // Bootstrap fit k's samples are the intercept (column 0) and the slope (column 1), so sample k
    // of Y must equal their prediction at 2.5.
    EXPECT_NEAR(y, model->GetParamData(0)[k] + 2.5 * model->GetParamData(1)[k], 1e-12);
  }
  const double mean = s / n;
  EXPECT_NEAR(mean, 5.0, 0.002);
  EXPECT_LT(RelativeError(std::sqrt(s2 / n - mean * mean), std::sqrt(0.0205 / 4)), 0.02);
}

TEST(KernelPDFList, CancelledSimulationLeavesTheDataAsTheyWere) {
  TKernelPDFList list;
  list.AddComponent(Component({kOneD}));
  list.SetDataCount(300);
  for (int k = 0; k < 300; ++k) list.GetParamData(0).SetValue(k, k);
  int calls = 0;
  const bool finished = list.Simulate([&](std::int64_t, std::int64_t) {
    // The fourth progress call cancels, which stops the run before all 300 samples are drawn.
    return ++calls > 3 ? ProgressAnswer::Cancel : ProgressAnswer::Continue;
  });
  EXPECT_FALSE(finished);
  // A cancelled run must leave the earlier values 0..299 untouched.
  for (int k = 0; k < 300; ++k) ASSERT_EQ(list.GetParamData(0)[k], k);
}

// A stand-in for a fishery data model registered under the catch-effort code.
class FakeFisheryModel : public TModel {
 public:
  FakeFisheryModel() { SetParamCount(1); }
  // The registry builds sources by reading them, so a registered model needs a reader constructor.
  explicit FakeFisheryModel(TReader& r) { Load(r); }
};

std::string Written(const std::function<void(TWriter&)>& write) {
  std::ostringstream out;
  {
    TWriter w(out, 6);
    write(w);
  }
  return out.str();
}

TEST(KernelPDFList, SourcesRoundTripThroughTheRegistry) {
  RegisterKernelSources();
  // A second registration must neither raise nor change any kind.
  RegisterKernelSources();  // idempotent

  TKernelPDFList list;
  TKernelPDF* a = list.AddComponent(Component({kX, kY}));
  auto glm = std::make_unique<TGLM>();
  glm->SetTitle("glm source");
  a->SetSource(std::move(glm));
  // Mapping b to {1} grows the list to two parameters, named p0 (from a) and p1 (from b).
  TKernelPDF* b = list.AddComponent(Component({kOneD}, {1}));
  auto nested = std::make_unique<TKernelPDFList>();
  nested->AddComponent(Component({kOneD}));
  b->SetSource(std::move(nested));
  list.SetInformation(0, std::make_unique<TDataVector>(3));
  list.SetInformation(1, std::make_unique<TDataVector>(3));
  // The model regresses parameter 1's information on p0's; both have information of length 3.
  list.SetParamModel(1, {"p0"});

  const std::string bytes = Written([&](TWriter& w) { list.Save(w); });
  std::istringstream in(bytes);
  TReader r(in, 6);
  TKernelPDFList copy(r);
  // Saving the loaded copy must give the same bytes, which also checks that the source kinds and
  // the model section were read back in place.
  EXPECT_TRUE(Written([&](TWriter& w) { copy.Save(w); }) == bytes);
  EXPECT_NE(dynamic_cast<TGLM*>(copy.GetComponent(0)->GetSource()), nullptr);
  EXPECT_NE(dynamic_cast<TKernelPDFList*>(copy.GetComponent(1)->GetSource()), nullptr);
  EXPECT_NE(copy.GetParamModel(1), nullptr);

  Prepare(list);
  Prepare(copy);
  TVariateArray x(2), y(2);
  GlobalRan().Seed(2);
  list.DrawRandom(x);
  GlobalRan().Seed(2);
  copy.DrawRandom(y);
  // With the same seed, the loaded list must make the same draw as the one it was read from.
  EXPECT_EQ(x, y);
}

// The first fishery code no model has claimed yet; 0 when all are taken.
int FreeFisheryCode() {
  // Codes already registered by real fishery models are skipped, so the fake model never replaces
  // one of them.
  for (int kind : {ksCommunity, ksCatchEffort, ksInterview})
    if (!IsKernelSourceRegistered(kind)) return kind;
  return 0;
}

TEST(KernelPDFList, AModelRegisteredUnderAFisheryCodeRoundTrips) {
  RegisterKernelSources();
  const int kind = FreeFisheryCode();
  // When no code is free the test cannot register its model and is skipped.
  if (kind == 0) GTEST_SKIP() << "every fishery code is taken by a real model";
  RegisterKernelSource<FakeFisheryModel>(kind);
  TKernelPDFList list;
  list.AddComponent(Component({kOneD}));
  list.SetSource(std::make_unique<FakeFisheryModel>());
  const std::string bytes = Written([&](TWriter& w) { list.Save(w); });
  std::istringstream in(bytes);
  TReader r(in, 6);
  TKernelPDFList copy(r);
  EXPECT_NE(dynamic_cast<FakeFisheryModel*>(copy.GetSource()), nullptr);
  EXPECT_TRUE(Written([&](TWriter& w) { copy.Save(w); }) == bytes);
}

TEST(KernelPDFList, UnregisteredSourcesAndBadKindsAreRefused) {
  RegisterKernelSources();
  // A local class is never registered, so saving it has no kind to write.
  class Unknown : public TModel {};
  TKernelPDFList list;
  list.AddComponent(Component({kOneD}))->SetSource(std::make_unique<Unknown>());
  try {
    Written([&](TWriter& w) { list.Save(w); });
    FAIL();
  } catch (const EKernel& e) {
    // Saving raises the general kernel error.
    EXPECT_STREQ(e.what(), kGeneralKernelError);
  }
  list.GetComponent(0)->SetSource(nullptr);
  const std::string good = Written([&](TWriter& w) { list.Save(w); });
  // The last two integers are the source kinds of the list and its component (both 0, one byte
  // each after their tag): kinds 9 and 7 are outside the codes; a free fishery code is not
  // registered.
  for (int kind : {9, FreeFisheryCode(), 7}) {
    // FreeFisheryCode gives 0 when every code is taken, and that value is then not a bad kind.
    if (kind == 0) continue;
    std::string bad = good;
    // Only the component's kind, the last byte, is replaced; the list's kind stays 0.
    bad.back() = static_cast<char>(kind);
    std::istringstream in(bad);
    TReader r(in, 6);
    // A kind within 0..kLastKernelSourceKind but unregistered raises EKernel; one beyond that
    // range is a read error.
    if (kind <= kLastKernelSourceKind) {
      EXPECT_THROW(TKernelPDFList{r}, EKernel);
    } else {
      EXPECT_THROW(TKernelPDFList{r}, EReadError);
    }
  }
}

TEST(KernelPDFList, InformationImportChecksNamesAndValues) {
  TKernelPDFList list;
  list.SetParamCount(2);
  list.SetParamName(0, "X");
  list.SetParamName(1, "Y");
  CellTable good(3, 1);
  // Row 1 holds the name and the rows below hold values; the text "2.5" is read as the number 2.5.
  good.SetText(1, 1, "Y");
  good.SetNumber(2, 1, 1.5);
  good.SetText(3, 1, "2.5");
  list.ImportInformation(good);
  ASSERT_NE(list.GetInformation(1), nullptr);
  EXPECT_EQ((*list.GetInformation(1))[1], 2.5);
  CellTable unknown = good;
  // Each bad table below must raise and leave Y's information as the good import set it.
  unknown.SetText(1, 1, "Z");
  EXPECT_THROW(list.ImportInformation(unknown), EKernel);
  CellTable text = good;
  text.SetText(2, 1, "many");
  EXPECT_THROW(list.ImportInformation(text), EKernel);
  // A blank two-row, three-column table has more columns than the list has parameters and no
  // usable names.
  EXPECT_THROW(list.ImportInformation(CellTable(2, 3)), EKernel);
  EXPECT_EQ((*list.GetInformation(1))[0], 1.5);
  EXPECT_EQ(list.GetInformation(0), nullptr);
}

TEST(KernelPDFList, ComponentMapOutsideTheListIsAReadError) {
  TKernelPDFList list;
  list.AddComponent(Component({kOneD}));
  // Save the list, then its component with a map entry of 3 in place of 0.
  std::string bytes = Written([&](TWriter& w) { list.Save(w); });
  const std::string original = Written([&](TWriter& w) { list.GetComponent(0)->Save(w); });
  list.GetComponent(0)->SetMappedIndex(0, 3);
  const std::string changed = Written([&](TWriter& w) { list.GetComponent(0)->Save(w); });
  const size_t at = bytes.find(original);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, original.size(), changed);
  std::istringstream in(bytes);
  TReader r(in, 6);
  EXPECT_THROW(TKernelPDFList{r}, EReadError);
}

TEST(KernelPDFList, GibbsSweepsAboveTheTupleLimitFollowTheProductDensity) {
  // Three components of 128 points over one parameter: 2^21 tuples, above the table's limit.
  GlobalRan().Seed(31);
  TKernelPDFList list;
  // 128 points in each of three components give 128^3 = 2^21 tuples, twice kMaxEnumeratedTuples,
  // so the sampler must be Gibbs (kind 2).
  for (int c = 0; c < 3; ++c) {
    std::vector<double> points(128);
    for (double& p : points) p = GlobalRan().NormalDeviate() + 0.5 * c;
    list.AddComponent(Component({points}, {0}))->SetSmoothing(TSqMatrix{{0.3}});
  }
  Prepare(list);
  EXPECT_EQ(list.SamplerKind(), 2);
  // Moments of the normalised exp(LogDensity) by the trapezoid rule.
  double w = 0, m1 = 0, m2 = 0;
  // The grid step cancels in the ratios m1/w and m2/w, so it is left out of the sums.
  for (double x = -6; x <= 7; x += 0.002) {
    const double f = std::exp(list.LogDensity({x}));
    w += f;
    m1 += f * x;
    m2 += f * x * x;
  }
  const double mean = m1 / w;
  const double variance = m2 / w - mean * mean;
  const int draws = 8000;
  double s = 0, s2 = 0;
  TVariateArray x(1);
  for (int d = 0; d < draws; ++d) {
    list.DrawRandom(x);
    s += x[0];
    s2 += x[0] * x[0];
  }
  const double drawnMean = s / draws;
  // Successive sweeps are correlated, so the tolerances allow several times the iid error.
  EXPECT_NEAR(drawnMean, mean, 0.03);
  EXPECT_NEAR(s2 / draws - drawnMean * drawnMean, variance, 0.1 * variance);
}

TEST(KernelPDFList, ParameterModelThatCannotBeFittedRaisesAndKeepsTheData) {
  TKernelPDFList list;
  list.SetParamCount(2);
  list.SetParamName(0, "X");
  list.SetParamName(1, "Y");
  auto info = [](int n) {
    auto d = std::make_unique<TDataVector>(n);
    for (int i = 0; i < n; ++i) d->SetValue(i, i);
    return d;
  };
  // Information of unequal lengths: the model cannot be fitted at all.
  list.SetInformation(0, info(4));
  // With four X values and three Y values no fit can be made, whatever bootstrap sample is drawn.
  list.SetInformation(1, info(3));
  list.SetParamModel(1, {"X"});
  list.SetDataCount(5);
  for (int k = 0; k < 5; ++k) list.GetParamData(1).SetValue(k, 7.0);
  EXPECT_ANY_THROW((void)list.Simulate());
  // Y's samples must still be 7 after the failure.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(list.GetParamData(1)[k], 7.0);
}

// Counts its fits, to show when a list refits a component.
class CountingKernel : public TKernelPDF {
 public:
  // Each call to FitSmoothing counts as one fit before delegating to the base class.
  void FitSmoothing() override {
    ++fits;
    TKernelPDF::FitSmoothing();
  }
  int fits = 0;
};

TEST(KernelPDFList, ComponentsAreRefittedOnlyWhenSomethingChanged) {
  TKernelPDFList list;
  auto counting = std::make_unique<CountingKernel>();
  counting->SetParamCount(1);
  counting->SetDataCount(static_cast<std::int32_t>(kOneD.size()));
  for (size_t r = 0; r < kOneD.size(); ++r) counting->GetParamData(0).SetValue(static_cast<int>(r), kOneD[r]);
  auto* c = static_cast<CountingKernel*>(list.AddComponent(std::move(counting)));
  Prepare(list);
  // Nothing changed between the two calls, so the second must not refit.
  Prepare(list);
  EXPECT_EQ(c->fits, 1);
  // A list bound reaches the component through its map, which counts as a change it depends on.
  list.SetLowerBound(0, -3.0);
  Prepare(list);
  EXPECT_EQ(c->fits, 2);
  // Changing one of the component's own data values also forces a refit.
  c->GetParamData(0).SetValue(0, -2.0);
  Prepare(list);
  EXPECT_EQ(c->fits, 3);
}

}  // namespace
}  // namespace qf
