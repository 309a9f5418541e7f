/*
 * Tests TPDFManager through its public calls: linking and merging densities, replacing and cutting
 * them, generating and reading parameter sets, saving and loading, resolving data links and
 * exporting samples. Most tests share a fixture of five parameters: one fixed, a two-parameter
 * normal, a log-normal and a one-component kernel list. Random draws come from GlobalRan, which
 * tests reseed so that two generations can be compared set by set. Save output is captured as a
 * string, so a round trip or a refused call can be checked by comparing bytes.
 */
#include "densities/pdf_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "cellrange/cell_table.h"
#include "densities/kernel_sources.h"
#include "stats/random.h"
#include "stream/reader.h"
#include "stream/writer.h"

namespace qf {
namespace {

// exp(mu + sigma^2 / 2) with mu = 0, sigma^2 = 0.25.
constexpr double kLogNormalMean = 1.1331484530668263;
// cov(b, c) from 20,000 sets: sd of a sample covariance ~ sqrt((4*3 + 2^2)/n) = 0.028.
constexpr double kCovariance = 0.15;

// Runs `write` against a writer on a string stream and returns the text. The inner block ends the
// writer's life before out.str() is read. Readers in these tests use the same second argument, 6.
std::string Written(const std::function<void(TWriter&)>& write) {
  std::ostringstream out;
  {
    TWriter w(out, 6);
    write(w);
  }
  return out.str();
}

// Builds a kernel component whose parameter i holds columns[i]. columns must not be empty, and
// every column needs columns[0]'s length, which sets the data count. map[i] becomes mapped index
// i; an empty map sets no mapped indices, as the nested source below uses.
std::unique_ptr<TKernelPDF> Component(const std::vector<std::vector<double>>& columns,
                                      const std::vector<std::int32_t>& map) {
  auto k = std::make_unique<TKernelPDF>();
  k->SetParamCount(static_cast<std::int32_t>(columns.size()));
  k->SetDataCount(static_cast<std::int32_t>(columns[0].size()));
  for (size_t i = 0; i < columns.size(); ++i)
    for (size_t r = 0; r < columns[i].size(); ++r)
      k->GetParamData(static_cast<std::int32_t>(i)).SetValue(static_cast<int>(r), columns[i][r]);
  for (size_t i = 0; i < map.size(); ++i) k->SetMappedIndex(static_cast<std::int32_t>(i), map[i]);
  return k;
}

// a fixed at 3; b, c a normal (means 1, 2, covariance [[4, 2], [2, 3]]); d log-normal (mu 0,
// sigma^2 0.25); e a one-component list over 1, 2, 3, 6.
class ManagerFixture : public ::testing::Test {
 protected:
  // Seeding before building makes every fixture test start from the same random state.
  void SetUp() override {
    RegisterKernelSources();
    GlobalRan().Seed(17);
    m.SetParamCount(5);
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; ++i) m.SetParamName(i, names[i]);
    m.SetValue(0, 3.0);
    // The first link makes density 0 with default moments; ReplaceDensity then puts in the real
    // means and covariance. Its map names manager indices 1 and 2, as ReplaceDensity requires.
    EXPECT_EQ(m.LinkParameters(1, {1, 2}), 0);
    TMultiNormal bc(2);
    bc.SetMean(0, 1.0);
    bc.SetMean(1, 2.0);
    bc.Covariance() = TSqMatrix{{4, 2}, {2, 3}};
    bc.UpdateCovariance();
    bc.SetMappedIndex(0, 1);
    bc.SetMappedIndex(1, 2);
    bc.SetParamName(0, "b");
    bc.SetParamName(1, "c");
    m.ReplaceDensity(0, bc);
    EXPECT_EQ(m.LinkParameters(1, {3}), 1);
    TMultiNormal d(1);
    d.SetMean(0, 1.0);
    // With log-normal on, mean 1 and variance 0.25, the expected value the tests check is
    // kLogNormalMean = exp(0.125) = 1.1331.
    d.SetLogNormal(true);
    d.Covariance().At(0, 0) = 0.25;
    d.UpdateCovariance();
    d.SetMappedIndex(0, 3);
    m.ReplaceDensity(1, d);
    // Kind 2 makes a kernel list, at position 2.
    EXPECT_EQ(m.LinkParameters(2, {4}), 2);
    // The list's expected value is the data mean, (1 + 2 + 3 + 6) / 4 = 3, which later tests
    // compare s[4] with.
    list()->AddComponent(Component({{1, 2, 3, 6}}, {0}));
    // The list only takes part in draws after preparation has fitted and recombined its component.
    m.PrepareKernelLists();
  }
  TKernelPDFList* list() { return dynamic_cast<TKernelPDFList*>(m.GetDensity(2)); }
  // Copies every stored set, 0 .. GetRunCount() - 1.
  std::vector<TVariateArray> Sets() {
    std::vector<TVariateArray> sets(static_cast<size_t>(m.GetRunCount()));
    for (std::int32_t k = 0; k < m.GetRunCount(); ++k) m.GetParameterSet(k, sets[static_cast<size_t>(k)]);
    return sets;
  }
  TPDFManager m;
};

TEST_F(ManagerFixture, InactiveDensitiesGiveTheirExpectedValuesToEverySet) {
  m.GetDensity(1)->SetActive(false);
  list()->SetActive(false);
  // Preparing again keeps the inactive flags, as the stored flags {true, false, false} show.
  m.PrepareKernelLists();
  TBooleanArray flags;
  m.StoreActiveFlags(flags);
  EXPECT_EQ(flags, (TBooleanArray{true, false, false}));
  m.SetMonteCarlo(true);
  ASSERT_TRUE(m.GenerateSamples(50));
  EXPECT_EQ(m.GetRunCount(), 50);
  EXPECT_EQ(m.GetLastSample(), 49);
  bool bVaries = false;
  // Only density 0 still draws: a stays 3, d and e keep their expected values 1.1331 and 3, and b
  // has to leave its mean 1 in at least one of 50 sets.
  for (const TVariateArray& s : Sets()) {
    EXPECT_EQ(s[0], 3.0);
    EXPECT_NEAR(s[3], kLogNormalMean, 1e-12);
    EXPECT_EQ(s[4], 3.0);
    bVaries = bVaries || s[1] != 1.0;
  }
  EXPECT_TRUE(bVaries);

  m.GetDensity(0)->SetActive(false);
  // With every density inactive, Monte Carlo still stores 50 sets, each equal to the expected row
  // {3, 1, 2, 1.1331, 3}.
  ASSERT_TRUE(m.GenerateSamples(50));
  EXPECT_EQ(m.GetRunCount(), 50);
  for (const TVariateArray& s : Sets()) {
    // s[3] is compared with itself here because it is checked with a tolerance on the next line.
    EXPECT_EQ(s, (TVariateArray{3, 1, 2, s[3], 3}));
    EXPECT_NEAR(s[3], kLogNormalMean, 1e-12);
  }

  for (int d = 0; d < 3; ++d) m.GetDensity(d)->SetActive(true);
  m.PrepareKernelLists();
  // A deterministic manager keeps one set, the expected row, whatever n GenerateSamples gets.
  m.SetMonteCarlo(false);
  ASSERT_TRUE(m.GenerateSamples(50));
  EXPECT_EQ(m.GetRunCount(), 1);
  EXPECT_EQ(m.GetLastSample(), 0);
  const auto sets = Sets();
  EXPECT_EQ(sets[0][0], 3.0);
  EXPECT_EQ(sets[0][1], 1.0);
  EXPECT_EQ(sets[0][2], 2.0);
  EXPECT_NEAR(sets[0][3], kLogNormalMean, 1e-12);
  EXPECT_EQ(sets[0][4], 3.0);
}

TEST_F(ManagerFixture, SetsFollowTheNormalsCovarianceAndRepeatFromTheSeed) {
  m.SetMonteCarlo(true);
  GlobalRan().Seed(5);
  ASSERT_TRUE(m.GenerateSamples(20000));
  const auto first = Sets();
  double sb = 0, sc = 0, sbc = 0;
  for (const auto& s : first) {
    sb += s[1];
    sc += s[2];
    sbc += s[1] * s[2];
    // Fails on a NaN draw from the list, since every comparison with NaN is false.
    ASSERT_GE(s[4], -1e300);
  }
  const double n = static_cast<double>(first.size());
  // Sample covariance E[bc] - E[b]E[c] against the normal's 2. The tolerance 0.15 is about five of
  // the 0.028 standard deviations worked out above.
  EXPECT_NEAR(sbc / n - (sb / n) * (sc / n), 2.0, kCovariance);
  // The same seed has to give the same 20,000 sets exactly.
  GlobalRan().Seed(5);
  ASSERT_TRUE(m.GenerateSamples(20000));
  EXPECT_EQ(Sets(), first);
}

TEST_F(ManagerFixture, MissingSetsRaiseAndCancelLeavesNone) {
  m.SetMonteCarlo(true);
  TVariateArray v;
  // Before generation the run count is 0, so even set 0 is out of range.
  EXPECT_THROW(m.GetParameterSet(0, v), EModel);
  ASSERT_TRUE(m.GenerateSamples(10));
  EXPECT_THROW(m.GetParameterSet(10, v), EModel);
  EXPECT_THROW(m.GetParameterSet(-1, v), EModel);
  int calls = 0;
  // The callback cancels on its sixth call. The 10 sets from the previous run are gone afterwards,
  // not kept.
  EXPECT_FALSE(m.GenerateSamples(1000, [&](std::int64_t, std::int64_t) {
    return ++calls > 5 ? ProgressAnswer::Cancel : ProgressAnswer::Continue;
  }));
  EXPECT_EQ(m.GetRunCount(), 0);
  EXPECT_THROW(m.GetParameterSet(0, v), EModel);
}

TEST_F(ManagerFixture, ThreadsReadTheSetsSingleThreadedReadsGive) {
  m.SetMonteCarlo(true);
  ASSERT_TRUE(m.GenerateSamples(400));
  const auto expected = Sets();
  constexpr int kThreads = 8;
  std::vector<std::vector<TVariateArray>> got(kThreads, std::vector<TVariateArray>(expected.size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes only its own vector of got, so any race would lie in the manager's reads.
    // After the strided reads, every thread also reads every third set, so several threads read
    // the same sets at once.
    threads.emplace_back([&, t] {
      for (size_t k = static_cast<size_t>(t); k < expected.size(); k += kThreads) {
        m.GetParameterSet(static_cast<std::int32_t>(k), got[static_cast<size_t>(t)][k]);
      }
      for (size_t k = 0; k < expected.size(); k += 3)
        m.GetParameterSet(static_cast<std::int32_t>(k), got[size_t(t)][k]);
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (size_t k = static_cast<size_t>(t); k < expected.size(); k += kThreads)
      EXPECT_EQ(got[size_t(t)][k], expected[k]);
}

// The GLM source and the nested list source must survive a save and load unchanged.
TEST_F(ManagerFixture, RoundTripGivesIdenticalBytesAndSets) {
  // A second component with a GLM source and one with a nested-list source, and a model.
  TKernelPDF* glmComponent = list()->AddComponent(Component({{1.5, 2.5, 3.5, 4.5, 5.5, 6.5}}, {0}));
  glmComponent->SetSource(std::make_unique<TGLM>());
  auto nested = std::make_unique<TKernelPDFList>();
  nested->AddComponent(Component({{0.5, 1.0, 2.0}}, {}));
  list()->GetComponent(0)->SetSource(std::move(nested));
  m.PrepareKernelLists();
  m.SetMonteCarlo(true);
  const std::string bytes = Written([&](TWriter& w) { m.Save(w); });
  std::istringstream in(bytes);
  TReader r(in, 6);
  TPDFManager copy(r);
  // The loaded copy must save to the very bytes it was read from.
  EXPECT_TRUE(Written([&](TWriter& w) { copy.Save(w); }) == bytes);
  // The copy is prepared like the original, so that with the same seed both draw the same 30 sets.
  copy.PrepareKernelLists();
  GlobalRan().Seed(9);
  ASSERT_TRUE(m.GenerateSamples(30));
  GlobalRan().Seed(9);
  ASSERT_TRUE(copy.GenerateSamples(30));
  for (std::int32_t k = 0; k < 30; ++k) {
    TVariateArray a, b;
    m.GetParameterSet(k, a);
    copy.GetParameterSet(k, b);
    EXPECT_EQ(a, b);
  }
}

// Preparation must not switch an inactive list back on; only a restored flag that differs does.
TEST_F(ManagerFixture, ExcludedListStaysExcludedThroughPreparation) {
  list()->SetActive(false);
  m.PrepareKernelLists();
  TBooleanArray flags;
  m.StoreActiveFlags(flags);
  EXPECT_FALSE(flags[2]);
  EXPECT_FALSE(list()->GetActive());
  flags[2] = true;
  m.RestoreActiveFlags(flags);
  EXPECT_TRUE(list()->GetActive());
}

TEST(PDFManager, LinkingMergesNormalsListsAndNewParameters) {
  RegisterKernelSources();
  TPDFManager m;
  m.SetParamCount(8);
  for (int i = 0; i < 8; ++i) m.SetParamName(i, std::string("p").append(std::to_string(i)));
  m.SetValue(6, 4.0);
  // Normals A = {3, 4} and B = {5, 7}; linking 3 and 5 keeps B's covariance of 5 with 7.
  m.LinkParameters(1, {0});
  m.LinkParameters(1, {3, 4});
  const std::int32_t b = m.LinkParameters(1, {5, 7});
  auto* normalB = dynamic_cast<TMultiNormal*>(m.GetDensity(b));
  normalB->Covariance() = TSqMatrix{{2, 0.5}, {0.5, 3}};
  normalB->UpdateCovariance();
  // The target is A, the first kind-1 density holding a listed parameter. B merges into it,
  // compaction leaves two densities, and B's covariance 0.5 lands at merged positions 2 and 3.
  EXPECT_EQ(m.LinkParameters(1, {3, 5}), 1);
  EXPECT_EQ(m.GetDensityCount(), 2);
  auto* merged = dynamic_cast<TMultiNormal*>(m.GetDensity(1));
  ASSERT_EQ(merged->ParamCount(), 4);
  EXPECT_EQ(merged->Covariance().At(2, 3), 0.5);
  for (int g : {3, 4, 5, 7}) EXPECT_EQ(m.GetDensityOf(g), 1);

  // A new parameter with value 4 gets variance sqrt 4 = 2.
  const std::int32_t d = m.LinkParameters(1, {6, 6});  // a duplicate counts once
  auto* single = dynamic_cast<TMultiNormal*>(m.GetDensity(d));
  EXPECT_EQ(single->Covariance().At(0, 0), 2.0);
  EXPECT_EQ(single->GetMean(0), 4.0);
  EXPECT_EQ(single->ParamCount(), 1);

  // Refusals change nothing.
  const std::string before = Written([&](TWriter& w) { m.Save(w); });
  // Kinds 0 and 256 lie outside 1..255, and index 8 is past the eight parameters. Each refusal
  // must leave the saved bytes as before.
  EXPECT_THROW(m.LinkParameters(0, {1}), EModel);
  EXPECT_THROW(m.LinkParameters(256, {1}), EModel);
  try {
    m.LinkParameters(1, {1, 8});
    FAIL();
  } catch (const EModel& e) {
    EXPECT_EQ(std::string(e.what()).rfind("AddModel Index mis-match", 0), 0u);
  }
  EXPECT_TRUE(Written([&](TWriter& w) { m.Save(w); }) == before);

  // A normal linked with a kernel kind ends in one list.
  const std::int32_t l = m.LinkParameters(2, {0, 1});
  auto* asList = dynamic_cast<TKernelPDFList*>(m.GetDensity(l));
  ASSERT_NE(asList, nullptr);
  EXPECT_EQ(asList->ParamCount(), 2);
  EXPECT_EQ(m.GetParamKind(0), 2);
  EXPECT_EQ(m.GetParamKind(1), 2);
}

TEST(PDFManager, TwoListsMergeWithTheirComponentsData) {
  RegisterKernelSources();
  TPDFManager m;
  m.SetParamCount(3);
  const std::int32_t first = m.LinkParameters(2, {0, 1});
  auto* a = dynamic_cast<TKernelPDFList*>(m.GetDensity(first));
  a->AddComponent(Component({{1, 2, 3}}, {0}));
  a->AddComponent(Component({{4, 5, 6}}, {1}));
  const std::int32_t second = m.LinkParameters(2, {2});
  auto* b = dynamic_cast<TKernelPDFList*>(m.GetDensity(second));
  b->AddComponent(Component({{7, 8, 9}}, {0}));
  std::vector<std::string> data;
  for (auto* list : {a, b})
    for (int c = 0; c < list->GetChainLength(); ++c)
      data.push_back(Written([&](TWriter& w) { list->GetComponent(c)->GetParamData(0).Save(w); }));
  // Target a, the first list holding a listed parameter; b's component is appended after a's two.
  const std::int32_t target = m.LinkParameters(2, {1, 2});
  EXPECT_EQ(m.GetDensityCount(), 1);
  auto* merged = dynamic_cast<TKernelPDFList*>(m.GetDensity(target));
  ASSERT_EQ(merged->GetChainLength(), 3);
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(Written([&](TWriter& w) { merged->GetComponent(c)->GetParamData(0).Save(w); }),
              data[size_t(c)]);
  // The moved component's parameter 0 now maps to the merged list's third parameter, which maps to
  // manager parameter 2.
  EXPECT_EQ(merged->GetComponent(2)->GetMappedIndex(0), 2);
  EXPECT_EQ(merged->GetMappedIndex(2), 2);
}

TEST(PDFManager, ReplaceDensityRefusesForeignParametersAndLists) {
  TPDFManager m;
  m.SetParamCount(3);
  m.LinkParameters(1, {0});
  m.LinkParameters(1, {1});
  m.LinkParameters(2, {2});
  TMultiNormal n(1);
  n.SetMappedIndex(0, 1);
  EXPECT_THROW(m.ReplaceDensity(0, n), EModel);  // parameter of density 1
  n.SetMappedIndex(0, 7);
  // 7 is outside the three parameters.
  EXPECT_THROW(m.ReplaceDensity(0, n), EModel);  // outside the parameters
  n.SetMappedIndex(0, 2);
  EXPECT_THROW(m.ReplaceDensity(2, n), EModel);  // a list
  // After the three refusals, densities 0 and 2 still hold their parameters.
  EXPECT_EQ(m.GetDensityOf(0), 0);
  EXPECT_EQ(m.GetDensityOf(2), 2);
}

TEST(PDFManager, CuttingParametersReleasesThem) {
  TPDFManager m;
  m.SetParamCount(4);
  m.LinkParameters(1, {0, 3});
  m.LinkParameters(2, {1, 2});
  m.SetParamCount(2);
  // The normal {0, 3} loses parameter 3. The list {1, 2} keeps two parameters, its second now
  // unmapped.
  EXPECT_EQ(m.GetDensity(0)->ParamCount(), 1);
  EXPECT_EQ(m.GetDensity(1)->ParamCount(), 2);
  EXPECT_EQ(m.GetDensity(1)->GetMappedIndex(1), -1);
}

TEST(PDFManager, LinksIntoOtherModelsAreResolved) {
  TModel population;
  population.SetParamCount(1);
  population.SetSampleCount(3);
  // The population column holds 1, 2, 3 in samples 0 to 2.
  for (int k = 0; k < 3; ++k) population.GetParamData(0).SetValue(k, k + 1.0);
  std::int32_t next = 1;
  population.NumberDataVectors(next);
  TPDFManager m;
  m.SetParamCount(1);
  m.LinkParameters(2, {0});
  auto* list = dynamic_cast<TKernelPDFList*>(m.GetDensity(0));
  TKernelPDF* c = list->AddComponent(Component({{0, 0, 0}}, {0}));
  c->LinkParamData(0, &population.GetParamData(0));
  // Numbering the population and then the manager from one counter gives every column a distinct
  // identity before saving.
  std::int32_t id = 1;
  population.NumberDataVectors(id);
  m.NumberDataVectors(id);
  const std::string bytes = Written([&](TWriter& w) { m.Save(w); });
  std::istringstream in(bytes);
  TReader r(in, 6);
  TPDFManager loaded(r);
  TStringList messages;
  // The loaded link is found among the given models and points at the population's column again.
  loaded.ResolveDataLinks({&population}, messages);
  EXPECT_TRUE(messages.empty());
  auto* lc = dynamic_cast<TKernelPDFList*>(loaded.GetDensity(0))->GetComponent(0);
  EXPECT_EQ(lc->GetParamData(0).GetSource(), &population.GetParamData(0));

  std::istringstream again(bytes);
  TReader r2(again, 6);
  TPDFManager orphan(r2);
  // With no models the link stays unresolved and produces one message.
  orphan.ResolveDataLinks({}, messages);
  EXPECT_EQ(messages.size(), 1u);
}

// Builds a manager section with one rule broken.
TEST(PDFManager, CorruptSectionsRaiseReadingError) {
  TPDFManager m;
  m.SetParamCount(2);
  m.LinkParameters(1, {0});
  TMultiNormal n(1);
  // Writes one density, a one-parameter normal, over two parameters; fault chooses which field
  // breaks. Fault 1: a kernel kind on a normal's parameter. Fault 2: kind 1 without a density.
  // Fault 3: a density tag that is neither 0 nor 1. Fault 4: a map pointing away from its
  // parameter. Fault 5: links giving the density parameter 1 instead of 0.
  auto section = [&](int fault) {
    return Written([&](TWriter& w) {
      m.TModel::Save(w);
      w.WriteInteger(fault == 1 ? 2 : 1);  // kind of parameter 0 (2: a kernel kind in a normal)
      w.WriteInteger(fault == 2 ? 1 : 0);  // kind of parameter 1 (1 without a density)
      // High index 0, that is, one density.
      w.WriteInteger(0);                   // density high
      w.WriteInteger(fault == 3 ? 2 : 0);  // density kind
      TMultiNormal d(1);
      if (fault == 4) d.SetMappedIndex(0, 1);  // points at a parameter of no density
      d.Save(w);
      WriteIntegerArray(w, fault == 5 ? TIntegerArray{1, -1} : TIntegerArray{0, -1});
      w.WriteBoolean(false);
    });
  };
  {
    std::istringstream in(section(0));
    TReader r(in, 6);
    EXPECT_NO_THROW(TPDFManager{r});
  }
  // A map fallen out of step with the list (files saved after a gear was removed) is not a
  // corrupt section: that density is deleted and reported.
  {
    std::istringstream in(section(4));
    TReader r(in, 6);
    TPDFManager stale(r);
    EXPECT_EQ(stale.GetDensityCount(), 0);
    // Position 0 is reported, and parameter 0 falls back to no density and kind 0.
    EXPECT_EQ(stale.DeletedOnLoad(), (TIntegerArray{0}));
    EXPECT_EQ(stale.GetDensityOf(0), -1);
    EXPECT_EQ(stale.GetParamKind(0), 0);
  }
  for (int fault : {1, 2, 3, 5}) {
    std::istringstream in(section(fault));
    TReader r(in, 6);
    try {
      TPDFManager bad(r);
      ADD_FAILURE() << "fault " << fault;
    } catch (const EModel& e) {
      EXPECT_STREQ(e.what(), kReadingManager) << fault;
    }
  }
}

TEST_F(ManagerFixture, SampleExportReadsTheManagersColumnsThroughTheMap) {
  m.SetMonteCarlo(true);
  ASSERT_TRUE(m.GenerateSamples(4));
  CellTable sheet;
  // Density 0 holds b and c. Names go in row 1 and set k in row k + 2, so set 3 is row 5, with
  // columns read through the map from manager columns 1 and 2.
  m.ExportSample(0, sheet);
  EXPECT_EQ(sheet.Cell(1, 1).text, "b");
  EXPECT_EQ(sheet.Cell(1, 2).text, "c");
  TVariateArray set;
  m.GetParameterSet(3, set);
  EXPECT_EQ(sheet.Cell(5, 1).number, set[1]);
  EXPECT_EQ(sheet.Cell(5, 2).number, set[2]);
}

}  // namespace
}  // namespace qf
