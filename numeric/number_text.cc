#include "numeric/number_text.h"

#include <charconv>

#include "numeric/vector.h"

namespace qf {

std::string_view TrimText(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

double NumberFromText(std::string_view text) {
  std::string_view t = TrimText(text);
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);  // from_chars takes no plus sign, but a second sign is not a number
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) return MissingValue;
  }
  if (t.empty()) return MissingValue;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) return MissingValue;
  return IsMissing(value) ? MissingValue : value;  // "nan" reads as the system's own NaN bits
}

std::string TextFromNumber(double value) {
  if (IsMissing(value)) return {};
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, ec == std::errc() ? end : buffer);
}

}  // namespace qf
