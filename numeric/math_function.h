// TMathFunction: the root of every object with a vector of real parameters. It holds the
// parameter count, optional per-parameter bounds, a tolerance and the objective that its
// optimisers (bounded simplex, Brent minimiser and maximiser, bracketing, root finder) work on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "stream/errors.h"
#include "stream/progress.h"
#include "stream/reader.h"
#include "stream/sequences.h"
#include "stream/writer.h"

namespace qf {

// Errors of the function base: bad indices, bad arguments, failures of the optimisers.
class EMathFunction : public Error {
 public:
  using Error::Error;
};

// An iterative routine ran out of iterations (or its search left the finite numbers).
class EIterations : public EMathFunction {
 public:
  using EMathFunction::EMathFunction;
};

inline constexpr double DefaultTolerance = 3e-8;
inline constexpr const char* kTooManyIterations = "Too many iterations in numerical routine";
inline constexpr const char* kTooManyReflections = "Error: Too many reflections";
inline constexpr const char* kNoValidEvaluations = "Error: No valid function evaluations found";
inline constexpr const char* kRootNotBracketted = "Error: root not bracketted";

// Largest parameter count a stream section may declare (the vector limit).
inline constexpr std::int32_t kMaxStreamedParamCount = 22501;

// The objective: called with an array of the function's parameter count, returns its value.
// A NaN result is treated by the minimisers as +infinity and by the maximiser as -infinity.
using TObjective = std::function<double(const TVariateArray&)>;

// Lines of Minim's progress log are appended here.
using TProgressLog = TStringList;

// How Minim ended.
enum class TMinimStatus {
  Converged,       // the spread of the simplex stayed below the tolerance (or nothing was free)
  BudgetExceeded,  // more than maxfn evaluations; x is the centroid of the last simplex
  NoParameters,    // the function has no parameters; nothing was done
  BadLoopCount,    // nloop < 1; nothing was done
  Cancelled,       // the progress callback answered Cancel; x and the fit value are as before
};

class TMathFunction {
 public:
  explicit TMathFunction(std::int32_t paramCount = 0);
  virtual ~TMathFunction() = default;
  TMathFunction(const TMathFunction&) = default;
  TMathFunction& operator=(const TMathFunction&) = default;

  // --- Virtual operations ---------------------------------------------------------------
  // n < 0 counts as 0. New parameters are 0; present bound arrays grow with -inf / +inf.
  virtual void SetParamCount(std::int32_t n);
  // Reads the section written by Save into this object. Raises the reader's errors, and
  // EReadError when the declared count is absurd or a bound array has the wrong length.
  virtual void Load(TReader& r);
  // Integer count, lower and upper bounds (count 0 when absent), tolerance, marked flag.
  virtual void Save(TWriter& w) const;
  // Copies the count, the bounds, the objective and the tolerance (not the parameter values,
  // the fit value or the mark).
  virtual void Assign(const TMathFunction& source);
  // Removes parameter i (0..FHigh, else EMathFunction); a bound array left holding only
  // infinite values is dropped.
  virtual void DeleteParam(std::int32_t i);
  // Inserts an unbounded parameter at i (0..FCount, else EMathFunction); the parameter
  // value previously at i stays at i.
  virtual void InsertParam(std::int32_t i);
  // Copies the bounds of source's parameter sourceIndex onto destIndex; nothing when either
  // index is negative.
  virtual void CopyParam(const TMathFunction& source, std::int32_t sourceIndex, std::int32_t destIndex);
  // -inf / +inf when the array is absent (for any i); otherwise i must be 0..FHigh.
  virtual double GetLowerBound(std::int32_t i) const;
  virtual double GetUpperBound(std::int32_t i) const;
  // i > FHigh: nothing; i < 0: EMathFunction. Setting an infinite bound on an absent array
  // creates nothing.
  virtual void SetLowerBound(std::int32_t i, double x);
  virtual void SetUpperBound(std::int32_t i, double x);

  // --- Parameters and settings ------------------------------------------------------------
  std::int32_t ParamCount() const { return FCount; }
  std::int32_t High() const { return FHigh; }
  const TVariateArray& Params() const { return FParams; }
  TVariateArray& Params() { return FParams; }
  double GetParam(std::int32_t i) const;  // EMathFunction outside 0..FHigh
  void SetParam(std::int32_t i, double v);
  double FitValue() const { return FFitValue; }
  void SetFitValue(double v) { FFitValue = v; }
  double Tolerance() const { return FTolerance; }
  void SetTolerance(double t) { FTolerance = t; }
  bool Marked() const { return FMarked; }
  void SetMarked(bool m) { FMarked = m; }

  const TObjective& Objective() const { return FEvaluate; }
  void SetObjective(TObjective f) { FEvaluate = std::move(f); }
  // Binds a member routine of `owner` as the objective.
  template <class T>
  void SetObjective(T* owner, double (T::*method)(const TVariateArray&)) {
    FEvaluate = [owner, method](const TVariateArray& x) { return (owner->*method)(x); };
  }

  // --- Bounds ------------------------------------------------------------------------------
  bool HasLowerBounds() const { return FLower.has_value(); }
  bool HasUpperBounds() const { return FUpper.has_value(); }
  const std::optional<TVariateArray>& LowerBounds() const { return FLower; }
  const std::optional<TVariateArray>& UpperBounds() const { return FUpper; }
  // nullopt drops the array; a shorter array is extended with -inf / +inf, a longer one cut.
  void SetLowerBounds(const std::optional<TVariateArray>& a);
  void SetUpperBounds(const std::optional<TVariateArray>& a);
  // Writes a[0..] into entries start..; nullopt clears start..FHigh to infinity. Nothing when
  // start is outside 0..FHigh. An array left all infinite is dropped.
  void SetLowerBoundsFrom(std::int32_t start, const std::optional<TVariateArray>& a);
  void SetUpperBoundsFrom(std::int32_t start, const std::optional<TVariateArray>& a);
  // x must hold FCount values (else EMathFunction). A NaN is out of bounds wherever a bound
  // array is present.
  bool InBounds(const TVariateArray& x) const;
  bool ValueInBounds(std::int32_t i, double x) const;
  // Moves v onto the bound it exceeds and returns false; true when v was inside.
  bool ClampToBounds(std::int32_t i, double& v) const;
  // Mirrors entries back into their box: x := 2*bound - x until inside. Equal bounds give the
  // bound. Raises EMathFunction "Error: Too many reflections" after 1000 reflections in one
  // call, and for a NaN entry when both bound arrays are present.
  void ReflectIntoBounds(TVariateArray& x) const;

  // --- Optimisers -------------------------------------------------------------------------
  // All need the objective set (EMathFunction otherwise) and propagate its exceptions.

  // Bounded Nelder-Mead simplex over the parameters whose step is not 0. x (FCount values)
  // is the start and receives the centroid of the final simplex; FFitValue its value.
  // With `log` and iprint > 0 a progress report is appended every iprint evaluations.
  // `progress` hears (evaluations, maxfn); a cancel stops the search at the next iteration and
  // puts back x, FFitValue and the log as they were.
  [[nodiscard]] TMinimStatus Minim(TVariateArray& x, const TVariateArray& step, TProgressLog* log, int nloop,
                                   int iprint, int maxfn, const ProgressCallback& progress = {});

  // Minimum of the objective along x[i] inside [a, b] (either order), starting from x[i],
  // whose objective value must already be in FFitValue (EMathFunction "DEBUG" otherwise).
  // Leaves the minimiser in x[i] and the minimum in FFitValue and returns it. EIterations
  // after 100 iterations (best point stored first).
  double Brent(std::int32_t i, TVariateArray& x, double a, double b);

  // Maximum along x[i] inside [a, b] from x[i]; leaves the maximiser in x[i], returns the
  // maximum, does not touch FFitValue. EIterations after 100 iterations.
  double BrentMax(std::int32_t i, TVariateArray& x, double a, double b);

  // Brackets a minimum along x[i], from the points x[i] and a. On return x[i] is the best
  // point (value in FFitValue) and a, c (values fa, fc) enclose it - unless an early
  // interior minimum was found, which returns at once with a, c, fa, fc unchanged.
  // Raises EIterations after 100 steps or when a search point stops being finite.
  void BracketMinimum(double& a, double& c, TVariateArray& x, std::int32_t i, double& fc, double& fa);

  // A zero of the objective along x[i] between x1 and x2, whose values must differ in sign
  // (EMathFunction "Error: root not bracketted"). The last evaluation is always at the
  // returned root, so an owner's state is that of the root. EMathFunction for a NaN value,
  // EIterations after 100 iterations.
  double ZBrent(std::int32_t i, TVariateArray& x, double x1, double x2);

 protected:
  // Calls the objective; EMathFunction when none is set.
  double CallObjective(const TVariateArray& x);
  void CheckParamIndex(std::int32_t i, const char* operation) const;

  std::int32_t FHigh = -1;
  std::int32_t FCount = 0;
  bool FMarked = false;
  double FFitValue = 0.0;
  double FTolerance = DefaultTolerance;
  TVariateArray FParams;
  std::optional<TVariateArray> FLower;
  std::optional<TVariateArray> FUpper;
  TObjective FEvaluate;

 private:
  void CheckPoint(const TVariateArray& x, const char* operation) const;
};

}  // namespace qf
