// Build helper: writes a small assessment head that `scripts/run` inspects.
#include <fstream>
#include <iostream>

#include "core/assessment_basics.h"

// Takes exactly one argument, the output path; any other count prints the usage line and exits
// with 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_example_head FILE\n";
    return 2;
  }
  qf::TKovaCatchEffort doc;
  doc.SetName("North Sea sole enhancement");
  doc.SetInfo(qf::BasicInfo::FisheryName, "North Sea sole");
  doc.SetInfo(qf::BasicInfo::FisheryArea, "Southern North Sea");
  doc.SetInfo(qf::BasicInfo::SpeciesGroup, "Sole");
  doc.SetInfo(qf::BasicInfo::CatchUnit, "t");
  doc.SetInfo(qf::BasicInfo::EffortUnit, "boat days");
  doc.SetInfo(qf::BasicInfo::LengthUnit, "cm");
  doc.SetInfo(qf::BasicInfo::TimeUnit, "years");
  doc.SetModelType(3);
  // Binary mode with truncation, so a rerun replaces the file instead of extending it.
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  {
    // The writer lives in its own block so it is finished with the stream before `out` is tested;
    // the exit code is 1 if any write failed.
    qf::TWriter w(out);
    doc.SaveHead(w);
  }
  return out ? 0 : 1;
}
