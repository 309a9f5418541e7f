// The head of an assessment file as `quillfin inspect` reads it: any bytes give a head or an
// EReadError, never a crash; a head that reads saves and reads back to the same bytes.
#include <sstream>
#include <string>

#include "core/assessment_basics.h"
#include "fuzz/fuzz_target.h"

namespace {

std::string Saved(const qf::TKovaCatchEffort& doc) {
  std::ostringstream out;
  {
    qf::TWriter w(out);
    doc.SaveHead(w);
  }
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  qf::TKovaCatchEffort doc;
  try {
    qf::TReader r(in);
    doc.LoadHead(r);
  } catch (const qf::Error&) {
    return 0;
  }
  const std::string once = Saved(doc);
  std::istringstream again(once);
  qf::TKovaCatchEffort back;
  qf::TReader r(again);
  back.LoadHead(r);
  FUZZ_REQUIRE(Saved(back) == once);
  return 0;
}
