#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/verb.h"
#include "core/assessment_basics.h"
#include "stream/message_test_support.h"

namespace qf::cli {
namespace {

class InspectVerb : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quillfin_inspect_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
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

std::string Head(const TKovaCatchEffort& doc) {
  std::ostringstream s;
  {
    TWriter w(s);
    doc.SaveHead(w);
  }
  return s.str();
}

TEST_F(InspectVerb, PrintsTheHeadAsTextAndJson) {
  TKovaCatchEffort doc;
  doc.SetInfo(BasicInfo::FisheryName, "Lagoon \xC3\xA9");
  doc.SetInfo(BasicInfo::TimeUnit, "years");
  const auto path = Write("a.qlf", Head(doc));
  ASSERT_EQ(Run({"inspect", path}), 0) << err_.str();
  EXPECT_NE(out_.str().find("Fishery Name: Lagoon \xC3\xA9"), std::string::npos);
  EXPECT_NE(out_.str().find("Model Type: 0 (Undefined)"), std::string::npos);

  ASSERT_EQ(Run({"inspect", path, "--json"}), 0);
  const auto j = nlohmann::json::parse(out_.str());
  EXPECT_EQ(j["version"], 5);
  EXPECT_EQ(j["name"], "Stock Enhancement");
  EXPECT_EQ(j["timeUnit"], "years");
  EXPECT_EQ(j["modelTypeText"], "Undefined");
}

TEST_F(InspectVerb, ReportsTheFormatVersionTheFileHolds) {
  std::ostringstream s;
  {
    TWriter w(s);
    w.WriteInteger(2);
    for (int i = 0; i < 6; ++i) w.WriteString("t");
    w.WriteInteger(1);
  }
  ASSERT_EQ(Run({"inspect", Write("v2.qlf", s.str()), "--json"}), 0);
  const auto j = nlohmann::json::parse(out_.str());
  EXPECT_EQ(j["version"], 2);
  EXPECT_EQ(j["modelTypeText"], "Logistic");
}

TEST_F(InspectVerb, BadFilesGiveTheSystemsMessageAndExitCodeOne) {
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {{"", "Stream read error"},
               {std::string("\x06\x00", 2), "Invalid property value"},
               {std::string("\x02\x06", 2), "Data file is corrupt or incorrect"},
               {std::string("\x02\x05\x14\xFF\xFF\xFF\x7F", 7), "Stream read error"}};
  for (const auto& c : cases) {
    const std::string path = Write("bad.qlf", c.bytes);
    EXPECT_EQ(Run({"inspect", path}), 1);
    // The system's message first; what broke may follow in parentheses, and the file last.
    const std::string said = err_.str();
    EXPECT_TRUE(test::StartsWith(said, c.message)) << said;
    EXPECT_TRUE(said.ends_with(" (in " + path + ")\n")) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
  }
  EXPECT_EQ(Run({"inspect", (dir_ / "missing.qlf").string()}), 1);
  EXPECT_EQ(Run({"inspect", dir_.string()}), 1);
  EXPECT_EQ(err_.str(), "Cannot open file " + dir_.string() + " (it is a directory)\n");
  EXPECT_EQ(Run({"inspect", "/dev/null"}), 1);
  EXPECT_EQ(err_.str(), "Cannot open file /dev/null (it is not a regular file)\n");
  EXPECT_EQ(Run({"inspect"}), 2);
  EXPECT_EQ(Run({"frobnicate"}), 2);
}

// Invalid UTF-8 in the file still gives valid JSON.
TEST_F(InspectVerb, JsonSurvivesMalformedText) {
  std::ostringstream s;
  {
    TWriter w(s);
    w.WriteInteger(5);
    for (int i = 0; i < 8; ++i) w.WriteString("x");
    w.WriteInteger(0);
  }
  std::string bytes = s.str();
  // Replace the name "x" (tag 6, length 1) with a tag 20 string holding a lone continuation byte.
  const std::string name = std::string("\x14\x01\x00\x00\x00\x80", 6);
  bytes.replace(2, 3, name);
  ASSERT_EQ(Run({"inspect", Write("u.qlf", bytes), "--json"}), 0) << err_.str();
  EXPECT_EQ(nlohmann::json::parse(out_.str())["name"], "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qf::cli
