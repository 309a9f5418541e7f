// The kernel source registry: a fixed table filled once at start.
#include "stats/kernel_source.h"

#include <string>
#include <vector>

#include "stats/kernel_pdf.h"

namespace qf {
namespace {

// One registration: the stream kind code, the exact class it was registered for, a class test that
// also accepts derived classes, and the function that reads an object of that class from a stream.
struct Entry {
  int kind = 0;
  std::type_index type = std::type_index(typeid(void));
  std::function<bool(const TModel&)> test;
  KernelSourceReader reader;
};

// The table is a function-local static, so it is built on first use whatever order other
// translation units start in.
std::vector<Entry>& Registry() {
  static std::vector<Entry> entries;
  return entries;
}

}  // namespace

void RegisterKernelSource(int kind, std::type_index type, std::function<bool(const TModel&)> test,
                          KernelSourceReader reader) {
  // Only 1..kLastKernelSourceKind is accepted, which keeps 0 free to mean no source.
  if (kind < 1 || kind > kLastKernelSourceKind) {
    throw EModel("Error: kernel source kind " + std::to_string(kind) + " is outside 1.." +
                 std::to_string(kLastKernelSourceKind));
  }
  // Every entry is scanned, so repeating the same kind for the same type returns without adding a
  // duplicate.
  for (const Entry& e : Registry()) {
    if (e.kind != kind) continue;
    if (e.type == type) return;
    throw EModel("Error: kernel source kind " + std::to_string(kind) +
                 " is already registered for another class");
  }
  Registry().push_back({kind, type, std::move(test), std::move(reader)});
}

// Exact class matches are tried across the whole table before any class test, so a subclass with
// its own registration wins over a base registered earlier.
int KernelSourceKind(const TModel& source) {
  const std::type_index type(typeid(source));
  for (const Entry& e : Registry())
    if (e.type == type) return e.kind;
  for (const Entry& e : Registry())
    if (e.test(source)) return e.kind;
  throw EKernel(kGeneralKernelError);
}

std::unique_ptr<TModel> ReadKernelSource(int kind, TReader& r) {
  for (const Entry& e : Registry())
    if (e.kind == kind) return e.reader(r);
  throw EKernel(std::string(kGeneralKernelError) + " (source kind " + std::to_string(kind) +
                " is not registered)");
}

bool IsKernelSourceRegistered(int kind) {
  for (const Entry& e : Registry())
    if (e.kind == kind) return true;
  return false;
}

}  // namespace qf
