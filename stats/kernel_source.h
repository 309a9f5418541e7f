// The registry of the models a kernel density may own as the source of its data. Each source
// kind code of the stream (1 community model, 2 catch-effort model, 3 GLM, 4 combined kernel
// density, 5 interview model) maps to a reading constructor and a class test, so that the
// densities can read and write sources from layers above them.
//
// Registration happens explicitly at program start and in tests (static self-registration would
// be dropped by the linker), before any read; it is idempotent and the registry is read-only
// afterwards, so reads may run on any thread.
#pragma once

#include <functional>
#include <memory>
#include <typeindex>

#include "stats/model.h"
#include "stream/reader.h"

namespace qf {

// Source kind codes of the stream; 0 means no source.
enum TKernelSourceKind : int {
  ksNone = 0,
  ksCommunity = 1,
  ksCatchEffort = 2,
  ksGLM = 3,
  ksKernelList = 4,
  ksInterview = 5,
};
inline constexpr int kLastKernelSourceKind = 5;

using KernelSourceReader = std::function<std::unique_ptr<TModel>(TReader&)>;

// Registers `kind` (1..5) for objects whose dynamic class is `type` or derives from it (the
// test). A second registration of the same kind and type changes nothing; the same kind for
// another type raises EModel.
void RegisterKernelSource(int kind, std::type_index type, std::function<bool(const TModel&)> test,
                          KernelSourceReader reader);
template <class T>
void RegisterKernelSource(int kind) {
  RegisterKernelSource(
      kind, std::type_index(typeid(T)), [](const TModel& m) { return dynamic_cast<const T*>(&m) != nullptr; },
      [](TReader& r) -> std::unique_ptr<TModel> { return std::make_unique<T>(r); });
}

// The kind of a source: the kind registered for its exact class, else the first registered kind
// whose class it derives from. An unregistered class raises EKernel "General kernel error".
int KernelSourceKind(const TModel& source);
// Reads a source of `kind` (1..5). An unregistered kind raises EKernel naming the kind.
std::unique_ptr<TModel> ReadKernelSource(int kind, TReader& r);
bool IsKernelSourceRegistered(int kind);

}  // namespace qf
