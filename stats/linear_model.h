// TLinearModel: the design of the regression models - response, offset, number of trials, known
// variances and one covariate column per coefficient - with the weighted least-squares solve
// they share, the residual bootstrap, the table exchange with grids and spreadsheets, and
// streaming. By itself it fits the normal linear model; TGLM (stats/glm.h) adds the families.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "cellrange/cell_range.h"
#include "numeric/sq_matrix.h"
#include "numeric/vector.h"
#include "stats/data_vector.h"
#include "stats/model.h"

namespace qf {

inline constexpr const char* kFitNotConverging = "Fit not converging";
inline constexpr const char* kModelTypeMissing = "Model type does not exist";
inline constexpr const char* kIncorrectVariableType = "Attempted processing of variable of incorrect type ";
inline constexpr const char* kDataVectorNotFound = "Data vector not found";
inline constexpr const char* kCovariateIndexRange = "Covariate index out of range";
inline constexpr const char* kStringListFormat = "String list format error";
inline constexpr const char* kDifferentLengths = "Data vectors have different lengths";
inline constexpr const char* kTooManyVariables = "Too many variables selected";

// Role indices of ChangeVariableRole for the columns that are not covariates.
inline constexpr std::int32_t kOffsetRole = -3;
inline constexpr std::int32_t kTrialsRole = -1;

// The parameters are the coefficients, one covariate column per coefficient. Every data column
// has one element per observation in use: with a row map (the rows without missing values)
// element k of each column holds row map[k] of the data. Columns handed to the setters are owned
// by the model from then on; a column may be a view of a column owned elsewhere (see
// TDataVector), which then must outlive the model or be released from it.
class TLinearModel : public TModel {
 public:
  // No coefficients, no columns, scale 1, title "GLM".
  TLinearModel();
  explicit TLinearModel(TReader& r);
  ~TLinearModel() override;

  // --- Design ---
  // Each setter frees the column previously in that role (null just frees it), sets the data
  // type, applies the model's row map and names an unnamed column.

  // Type "Y Variable", name "Y Var"; the observation count becomes the response's length.
  void SetResponse(std::unique_ptr<TDataVector> column);
  // Type "Offset", name "Y Var".
  void SetOffset(std::unique_ptr<TDataVector> column);
  // Type "Binomial Trials", name "Trials".
  void SetTrials(std::unique_ptr<TDataVector> column);
  // Type "Variance", always named "Variance".
  virtual void SetVariance(std::unique_ptr<TDataVector> column);
  // Appends a coefficient whose covariate is `column` (type "X Covariate", named "X Var " +
  // index when unnamed); returns its index.
  std::int32_t AddCovariate(std::unique_ptr<TDataVector> column);
  // Replaces every covariate but the constant by `columns`.
  void SetCovariates(DataVectorArray columns);
  // Every column takes the row map (rows of the full data, ascending); the observation count
  // becomes its length. An empty array removes the map.
  void SetRowMap(const TIntegerArray& rows);
  // Coefficient 0 becomes "Constant" (value 0) with a column of ones that table exports skip.
  void AddConstant();
  void RemoveConstant();
  void SetConstant(bool flag);
  // Moves the column at `index` (kOffsetRole, kTrialsRole or a covariate index) into the role
  // of `type` (5 offset, 6 trials, 9 covariate) and sets index to its new place. Another type
  // raises EModel "Attempted processing of variable of incorrect type " + its name; an empty
  // role or a covariate index outside the coefficients raises EModel "Data vector not found".
  void ChangeVariableRole(std::int32_t& index, int type);
  // Keeps the observations where the response, offset, trials, variance and every covariate
  // are present. When none is dropped a map that is the identity is removed.
  void DropMissingRows();
  std::int32_t GetObservationCount() const { return FObservationHigh + 1; }
  // The first column named `name` (response, offset, trials, variance, covariates); null when
  // none.
  TDataVector* FindColumn(std::string_view name) const;
  // Number of columns held, the constant's included.
  std::int32_t CountColumns() const;
  // Frees `column` from its role (a covariate takes its coefficient with it); a column the
  // model does not hold raises EModel "Data vector not found".
  void RemoveColumn(const TDataVector* column);
  // Covariate i; outside the coefficients raises EModel "Covariate index out of range".
  TDataVector& GetCovariate(std::int32_t i) const;
  TDataVector* GetResponse() const { return FResponse.get(); }
  TDataVector* GetOffset() const { return FOffset.get(); }
  TDataVector* GetTrials() const { return FTrials.get(); }
  TDataVector* GetVariance() const { return FVariance.get(); }
  bool HasConstant() const { return FHasConstant; }
  double GetScale() const { return FScale; }
  const TVector& Residuals() const { return FResiduals; }
  const TVector& Fitted() const { return FFitted; }
  // Number of levels per covariate; a positive entry marks a factor (which the fits refuse).
  void SetLevelCounts(const TIntegerArray& counts) { FLevelCounts = counts; }

  // --- Virtual operations ---

  // n <= 0 empties the columns and the row map; otherwise every work vector gets n elements and
  // the constant column is refilled with n ones.
  virtual void SetObservationCount(std::int32_t n);
  // Scale s_i (1, or v_i with known variances) and residual r_i = (y_i - mu_i) / s_i of the
  // last fit.
  virtual void ComputeResiduals();
  // A first column of row labels ("Name", "Type", "Transform" at the layout's header rows) and
  // one column per data column but the constant, each as TDataVector::ExportColumn writes it.
  // A layout with fewer than three header rows raises EModel "String list format error".
  virtual void GetTableColumns(std::vector<TStringList>& columns, const TGridLayout& layout) const;
  // Appends a copy of every data column but the constant.
  virtual void CollectDataColumns(DataVectorArray& columns) const;
  // A new design (the constant kept when present) from columns with their role codes: 4
  // response, 5 offset, 6 trials, 7 variance, 9 covariate. Another code raises EModel
  // "Attempted processing of variable of incorrect type " + its name; columns of unequal length
  // raise EModel "Data vectors have different lengths"; the model is unchanged then.
  virtual void ImportDesign(DataVectorArray columns, const std::vector<int>& types);

  // --- Grid and spreadsheet exchange ---

  // A new design from grid columns (TDataVector::ImportFromGrid; the type row gives each
  // column's role), as ImportDesign.
  void LoadFromGrid(const std::vector<TStringList>& columns, const TGridLayout& layout);
  // A new design from the columns of a sheet range (name in the first row), with one role per
  // column; more columns than roles raise EModel "Too many variables selected".
  void ImportFromSheet(const CellRange& range, const std::vector<int>& types);
  // New values for the model's columns of the same names from a sheet range. A name the model
  // lacks raises EModel name + " not found"; a column that is a view of another raises EModel
  // "Data variable " + name + " cannot be edited or changed". Nothing changes on error.
  void UpdateFromSheet(const CellRange& range);
  // Every data column but the constant, one per sheet column from column 1.
  void ExportToSheet(CellSink& sink) const;

  // --- Model operations ---

  // Covariate columns follow the count; new ones are named "X Var " + index. At most 150.
  void SetParamCount(std::int32_t n) override;
  void DeleteParam(std::int32_t i) override;
  // Names of response, offset, trials, variance and covariates.
  void ListDataVariables(TStringList& list) const override;
  void GetParamFormats(FormatArray& formats, std::int32_t offset) const override;
  void GetParamLevels(LevelListArray& levels, std::int32_t offset) const override;
  void ReplaceDataSource(const TDataVector* old, TDataVector* replacement) override;
  void ReleaseDataFrom(TModel& other) const override;
  void NumberDataVectors(std::int32_t& next) override;
  TDataVector* FindDataVector(std::int32_t id) override;
  TDataVector* FindUnresolvedDataVector() override;
  // Also refreshes the data columns and resets the observation count to the response's length.
  void RefreshParamData() override;
  // Weighted least squares of the response on the covariates (weights 1/v with known
  // variances); returns the normal negative log-likelihood. Factors raise EModel "Factors not
  // implemented yet".
  double Fit() override;
  // Drops the constant, every coefficient and every data column.
  void Clear() override;
  // Predict(x) with a single covariate value.
  double Predict(double x) override;
  // Without a constant sum_i b_i x_i; with one b_0 + sum_{i>=1} b_i x_{i-1}; with an offset
  // column the element after the covariates is added. x too short raises EModel.
  virtual double PredictAt(const TVariateArray& x);
  // Residual bootstrap: see the .cc for the steps.
  void BeginSimulation() override;
  void PrepareSimulationStep() override;
  // Resamples with the given residual indices, then hands them along the chain.
  void ResampleWith(const TIntegerArray& rows) override;
  void EndSimulation() override;

  // Model section, Integer observation high, Float scale, level counts and row map, Boolean
  // constant, per response/offset/trials/variance an Integer 1 and the column's section or 0,
  // then every covariate's section. A row map that is not ascending within the vector limit, or
  // a column that does not fit it, raises EReadError.
  void Load(TReader& r) override;
  void Save(TWriter& w) const override;

 protected:
  // Raises EModel unless there is a response, at least one coefficient and every column holds
  // one element per observation; factors raise "Factors not implemented yet".
  void CheckDesign() const;
  bool HasFactors() const;
  // The response on the scale of the fitted means: y, or y / N where DividesByTrials.
  void ObservedResponse(TVector& y) const;
  // True when the fitted means are proportions of the trials (the normal model with trials).
  virtual bool DividesByTrials() const { return FTrials != nullptr; }
  // eta := X b (+ offset), over the observations.
  void LinearPredictor(TVector& eta) const;
  // Clears the normal equations, accumulates X^T W X and X^T W z (rows whose weight, working
  // value or covariate is not finite are left out) and solves them.
  void SolveWeighted(const TVector& z, const TVector& w);
  // Adds one set of rows to the normal equations.
  void AccumulateNormalEquations(const TVector& z, const TVector& w);
  // Solves X^T W X b = X^T W z through the symmetric eigen decomposition: b = E diag(1/l) E^T c,
  // eigenvalues below 1e-12 of the largest left out. The coefficients go to the values.
  void SolveNormalEquations();
  // z := z - offset.
  void SubtractOffset(TVector& z) const;
  // Normal negative log-likelihood of the response about mu: with known variances
  // n ln sqrt(2 pi) + sum [(y - mu)^2 / (2v) + ln(v)/2]; without, scale := sum (y - mu)^2 / n and
  // n ln sqrt(2 pi) + (n/2) ln scale + sum (y - mu)^2 / (2 scale) (0 for a perfect fit).
  double NormalFitValue(const TVector& mu);
  // The scales ComputeResiduals divides by.
  virtual void ResidualScales(TVector& s) const;
  void SetColumn(std::unique_ptr<TDataVector>& slot, std::unique_ptr<TDataVector> column, TVectorType type,
                 const char* defaultName, bool forceName);
  void FillConstant();
  // Every data column, the constant's included.
  std::vector<TDataVector*> AllColumns() const;

  bool FHasConstant = false;
  double FScale = 1.0;
  std::int32_t FObservationHigh = -1;
  TIntegerArray FRowMap;
  TIntegerArray FDesignColumns;
  TIntegerArray FLevelCounts;
  DataVectorArray FCovariates;
  TVector FWeights;
  TVector FWorking;
  std::unique_ptr<TDataVector> FResponse;
  std::unique_ptr<TDataVector> FOffset;
  std::unique_ptr<TDataVector> FTrials;
  std::unique_ptr<TDataVector> FVariance;
  TVector FResiduals;
  TVector FFitted;
  TVector FResidualScale;
  TSqMatrix FXtWX;
  TVector FXtWz;
  TVector FEigenValues;
  TSqMatrix FEigenVectors;
  // Simulation state.
  bool FSimulating = false;
  TVector FSavedFitted;
  TVector FSavedScale;
  TDataVector* FResponseSource = nullptr;
  TIntegerArray FResponseRowMap;

 private:
  void ApplyRowMap(TDataVector& column) const;
  void ResampleFrom(const TIntegerArray& rows);
};

}  // namespace qf
