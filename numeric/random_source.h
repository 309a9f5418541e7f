// The process-wide random generator as the numerical layer sees it. The generator itself
// (TRan, in stats/) installs itself here when it is created, so vectors can draw from it
// without the numerical layer depending on the statistical one.
#pragma once

#include <cstdint>

namespace qf {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual double UniformDeviate() = 0;                      // [0, 1)
  virtual std::int32_t IntegerDeviate(std::int32_t n) = 0;  // 0 .. n-1, n >= 1
  virtual double NormalDeviate() = 0;                       // standard normal
};

// The installed generator. Raises qf::Error when none is installed (a program or test that
// draws random numbers must create the generator first).
RandomSource& GlobalRandomSource();

// Installs `source` (not owned) as the process-wide generator; nullptr uninstalls it.
void InstallGlobalRandomSource(RandomSource* source);

}  // namespace qf
