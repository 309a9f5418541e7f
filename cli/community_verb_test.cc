/*
 * Runs the community verb through Dispatch on CSV tables written to a temporary folder made for
 * each test, and checks its exit codes, messages and JSON. One test simulates a broken-stick
 * community, fits it both through the verb and directly with the library, and requires the two
 * fits to agree. The others give bad tables or options, expecting exit 2 and a stated reason, or a
 * table no fit can match, expecting exit 1 with the model's message. Run clears both captured
 * streams first, so each check sees only that call's output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/verb.h"
#include "fisherydata/community_fixtures.h"
#include "stats/random.h"

namespace qf::cli {
namespace {

using qf::testing::BrokenStickAbundances;
using qf::testing::CommunityData;
using qf::testing::MakeCommunity;
using qf::testing::SimulateCommunity;

// The verb and the library read the same numbers and run the same fit.
constexpr double kSameFit = 1e-9;
// Tolerance for each species' rank weights summing to one.
constexpr double kRowSum = 1e-9;

// %.17g prints enough significant digits for a double to read back as the same value, so the verb
// fits exactly the numbers the library is given.
std::string Number(double x) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", x);
  return buffer;
}

// The header names species "Species 1", "Species 2" and so on, the names the first test expects
// back. Each row holds the step's effort and then every species' catch at that step.
std::string Csv(const CommunityData& d) {
  std::string s = "Effort";
  for (size_t j = 0; j < d.catches.size(); ++j) s.append(",Species ").append(std::to_string(j + 1));
  s += "\n";
  for (size_t t = 0; t < d.effort.size(); ++t) {
    s += Number(d.effort[t]);
    for (const auto& c : d.catches) s.append(",").append(Number(c[t]));
    s += "\n";
  }
  return s;
}

class CommunityVerb : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the random seed and the test name, so tests never share files.
    // TearDown removes the folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("quillfin_community_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    const auto path = (dir_ / name).string();
    // Binary mode writes the text byte for byte, so the table keeps its "\n" line ends on every
    // platform.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  int Run(const Args& args) {
    out_.str("");
    err_.str("");
    return Dispatch(args, out_, err_);
  }

  std::filesystem::path dir_;
  std::ostringstream out_, err_;
};

TEST_F(CommunityVerb, FitsTheBrokenStickAsTheLibraryDoes) {
  // Seeded before simulating, so each run of the test gets the same data.
  GlobalRan().Seed(5);
  const CommunityData d = SimulateCommunity(BrokenStickAbundances(5, 5000), true, true);
  const std::string path = Write("bs.csv", Csv(d));
  ASSERT_EQ(Run({"community", path, "--model", "brokenstick", "--json"}), 0) << err_.str();
  const auto j = nlohmann::json::parse(out_.str());
  auto library = MakeCommunity(d, smBrokenStick);
  library->Fit();
  const double N = j["parameters"]["Total population"].get<double>();
  // The tolerance is relative: it is scaled by the library's own value.
  EXPECT_NEAR(N, library->GetValue(0), kSameFit * library->GetValue(0));
  EXPECT_NEAR(j["logLikelihood"].get<double>(), -library->FitValue(),
              kSameFit * std::fabs(library->FitValue()));
  EXPECT_EQ(j["species"], 5);
  EXPECT_EQ(j["totalSpecies"], 5);
  ASSERT_EQ(j["speciesResults"].size(), 5u);
  for (size_t s = 0; s < 5; ++s) {
    const auto& r = j["speciesResults"][s];
    EXPECT_EQ(r["name"], "Species " + std::to_string(s + 1));
    double sum = 0.0;
    for (double w : r["rankWeights"]) sum += w;
    EXPECT_NEAR(sum, 1.0, kRowSum);
    // rankOf counts from 0 while the verb's ranks count from 1.
    EXPECT_EQ(r["mostLikelyRank"].get<int>(), d.rankOf[s] + 1);
  }
  // Progress lines go to err. The test checks that the feasibility and Brent stages and the first
  // evaluation were reported.
  EXPECT_NE(err_.str().find("Stage: feasibility"), std::string::npos);
  EXPECT_NE(err_.str().find("Stage: Brent"), std::string::npos);
  EXPECT_NE(err_.str().find("evaluation 1: "), std::string::npos);
  // Without --json the same fit in lines.
  ASSERT_EQ(Run({"community", path, "--model", "brokenstick"}), 0);
  EXPECT_NE(out_.str().find("Log-likelihood: "), std::string::npos);
  EXPECT_NE(out_.str().find("(Poisson catches, without the ln y! terms)"), std::string::npos);
}

struct BadCase {
  const char* name;
  std::string csv;  // empty: a path that does not exist
  Args options;
  const char* message;
};

TEST_F(CommunityVerb, BadInputExitsWithTwoAndSaysWhy) {
  const std::string good = "Effort,A,B\n10,5,3\n10,4,2\n";
  std::string wide = "Effort";
  // Builds a table with 25 species columns and one step of ones, one species more than the limit
  // the expected message names.
  for (int s = 1; s <= 25; ++s) wide.append(",S").append(std::to_string(s));
  wide += "\n10";
  for (int s = 1; s <= 25; ++s) wide += ",1";
  wide += "\n";
  const BadCase cases[] = {
      {"unreadable file", "", {"--model", "geometric"}, "cannot read"},
      {"one species", "Effort,A\n10,5\n", {"--model", "geometric"}, "at least two species"},
      {"text cell",
       "Effort,A,B\n10,5,3\n10,lots,2\n",
       {"--model", "geometric"},
       "a cell is neither a number nor empty: 'lots' (row 3, column 2)"},
      {"negative",
       "Effort,A,B\n10,5,3\n10,4,-2\n",
       {"--model", "geometric"},
       "negative or not finite: -2 (row 3, column 3)"},
      {"duplicate names", "Effort,A,A\n10,5,3\n", {"--model", "geometric"}, "two species are named 'A'"},
      {"no model", good, {}, "--model is required"},
      {"unknown model", good, {"--model", "power"}, "unknown model 'power'"},
      {"log normal", good, {"--model", "lognormal"}, "Log normal not supported yet"},
      {"unobserved negative",
       good,
       {"--model", "geometric", "--unobserved", "-1"},
       "--unobserved takes a whole number"},
      {"unobserved fraction",
       good,
       {"--model", "geometric", "--unobserved", "1.5"},
       "--unobserved takes a whole number"},
      {"too many species",
       wide,
       {"--model", "brokenstick"},
       "Error: a species abundance model can rank at most 24 species, not 25"},
  };
  for (const BadCase& c : cases) {
    // Each case rewrites bad.csv. missing.csv is never written, so that case cannot be read.
    const std::string path = c.csv.empty() ? (dir_ / "missing.csv").string() : Write("bad.csv", c.csv);
    Args args = {"community", path};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // Each case's name is attached to a failure so the failing case can be identified.
    EXPECT_EQ(Run(args), 2) << c.name << ": " << err_.str();
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << c.name << ": " << err_.str();
  }
}

TEST_F(CommunityVerb, AFitThatFailsExitsWithOneAndTheModelsMessage) {
  // Catches that rise with rank: no geometric curve falls through them.
  const std::string path = Write("flat.csv", "Effort,A,B\n10,0,0\n10,0,0\n");
  EXPECT_EQ(Run({"community", path, "--model", "geometric"}), 1);
  EXPECT_NE(err_.str().find("Geometric with this number of species could not be fitted to these data"),
            std::string::npos)
      << err_.str();
}

}  // namespace
}  // namespace qf::cli
