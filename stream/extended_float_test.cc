/*
 * Checks the extended-float conversion against hand-built 10-byte encodings in both directions. It
 * also sweeps many double bit patterns through a full round trip, traces the decoder's
 * round-to-nearest-even boundaries and confirms that unnormal encodings raise EReadError. Results
 * are compared as raw 64-bit patterns wherever signed zeros or NaNs would make an ordinary double
 * comparison misleading.
 */
#include "stream/extended_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "stream/errors.h"

namespace qf {
namespace {

// Lays out an encoding the way the tests spell it: the 64-bit significand little-endian in bytes 0
// to 7, then the 16-bit sign-and-exponent word little-endian in bytes 8 and 9, so 1.0 is
// significand 0x8000000000000000 with top 0x3FFF.
ExtendedBytes Bytes(std::uint64_t significand, unsigned top) {
  ExtendedBytes b{};
  for (int i = 0; i < 8; ++i) b[static_cast<size_t>(i)] = static_cast<std::uint8_t>(significand >> (8 * i));
  b[8] = static_cast<std::uint8_t>(top & 0xFF);
  b[9] = static_cast<std::uint8_t>(top >> 8);
  return b;
}

TEST(ExtendedFloat, KnownEncodings) {
  struct Case {
    double value;
    std::uint64_t significand;
    unsigned top;
  };
  // Each case is checked both ways: encoding the value must give exactly these bytes, and decoding
  // these bytes must give the value's exact bits, which is what tells 0.0 from -0.0.
  const Case cases[] = {
      {1.0, 0x8000000000000000u, 0x3FFF},
      {-2.0, 0x8000000000000000u, 0xC000},
      {0.0, 0, 0},
      {-0.0, 0, 0x8000},
      {std::numeric_limits<double>::infinity(), 0x8000000000000000u, 0x7FFF},
      {-std::numeric_limits<double>::infinity(), 0x8000000000000000u, 0xFFFF},
      // The smallest denormal is written normalised: 2^-1074.
      {5e-324, 0x8000000000000000u, 16383 - 1074},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeExtended(c.value), Bytes(c.significand, c.top)) << c.value;
    const double back = DecodeExtended(Bytes(c.significand, c.top));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(c.value)) << c.value;
  }
}

TEST(ExtendedFloat, EveryKindOfDoubleRoundTripsBitForBit) {
  const std::uint64_t patterns[] = {0x0000000000000001u, 0x000FFFFFFFFFFFFFu, 0x0010000000000000u,
                                    0x3FB999999999999Au, 0x7FEFFFFFFFFFFFFFu, 0xFFF8000000000000u,
                                    0x7FF0000000000001u, 0x7FF8DEADBEEF0001u, 0x8000000000000123u,
                                    0x400921FB54442D18u};
  for (auto bits : patterns) {
    const double value = std::bit_cast<double>(bits);
    // Bits are compared so that NaN payloads count, since a NaN never equals itself as a double.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(DecodeExtended(EncodeExtended(value))), bits) << std::hex << bits;
  }
  // A sweep of exponents and significands across the whole range.
  std::uint64_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    // A 64-bit linear congruential step, wrapping modulo 2^64, gives 20000 arbitrary patterns in
    // which sign, exponent and significand bits all vary.
    state = state * 6364136223846793005u + 1442695040888963407u;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(DecodeExtended(EncodeExtended(std::bit_cast<double>(state)))),
              state);
  }
}

TEST(ExtendedFloat, OutOfRangeValuesRoundToNearestEven) {
  const double inf = std::numeric_limits<double>::infinity();
  // Too large for a double.
  EXPECT_EQ(DecodeExtended(Bytes(0x8000000000000000u, 16383 + 1024)), inf);
  EXPECT_EQ(DecodeExtended(Bytes(0x8000000000000000u, 0x8000 | (16383 + 5000))), -inf);
  // Just below the largest double's rounding threshold stays finite; at it, overflows.
  EXPECT_EQ(DecodeExtended(Bytes(0xFFFFFFFFFFFFFBFFu, 16383 + 1023)), std::numeric_limits<double>::max());
  EXPECT_EQ(DecodeExtended(Bytes(0xFFFFFFFFFFFFFC00u, 16383 + 1023)), inf);
  // Ties: 1 + 2^-53 rounds to 1 (even), 1 + 3*2^-53 rounds up to 1 + 2^-51.
  EXPECT_EQ(DecodeExtended(Bytes(0x8000000000000400u, 16383)), 1.0);
  EXPECT_EQ(DecodeExtended(Bytes(0x8000000000000C00u, 16383)), 1.0 + std::ldexp(1.0, -51));
  // Too small: exactly half the smallest denormal ties to zero, a bit more rounds up to it.
  EXPECT_EQ(DecodeExtended(Bytes(0x8000000000000000u, 16383 - 1075)), 0.0);
  EXPECT_EQ(DecodeExtended(Bytes(0x8000000000000001u, 16383 - 1075)), 5e-324);
  EXPECT_EQ(DecodeExtended(Bytes(0xC000000000000000u, 16383 - 1075)), 5e-324);
  EXPECT_EQ(DecodeExtended(Bytes(0xFFFFFFFFFFFFFFFFu, 16383 - 1200)), 0.0);
  // Exponent 1 lies far below the denormal range, so the result is a zero that keeps its sign.
  EXPECT_TRUE(std::signbit(DecodeExtended(Bytes(0x8000000000000000u, 0x8000 | 1))));
  // Extended precision beyond a double's 53 bits rounds the significand.
  EXPECT_EQ(DecodeExtended(Bytes(0xFFFFFFFFFFFFFFFFu, 16383)), 2.0);
  EXPECT_TRUE(std::isnan(DecodeExtended(Bytes(0xC000000000000001u, 0x7FFF))));
}

TEST(ExtendedFloat, UnnormalEncodingsAreRejected) {
  const ExtendedBytes bad[] = {
      Bytes(0x4000000000000000u, 0x3FFF),  // exponent set, integer bit clear
      Bytes(0x0000000000000000u, 0x7FFF),  // pseudo-infinity
      Bytes(0x4000000000000000u, 0x7FFF),  // pseudo-NaN
  };
  for (const auto& b : bad) {
    try {
      DecodeExtended(b);
      ADD_FAILURE() << "accepted an unnormal";
    } catch (const EReadError& e) {
      // The message is compared whole, so the decoder must raise it with nothing appended.
      EXPECT_STREQ(e.what(), "Invalid property value");
    }
  }
}

}  // namespace
}  // namespace qf
