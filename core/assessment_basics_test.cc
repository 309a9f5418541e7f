/*
 * Tests the head of TAssessmentBasics: the bytes a new document writes, reading heads of every
 * accepted version, rejecting versions and model types out of range, round trips of long and
 * non-ASCII texts, and robustness against truncated and bit-flipped heads. HeadOf writes with the
 * document's SaveHead; OldHead writes a version, a list of texts and a model type directly, so a
 * test can build a head of any version.
 */
#include "core/assessment_basics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qf {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string HeadOf(const TAssessmentBasics& doc) {
  std::ostringstream out;
  {
    TWriter w(out);
    doc.SaveHead(w);
  }
  return out.str();
}

// A head as an old version of the program wrote it.
std::string OldHead(int version, const std::vector<std::string>& texts, int modelType) {
  std::ostringstream out;
  {
    TWriter w(out);
    w.WriteInteger(version);
    for (const auto& t : texts) w.WriteString(t);
    w.WriteInteger(modelType);
  }
  return out.str();
}

TEST(AssessmentBasics, NewDocumentWritesTheDocumentedHead) {
  // The expected head is built byte by byte from a fixed prefix, the default name's characters,
  // two bytes for each of the seven empty texts, and a tail.
  Bytes expected = {2, 6, 6, 17};
  for (char c : std::string("Stock Enhancement")) expected.push_back(static_cast<std::uint8_t>(c));
  for (int i = 0; i < 7; ++i) {
    expected.push_back(6);
    expected.push_back(0);
  }
  expected.push_back(2);
  expected.push_back(0);
  const std::string head = HeadOf(TAssessmentBasics());
  EXPECT_EQ(Bytes(head.begin(), head.end()), expected);
}

TEST(AssessmentBasics, HeadsOfEveryAcceptedVersionRead) {
  struct Case {
    int version;
    std::vector<std::string> texts;
    std::string lengthUnit, timeUnit;
  };
  const std::vector<std::string> six = {"N", "Fishery", "Area", "Group", "kg", "boat days"};
  // Each case lists the texts its version holds: six for version 2, then the time unit, then the
  // length unit before it.
  auto plus = [&](std::vector<std::string> extra) {
    auto all = six;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  const Case cases[] = {
      {2, six, "old length", "old time"},        {3, plus({"years"}), "old length", "years"},
      {4, plus({"cm", "years"}), "cm", "years"}, {5, plus({"cm", "months"}), "cm", "months"},
      {6, plus({"mm", "weeks"}), "mm", "weeks"},
  };
  for (const auto& c : cases) {
    TAssessmentBasics doc;
    // Preset texts show which fields a version lacks: those must keep these values after reading.
    doc.SetInfo(BasicInfo::LengthUnit, "old length");
    doc.SetInfo(BasicInfo::TimeUnit, "old time");
    std::istringstream in(OldHead(c.version, c.texts, 3));
    TReader r(in);
    // LoadHead returns the stream's version, while Version() stays 6.
    EXPECT_EQ(doc.LoadHead(r), c.version);
    EXPECT_EQ(doc.Version(), 6) << "reading leaves the document's own version";
    EXPECT_EQ(doc.Name(), "N");
    EXPECT_EQ(doc.Info(BasicInfo::EffortUnit), "boat days");
    EXPECT_EQ(doc.Info(BasicInfo::LengthUnit), c.lengthUnit) << c.version;
    EXPECT_EQ(doc.Info(BasicInfo::TimeUnit), c.timeUnit) << c.version;
    EXPECT_EQ(doc.ModelType(), 3);
    // Every byte of the head must be consumed, whatever the version.
    EXPECT_EQ(r.BytesRemaining(), 0u);
  }
}

TEST(AssessmentBasics, WrongVersionsAndModelTypesAreRejected) {
  // Versions 1, 7 and -5 lie outside 2..6; model types 4 and -1 lie outside 0..3.
  const std::vector<std::string> eight(8, "x");
  const struct {
    int version, modelType;
    const char* message;
  } cases[] = {{1, 0, "Data file is corrupt or incorrect"},
               {7, 0, "Data file is corrupt or incorrect"},
               {-5, 0, "Data file is corrupt or incorrect"},
               {5, 4, "Kova unknown type"},
               {5, -1, "Kova unknown type"}};
  for (const auto& c : cases) {
    TAssessmentBasics doc;
    std::istringstream in(OldHead(c.version, eight, c.modelType));
    TReader r(in);
    try {
      doc.LoadHead(r);
      ADD_FAILURE() << "accepted version " << c.version << " type " << c.modelType;
    } catch (const EKova& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(AssessmentBasics, TextsRoundTripIncludingLongAndNonAscii) {
  TAssessmentBasics doc;
  doc.SetName("Lagune b\xC3\xA9ta \xE2\x82\xAC");
  doc.SetInfo(BasicInfo::FisheryName, std::string(300, 'F'));
  doc.SetInfo(BasicInfo::TimeUnit, "years");
  const std::string head = HeadOf(doc);
  // The name holds no 'F', so find lands on the fishery name, and the byte five before it is its
  // tag.
  EXPECT_EQ(static_cast<std::uint8_t>(head[head.find('F') - 5]), 12)
      << "300 ASCII characters use the long tag";
  TAssessmentBasics back;
  std::istringstream in(head);
  TReader r(in);
  back.LoadHead(r);
  EXPECT_EQ(back.Name(), doc.Name());
  EXPECT_EQ(back.Info(BasicInfo::FisheryName), std::string(300, 'F'));
  EXPECT_EQ(back.Info(BasicInfo::TimeUnit), "years");
  EXPECT_EQ(ModelTypeText(3), "Stock Enhancement");
  EXPECT_EQ(BasicInfoLabel(BasicInfo::LengthUnit), "Length Unit");
}

// Every truncated or bit-flipped copy of a valid head either reads or raises one of the
// documented errors: never a crash, a hang or an unexpected exception.
TEST(AssessmentBasics, DamagedHeadsReadOrRaiseTheDocumentedErrors) {
  TAssessmentBasics source;
  source.SetName("Sole \xC3\xA9");
  source.SetInfo(BasicInfo::FisheryArea, std::string(280, 'a'));
  source.SetInfo(BasicInfo::CatchUnit, "t");
  const std::string head = HeadOf(source);
  const std::set<std::string> allowed = {"Stream read error", "Invalid property value",
                                         "Data file is corrupt or incorrect", "Kova unknown type"};
  auto attempt = [&](const std::string& bytes) {
    TAssessmentBasics doc;
    std::istringstream in(bytes);
    TReader r(in);
    try {
      doc.LoadHead(r);
    } catch (const Error& e) {
      // The system's message comes first; what broke may follow in parentheses.
      const std::string message = e.what();
      // Only the part of the message before " (" must be one of the allowed messages.
      EXPECT_TRUE(allowed.count(message.substr(0, message.find(" (")))) << message;
    }
  };
  // Every proper prefix, from the empty string to one byte short, is read.
  for (size_t n = 0; n < head.size(); ++n) attempt(head.substr(0, n));
  // A fixed seed makes the damaged copies the same on each run.
  std::uint32_t state = 7;
  for (int i = 0; i < 20000; ++i) {
    std::string damaged = head;
    // One to four bit flips per copy, cycling with i.
    const int flips = 1 + i % 4;
    for (int f = 0; f < flips; ++f) {
      state = state * 134775813u + 1u;
      // The flipped byte's position and the bit within it come from different bits of the state.
      const size_t at = (state >> 8) % damaged.size();
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << ((state >> 4) % 8)));
    }
    attempt(damaged);
  }
}

}  // namespace
}  // namespace qf
