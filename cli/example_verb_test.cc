/*
 * Runs the example verb through Dispatch and captures both streams. With default options the
 * projection must sit at the equilibrium, so every step's biomass matches the first step's and
 * every step's catch matches the yield now. Bad options must exit 2 with a message naming the
 * option and nothing on the output stream.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/verb.h"

namespace qf::cli {
namespace {

// The equilibrium is the projection's fixed point: every step repeats it to about 1e-10.
constexpr double kFixedPoint = 1e-9;

int RunVerb(const Args& args, std::string& out, std::string& err) {
  std::ostringstream o, e;
  const int code = Dispatch(args, o, e);
  out = o.str();
  err = e.str();
  return code;
}

TEST(ExampleVerb, DefaultsGiveAFlatProjectionAtTheYieldNow) {
  std::string out, err;
  ASSERT_EQ(RunVerb({"example", "sole", "--json"}, out, err), 0) << err;
  const nlohmann::json j = nlohmann::json::parse(out);
  for (const char* key :
       {"ageCount", "unexploitedBiomass", "equilibrium", "yieldNow", "referencePoints", "biomass", "catch"}) {
    EXPECT_TRUE(j.contains(key)) << key;
  }
  for (const char* key : {"total", "wild", "hatchery", "stocked", "wildSSB", "hatcherySSB", "stockedSSB"}) {
    EXPECT_TRUE(j["equilibrium"].contains(key)) << key;
  }
  // Ten reference points, and 50 steps by default.
  EXPECT_EQ(j["referencePoints"].size(), 10u);
  ASSERT_EQ(j["biomass"].size(), 50u);
  ASSERT_EQ(j["catch"].size(), 50u);
  const double yieldNow = j["yieldNow"];
  const double first = j["biomass"][0];
  for (size_t t = 0; t < 50; ++t) {
    // The tolerance is relative, scaled by the first biomass and by the yield now.
    EXPECT_NEAR(j["biomass"][t].get<double>(), first, kFixedPoint * first) << t;
    EXPECT_NEAR(j["catch"][t].get<double>(), yieldNow, kFixedPoint * yieldNow) << t;
  }
}

TEST(ExampleVerb, BadOptionsAreNamed) {
  const std::vector<std::pair<Args, const char*>> cases = {
      {{"example", "sole", "--effort", "-1"}, "--effort"},
      {{"example", "sole", "--effort", "inf"}, "--effort"},
      {{"example", "sole", "--stocking-density", "-5"}, "--stocking-density"},
      {{"example", "sole", "--stocking-density", "nan"}, "--stocking-density"},
      {{"example", "sole", "--stocking-size", "1000"}, "--stocking-size"},
      {{"example", "sole", "--steps", "0"}, "--steps"},
      {{"example", "sole", "--steps", "501"}, "--steps"},
      {{"example", "cod"}, "sole"},
  };
  // args.back() labels a failure by the value or word that was refused.
  for (const auto& [args, says] : cases) {
    std::string out, err;
    EXPECT_EQ(RunVerb(args, out, err), 2) << args.back();
    EXPECT_NE(err.find(says), std::string::npos) << err;
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
}  // namespace qf::cli
