/*
 * Checks how axis labels are written in both formats, that an unknown format falls back to
 * grouping, and that a scene records each series' axis side.
 */
#include "chartdata/chart_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qf {
namespace {

TEST(FormatAxisLabel, WritesBothFormatsAsTheLabelsShowThem) {
  struct Case {
    double value;
    std::string_view format;
    const char* text;
  };
  // The cases include rounding to three decimals (999.9996 gives "1,000"), a small negative that
  // rounds to zero and drops its minus sign, and a three-digit exponent for 1e123.
  const Case cases[] = {
      {1234.5678, kGroupedLabelFormat, "1,234.568"},
      {0.5, kGroupedLabelFormat, "0.5"},
      {2, kGroupedLabelFormat, "2"},
      {1000000, kGroupedLabelFormat, "1,000,000"},
      {-0.0004, kGroupedLabelFormat, "0"},
      {-1234567.25, kGroupedLabelFormat, "-1,234,567.25"},
      {999.9996, kGroupedLabelFormat, "1,000"},
      {100, kGroupedLabelFormat, "100"},
      {12345, kScientificLabelFormat, "1.23E+04"},
      {0.000123, kScientificLabelFormat, "1.23E-04"},
      {0, kScientificLabelFormat, "0.00E+00"},
      {-98765, kScientificLabelFormat, "-9.88E+04"},
      {1e123, kScientificLabelFormat, "1.00E+123"},
      {std::numeric_limits<double>::quiet_NaN(), kGroupedLabelFormat, "nan"},
      {-std::numeric_limits<double>::infinity(), kScientificLabelFormat, "-inf"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatAxisLabel(c.value, c.format), c.text) << c.value << " " << c.format;
}

TEST(FormatAxisLabel, AnUnknownFormatGroups) {
  // Any format other than the scientific one groups thousands, so "0.0" still yields a comma and
  // up to three decimals.
  EXPECT_EQ(FormatAxisLabel(12345.5, "0.0"), "12,345.5");
}

TEST(ChartScene, KnowsWhetherASeriesSitsOnTheRightAxis) {
  ChartSeries a, b;
  ChartScene scene;
  scene.Add(a);
  EXPECT_FALSE(scene.UsesRightAxis());
  scene.Add(b, ChartAxisSide::Right);
  EXPECT_TRUE(scene.UsesRightAxis());
  // Add stores the address of the series it is given, so the scene refers to b itself.
  EXPECT_EQ(scene.series[1].series, &b);
}

}  // namespace
}  // namespace qf
