/*
 * Table-driven check of the three string converters. Each case names a converter, an input and the
 * UTF-8 it must produce, and EXPECT_EQ lets every case run even after one fails.
 */
#include "stream/text_encoding.h"

#include <gtest/gtest.h>

namespace qf {
namespace {

TEST(TextEncoding, Conversions) {
  struct Case {
    std::string (*fn)(std::string_view);
    std::string input;
    std::string expected;
  };
  // The UTF-16 inputs are built with an explicit length because they contain zero bytes, where a
  // plain literal would stop.
  const Case cases[] = {
      {Cp1252ToUtf8, "caf\xE9", "caf\xC3\xA9"},
      {Cp1252ToUtf8, "\x80\x81\x9F", "\xE2\x82\xAC\xC2\x81\xC5\xB8"},
      {SanitizeUtf8, "ok \xE2\x82\xAC", "ok \xE2\x82\xAC"},
      {SanitizeUtf8, "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                   // overlong
      {SanitizeUtf8, "\xED\xA0\x80", "\xEF\xBF\xBD"},                           // encoded surrogate
      {SanitizeUtf8, "\xE2\x82", "\xEF\xBF\xBD"},                               // truncated
      {SanitizeUtf8, "\xF4\x90\x80\x80", "\xEF\xBF\xBD"},                       // beyond U+10FFFF
      {Utf16LeToUtf8, std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},  // pair
      {Utf16LeToUtf8, std::string("\x00\xDC\x41\x00", 4),
       "\xEF\xBF\xBD"
       "A"},  // lone low
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.input), c.expected);
}

}  // namespace
}  // namespace qf
