// Exception classes shared by every layer: one root so callers can catch any of our errors,
// and the stream's own read error.
#pragma once

#include <stdexcept>
#include <string>

namespace qf {

// Root of every error the system raises on purpose; each unit derives its own class.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised by TReader: "Invalid property value" for a wrong tag or encoding,
// "Stream read error" for missing bytes or an impossible count or length.
class EReadError : public Error {
 public:
  using Error::Error;
};

// A user-facing message: the system's own words first, then what broke in parentheses - the
// field, the value and the rule - as in "Index mis-match (species 3 of 2)".
inline std::string WithDetail(const std::string& message, const std::string& detail) {
  return message + " (" + detail + ")";
}

inline constexpr const char* kInvalidPropertyValue = "Invalid property value";
inline constexpr const char* kStreamReadError = "Stream read error";

}  // namespace qf
