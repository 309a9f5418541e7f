/*
 * Drives the fit verb through Dispatch using small CSV tables written to a per-test temporary
 * directory, and checks its exit codes, printed text and JSON. SetUp turns the Leslie fixture into
 * an effort,catch table, and each test reads that table's path from leslie_. Run empties both
 * captured streams before every dispatch, so each check sees only the latest call's output. The
 * tests cover a noise-free fit, a seeded bootstrap that must repeat itself exactly, malformed
 * tables that must exit with code 2, and a three-column table that adds a survey index.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/verb.h"
#include "fisherydata/ms_stock_fixtures.h"

namespace qf::cli {
namespace {

class FitVerb : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name carries the test's name, so each test writes into its own directory, and
    // TearDown removes it with everything in it.
    dir_ =
        std::filesystem::temp_directory_path() /
        ("quillfin_fit_verb_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
    const auto d = qf::testing::LeslieFixture();
    std::string text = "effort,catch\n";
    for (size_t t = 0; t < d.effort.size(); ++t) {
      char line[80];
      // %.17g prints enough significant digits for every double to read back unchanged, so the
      // table holds the fixture exactly and the data stay noise-free.
      std::snprintf(line, sizeof line, "%.17g,%.17g\n", d.effort[t], d.catches[t]);
      text += line;
    }
    leslie_ = Write("leslie.csv", text);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    const auto path = (dir_ / name).string();
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path) << text;
    return path;
  }

  int Run(const Args& args) {
    // Both buffers are emptied first; without this, a second Run in the same test would append to
    // the first run's output and break comparisons such as the repeat check below.
    out_.str("");
    err_.str("");
    return Dispatch(args, out_, err_);
  }

  std::filesystem::path dir_;
  std::string leslie_;
  std::ostringstream out_, err_;
};

TEST_F(FitVerb, NoiseFreeLeslieTablePrintsTheStockAndCatchability) {
  ASSERT_EQ(Run({"fit", leslie_, "--model", "leslie"}), 0) << err_.str();
  const std::string out = out_.str();
  EXPECT_NE(out.find("N0 (stock now) = 2671.35"), std::string::npos) << out;
  EXPECT_NE(out.find("(stock at step 0 = 10000)"), std::string::npos) << out;
  EXPECT_NE(out.find("q gear 1 = 0.002\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Log-likelihood (without constant terms)"), std::string::npos) << out;
}

TEST_F(FitVerb, SeededBootstrapOfNoiseFreeDataRepeatsTheFit) {
  // Both runs use the same seed, so their JSON must match byte for byte; the comparison relies on
  // Run clearing out_ in between.
  ASSERT_EQ(Run({"--seed", "3", "fit", leslie_, "--model", "leslie", "--bootstrap", "20", "--json"}), 0)
      << err_.str();
  const std::string first = out_.str();
  ASSERT_EQ(Run({"--seed", "3", "fit", leslie_, "--model", "leslie", "--bootstrap", "20", "--json"}), 0);
  EXPECT_EQ(out_.str(), first);
  const auto j = nlohmann::json::parse(first);
  for (const char* key : {"model", "steps", "gears", "index", "start", "parameters", "logLikelihood",
                          "evaluations", "runs", "bootstrap"})
    EXPECT_TRUE(j.contains(key)) << key;
  const auto& b = j["bootstrap"];
  for (const char* key : {"samples", "seed", "redrawn", "percentiles"}) EXPECT_TRUE(b.contains(key)) << key;
  EXPECT_EQ(b["seed"], 3);
  EXPECT_EQ(b["samples"], 20);
  const double stockNow = j["parameters"]["N0 (stock now)"];
  const double lnq = j["parameters"]["Ln(q) gear 1"];
  // Every residual of noise-free data is 0, so every sample is the fit.
  constexpr double kSame = 1e-6;
  // Each percentile may differ by 1e-6 of the fitted value; for Ln(q) the absolute value keeps the
  // tolerance positive when the log is negative.
  for (double p : b["percentiles"]["N0"]) EXPECT_NEAR(p, stockNow, kSame * stockNow);
  for (double p : b["percentiles"]["Ln(q) gear 1"]) EXPECT_NEAR(p, lnq, kSame * std::fabs(lnq));
}

TEST_F(FitVerb, BadTablesExitTwoNamingWhatIsWrong) {
  struct Case {
    const char* name;
    const char* text;
    const char* says;
  };
  // Each case gives a file name, the table text and a fragment the error must contain; the header
  // counts as row 1, so the second data row is row 3.
  const Case cases[] = {
      {"text", "effort,catch\n30,582\n80,abc\n30,467\n", "row 3, column 2"},
      {"missing catch", "effort,catch\n30,582\n80,\n30,467\n", "missing catch in row 3, column 2"},
      {"negative effort", "effort,catch\n30,582\n-80,1392\n30,467\n", "negative effort in row 3, column 1"},
      {"short", "effort,catch\n30,582\n80,1392\n", "2 data rows"},
      {"one column", "catch\n582\n1392\n467\n", "fit no layout"},
  };
  for (const Case& c : cases) {
    const std::string path = Write(std::string(c.name) + ".csv", c.text);
    EXPECT_EQ(Run({"fit", path, "--model", "delury"}), 2) << c.name;
    const std::string err = err_.str();
    // rfind starting at position 0 only matches at the very start, so this checks that the message
    // begins with the verb and the file path.
    EXPECT_EQ(err.rfind("fit: " + path + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.name << ": " << err;
  }
  // An unknown model name and a bootstrap of zero samples are both usage errors and exit with code
  // 2.
  EXPECT_EQ(Run({"fit", leslie_, "--model", "schaefer"}), 2);
  EXPECT_EQ(Run({"fit", leslie_, "--model", "leslie", "--bootstrap", "0"}), 2);
}

TEST_F(FitVerb, IndexColumnAddsASurveyModel) {
  const auto d = qf::testing::LogisticFixture();
  std::string text = "effort,catch,index\n";
  for (size_t t = 0; t < d.effort.size(); ++t) {
    char line[120];
    std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g\n", d.effort[t], d.catches[t], d.index[t]);
    text += line;
  }
  const std::string path = Write("logistic.csv", text);
  // With --index the JSON reports index as true and gains a q index parameter, which is checked
  // below alongside MSY.
  ASSERT_EQ(Run({"fit", path, "--model", "logistic", "--index", "--json"}), 0) << err_.str();
  const auto j = nlohmann::json::parse(out_.str());
  EXPECT_EQ(j["index"], true);
  EXPECT_NEAR(double(j["parameters"]["MSY"]), 1000.0, 0.1);
  EXPECT_NEAR(double(j["parameters"]["q index"]), 0.01, 1e-6);
}

}  // namespace
}  // namespace qf::cli
