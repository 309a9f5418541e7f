// Helpers for tests that check the message an operation raises. A message starts with the
// system's own words and may go on with what broke in parentheses, so tests compare the start.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace qf::test {

// The message of the exception f raises, or "(nothing raised)".
template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

inline bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

}  // namespace qf::test
