// Our own invariants, apart from the user's mistakes: QF_CHECK(condition, what) raises
// EInternal naming the file and line when a condition that only a bug can break fails. Bad
// input is reported with the unit's own error class instead.
#pragma once

#include <string>

#include "stream/errors.h"

namespace qf {

class EInternal : public Error {
 public:
  using Error::Error;
};

[[noreturn]] void FailCheck(const char* file, int line, const char* condition, const std::string& what);

}  // namespace qf

#define QF_CHECK(condition, what)                                              \
  do {                                                                         \
    if (!(condition)) ::qf::FailCheck(__FILE__, __LINE__, #condition, (what)); \
  } while (false)
