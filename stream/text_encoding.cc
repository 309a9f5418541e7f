/*
 * Turns legacy byte encodings and possibly malformed UTF-8 into well-formed UTF-8, and checks text
 * for being ASCII or valid UTF-8. Every converter builds its output from copied ASCII bytes,
 * already validated sequences or AppendUtf8, which replaces surrogates and values above U+10FFFF.
 * That makes each result well formed. SanitizeUtf8 and FirstInvalidUtf8 apply the same rules for
 * lead bytes, continuation bytes, overlongs, surrogates and the U+10FFFF ceiling. The first
 * repairs the text; the second only reports where it breaks.
 */
#include "stream/text_encoding.h"

#include <array>

namespace qf {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

// Windows-1252 0x80..0x9F; the unassigned bytes keep their C1 control code points.
constexpr std::array<std::uint16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  // UTF-8 cannot carry these values, so they are replaced first and every branch below gets a
  // valid scalar value.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  // For example, 0x800 is the smallest value for the three-byte branch and encodes as 0xE0 0xA0
  // 0x80.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  // This is only a guess: bytes from 0x80 up expand to two or three bytes, and ASCII stays one
  // byte.
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else if (b < 0xA0) {
      AppendUtf8(out, kCp1252High[b - 0x80u]);
    } else {
      // From 0xA0 up, the byte value is itself the code point, so it always encodes as two bytes.
      AppendUtf8(out, b);
    }
  }
  return out;
}

std::string SanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  auto byteAt = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    const unsigned char b = byteAt(i);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    size_t length = 0;
    std::uint32_t cp = 0;
    std::uint32_t minimum = 0;
    // Lead bytes 0x80..0xC1 and 0xF5..0xFF leave length at 0, so they are invalid at once. 0xC0
    // and 0xC1 could only start overlong forms.
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2, cp = b & 0x1Fu, minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, cp = b & 0x0Fu, minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, cp = b & 0x07u, minimum = 0x10000;
    }
    // consumed counts the lead byte plus the continuation bytes that matched. An invalid sequence
    // therefore becomes one U+FFFD, and scanning resumes at the first byte that did not fit. For
    // example, a trailing 0xE2 0x82 gives one U+FFFD, and 0xC0 0xAF gives two.
    size_t consumed = 1;
    bool valid = length != 0;
    for (size_t k = 1; valid && k < length; ++k) {
      if (i + k >= n || (byteAt(i + k) & 0xC0u) != 0x80u) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (byteAt(i + k) & 0x3Fu);
      consumed = k + 1;
    }
    // minimum rejects overlong forms: 0xE0 0x80 0x80 decodes to 0, which is below 0x800.
    if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (valid) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      AppendUtf8(out, kReplacement);
      i += consumed;
    }
  }
  return out;
}

std::string Utf16LeToUtf8(std::string_view units) {
  std::string out;
  // An odd trailing byte is ignored, because count rounds down.
  const size_t count = units.size() / 2;
  out.reserve(count);
  auto unitAt = [&](size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(units[2 * k])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(units[2 * k + 1])) << 8);
  };
  for (size_t k = 0; k < count; ++k) {
    const std::uint32_t u = unitAt(k);
    // A high surrogate pairs only with a low surrogate right after it. The k + 1 < count test
    // keeps the read inside the units.
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < count) {
      const std::uint32_t low = unitAt(k + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Example: 0xD83D then 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++k;
        continue;
      }
    }
    AppendUtf8(out, u);  // lone surrogates become U+FFFD there
  }
  return out;
}

// On failure this returns the lead byte's position, not the position of the continuation byte at
// fault.
size_t FirstInvalidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    unsigned lowest = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      lowest = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      lowest = 0x10000;
    } else {
      return i;
    }
    if (i + len > s.size()) return i;
    // The mask keeps the lead byte's payload bits: 0x1F for two-byte, 0x0F for three-byte and 0x07
    // for four-byte sequences.
    unsigned code = b & (0xFFu >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return i;
      code = (code << 6) | (c & 0x3Fu);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return i;
    i += len;
  }
  return std::string_view::npos;
}

}  // namespace qf
