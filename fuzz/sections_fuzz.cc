// The section readers of the persisted classes (section_classes.h). The first byte picks the class,
// the second the format version (2 to 5); the rest is the section. Any bytes give an object or one of
// our errors, never a crash. A section that reads, read again into a fresh object and in place into
// a default one, saves to the same bytes each time.
#include <string>

#include "fuzz/fuzz_target.h"
#include "fuzz/section_classes.h"
#include "stats/random.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qf::fuzz::kSectionClasses;
  if (size < 2) return 0;
  qf::GlobalRan().Seed(1);
  const auto which = data[0] % (sizeof kSectionClasses / sizeof kSectionClasses[0]);
  const int version = 2 + data[1] % 4;
  kSectionClasses[which].check(std::string(reinterpret_cast<const char*>(data) + 2, size - 2), version);
  return 0;
}
