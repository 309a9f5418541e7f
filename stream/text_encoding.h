// Conversions between the UTF-8 text used inside the program and the encodings that old files
// hold: Windows-1252 bytes and UTF-16LE code units. Every result is valid UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qf {

bool IsAscii(std::string_view text);

// Each byte is a Windows-1252 character; the five unassigned bytes map to the C1 controls.
std::string Cp1252ToUtf8(std::string_view bytes);

// Valid UTF-8 passes unchanged; each malformed sequence becomes U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);

// `units` holds 2*n bytes of little-endian code units; lone surrogates become U+FFFD.
std::string Utf16LeToUtf8(std::string_view units);

void AppendUtf8(std::string& out, std::uint32_t codePoint);

// Position of the first byte that breaks UTF-8 (overlongs, surrogates and values above U+10FFFF
// included), or npos.
size_t FirstInvalidUtf8(std::string_view text);

}  // namespace qf
