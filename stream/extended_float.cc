#include "stream/extended_float.h"

#include <bit>

#include "stream/errors.h"

namespace qf {
namespace {

constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kDoubleFraction = (std::uint64_t{1} << 52) - 1;
constexpr int kExtendedBias = 16383;
constexpr int kDoubleBias = 1023;

ExtendedBytes Pack(bool negative, unsigned exponent, std::uint64_t significand) {
  ExtendedBytes out{};
  for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<std::uint8_t>(significand >> (8 * i));
  const unsigned top = (negative ? 0x8000u : 0u) | (exponent & 0x7FFFu);
  out[8] = static_cast<std::uint8_t>(top & 0xFFu);
  out[9] = static_cast<std::uint8_t>(top >> 8);
  return out;
}

// Rounds significand * 2^(unbiased - 63) to a double's bit pattern (without the sign).
std::uint64_t RoundToDoubleBits(int unbiased, std::uint64_t significand) {
  constexpr std::uint64_t kInfinityBits = std::uint64_t{0x7FF} << 52;
  if (unbiased > kDoubleBias) return kInfinityBits;
  // Number of low significand bits that do not fit: 11 for a normal result, more for a denormal.
  int shift = 11;
  std::uint64_t exponentField = 0;
  if (unbiased >= 1 - kDoubleBias) {
    exponentField = static_cast<std::uint64_t>(unbiased + kDoubleBias - 1);
  } else {
    shift += (1 - kDoubleBias) - unbiased;
    if (shift > 64) return 0;  // below half the smallest denormal
  }
  const std::uint64_t kept = shift < 64 ? significand >> shift : 0;
  const std::uint64_t rest = shift < 64 ? significand & ((std::uint64_t{1} << shift) - 1) : significand;
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  std::uint64_t mantissa = kept;
  if (rest > half || (rest == half && (kept & 1u) != 0)) ++mantissa;
  // The hidden bit of a normal mantissa adds one to the exponent field, and a carry out of
  // rounding moves into the exponent naturally; a denormal carry becomes the smallest normal.
  const std::uint64_t bits = (exponentField << 52) + mantissa;
  return bits >= kInfinityBits ? kInfinityBits : bits;
}

}  // namespace

ExtendedBytes EncodeExtended(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const auto exponent = static_cast<unsigned>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & kDoubleFraction;
  if (exponent == 0x7FF) {
    // Infinity keeps only the integer bit; NaN keeps its payload and quiet bit.
    return Pack(negative, 0x7FFF, kIntegerBit | (fraction << 11));
  }
  if (exponent == 0) {
    if (fraction == 0) return Pack(negative, 0, 0);
    const int leading = std::countl_zero(fraction);
    const int unbiased = -1074 + 63 - leading;
    return Pack(negative, static_cast<unsigned>(unbiased + kExtendedBias), fraction << leading);
  }
  const int unbiased = static_cast<int>(exponent) - kDoubleBias;
  return Pack(negative, static_cast<unsigned>(unbiased + kExtendedBias), kIntegerBit | (fraction << 11));
}

double DecodeExtended(const ExtendedBytes& bytes) {
  std::uint64_t significand = 0;
  for (int i = 7; i >= 0; --i) significand = (significand << 8) | bytes[static_cast<size_t>(i)];
  const unsigned top = static_cast<unsigned>(bytes[8]) | (static_cast<unsigned>(bytes[9]) << 8);
  const std::uint64_t sign = static_cast<std::uint64_t>(top >> 15) << 63;
  const unsigned exponent = top & 0x7FFFu;

  if (exponent == 0x7FFF) {
    if ((significand & kIntegerBit) == 0) throw EReadError(kInvalidPropertyValue);
    const std::uint64_t payload = (significand & ~kIntegerBit) >> 11;
    if ((significand & ~kIntegerBit) == 0) return std::bit_cast<double>(sign | (std::uint64_t{0x7FF} << 52));
    // A NaN whose payload lies only in the dropped low bits stays a (quiet) NaN.
    const std::uint64_t fraction = payload != 0 ? payload : (std::uint64_t{1} << 51);
    return std::bit_cast<double>(sign | (std::uint64_t{0x7FF} << 52) | fraction);
  }
  if (exponent == 0) {
    // Extended denormals lie far below the smallest double denormal.
    return std::bit_cast<double>(sign);
  }
  if ((significand & kIntegerBit) == 0) throw EReadError(kInvalidPropertyValue);
  const int unbiased = static_cast<int>(exponent) - kExtendedBias;
  return std::bit_cast<double>(sign | RoundToDoubleBits(unbiased, significand));
}

}  // namespace qf
