/*
 * Throws EInternal with a message carrying the text, the failed condition, and the file and line.
 */
#include "stream/check.h"

namespace qf {

void FailCheck(const char* file, int line, const char* condition, const std::string& what) {
  throw EInternal("Internal Error: " + what + " (" + condition + " failed at " + file + ":" +
                  std::to_string(line) + ")");
}

}  // namespace qf
