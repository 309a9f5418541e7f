/*
 * Tests the inspect verb end to end. Each test builds a new assessment in memory, saves it through
 * TWriter into a byte string, edits those bytes where needed, writes them to a per-test directory
 * and runs inspect through Dispatch. The checks cover the text and JSON output of a default
 * document, the format version read back from the file, exit code 1 with a two-line message for
 * unreadable files, usage errors, and valid JSON from malformed strings.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/verb.h"
#include "core/assessment_basics.h"
#include "core/assessment_document.h"
#include "stream/message_test_support.h"

namespace qf::cli {
namespace {

class InspectVerb : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name combines the run's random seed and the test name, so neither separate
    // runs nor separate tests share files.
    dir_ = std::filesystem::temp_directory_path() /
           ("quillfin_inspect_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = (dir_ / name).string();
    // Binary mode writes the bytes exactly as given, with no newline translation, which the
    // byte-edited cases depend on.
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

std::string FileOf(TKovaCatchEffort& doc) {
  std::ostringstream s;
  {
    // The writer lives only in this inner block, so it is destroyed before the stream's contents
    // are taken below.
    TWriter w(s);
    doc.Save(w);
  }
  return s.str();
}

TEST_F(InspectVerb, PrintsTheWholeDocumentAsTextAndJson) {
  auto doc = TKovaCatchEffort::NewAssessment();
  doc->SetInfo(BasicInfo::FisheryName, "Lagoon \xC3\xA9");
  doc->SetInfo(BasicInfo::TimeUnit, "years");
  const auto path = Write("a.qlf", FileOf(*doc));
  ASSERT_EQ(Run({"inspect", path}), 0) << err_.str();
  EXPECT_NE(out_.str().find("Fishery Name: Lagoon \xC3\xA9"), std::string::npos);
  EXPECT_NE(out_.str().find("Model Type: 3 (Stock Enhancement)"), std::string::npos);
  EXPECT_NE(out_.str().find("Gear  0 (Logistic)"), std::string::npos);
  EXPECT_NE(out_.str().find("[ ] Controls set"), std::string::npos);

  ASSERT_EQ(Run({"inspect", path, "--json"}), 0);
  const auto j = nlohmann::json::parse(out_.str());
  EXPECT_EQ(j["version"], 6);
  EXPECT_EQ(j["name"], "Stock Enhancement");
  EXPECT_EQ(j["timeUnit"], "years");
  EXPECT_EQ(j["modelTypeText"], "Stock Enhancement");
  EXPECT_EQ(j["modelFixed"], false);
  EXPECT_TRUE(j["nameList"].is_null());
  EXPECT_EQ(j["species"][0]["name"], "Species");
  EXPECT_EQ(j["parameters"].size(), 21u);
  EXPECT_TRUE(j["parameters"][0]["density"].is_null());
  EXPECT_EQ(j["scenarios"].size(), 1u);
  EXPECT_EQ(j["scenarios"][0]["controls"].size(), 8u);
  EXPECT_EQ(j["currentScenario"], 0);
  EXPECT_EQ(j["controlsSet"], false);
  EXPECT_EQ(j["status"]["economics"][0]["text"], "Economic model set");
}

// Versions 5 and 6 lay out a document without densities alike: the file's own version is shown.
TEST_F(InspectVerb, ReportsTheFormatVersionTheFileHolds) {
  auto doc = TKovaCatchEffort::NewAssessment();
  std::string bytes = FileOf(*doc);
  // The test treats the second byte as the format version; after it is rewritten to 5, the file
  // must still open and report 5.
  ASSERT_EQ(bytes[1], 6);
  bytes[1] = 5;
  ASSERT_EQ(Run({"inspect", Write("v5.qlf", bytes), "--json"}), 0) << err_.str();
  EXPECT_EQ(nlohmann::json::parse(out_.str())["version"], 5);
}

TEST_F(InspectVerb, BadFilesGiveTheSystemsMessageWhereReadingStoppedAndExitCodeOne) {
  auto doc = TKovaCatchEffort::NewAssessment();
  const std::string whole = FileOf(*doc);
  const struct {
    std::string bytes;
    const char* message;
    const char* where;
  } cases[] = {
      {"", "Stream read error", "Reading stopped in head at byte 0"},
      {std::string("\x06\x00", 2), "Invalid property value", "Reading stopped in head at byte "},
      {std::string("\x02\x07", 2), "Data file is corrupt or incorrect", "Reading stopped in head at byte 2"},
      {std::string("\x02\x05\x14\xFF\xFF\xFF\x7F", 7), "Stream read error", "Reading stopped in head"},
      {whole.substr(0, whole.size() - 1), "Stream read error", "Reading stopped in model fixed"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Run({"inspect", Write("bad.qlf", c.bytes)}), 1);
    // The system's message first (what broke may follow in parentheses), then where reading
    // stopped on a line of its own.
    const std::string err = err_.str();
    EXPECT_TRUE(test::StartsWith(err.substr(0, err.find('\n')), c.message)) << err;
    // The where text must begin right after the first newline, that is, at the very start of the
    // second line.
    EXPECT_EQ(err.find(c.where, err.find('\n')), err.find('\n') + 1) << err;
  }
  // A missing file also exits 1, and its message begins with Cannot open file.
  EXPECT_EQ(Run({"inspect", (dir_ / "missing.qlf").string()}), 1);
  EXPECT_EQ(err_.str().rfind("Cannot open file", 0), 0u);
  // No file name, or a verb that Dispatch does not know, exits with code 2.
  EXPECT_EQ(Run({"inspect"}), 2);
  EXPECT_EQ(Run({"frobnicate"}), 2);
}

// Invalid UTF-8 in the file still gives valid JSON.
TEST_F(InspectVerb, JsonSurvivesMalformedText) {
  auto doc = TKovaCatchEffort::NewAssessment();
  doc->SetName("x");
  std::string bytes = FileOf(*doc);
  // Replace the name "x" (tag 6, length 1) with a tag 20 string holding a lone continuation byte.
  ASSERT_EQ(bytes.substr(2, 3), std::string("\x06\x01x", 3));
  bytes.replace(2, 3, std::string("\x14\x01\x00\x00\x00\x80", 6));
  ASSERT_EQ(Run({"inspect", Write("u.qlf", bytes), "--json"}), 0) << err_.str();
  // The name comes back as the replacement character in place of the invalid byte, and the output
  // still parses as JSON.
  EXPECT_EQ(nlohmann::json::parse(out_.str())["name"], "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qf::cli
