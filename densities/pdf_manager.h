// TPDFManager: the assessment's flat list of parameters, each fixed or belonging to exactly one
// density (a multivariate normal or a combined kernel density), and the store of the parameter
// sets every analysis run reads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "densities/kernel_pdf_list.h"
#include "stats/multi_normal.h"
#include "stats/prob_density.h"

namespace qf {

inline constexpr const char* kReadingManager = "Error reading PDFManager";
inline constexpr const char* kWritingManager = "Error writing PDFManager";

// Kinds: 0 no density (the current value is used), 1 a multivariate normal, 2..255 a combined
// kernel density. Each density's map gives the manager index of each of its parameters (a list
// may hold -1 for parameters outside the assessment); DensityOf(i) is the position of i's
// density or -1.
//
// Sets. GenerateSamples(n) forms the row of expected values (current values for fixed
// parameters, each density's expected values for its own) and, in Monte Carlo mode, stores n
// complete sets in the manager's own sample columns: row k is the expected row overwritten by
// one draw of every density that takes part (active, and complete for a list). A deterministic
// manager keeps only the expected row, which is set 0. GetParameterSet, GetRunCount and
// GetLastSample only read the stored sets, so once generation is over they may be called from
// several threads at once.
class TPDFManager : public TModel {
 public:
  TPDFManager();
  explicit TPDFManager(TReader& r);
  ~TPDFManager() override;

  // Resizes the kinds (new 0) and density links (new -1). Parameters cut off are released: a
  // normal deletes them, a list keeps them as unmapped (-1) parameters so that no data are lost.
  void SetParamCount(std::int32_t n) override;
  // Kind 0 or an inactive density: the bounds test; else the density's test of manager index i.
  bool IsValueValid(std::int32_t i) const override;
  bool GetActive() const override;
  void Clear() override;
  void NumberDataVectors(std::int32_t& next) override;
  TDataVector* FindDataVector(std::int32_t id) override;
  TDataVector* FindUnresolvedDataVector() override;

  // --- Sets ---
  // Set k (0 <= k < GetRunCount()) into values (resized to ParamCount()). Any other k raises
  // EModel; nothing is drawn and the manager is not touched.
  void GetParameterSet(std::int32_t k, TVariateArray& values) const;
  // See the class comment. Progress about every 1%; a cancel or a failure leaves no sets (and
  // the failure propagates). False when cancelled.
  [[nodiscard]] bool GenerateSamples(std::int32_t n, const ProgressCallback& progress = {});
  // Monte Carlo: the stored set count (0 before generation); deterministic: 1.
  std::int32_t GetRunCount() const;
  // GetRunCount() - 1, at least 0.
  std::int32_t GetLastSample() const;
  // Values := the expected row; also stored as set 0 of a deterministic manager.
  void SetExpectedValues();
  // On only when some parameter has a density; when off, SetExpectedValues.
  void SetMonteCarlo(bool flag);
  bool GetMonteCarlo() const { return FMonteCarlo; }
  bool HasDensities() const;
  std::int32_t GetDensityCount() const { return static_cast<std::int32_t>(FDensities.size()); }
  // Null outside 0..GetDensityCount()-1.
  TPDF* GetDensity(std::int32_t i) const;
  std::int32_t GetParamKind(std::int32_t i) const;
  std::int32_t GetDensityOf(std::int32_t i) const;
  // Active, and complete for a list.
  static bool TakesPart(const TPDF& density);

  // --- Densities ---
  // Puts the listed parameters into one density and returns its index (after compaction). The
  // working kind is the largest of `kind` and the listed parameters' kinds; the target is the
  // first density of that kind holding a listed parameter, else a new one (a normal for kind 1,
  // else a list). Other densities holding listed parameters are merged into it: normals bring
  // means and covariances, lists their components, sources, information and parameter models,
  // a normal merged into a list its names, values and bounds. A listed parameter without a
  // density joins with mean = its value and variance sqrt|value| (1 for 0). Every parameter of
  // the target takes the working kind. Kind 0 or above 255, an index outside the parameters
  // ("AddModel Index mis-match") or two lists with list-level sources raise EModel and change
  // nothing. Duplicate indices count once.
  std::int32_t LinkParameters(std::int32_t kind, const TIntegerArray& indices);
  // Density i becomes a copy of `normal`, whose map names manager indices. Refused with EModel,
  // changing nothing: i outside the densities or a list at i, an index outside the parameters
  // ("AddModel Index mis-match"), or a parameter of another density.
  void ReplaceDensity(std::int32_t i, const TMultiNormal& normal);
  // Resolves every link to a numbered column (identity < 0): searched in `models` in order (the
  // document's models in the order the file numbers them), then in the manager. Links that stay
  // unresolved become free columns and are reported in `messages`. Finally the manager's
  // columns are numbered from 1.
  void ResolveDataLinks(const std::vector<TModel*>& models, TStringList& messages);
  // For every list: PrepareComponents, then, when it takes part, FitComponents and Recombine
  // (failures propagate). Clears the stored sets.
  void PrepareKernelLists();
  void ResetKernelScaling();
  // "Export Sample to Excel": density d's parameter names in row 1 and, below, the stored sets
  // of those parameters (manager columns read through the density's map; unmapped list
  // parameters are left out). A sink that fails raises EKernel "Error: Make sure Excel is
  // running and do not give commands until exporting is complete" (the sink's reason added).
  void ExportSample(std::int32_t d, CellSink& sink) const;
  // After the assessment rebuilt its parameter list: newIndexOf[i] is the new index of old
  // parameter i (-1 when it is gone; missing entries count as gone). Every density that loses a
  // parameter, or whose map does not point back at it (a stale map, as files saved after a gear
  // was removed hold), is deleted whole with its data; the others follow their parameters. With
  // `newList` the parameters then take its count, names, descriptions and bounds (without it the
  // list stays as it is, for checking a map just read). The stored sets are dropped when the
  // list or a density changed. Returns the
  // old positions of the deleted densities, in ascending order.
  TIntegerArray Relist(const TModel* newList, const TIntegerArray& newIndexOf);
  // One flag per density.
  void StoreActiveFlags(TBooleanArray& flags) const;
  // Each stored flag i that differs is given to density i; if any changed, PrepareKernelLists.
  void RestoreActiveFlags(const TBooleanArray& flags);

  // The model section (with the stored sets), per parameter Integer kind, Integer density
  // high, per density Integer 0 + normal section or 1 + list section, the density links, Boolean
  // Monte Carlo. Inconsistent sections raise EModel "Error reading PDFManager", except a
  // density whose map has fallen out of step with the list, which is deleted (DeletedOnLoad);
  // a density of another class when saving EModel "Error writing PDFManager".
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;
  // Positions in the last section read of the densities whose map did not fit the list (see
  // Load); they were deleted.
  const TIntegerArray& DeletedOnLoad() const { return FDeletedOnLoad; }

 private:
  void ExpectedRow(TVariateArray& row);
  void Compact();

  std::vector<std::uint8_t> FParamKinds;
  std::vector<std::unique_ptr<TPDF>> FDensities;
  TIntegerArray FDensityOf;
  bool FMonteCarlo = false;
  TVariateArray FExpectedRow;
  TVariateArray FRow;
  TIntegerArray FDeletedOnLoad;
};

}  // namespace qf
