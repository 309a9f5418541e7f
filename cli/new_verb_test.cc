/*
 * Tests the new verb through Dispatch and reads the files back with the inspect verb's JSON, so
 * every check goes through the saved form. It covers the full sole example, the rule that an
 * existing file is replaced only with --force, and the exit codes for bad arguments and unwritable
 * paths. Each test works in its own temporary directory, which TearDown removes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/verb.h"

namespace qf::cli {
namespace {

class NewVerb : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both the run's random seed and the test name go into the directory name, so repeated runs
    // and different tests get separate directories.
    dir_ = std::filesystem::temp_directory_path() /
           ("quillfin_new_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int Run(const Args& args) {
    out_.str("");
    err_.str("");
    return Dispatch(args, out_, err_);
  }

  // Uses EXPECT rather than ASSERT because the helper returns a value; if inspect fails, parsing
  // its output throws and the test fails there.
  nlohmann::json Inspect(const std::string& path) {
    EXPECT_EQ(Run({"inspect", path, "--json"}), 0) << err_.str();
    return nlohmann::json::parse(out_.str());
  }

  std::filesystem::path dir_;
  std::ostringstream out_, err_;
};

// Tolerance for values that pass through the 80-bit stream form and back: exact for doubles.
constexpr double kExact = 0.0;

TEST_F(NewVerb, TheSoleExampleIsCompleteAndRunnable) {
  const std::string path = (dir_ / "sole.qlf").string();
  ASSERT_EQ(Run({"new", "--example", "sole", path}), 0) << err_.str();
  const auto j = Inspect(path);
  EXPECT_EQ(j["version"], 6);
  EXPECT_EQ(j["name"], "North Sea sole enhancement");
  EXPECT_EQ(j["fisheryName"], "North Sea sole");
  EXPECT_EQ(j["fisheryArea"], "Southern North Sea");
  EXPECT_EQ(j["speciesGroup"], "Sole");
  EXPECT_EQ(j["effortUnit"], "relative effort");
  ASSERT_EQ(j["species"].size(), 1u);
  EXPECT_EQ(j["species"][0]["name"], "Sole");
  EXPECT_EQ(j["species"][0]["parameterCount"], 18) << "the model's 15 and its maturity's 3";
  ASSERT_EQ(j["gears"].size(), 1u);
  const auto& gear = j["gears"][0];
  EXPECT_EQ(gear["name"], "Beam trawl");
  const std::pair<const char*, double> gearParams[] = {{"GLc", 26}, {"Gp", -1}, {"Gq", 0.3}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(gear["parameters"][i]["name"], gearParams[i].first);
    EXPECT_NEAR(gear["parameters"][i]["value"].get<double>(), gearParams[i].second, kExact);
  }
  // The first scenario varies effort from 0 to 2 in 10 increments, with 100 Monte Carlo
  // simulations.
  const auto& s = j["scenarios"][0];
  EXPECT_EQ(s["name"], "Effort 0 to 2");
  EXPECT_EQ(s["variedControls"], nlohmann::json::array({"Effort"}));
  EXPECT_EQ(s["controls"][0]["minimum"][0], 0.0);
  EXPECT_EQ(s["controls"][0]["maximum"][0], 2.0);
  EXPECT_EQ(s["controls"][0]["current"][0], 1.0);
  EXPECT_EQ(s["controls"][0]["new"][0], 1.0);
  EXPECT_EQ(s["controls"][0]["enabled"], true);
  EXPECT_EQ(s["increments"], 10);
  EXPECT_EQ(s["monteCarlo"], true);
  EXPECT_EQ(s["simulations"], 100);
  EXPECT_EQ(s["projectionLength"], 66);
  EXPECT_EQ(j["species"][0]["projectionLength"], 66);
  EXPECT_EQ(j["economics"]["prices"][0], 10000.0);
  EXPECT_EQ(j["economics"]["effortCosts"][0], 1e8);
  EXPECT_EQ(j["controlsSet"], true);
  EXPECT_EQ(j["economicModelSet"], true);
  for (const auto& p : j["parameters"]) EXPECT_EQ(p["valid"], true) << p["name"];
}

// The file holds plain text rather than an assessment, so refusal rests on existence alone, and
// the content must survive the refused call byte for byte.
TEST_F(NewVerb, NeverReplacesAFileWithoutForce) {
  const std::string path = (dir_ / "kept.qlf").string();
  std::ofstream(path) << "precious";
  EXPECT_EQ(Run({"new", path}), 1);
  EXPECT_NE(err_.str().find("--force"), std::string::npos);
  {
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  }
  // With --force the default new assessment replaces it; it is recognisable by its placeholder
  // species name and logistic gear ogive.
  ASSERT_EQ(Run({"new", "--force", path}), 0) << err_.str();
  const auto j = Inspect(path);
  EXPECT_EQ(j["species"][0]["name"], "Species");
  EXPECT_EQ(j["gears"][0]["ogiveType"], "Logistic");
}

// Each of these stops in argument parsing with exit 2: no path, --example with no name or an
// unknown one, two paths, and an unknown option.
TEST_F(NewVerb, BadArgumentsGiveUsage) {
  for (const Args& args : {Args{"new"}, Args{"new", "--example"}, Args{"new", "--example", "cod", "x.qlf"},
                           Args{"new", "a.qlf", "b.qlf"}, Args{"new", "--frob", "a.qlf"}}) {
    EXPECT_EQ(Run(args), 2) << args.size();
  }
  // A path in a missing directory parses fine but fails on save, giving exit 1 and a message that
  // starts with Save failed.
  EXPECT_EQ(Run({"new", (dir_ / "no" / "such" / "x.qlf").string()}), 1);
  EXPECT_EQ(err_.str().rfind("Save failed", 0), 0u) << err_.str();
}

}  // namespace
}  // namespace qf::cli
