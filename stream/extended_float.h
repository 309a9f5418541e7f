// The 80-bit extended float of the stream, produced from and consumed into the bits of a double,
// so no platform long double is involved.
#pragma once

#include <array>
#include <cstdint>

namespace qf {

using ExtendedBytes = std::array<std::uint8_t, 10>;

// Exact widening: every double (denormals, infinities and NaN payloads included) has one
// extended form, and DecodeExtended(EncodeExtended(x)) returns x bit for bit.
ExtendedBytes EncodeExtended(double value);

// Rounds to nearest, ties to even. Too large for a double gives +/-infinity, too small gives a
// signed zero or denormal. An unnormal encoding (exponent set but integer bit clear, or a
// pseudo-infinity or pseudo-NaN) raises EReadError "Invalid property value".
double DecodeExtended(const ExtendedBytes& bytes);

}  // namespace qf
