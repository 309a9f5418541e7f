// The classes the sections fuzz target reads, with what it checks of each and a seed of each (a
// default object saved by its writer), shared by the target and the seed writer.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <type_traits>

#include "fuzz/fuzz_target.h"
#include "numeric/sq_matrix.h"
#include "numeric/vector.h"
#include "population/depletion.h"
#include "population/enh_neg_exp.h"
#include "population/gear.h"
#include "population/logistic.h"
#include "population/neg_exp.h"
#include "population/ogive.h"
#include "scenario/economic_model.h"
#include "scenario/graph_series.h"
#include "scenario/scenario.h"
#include "stats/data_vector.h"
#include "stats/glm.h"
#include "stats/linear_model.h"
#include "stats/model.h"
#include "stats/multi_normal.h"
#include "stats/normal.h"
#include "stats/pdf_vector.h"
#include "stats/pdf_vector_chart.h"
#include "stats/random.h"
#include "stats/stat.h"

namespace qf::fuzz {

template <typename T>
std::string Saved(T& object) {
  std::ostringstream out;
  {
    TWriter w(out);
    object.Save(w);
  }
  return out.str();
}

// Reads `bytes` into a new object: through the reading constructor where there is one.
template <typename T>
std::unique_ptr<T> ReadFresh(const std::string& bytes, int version) {
  std::istringstream in(bytes);
  TReader r(in, version);
  if constexpr (std::is_constructible_v<T, TReader&>) {
    return std::make_unique<T>(r);
  } else {
    auto object = std::make_unique<T>();
    object->Load(r);
    return object;
  }
}

template <typename T>
void Check(const std::string& bytes, int version) {
  std::unique_ptr<T> first;
  try {
    first = ReadFresh<T>(bytes, version);
  } catch (const Error&) {
    return;  // refused with our own error: what hostile input should get
  }
  const std::string once = Saved(*first);
  // What we wrote we must read, in the newest format, and write again unchanged.
  const std::string twice = Saved(*ReadFresh<T>(once, 5));
  FUZZ_REQUIRE(twice == once);
  if constexpr (std::is_default_constructible_v<T>) {
    T inPlace;
    std::istringstream in(once);
    TReader r(in, 5);
    inPlace.Load(r);
    FUZZ_REQUIRE(Saved(inPlace) == once);
  }
}

template <typename T>
std::string Seed() {
  if constexpr (std::is_default_constructible_v<T>) {
    T object;
    return Saved(object);
  } else {
    return {};
  }
}

struct SectionClass {
  void (*check)(const std::string& bytes, int version);
  std::string (*seed)();
};

#define QF_SECTION_CLASS(T) \
  SectionClass {            \
    Check<T>, Seed<T>       \
  }
inline constexpr SectionClass kSectionClasses[] = {
    QF_SECTION_CLASS(TVector),
    QF_SECTION_CLASS(TSqMatrix),
    QF_SECTION_CLASS(TDataVector),
    QF_SECTION_CLASS(TStat),
    QF_SECTION_CLASS(TPDFVector),
    QF_SECTION_CLASS(TGraphPDFVector),
    QF_SECTION_CLASS(TNormal),
    QF_SECTION_CLASS(TMultiNormal),
    QF_SECTION_CLASS(TBayesMultiNormal),
    QF_SECTION_CLASS(TLinearModel),
    QF_SECTION_CLASS(TGLM),
    QF_SECTION_CLASS(TP1GLM),
    QF_SECTION_CLASS(TModel),
    QF_SECTION_CLASS(TOgive),
    QF_SECTION_CLASS(TGear),
    QF_SECTION_CLASS(TNegExp),
    QF_SECTION_CLASS(TEnhNegExp),
    QF_SECTION_CLASS(TLogistic),
    QF_SECTION_CLASS(TLeslie),
    QF_SECTION_CLASS(TLeslieExperiment),
    QF_SECTION_CLASS(TDelury),
    QF_SECTION_CLASS(TEconomicModel),
    QF_SECTION_CLASS(TScenario),
    QF_SECTION_CLASS(TGraphSeries),
};
#undef QF_SECTION_CLASS

}  // namespace qf::fuzz
