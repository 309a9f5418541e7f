// Tag bytes of the typed value stream.
#pragma once

#include <cstdint>

namespace qf::tag {

inline constexpr std::uint8_t kInt8 = 2;
inline constexpr std::uint8_t kInt16 = 3;
inline constexpr std::uint8_t kInt32 = 4;
// The tag is followed by the bytes that EncodeExtended returns for the value.
inline constexpr std::uint8_t kExtended = 5;
// TWriter uses this tag only for ASCII text of up to 255 bytes, with a one-byte length. Longer
// ASCII text gets kLongString and any other text gets kUtf8String, both with four-byte lengths.
inline constexpr std::uint8_t kShortString = 6;
inline constexpr std::uint8_t kFalse = 8;
inline constexpr std::uint8_t kTrue = 9;
inline constexpr std::uint8_t kLongString = 12;
inline constexpr std::uint8_t kUtf16String = 18;
inline constexpr std::uint8_t kInt64 = 19;
inline constexpr std::uint8_t kUtf8String = 20;

}  // namespace qf::tag
