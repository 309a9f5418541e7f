// The one way a long operation reports how far it has come and learns that the user wants it
// stopped. Fitting, simulation, sample generation and the analysis run all take one.
#pragma once

#include <cstdint>
#include <functional>

namespace qf {

enum class ProgressAnswer { Continue, Cancel };

// Called with (done, total) items, total > 0 and 0 <= done <= total. An operation calls it at
// least at the start and about every 1% of the work, never faster than it does work. Answering
// Cancel makes the operation stop at the next safe point and leave its object as it was before
// the call (or as its contract says); it reports the cancel through its result, never by
// raising out of the callback. An empty callback means "no progress wanted".
using ProgressCallback = std::function<ProgressAnswer(std::int64_t done, std::int64_t total)>;

// Reports at about every 1% of `total`, and at the end; remembers a cancel.
class ProgressReporter {
 public:
  ProgressReporter(const ProgressCallback& callback, std::int64_t total)
      : FCallback(callback), FTotal(total > 0 ? total : 1), FStep(FTotal >= 100 ? FTotal / 100 : 1) {}

  // False once the callback has answered Cancel. Calls it when `done` reaches the next 1% mark
  // or the end.
  bool Report(std::int64_t done) {
    if (FCancelled) return false;
    if (!FCallback) return true;
    if (done < FNext && done < FTotal) return true;
    FNext = done + FStep;
    if (FCallback(done, FTotal) == ProgressAnswer::Cancel) FCancelled = true;
    return !FCancelled;
  }
  bool Cancelled() const { return FCancelled; }

 private:
  const ProgressCallback& FCallback;
  std::int64_t FTotal;
  std::int64_t FStep;
  std::int64_t FNext = 0;
  bool FCancelled = false;
};

}  // namespace qf
