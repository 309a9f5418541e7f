/*
 * Tests the number rule from both sides. A table gives texts that must or must not parse, with
 * their expected values, and another sets the cell and grid rules side by side. Further tests
 * check the sign of negative zero, fixed FormatNumber outputs, and a round trip over random bit
 * patterns. Each failure message quotes the text tried.
 */
#include "cellrange/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace qf {
namespace {

TEST(ParsePlainNumber, AcceptsPlainDecimalAndScientificNumbersOnly) {
  const struct {
    const char* text;
    bool number;
    double value;
  } cases[] = {
      {"0", true, 0.0},
      {"0.7", true, 0.7},
      {"-1.5e3", true, -1500.0},
      {"  42\t", true, 42.0},
      {"+3", true, 3.0},
      {".5", true, 0.5},
      {"-.25", true, -0.25},
      {"5.", true, 5.0},
      {"1E-2", true, 0.01},
      {"0e0", true, 0.0},
      {"-0", true, -0.0},
      {"10", true, 10.0},
      {"1234567890123.25", true, 1234567890123.25},
      {"-1e-300", true, -1e-300},
      {"007", false, 0},
      {"00", false, 0},
      {"-01", false, 0},
      {"1,5", false, 0},
      {"TRUE", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {".", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"e5", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"0x1A", false, 0},
      {"1 000", false, 0},
      {"1.2.3", false, 0},
      {"--1", false, 0},
      {"1e999", false, 0},
      {"12abc", false, 0},
      {"\xC2\xA0"
       "1",
       false, 0},
      {"1\n", false, 0},
  };
  for (const auto& c : cases) {
    const auto got = ParsePlainNumber(c.text);
    // ASSERT ends the test on a wrong verdict, since the value check below would otherwise read an
    // empty optional.
    ASSERT_EQ(got.has_value(), c.number) << '"' << c.text << '"';
    if (c.number) {
      // Doubles are compared exactly. This holds because the parser and the compiler both round
      // the same decimal to the nearest double.
      EXPECT_EQ(*got, c.value) << '"' << c.text << '"';
    }
  }
}

// The cell rule and the grid rule side by side: they differ only in the blanks a grid edit
// may carry around its number.
TEST(NumberRule, CellsAndGridEditsReadTheSameNumbersApartFromSurroundingBlanks) {
  // No case reads as -999, so value_or turns an empty result into a double that can be compared in
  // the same column.
  constexpr double kText = -999.0;  // stands for "read as text" in the table
  const struct {
    const char* text;
    double cell;
    double grid;
  } cases[] = {
      // clang-format off
      //  text             cell      grid
      {"0",              0.0,      0.0},
      {"0.7",            0.7,      0.7},
      {"-1.5e3",         -1500.0,  -1500.0},
      {"  42\t",         42.0,     42.0},
      {" 5\n",           kText,    5.0},
      {"\r\n-2.5\r\n",   kText,    -2.5},
      {"\f7\v",          kText,    7.0},
      {"007",            kText,    kText},
      {"1,5",            kText,    kText},
      {"TRUE",           kText,    kText},
      {"inf",            kText,    kText},
      {"nan",            kText,    kText},
      {"",               kText,    kText},
      {" \n ",           kText,    kText},
      {"5 6",            kText,    kText},
      // clang-format on
  };
  for (const auto& c : cases) {
    // Rows such as " 5\n" show the one difference between the rules: a cell keeps the line end and
    // reads as text, while the grid trims it and reads 5.
    EXPECT_EQ(ParsePlainNumber(c.text).value_or(kText), c.cell) << "cell \"" << c.text << '"';
    EXPECT_EQ(ParseGridNumber(c.text).value_or(kText), c.grid) << "grid \"" << c.text << '"';
  }
}

TEST(ParsePlainNumber, KeepsTheSignOfNegativeZero) {
  // EXPECT_EQ could not catch a lost sign here, because -0.0 == 0.0; signbit looks at the sign bit
  // itself.
  EXPECT_TRUE(std::signbit(*ParsePlainNumber("-0.0")));
}

TEST(FormatNumber, GivesKnownShortForms) {
  EXPECT_EQ(FormatNumber(0.1), "0.1");
  EXPECT_EQ(FormatNumber(-1e-300), "-1e-300");
  EXPECT_EQ(FormatNumber(1234567890123.25), "1234567890123.25");
  EXPECT_EQ(FormatNumber(3.0), "3");
  EXPECT_EQ(FormatNumber(std::nan("")), "nan");
  EXPECT_EQ(FormatNumber(-HUGE_VAL), "-inf");
}

TEST(FormatNumber, ReadsBackBitForBitOverRandomDoubles) {
  // The fixed seed gives the same 20000 draws on each run. bit_cast of raw 64-bit words reaches
  // every exponent, subnormals included.
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 20000; ++i) {
    const double v = std::bit_cast<double>(random());
    // NaNs and infinities are skipped, because FormatNumber writes them as words that read back as
    // text.
    if (!std::isfinite(v)) continue;
    const auto back = ParsePlainNumber(FormatNumber(v));
    // A subnormal that fails to parse is skipped, but one that does parse must still match bit for
    // bit.
    if (std::fpclassify(v) == FP_SUBNORMAL && !back) continue;  // beyond the range from_chars reads
    ASSERT_TRUE(back.has_value()) << FormatNumber(v);
    // Bits are compared rather than values, so that the sign of zero must survive the round trip
    // too.
    EXPECT_EQ(std::bit_cast<uint64_t>(*back), std::bit_cast<uint64_t>(v)) << FormatNumber(v);
  }
}

}  // namespace
}  // namespace qf
