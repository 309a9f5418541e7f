// TKernelPDFList: the joint density of parameters informed by several independent sources. It
// is itself a kernel density over the union of its components' parameters, owns the component
// kernel densities (each mapped onto a subset of the list's parameters), and may tie a list
// parameter to a regression on other parameters' information data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stats/glm.h"
#include "stats/kernel_pdf.h"

namespace qf {

// Above this many tuples of component points the combined draw runs a Gibbs sweep over the
// point indices instead of enumerating the tuple weights.
inline constexpr std::int64_t kMaxEnumeratedTuples = std::int64_t{1} << 20;

// The joint density is the product of the active components' densities (each in data units):
// with point d_c of component c and A_c = H_c^-1 at the list indices c maps to, the product of
// the kernels of one tuple of points is w N(x; m, P^-1), P = sum A_c, m = P^-1 b, b = sum A_c d_c,
// ln w = -(sum d_c^T A_c d_c - b^T P^-1 b)/2 - sum ln|H_c|/2 - ln|P|/2 + const. A draw picks a
// tuple with probability proportional to w, then draws N(m, P^-1), reflected into the list's
// bounds. When no two active components share a parameter every w is equal and each component's
// point is picked uniformly; otherwise the weights are enumerated once per combination (at most
// kMaxEnumeratedTuples tuples) or, above that, the tuple is updated by one Gibbs sweep per draw.
//
// Taking part: the active flag is the user's choice; the list is complete when every list
// parameter is informed by an active component with usable data. The manager draws from a list
// only when it is active and complete.
class TKernelPDFList : public TKernelPDF {
 public:
  // Title "New Probability Model", no parameters, no components.
  TKernelPDFList();
  explicit TKernelPDFList(TReader& r);
  ~TKernelPDFList() override;

  // --- Components ---
  std::int32_t GetChainLength() const override { return static_cast<std::int32_t>(FComponents.size()); }
  // Component i (0 = first); null outside.
  TModel* GetChainModel(std::int32_t i) const override;
  TKernelPDF* GetComponent(std::int32_t i) const;
  // Appends k (resetting the list's scaling). With a map the list grows to the largest mapped
  // index + 1; without one it grows to k's count and k maps parameter i to list parameter i. A
  // list parameter created here takes the component's name and bounds; an existing one gives
  // its name and bounds to the component. k is activated. Returns k.
  TKernelPDF* AddComponent(std::unique_ptr<TKernelPDF> k);
  // Unhooks k (null when not a component) and resets the scaling.
  [[nodiscard]] std::unique_ptr<TKernelPDF> RemoveComponent(TKernelPDF* k);
  // Frees k and drops the list's samples.
  void DeleteComponent(TKernelPDF* k);
  // Deletes every component and resets the scaling.
  void Clear() override;

  // Appends other's parameters (names, bounds, values, map entries), moves its components (maps
  // rewritten), information, parameter models and list-level source here. Both having a
  // list-level source raises EKernel and changes nothing.
  void MergeList(TKernelPDFList& other);
  // Appends the normal's parameters with their names, bounds, map entries and means as values.
  void MergeNormal(const TMultiNormal& normal);
  // Appends one parameter mapped to manager index g.
  std::int32_t AppendParam(const std::string& name, std::int32_t g, double lower, double upper, double value);

  // --- Preparation ---
  // Resets each component's scaling; offset_i and scale_i := mean and root mean squared deviation
  // of the usable observed data of active components mapping to i (scale 1 when there are none
  // or it is zero); records which parameters are informed and the pooled means. Never raises: a
  // failure leaves offsets 0 and scales 1 and the list incomplete.
  void PrepareComponents();
  // Each active component takes the list's offsets, scales and bounds through its map,
  // standardises and fits when anything it depends on changed. Failures propagate.
  void FitComponents();
  // Builds the combination used by draws, densities and expected values. A parameter no active
  // component informs raises EKernel naming it.
  void Recombine();
  // Recombine when components changed since the last one (fitting components that never were).
  void EnsureCombined();
  bool IsComplete() const { return FComplete; }
  // True when the list takes part in sampling: active and complete.
  bool TakesPart() const { return GetActive() && FComplete; }
  // The tuple sampler in use after Recombine: 0 independent points, 1 enumerated weights, 2 Gibbs.
  int SamplerKind() const { return FSampler; }

  // --- Densities (list parameters, data units) ---
  // Sum of the active components' log densities.
  double LogDensity(const TVariateArray& x) override;
  // The mean of the combined density, ignoring the bounds (see the class comment); a parameter no
  // active component informs keeps its stored mean.
  void GetExpectedValues(TVariateArray& values) override;
  void FitSmoothing() override;
  void ResetScaling() override;
  void Standardise() override;
  void Unstandardise() override;
  void SetBounds(const TVariateArray& lower, const TVariateArray& upper) override;
  void SetParamCount(std::int32_t n) override;
  void NumberDataVectors(std::int32_t& next) override;
  TDataVector* FindDataVector(std::int32_t id) override;
  TDataVector* FindUnresolvedDataVector() override;
  void RefreshParamData() override;

  // --- Parameter models ---
  // Information data of list parameter i (null clears it); i outside the list raises EKernel
  // " not found".
  void SetInformation(std::int32_t i, std::unique_ptr<TDataVector> info);
  TDataVector* GetInformation(std::int32_t i) const;
  // A GLM of parameter i's information (its data type becomes "Y Variable") on the named
  // parameters' information; with no names, the X variables of the first existing model. Raises
  // EKernel: i outside the list (" not found"), i without information (name + " parameter has no
  // information"), a name that is not a parameter with information (name + " not found"), no
  // names and no model to copy ("X variables must be defined").
  void SetParamModel(std::int32_t i, const TStringList& names);
  // Information data from a spreadsheet selection: names in row 1 (each a list parameter, else
  // "Error: Parameter name " + name + " not found"; more columns than parameters "Error: Too many
  // variables"), the values below ("Kernel Error: Data arrays invalid" when there are none or a
  // cell is not a number). Nothing changes on error.
  void ImportInformation(const CellRange& range);
  void RemoveParamModel(std::int32_t i);
  TGLM* GetParamModel(std::int32_t i) const;
  // The design of every parameter model: the constant column then the information of every
  // informed parameter without a model.
  void BuildParamModels();
  std::int32_t CountInformed() const;
  std::int32_t GetInformationLength() const;

  // Fills the list's data (its sample columns) with GetSampleCount() draws: from the components
  // when there are any (each parameter an active component informs), then, with parameter
  // models, each modelled parameter's sample k := the prediction of bootstrap fit k at sample k
  // of the unmodelled parameters. A failing bootstrap fit is drawn again up to
  // kSimulationAttempts times, then EModel. Progress about every 1%; a cancel or a failure
  // leaves the data as they were. False when cancelled.
  [[nodiscard]] bool Simulate(const ProgressCallback& progress = {}) override;

  // Stream: the kernel section, Boolean recombine flag, Boolean information present (then the
  // information array and, per list parameter, Boolean + GLM section), Integer component count,
  // the components' kernel sections, then for the list and each component an Integer source kind
  // (0..5) and the source's section. A component map outside the list or a kind outside 0..5
  // raises EReadError; an unregistered kind EKernel.
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;

 protected:
  void DrawOwn(TVariateArray& x) override;

 private:
  struct Active {
    TKernelPDF* c = nullptr;
    std::vector<std::int32_t> map;  // component parameter -> list parameter
    std::int32_t n = 0;             // usable points
  };
  void CollectActive();
  // ln w of the tuple in FTuple; fills FB (b) and, for per-point scaling, FP with its factor.
  double TupleLogWeight(bool keepMean);
  // Builds P from the current tuple (per-point scaling) into FWorkP and factorises it.
  bool FactorPrecision(std::vector<double>& p, std::vector<double>& lower, double& logDet) const;
  void ChooseTuple();
  void WriteDraw(TVariateArray& x);
  std::vector<std::unique_ptr<TKernelPDF>>& Components() { return FComponents; }
  void CheckListIndex(std::int32_t i) const;

  std::vector<std::unique_ptr<TKernelPDF>> FComponents;
  std::vector<std::unique_ptr<TGLM>> FParamModels;
  DataVectorArray FParamInformation;
  TDataVector FConstant;
  bool FRecombine = true;
  bool FComplete = false;
  std::vector<bool> FInformed;

  // Combination (valid after Recombine).
  std::vector<Active> FActive;
  bool FScaled = false;  // some active component has per-point scaling
  int FSampler = 0;
  std::vector<double> FPrec;       // P (K x K) without per-point scaling
  std::vector<double> FLowerP;     // lower Cholesky factor of P
  std::vector<double> FCovFactor;  // upper factor of P^-1 (row-major)
  double FLogDetP = 0.0;
  std::vector<double> FCumulative;  // enumerated tuple weights, cumulative, normalised
  std::vector<std::int32_t> FTuple;
  std::vector<double> FExpected;
  std::vector<double> FB;
  std::vector<double> FM;
  std::vector<double> FWorkP;
  std::vector<double> FWorkL;
  std::vector<double> FWorkW;
  std::vector<double> FWorkZ;
  std::vector<std::uint64_t> FGenerations;
};

}  // namespace qf
