/*
 * Tests the writer's byte forms and the reader's rules by round trips through string streams. It
 * covers the narrowest integer tag, the float, string and Boolean layouts, reading across many
 * buffer refills, lenient Boolean and float reading, and old 8-bit and UTF-16 text. It also checks
 * the errors raised on bad input, where the stream is left after a reader is destroyed, and the
 * counted and owned sequences. Writers are destroyed before their output is taken.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "stream/errors.h"
#include "stream/message_test_support.h"
#include "stream/reader.h"
#include "stream/sequences.h"
#include "stream/writer.h"

namespace qf {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs fn on a writer over a string stream and returns the bytes; the inner block ends the
// writer's life before out.str() is read, so anything the writer emits at destruction is included.
template <class Fn>
Bytes Written(Fn fn) {
  std::ostringstream out;
  {
    TWriter w(out);
    fn(w);
  }
  const std::string s = out.str();
  return Bytes(s.begin(), s.end());
}

std::string AsString(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

TEST(Writer, IntegersUseTheNarrowestTag) {
  struct Case {
    std::int32_t value;
    Bytes bytes;
  };
  // Each bound and its neighbour across it show where the one-, two- and four-byte forms switch,
  // and each byte form is read back by a new reader.
  const Case cases[] = {
      {0, {2, 0}},
      {127, {2, 0x7F}},
      {-128, {2, 0x80}},
      {128, {3, 0x80, 0}},
      {-129, {3, 0x7F, 0xFF}},
      {32767, {3, 0xFF, 0x7F}},
      {32768, {4, 0, 0x80, 0, 0}},
      {100000, {4, 0xA0, 0x86, 0x01, 0}},
      {INT32_MIN, {4, 0, 0, 0, 0x80}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written([&](TWriter& w) { w.WriteInteger(c.value); }), c.bytes) << c.value;
    std::istringstream in(AsString(c.bytes));
    TReader r(in);
    EXPECT_EQ(r.ReadInteger(), c.value);
  }
}

TEST(Writer, FloatsStringsAndBooleansHaveTheirByteForms) {
  EXPECT_EQ(Written([](TWriter& w) { w.WriteFloat(1.0); }),
            (Bytes{5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}));
  EXPECT_EQ(Written([](TWriter& w) { w.WriteString(""); }), (Bytes{6, 0}));
  EXPECT_EQ(Written([](TWriter& w) { w.WriteBoolean(true); }), (Bytes{9}));
  EXPECT_EQ(Written([](TWriter& w) { w.WriteBoolean(false); }), (Bytes{8}));
  EXPECT_EQ(Written([](TWriter& w) { w.WriteString("\xC3\xA9"); }), (Bytes{20, 2, 0, 0, 0, 0xC3, 0xA9}));

  // 255 characters still fit the one-byte length, making 257 bytes with tag and length; 256 need
  // the four-byte length form, 1 + 4 + 256 = 261 bytes.
  const Bytes s255 = Written([](TWriter& w) { w.WriteString(std::string(255, 'a')); });
  ASSERT_EQ(s255.size(), 257u);
  EXPECT_EQ(s255[0], 6);
  EXPECT_EQ(s255[1], 255);
  const Bytes s256 = Written([](TWriter& w) { w.WriteString(std::string(256, 'a')); });
  ASSERT_EQ(s256.size(), 261u);
  EXPECT_EQ(Bytes(s256.begin(), s256.begin() + 5), (Bytes{12, 0, 1, 0, 0}));
}

TEST(Writer, BufferSizeDoesNotChangeTheBytes) {
  // More than one buffer's worth of values, read back in order.
  std::ostringstream out;
  {
    TWriter w(out);
    // 3000 rounds produce far more than TReader::kBufferSize bytes, so the reader refills many
    // times and values straddle buffer edges.
    for (int i = 0; i < 3000; ++i) {
      w.WriteInteger(i * 37);
      w.WriteFloat(i / 7.0);
      w.WriteString(std::string(static_cast<size_t>(i % 300), 'x'));
    }
  }
  std::istringstream in(out.str());
  TReader r(in);
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(r.ReadInteger(), i * 37);
    // Exact equality holds because a float is stored in a form that decodes back to the same
    // double.
    ASSERT_EQ(r.ReadFloat(), i / 7.0);
    ASSERT_EQ(r.ReadString(), std::string(static_cast<size_t>(i % 300), 'x'));
  }
  EXPECT_EQ(r.BytesRemaining(), 0u);
}

TEST(Reader, ReadingRules) {
  {  // A Boolean consumes any one tag; 9 alone is true.
    // The integer tag 2 is read as one Boolean without its payload byte, so the 9 after it is
    // taken as the next Boolean tag.
    std::istringstream in(AsString({2, 9, 8}));
    TReader r(in);
    EXPECT_FALSE(r.ReadBoolean());
    EXPECT_TRUE(r.ReadBoolean());
    EXPECT_FALSE(r.ReadBoolean());
  }
  {  // A Float may be stored as an integer of any width.
    std::istringstream in(AsString({2, 5, 3, 0x18, 0xFC, 19, 0, 0, 0, 0, 1, 0, 0, 0}));
    TReader r(in);
    EXPECT_EQ(r.ReadFloat(), 5.0);
    EXPECT_EQ(r.ReadFloat(), -1000.0);
    EXPECT_EQ(r.ReadFloat(), 4294967296.0);
  }
  {  // Old 8-bit strings are Windows-1252; UTF-16 is decoded.
    std::istringstream in(AsString({6, 3, 'b', 0xE9, 0x80, 18, 2, 0, 0, 0, 0xE9, 0, 0xAC, 0x20}));
    TReader r(in);
    EXPECT_EQ(r.ReadString(), "b\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(r.ReadString(), "\xC3\xA9\xE2\x82\xAC");
  }
}

TEST(Reader, BadInputRaisesTheStreamErrors) {
  struct Case {
    const char* what;
    Bytes bytes;
    int kind;  // 0 integer, 1 float, 2 string
    const char* message;
  };
  // Only the start of each message is compared, since the reader appends a detail after the fixed
  // text.
  const Case cases[] = {
      {"wrong tag for integer", {6, 0}, 0, "Invalid property value"},
      {"64-bit where integer expected", {19, 0, 0, 0, 0, 0, 0, 0, 0}, 0, "Invalid property value"},
      {"wrong tag for float", {8}, 1, "Invalid property value"},
      {"wrong tag for string", {2, 1}, 2, "Invalid property value"},
      {"empty stream", {}, 0, "Stream read error"},
      {"truncated integer", {4, 1, 2}, 0, "Stream read error"},
      {"truncated float", {5, 0, 0, 0}, 1, "Stream read error"},
      {"truncated string", {6, 5, 'a', 'b'}, 2, "Stream read error"},
      {"negative length", {12, 0xFF, 0xFF, 0xFF, 0xFF}, 2, "Stream read error"},
      {"2 GiB length in a tiny file", {12, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'}, 2, "Stream read error"},
      {"UTF-16 count beyond the data", {18, 3, 0, 0, 0, 'a', 0, 'b', 0}, 2, "Stream read error"},
  };
  for (const auto& c : cases) {
    std::istringstream in(AsString(c.bytes));
    // A fresh reader for each case, since a failed read leaves the position in the middle of a
    // value.
    TReader r(in);
    try {
      if (c.kind == 0) r.ReadInteger();
      if (c.kind == 1) r.ReadFloat();
      if (c.kind == 2) r.ReadString();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EReadError& e) {
      EXPECT_TRUE(test::StartsWith(e.what(), c.message)) << c.what << ": " << e.what();
    }
  }
}

TEST(Reader, MalformedUnicodeBecomesReplacementCharacters) {
  // The malformed unit in each string becomes one replacement character, while the characters
  // around it survive.
  std::istringstream in(AsString({20, 3, 0, 0, 0, 'a', 0xFF, 'b', 18, 2, 0, 0, 0, 0x00, 0xD8, 'c', 0}));
  TReader r(in);
  EXPECT_EQ(r.ReadString(),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(r.ReadString(),
            "\xEF\xBF\xBD"
            "c");
}

TEST(Reader, DestroyingTheReaderLeavesTheStreamAfterTheLastByteConsumed) {
  std::string data = AsString({2, 7, 2, 8});
  // The 5000 filler bytes make the first reader buffer far past the two bytes it consumes, so the
  // test shows the destructor seeks back rather than leaving the stream where Fill stopped.
  data += std::string(5000, 'z');
  std::istringstream in(data);
  {
    TReader r(in);
    EXPECT_EQ(r.ReadInteger(), 7);
  }
  // Position 2 is just past the first integer's tag and payload byte.
  EXPECT_EQ(in.tellg(), std::streampos(2));
  TReader next(in);
  EXPECT_EQ(next.ReadInteger(), 8);
}

TEST(Sequences, ArraysRoundTripAndCountsAreChecked) {
  const TVariateArray floats = {1.5, -2.25, 1e300};
  const TIntegerArray ints = {1, -70000, 300};
  const TBooleanArray bools = {true, false, true};
  const TStringArray strings = {"a", "", "\xC3\xA9t\xC3\xA9"};
  const TVariateMatrix matrix = {{1, 2}, {}, {3}};
  std::ostringstream out;
  {
    TWriter w(out);
    WriteVariateArray(w, floats);
    WriteIntegerArray(w, ints);
    WriteBooleanArray(w, bools);
    WriteStringArray(w, strings);
    WriteVariateMatrix(w, matrix);
    WriteVariateArray(w, {});
  }
  std::istringstream in(out.str());
  TReader r(in);
  // Targets start with stale contents to show that each array read replaces them rather than
  // appending.
  TVariateArray f{9};
  TIntegerArray i;
  TBooleanArray b;
  TStringArray s;
  TVariateMatrix m;
  TVariateArray empty{1, 2};
  ReadVariateArray(r, f);
  ReadIntegerArray(r, i);
  ReadBooleanArray(r, b);
  ReadStringArray(r, s);
  ReadVariateMatrix(r, m);
  ReadVariateArray(r, empty);
  EXPECT_EQ(f, floats);
  EXPECT_EQ(i, ints);
  EXPECT_EQ(b, bools);
  EXPECT_EQ(s, strings);
  EXPECT_EQ(m, matrix);
  EXPECT_TRUE(empty.empty());

  // A count far beyond the remaining bytes fails before allocating.
  std::istringstream huge(AsString({4, 0xFF, 0xFF, 0xFF, 0x7F, 2, 1}));
  TReader hr(huge);
  TVariateArray target;
  EXPECT_THROW(ReadVariateArray(hr, target), EReadError);
  // Negative counts give an empty array.
  std::istringstream negative(AsString({2, 0xFF}));
  TReader nr(negative);
  TIntegerArray none{4};
  // A negative count reads as zero, so the element already there is cleared.
  ReadIntegerArray(nr, none);
  EXPECT_TRUE(none.empty());
}

TEST(Sequences, StringListsAppendAndZeroCountLeavesThemAlone) {
  std::ostringstream out;
  {
    TWriter w(out);
    WriteStringList(w, {"b", "c"});
    WriteStringList(w, {});
  }
  std::istringstream in(out.str());
  TReader r(in);
  TStringList list = {"a"};
  ReadStringList(r, list);
  EXPECT_EQ(list, (TStringList{"a", "b", "c"}));
  // The second list was written empty, so its zero count leaves the three entries as they were.
  ReadStringList(r, list);
  EXPECT_EQ(list.size(), 3u);
}

// loads counts calls of the load function, which tells a reloaded object from a newly created one.
struct Item {
  double value = 0;
  int loads = 0;
};

TEST(Sequences, OwnedArraysReloadInPlaceAndFreeEmptyEntries) {
  std::vector<std::unique_ptr<Item>> saved;
  saved.push_back(std::make_unique<Item>(Item{1.0}));
  saved.push_back(nullptr);
  saved.push_back(std::make_unique<Item>(Item{3.0}));
  std::ostringstream out;
  {
    TWriter w(out);
    WriteOwnedArray(w, saved, [](TWriter& w2, const Item& it) { w2.WriteFloat(it.value); });
  }
  std::vector<std::unique_ptr<Item>> target;
  target.push_back(std::make_unique<Item>());
  target.push_back(std::make_unique<Item>());
  // Five targets against three saved entries: the two extra are freed by the resize, the second is
  // freed because its saved entry is empty, and the first and third already exist and are reloaded
  // in place.
  for (int k = 0; k < 3; ++k) target.push_back(std::make_unique<Item>());
  Item* first = target[0].get();
  std::istringstream in(out.str());
  TReader r(in);
  ReadOwnedArray(
      r, target,
      [](TReader& r2, Item& it) {
        it.value = r2.ReadFloat();
        ++it.loads;
      },
      [](TReader& r2) {
        return std::make_unique<Item>(Item{r2.ReadFloat(), 0});
      });
  ASSERT_EQ(target.size(), 3u);
  EXPECT_EQ(target[0].get(), first);  // reloaded, not replaced
  EXPECT_EQ(target[0]->loads, 1);
  EXPECT_EQ(target[0]->value, 1.0);
  EXPECT_EQ(target[1], nullptr);
  EXPECT_EQ(target[2]->value, 3.0);
}

}  // namespace
}  // namespace qf
