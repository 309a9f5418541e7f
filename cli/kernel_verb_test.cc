/*
 * Tests the kernel verb end to end through Dispatch, using a fifteen-value CSV with one column
 * named growth. It checks the text report, the JSON report with a lower bound, and the exit codes
 * and messages for bad input. Each test gets its own temporary directory, named after the test,
 * which SetUp fills and TearDown deletes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/verb.h"

namespace qf::cli {
namespace {

class KernelVerb : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name in the directory keeps each test's sample.csv apart from the others'.
    dir_ = std::filesystem::temp_directory_path() /
           ("quillfin_kernel_verb_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "sample.csv").string();
    std::ofstream csv(path_);
    csv << "growth\n";
    for (double x : {-2.3, -1.9, -1.7, -1.5, -1.2, -1.1, -0.8, 0.9, 1.0, 1.3, 1.4, 1.6, 1.9, 2.2, 2.8})
      csv << x << "\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Clears both streams first so each assertion sees only the output of this call.
  int Run(const Args& args) {
    out_.str("");
    err_.str("");
    return Dispatch(args, out_, err_);
  }

  std::filesystem::path dir_;
  std::string path_;
  std::ostringstream out_, err_;
};

TEST_F(KernelVerb, PrintsTheFittedSmoothing) {
  // The seed comes before the verb, as a global option Dispatch takes ahead of the verb name; with
  // no bounds given, no point is reflected.
  ASSERT_EQ(Run({"--seed", "1", "kernel", path_}), 0) << err_.str();
  EXPECT_NE(out_.str().find("H = 0.403585"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("points: 15, reflected: 0"), std::string::npos);
}

TEST_F(KernelVerb, JsonOutputParsesAndBoundsReflect) {
  ASSERT_EQ(Run({"--seed", "1", "kernel", path_, "--lower", "growth=-2.5", "--draws", "500", "--json"}), 0)
      << err_.str();
  const auto j = nlohmann::json::parse(out_.str());
  EXPECT_EQ(j["parameters"][0], "growth");
  EXPECT_GT(j["components"][0]["reflected"].get<int>(), 0);
  EXPECT_EQ(j["draws"]["count"], 500);
  EXPECT_GE(j["draws"]["q05"][0].get<double>(), -2.5);
  EXPECT_EQ(j["draws"]["correlation"][0][0], 1.0);
}

TEST_F(KernelVerb, ErrorsPrintTheMessageAndExitWithOne) {
  EXPECT_EQ(Run({"kernel", path_, "--upper", "weight=3"}), 1);
  EXPECT_EQ(err_.str(), "Error: Parameter name weight not found\n");
  EXPECT_EQ(Run({"kernel", (dir_ / "missing.csv").string()}), 1);
  // A zero draw count is a usage error with exit 2, unlike the unknown parameter and missing file
  // above, which exit 1.
  EXPECT_EQ(Run({"kernel", path_, "--draws", "0"}), 2);
  EXPECT_EQ(Run({"kernel"}), 2);
}

}  // namespace
}  // namespace qf::cli
