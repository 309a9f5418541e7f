// The vectors of the numerical layer draw through GlobalRan once it exists.
#include <gtest/gtest.h>

#include <vector>

#include "numeric/vector.h"
#include "stats/random.h"

namespace qf {
namespace {

TEST(RandomVector, SeededGlobalRanDrivesFillRandom) {
  GlobalRan().Seed(2024);
  TVector v(7);
  v.FillRandom();
  TRan twin(2024);
  for (int i = 0; i < v.GetLength(); ++i) EXPECT_EQ(v[i], twin.NormalDeviate()) << i;
  // The partner of the last pair is still cached in both generators.
  EXPECT_EQ(GlobalRan().NormalDeviate(), twin.NormalDeviate());
}

TEST(RandomVector, SeededGlobalRanDrivesResampleResiduals) {
  const TVector fitted{10, 20, 30, 40, 50};
  const TVector residuals{0.1, 0.2, 0.3, 0.4, 0.5};
  const TVector scale{1, 2, 3, 4, 5};
  for (const TVector* s : {static_cast<const TVector*>(nullptr), &scale}) {
    GlobalRan().Seed(31);
    TVector v(5);
    v.ResampleResiduals(fitted, residuals, s);
    TRan twin(31);
    for (int i = 0; i < 5; ++i) {
      const int k = twin.IntegerDeviate(5);
      const double expected = fitted[i] + residuals[k] * (s != nullptr ? scale[i] : 1.0);
      EXPECT_EQ(v[i], expected) << i;
    }
  }
  // The same seed gives the same resample.
  GlobalRan().Seed(31);
  TVector first(5);
  first.ResampleResiduals(fitted, residuals, &scale);
  GlobalRan().Seed(31);
  TVector again(5);
  again.ResampleResiduals(fitted, residuals, &scale);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(first[i], again[i]);
}

}  // namespace
}  // namespace qf
