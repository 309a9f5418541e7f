/*
 * Checks that a failed QF_CHECK raises EInternal naming its message and this file. It then checks
 * that ProgressReporter reports at the start, about every percent and at the end, remembers a
 * cancel, and never cancels with an empty callback.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream/check.h"
#include "stream/progress.h"

namespace qf {
namespace {

TEST(Check, FailedInvariantRaisesInternalErrorNamingFileAndLine) {
  try {
    QF_CHECK(1 + 1 == 3, "PDF boundaries incorrect");
    FAIL() << "no error";
  } catch (const EInternal& e) {
    const std::string m = e.what();
    EXPECT_EQ(m.rfind("Internal Error: PDF boundaries incorrect", 0), 0u) << m;
    EXPECT_NE(m.find("check_progress_test.cc:"), std::string::npos) << m;
  }
  EXPECT_NO_THROW(QF_CHECK(true, "never"));
}

TEST(ProgressReporter, ReportsAboutEveryPercentAndTheEndEvenForFewItems) {
  for (std::int64_t total : {1, 7, 100, 1000, 12345}) {
    std::vector<std::int64_t> seen;
    ProgressCallback cb = [&](std::int64_t done, std::int64_t t) {
      EXPECT_EQ(t, total);
      seen.push_back(done);
      return ProgressAnswer::Continue;
    };
    ProgressReporter r(cb, total);
    // Every count from 0 to total is passed, so the bounds below measure how many of them reach
    // the callback.
    for (std::int64_t i = 0; i <= total; ++i) ASSERT_TRUE(r.Report(i));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), total);
    // About one report per percent, plus the start and the end, gives at most 102. With fewer than
    // 100 items, at least one report per item is expected.
    EXPECT_LE(seen.size(), 102u) << total;
    EXPECT_GE(seen.size(), static_cast<size_t>(std::min<std::int64_t>(total, 100))) << total;
  }
}

TEST(ProgressReporter, CancelIsRememberedAndEmptyCallbackNeverCancels) {
  int calls = 0;
  ProgressCallback cb = [&](std::int64_t done, std::int64_t) {
    ++calls;
    return done >= 5 ? ProgressAnswer::Cancel : ProgressAnswer::Continue;
  };
  ProgressReporter r(cb, 10);
  std::int64_t i = 0;
  while (r.Report(i)) ++i;
  // Report(5) calls back and gets Cancel, so the loop stops with i at 5 after six calls, for
  // counts 0 to 5.
  EXPECT_EQ(i, 5);
  EXPECT_TRUE(r.Cancelled());
  // Once cancelled, Report returns false without calling back again, so the count stays at 6.
  EXPECT_FALSE(r.Report(6));
  EXPECT_EQ(calls, 6);
  ProgressCallback none;
  ProgressReporter quiet(none, 10);
  for (int k = 0; k <= 10; ++k) EXPECT_TRUE(quiet.Report(k));
}

}  // namespace
}  // namespace qf
