/*
 * Tests the run verb on the sole example, which SetUp writes with the new verb into a per-test
 * temporary directory. One test checks three things: the JSON output has every key, it is
 * identical for one and two threads with the same seed, and it matches what --out saves. The other
 * checks exit codes and messages for bad options and files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/verb.h"
#include "core/assessment_file.h"

namespace qf::cli {
namespace {

// The bundled example, written by `new --example sole`, with fewer draws to keep the runs short.
class RunVerb : public ::testing::Test {
 protected:
  // An ASSERT in SetUp stops the test before its body when the example cannot be written.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quillfin_run_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    example_ = (dir_ / "example.qlf").string();
    ASSERT_EQ(Run({"new", "--example", "sole", example_}), 0) << err_.str();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int Run(const Args& args) {
    out_.str("");
    err_.str("");
    return Dispatch(args, out_, err_);
  }

  std::filesystem::path dir_;
  std::string example_;
  std::ostringstream out_, err_;
};

TEST_F(RunVerb, JsonIsTheSameOnOneAndTwoThreadsAndTheOutFileKeepsTheResults) {
  ASSERT_EQ(Run({"run", example_, "--seed", "1", "--threads", "1", "--draws", "20", "--json"}), 0)
      << err_.str();
  nlohmann::json one = nlohmann::json::parse(out_.str());
  for (const char* key :
       {"seed", "threads", "draws", "validDraws", "invalidDraws", "messages", "targetControl", "limitControl",
        "levels", "probabilityBelowLimit", "referencePoints", "series", "utilityProjection", "summary"}) {
    EXPECT_TRUE(one.contains(key)) << key;
  }
  EXPECT_EQ(one["seed"], 1);
  EXPECT_EQ(one["referencePoints"].size(), 10u);
  EXPECT_GT(one["validDraws"].get<int>(), 0);

  const std::string out = (dir_ / "result.qlf").string();
  // Here the seed comes before the verb, in the global form, so equal output also shows that both
  // forms set the same seed.
  ASSERT_EQ(Run({"--seed", "1", "run", example_, "--threads", "2", "--draws", "20", "--json", "--out", out}),
            0)
      << err_.str();
  nlohmann::json two = nlohmann::json::parse(out_.str());
  EXPECT_EQ(two["threads"], 2);
  // threads is the only key expected to differ between the two runs.
  one.erase("threads");
  two.erase("threads");
  EXPECT_EQ(one, two);

  TKovaCatchEffort reopened;
  OpenAssessmentFile(reopened, out);
  TScenario& s = reopened.CurrentScenario();
  EXPECT_TRUE(s.HasResults());
  // Reopening the saved file must give back exactly the values that were printed.
  EXPECT_EQ(nlohmann::json(s.TargetControl()), two["targetControl"]);
  const nlohmann::json& yield = two["series"][static_cast<int>(rsYield)];
  ASSERT_EQ(yield["title"], s.Series(rsYield).Title());
  // Series are matched by key rather than position, and those without points are skipped.
  for (const auto& series : yield["series"]) {
    if (series["points"].empty()) continue;
    const std::int32_t i = s.Series(rsYield).IndexOfKey(series["key"].get<std::int32_t>());
    const TVariateArray y = s.Series(rsYield).SeriesY(i);
    ASSERT_EQ(y.size(), series["points"].size());
    for (size_t k = 0; k < y.size(); ++k) EXPECT_EQ(nlohmann::json(y[k]), series["points"][k][1]);
  }
}

TEST_F(RunVerb, BadInputIsNamed) {
  struct Case {
    Args args;
    int exit;
    const char* says;
  };
  // An empty says matches any error text, so for those cases only the exit code is checked.
  const std::vector<Case> cases = {
      {{"run", "missing.qlf"}, 1, ""},
      {{"run", "EXAMPLE", "--threads", "0"}, 2, "--threads"},
      {{"run", "EXAMPLE", "--threads", "257"}, 2, "--threads"},
      {{"run", "EXAMPLE", "--draws", "0"}, 2, "--draws"},
      {{"run", "EXAMPLE", "--draws", "1000001"}, 2, "--draws"},
      {{"run", "EXAMPLE", "--seed", "4294967296"}, 2, "--seed"},
      {{"run", "EXAMPLE", "--colour"}, 2, "--colour"},
      {{"run", "EXAMPLE", "EXAMPLE"}, 2, "second file"},
      {{"run", "EXAMPLE", "--out", "/nonexistent/dir/result.qlf"}, 1, ""},
  };
  // Each case is a copy, so the placeholder is replaced without touching the table.
  for (Case c : cases) {
    for (std::string& a : c.args) {
      if (a == "EXAMPLE") a = example_;
    }
    EXPECT_EQ(Run(c.args), c.exit) << c.args.back() << ": " << err_.str();
    EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
  }
  // The failing --out path must not have been created.
  EXPECT_FALSE(std::filesystem::exists("/nonexistent/dir/result.qlf"));
}

}  // namespace
}  // namespace qf::cli
