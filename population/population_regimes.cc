// The population's side of the management regimes: the catch quota and the refuge under the
// current regime, the scenario's regime and the reference point pass.
#include <cmath>
#include <sstream>
#include <string>

#include "population/population.h"

namespace qf {

double TPopulation::CheckedRefuge(double x) const {
  // The projections scale the stock by (1 - new) / (1 - current): a refuge of 1 or more would
  // divide by zero or turn the stock negative.
  if (!(x >= 0.0 && x < 1.0)) {
    std::ostringstream message;
    message << kParameterValueError << ": the refuge fraction must be at least 0 and below 1, not " << x;
    throw EPopulation(message.str());
  }
  return x;
}

void TPopulation::SetCurrentRefuge(double x) {
  FCurrentRefuge = CheckedRefuge(x);
}
void TPopulation::SetNewRefuge(double x) {
  FNewRefuge = CheckedRefuge(x);
}

void TPopulation::ApplyCurrentRegime(TControlValues& s, std::int32_t& counter) {
  FInstanceNumber = counter;
  ++counter;
  if (s.Enabled(ctCatchQuota)) {
    SetQuotaNow(s.Current(ctCatchQuota, FInstanceNumber));
    if (!s.Varied(ctCatchQuota)) {
      const double target = s.Target(ctCatchQuota, FInstanceNumber);
      TDataVector& quota = QuotaSeries();
      for (std::int32_t t = FNowStep + 1; t <= FEndStep - 1; ++t) quota.SetValue(t, target);
    }
  }
  // Read both before storing either, so a bad value leaves the regime as it was.
  const double current = CheckedRefuge(s.Current(ctRefuge, 0));
  const bool varied = s.Varied(ctRefuge);
  const double target = varied ? FNewRefuge : CheckedRefuge(s.Target(ctRefuge, 0));
  FCurrentRefuge = current;
  FNewRefuge = target;
}

void TPopulation::ApplyScenarioRegime(TControlValues& s) {
  if (s.Enabled(ctCatchQuota)) {
    SetQuotaNow(s.Current(ctCatchQuota, FInstanceNumber));
    if (s.Varied(ctCatchQuota)) {
      const double inForce = s.InForce(ctCatchQuota, FInstanceNumber);
      TDataVector& quota = QuotaSeries();
      for (std::int32_t t = FNowStep + 1; t <= FEndStep - 1; ++t) quota.SetValue(t, inForce);
    }
  }
  if (s.Varied(ctRefuge)) FNewRefuge = CheckedRefuge(s.InForce(ctRefuge, 0));
}

void TPopulation::UseScenarioRegimeNow(TControlValues& s) {
  const double refuge = CheckedRefuge(s.InForce(ctRefuge, 0));
  if (s.Enabled(ctCatchQuota)) SetQuotaNow(s.InForce(ctCatchQuota, FInstanceNumber));
  FCurrentRefuge = refuge;
}

void TPopulation::UseCurrentRegimeNow(TControlValues& s) {
  const double refuge = CheckedRefuge(s.Current(ctRefuge, 0));
  if (s.Enabled(ctCatchQuota)) SetQuotaNow(s.Current(ctCatchQuota, FInstanceNumber));
  FCurrentRefuge = refuge;
}

void TPopulation::UpdateControlUse(TControlValues& s) const {
  for (int c = 0; c < kControlCount; ++c) s.SetApplicable(c, s.Enabled(c) && SupportsControl(c));
}

}  // namespace qf
