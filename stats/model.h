// TModel: the base of every object with named parameters (densities, linear, population and
// fishery data models). It adds to the function base a current value, a name, a description
// and a column of stored Monte Carlo samples for each parameter, chains of models that share
// one combined parameter vector by offsets, and the links of the sample columns to other data
// columns that must survive saving and loading.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "numeric/math_function.h"
#include "stats/data_vector.h"
#include "stream/errors.h"
#include "stream/progress.h"
#include "stream/reader.h"
#include "stream/sequences.h"
#include "stream/writer.h"

namespace qf {

// Errors of the model base and of the models that have no class of their own.
class EModel : public Error {
 public:
  using Error::Error;
};

inline constexpr const char* kIncorrectModelList = "Incorrect use of model list";

// Column formats of a model's parameters in tables.
enum TParamFormat : std::uint8_t { ftFloat = 0, ftString, ftFactors };
using FormatArray = std::vector<TParamFormat>;
// Level lists of factor parameters, by position in a table; an entry may be null.
using LevelListArray = std::vector<std::shared_ptr<const TStringList>>;

// A simulation draw that fails is drawn again, at most this many times in all for one sample.
inline constexpr int kSimulationAttempts = 10;

class TModel : public TMathFunction {
 public:
  // Empty: no parameters, no samples, active, changed, separator "=", first index -1.
  TModel();
  // Reading constructor (see Load).
  explicit TModel(TReader& r);
  // Destroys the rest of the chain where this model owns it.
  ~TModel() override;
  TModel(const TModel&) = delete;
  TModel& operator=(const TModel&) = delete;

  // --- Function base operations, extended ---

  // Sets the count; values, sample columns and descriptions follow (new values 0, new columns
  // of GetSampleCount() elements with data type "Frequency", identity = their index). Marks
  // the model changed when the count differs. Above 22501 raises EModel.
  void SetParamCount(std::int32_t n) override;
  // Stream section: the function base's; Boolean active; Integer first index; Integer sample
  // high; String title; the values as a float array; the sample columns as an owned array.
  // Descriptions, prefix, separator, instance number, the display flags and the chain are not
  // streamed. A section whose values or columns do not match its count raises EReadError.
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;
  // Copies the function base and, from a model, the separator, flags, descriptions, title,
  // prefix, first index, values, sample count and a copy of every sample column; the instance
  // number becomes the source's + 1.
  void Assign(const TMathFunction& source) override;
  // Removes parameter i with its value, column and description, then RefreshParamData.
  void DeleteParam(std::int32_t i) override;
  // Inserts an unbounded parameter at i (value 0, new column, empty description).
  void InsertParam(std::int32_t i) override;
  // After the bounds: from a model, the description, the value and a copy of the column
  // (identity 0). Nothing when an index is negative; an index beyond either model raises.
  void CopyParam(const TMathFunction& source, std::int32_t sourceIndex, std::int32_t destIndex) override;

  // --- Model operations (subclasses replace them) ---
  // Every parameter index must lie in 0..ParamCount()-1, else EModel.

  virtual void SetValue(std::int32_t i, double x);
  // name ": " value, the value in general format with 15 significant digits.
  virtual std::string GetParamText(std::int32_t i) const;
  virtual std::string GetValueText(std::int32_t i) const;
  // Name := prefix + text (+ the instance number when shown).
  virtual void SetParamName(std::int32_t i, std::string_view text);
  // Makes parameter i's column a view of `source` (null detaches it, keeping its values).
  virtual void LinkParamData(std::int32_t i, TDataVector* source);
  virtual std::int32_t GetSampleCount() const { return FSampleHigh + 1; }
  // n <= 0 gives no samples. Every column is resized to n when the first one differs.
  virtual void SetSampleCount(std::int32_t n);
  virtual bool GetActive() const { return FActive; }
  // true: active when CanActivate allows it.
  virtual void SetActive(bool active);
  virtual bool CanActivate() const { return true; }
  virtual std::int32_t GetChainLength() const;
  // The model i steps along the chain (0 = this one); null when the chain is shorter.
  virtual TModel* GetChainModel(std::int32_t i) const;
  // This model's changed flag or that of any later model in the chain.
  virtual bool IsChanged() const;
  // False when the value lies beyond an existing bound.
  virtual bool IsValueValid(std::int32_t i) const;
  // First index := next; next += ParamCount(); then the rest of the chain.
  virtual void AssignOffsets(std::int32_t& next);
  // value i := a[first index + i]; a too short raises EModel.
  virtual void GetValuesFrom(const TVariateArray& a);
  // a[first index + i] := value i; a too short raises EModel.
  virtual void PutValuesTo(TVariateArray& a) const;
  // Appends names, descriptions and bounds (not values) to the target's parameters.
  virtual void AppendParamsTo(TModel& target) const;
  // "P0", "P1", ... through SetParamName.
  virtual void SetDefaultNames();
  virtual void ListParamNames(TStringList& list) const;
  // name + separator + description per parameter.
  virtual void ListParamDescriptions(TStringList& list) const;
  // Clears the list; subclasses append the names of the data columns they read.
  virtual void ListDataVariables(TStringList& list) const;
  // Entries offset..offset+count-1 := ftFloat, the array grown as needed.
  virtual void GetParamFormats(FormatArray& formats, std::int32_t offset) const;
  virtual void GetParamLevels(LevelListArray& levels, std::int32_t offset) const;
  // Every parameter column whose source is `old` is linked to `replacement` (null detaches).
  // A null `old` matches nothing.
  virtual void ReplaceDataSource(const TDataVector* old, TDataVector* replacement);
  // Detaches other's columns that are views of this model's columns.
  virtual void ReleaseDataFrom(TModel& other) const;
  virtual void UnlinkParamData();
  // Gives the parameter columns the identities next, next + 1, ...
  virtual void NumberDataVectors(std::int32_t& next);
  // The first parameter column with identity id; null when none.
  virtual TDataVector* FindDataVector(std::int32_t id);
  // The first parameter column holding an unresolved link (identity < 0); null when none.
  virtual TDataVector* FindUnresolvedDataVector();
  // Refreshes every parameter column from its source.
  virtual void RefreshParamData();
  // Fits the model to its data and returns the fit value; 0 here. A failed fit raises.
  virtual double Fit();
  // Appends the parameters of `other` whose names this model lacks (compared without regard to
  // case) with their values and bounds; their indices in `other` are appended to `indices`.
  virtual void MergeParams(const TModel& other, TIntegerArray& indices);
  virtual void Clear() {}
  // Clears the changed flag here and along the chain.
  virtual void ClearChanged();
  // Element k of column i := value i, for every parameter (k outside a column raises EVector).
  virtual void StoreSample(std::int32_t k);
  virtual void LoadSample(std::int32_t k);
  virtual void EndSimulation() {}
  virtual void BeginSimulation() {}
  // Subclasses draw or resample their data here, before each simulated fit.
  virtual void PrepareSimulationStep() {}
  virtual void ResampleWith(const TIntegerArray& /*rows*/) {}
  // Fills the sample store: Fit once (its failure propagates before any hook), then
  // BeginSimulation and, for each sample k, PrepareSimulationStep, Fit and StoreSample(k). A
  // draw whose Fit raises an Error or leaves a value that is not finite is drawn again, at most
  // kSimulationAttempts times; a sample that still fails raises EModel naming how many of the
  // requested simulations succeeded, so every stored sample is a real one. EndSimulation runs
  // however the loop ends. Progress is reported about every 1% of the samples; a cancel stops
  // the loop and restores the values and samples held before the call. True when every sample
  // was drawn, false when cancelled.
  [[nodiscard]] virtual bool Simulate(const ProgressCallback& progress = {});
  // The prediction at x; 0 here.
  virtual double Predict(double x);

  // --- Values, names, descriptions ---

  double GetValue(std::int32_t i) const;
  const TVariateArray& Values() const { return FValues; }
  const std::string& GetParamName(std::int32_t i) const;
  // The parameter's sample column (EModel outside 0..ParamCount()-1).
  TDataVector& GetParamData(std::int32_t i);
  const TDataVector& GetParamData(std::int32_t i) const;
  // Index of the first parameter named `name` without regard to case; -1 when none.
  std::int32_t IndexOfName(std::string_view name) const;
  // Index of the first parameter whose column is a view of `source`; -1 when none.
  std::int32_t IndexOfDataSource(const TDataVector* source) const;
  TDataVector* GetDataSource(std::int32_t i) const;
  // "" without a source; else the transform prefix, the source's name and ")" when transformed.
  std::string GetSourceText(std::int32_t i) const;
  // "GoF: " and the last objective value.
  std::string GetFitText() const;

  const std::string& GetTitle() const { return FTitle; }
  // With prefixed descriptions, the old title in each description is replaced (or the new one
  // put in front when there was none).
  void SetTitle(std::string_view title);
  const std::string& GetNamePrefix() const { return FNamePrefix; }
  // Replaces the old prefix's first occurrence in each name, or puts p in front of each.
  void SetNamePrefix(std::string_view prefix);
  bool GetShowInstanceNumber() const { return FShowInstanceNumber; }
  // Appends or removes the instance number's digits on every name; marks the model changed.
  void SetShowInstanceNumber(bool show);
  // Sets the flag alone, for names that already carry the digits or lack them (names read from
  // a file), so that turning it off later never cuts a real character.
  void AdoptShowInstanceNumber(bool show) { FShowInstanceNumber = show; }
  std::int32_t GetInstanceNumber() const { return FInstanceNumber; }
  void SetInstanceNumber(std::int32_t n) { FInstanceNumber = n; }
  // Creates the descriptions when absent; stores title + " " + text when prefixed.
  void SetDescription(std::int32_t i, std::string_view text);
  // "" when there are no descriptions.
  std::string GetDescription(std::int32_t i) const;
  bool HasDescriptions() const { return FHasDescriptions; }
  bool GetDescriptionsPrefixed() const { return FDescriptionsPrefixed; }
  // Nothing when unchanged or without descriptions; else puts "title " in front of each
  // description, or takes it away.
  void SetDescriptionsPrefixed(bool prefixed);
  const std::string& GetSeparator() const { return FSeparator; }
  void SetSeparator(std::string separator) { FSeparator = std::move(separator); }
  const std::string& GetMessage() const { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }
  std::int32_t GetFirstIndex() const { return FFirstIndex; }

  // --- Chain ---

  TModel* GetNext() const { return FNext; }
  // Appends `model` after the last model of the chain, which then owns it. A model already in
  // the chain, or one whose own chain leads here, raises EModel "Incorrect use of model list".
  void AppendToChain(std::unique_ptr<TModel> model);
  // The same without ownership: the caller keeps `model` alive while it is in the chain.
  void LinkToChain(TModel* model);
  // Unhooks `model` from the chain that starts here and clears its next link; returns it when
  // the chain owned it. This model itself raises EModel "Incorrect use of model list"; a model
  // not in the chain is left alone (null returned).
  [[nodiscard]] std::unique_ptr<TModel> RemoveFromChain(TModel* model);
  // LoadSample(k), then Predict(x).
  double PredictAtSample(double x, std::int32_t k);

 protected:
  void CheckIndex(std::int32_t i, const char* operation) const;
  void SetChanged(bool changed) { FChanged = changed; }
  std::unique_ptr<TDataVector> NewParamData(std::int32_t identity) const;

  // The values and every sample column, so that a cancelled operation can put them back.
  struct SampleSnapshot {
    TVariateArray values;
    std::int32_t sampleCount = 0;
    std::vector<std::vector<double>> columns;
  };
  SampleSnapshot TakeSampleSnapshot() const;
  void RestoreSampleSnapshot(const SampleSnapshot& snapshot);

  std::string FTitle;
  DataVectorArray FParamData;
  TVariateArray FValues;
  std::int32_t FSampleHigh = -1;
  bool FActive = true;
  bool FDescriptionsPrefixed = false;
  bool FShowInstanceNumber = false;
  bool FHasDescriptions = false;
  TStringArray FDescriptions;
  std::string FNamePrefix;
  std::string FSeparator = "=";
  std::string FMessage;
  bool FChanged = true;
  std::int32_t FInstanceNumber = 0;
  std::int32_t FFirstIndex = -1;

 private:
  void AddToChain(TModel* model, bool owned);
  bool AllValuesFinite() const;
  // Restores one column per parameter after a damaged section; true when anything was missing.
  bool RepairParamData();

  TModel* FNext = nullptr;
  bool FOwnsNext = true;
};

}  // namespace qf
