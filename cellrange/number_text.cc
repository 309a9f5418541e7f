/*
 * Turns text into doubles by one strict rule, and doubles back into text. ParsePlainNumber trims
 * spaces and tabs, checks the whole text against the grammar in IsPlainNumberSyntax, then hands a
 * sign-free, normalised copy to std::from_chars. ParseGridNumber first trims the wider set of
 * blanks in TrimSpace. FormatNumber writes the shortest form that std::to_chars gives.
 */
#include "cellrange/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace qf {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Grammar: [+-]? ( "0" | [1-9][0-9]* ) ( "." [0-9]* )? | [+-]? "." [0-9]+ , then ( [eE] [+-]? [0-9]+ )?
bool IsPlainNumberSyntax(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t intStart = i;
  while (i < n && IsDigit(s[i])) ++i;
  const size_t intDigits = i - intStart;
  // A leading zero followed by another integer digit fails here, so "007" and "-01" are rejected
  // while "0" and "0.5" pass.
  if (intDigits > 1 && s[intStart] == '0') return false;
  size_t fracDigits = 0;
  if (i < n && s[i] == '.') {
    ++i;
    const size_t fracStart = i;
    while (i < n && IsDigit(s[i])) ++i;
    fracDigits = i - fracStart;
  }
  // At least one digit must stand before or after the point, so "", "-" and "." fail while "5."
  // and ".5" pass.
  if (intDigits == 0 && fracDigits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t expStart = i;
    while (i < n && IsDigit(s[i])) ++i;
    if (i == expStart) return false;
  }
  // Any character left after the number fails the whole text, such as the second '.' in "1.2.3" or
  // the letters in "12abc".
  return i == n;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

std::optional<double> ParseGridNumber(std::string_view text) {
  return ParsePlainNumber(TrimSpace(text));
}

std::optional<double> ParsePlainNumber(std::string_view text) {
  std::string_view s = TrimBlanks(text);
  if (!IsPlainNumberSyntax(s)) return std::nullopt;
  // from_chars takes no leading '+' and no bare fraction point, so hand it a normalised copy.
  std::string buffer;
  bool negative = false;
  // The sign is stripped and applied after parsing. Negating the result keeps "-0.0" as negative
  // zero.
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.front() == '.') {
    buffer = "0";
    buffer.append(s);
    s = buffer;
  }
  double value = 0.0;
  const auto result = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // A value beyond the range of a double, such as "1e999", gives an error code or a non-finite
  // value and so stays text.
  if (result.ec != std::errc() || result.ptr != s.data() + s.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::string FormatNumber(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace qf
