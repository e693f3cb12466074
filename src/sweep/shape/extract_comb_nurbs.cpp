// The profile combs turned into NURBS: for each curve of the first and the last profile one
// multiform holding the profile curve, the curve displaced by the comb and, for curvature, a
// third curve, on one knot vector.

#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/comb/comb.h"
#include "galvorn/comb/comb_multi_curve_function.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/comb/multi_form_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/curve/approximation/multi_curve_fitting.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/extract_comb_for_sweep.h"

namespace galvorn {

/// One end of the sweep that has a continuity: its profile comb and the array it fills.
struct QelFrFExtractCombForSweep::NurbsCombEnd {
  QelFrFMultiComb* comb = nullptr;
  QelFrFNurbsMultiForm*** array = nullptr;  ///< the operator's, filled once every curve is done
  int continuity = 0;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> forms;  ///< per profile curve
  /// The number of forms of each of its multiforms: the profile curve, the comb, the third curve.
  int Order() const { return continuity >= 2 ? 3 : 2; }
};

namespace {

/// The inner knots of the reference, mapped affinely onto [low, high], read backwards for an
/// element that runs backwards.
QelRawColldouble MappedInnerKnots(const QelKnotVector& reference, double low, double high,
                                  int orientation) {
  QelRawColldouble values;
  const int count = reference.GetNumberOfKnots();
  const double first = reference.GetFirstKnot();
  const double last = reference.GetLastKnot();
  const double* knots = reference.GetKnots();
  for (int k = 1; k + 1 < count; ++k) {
    const double ratio =
        orientation == 1 ? (knots[k] - first) / (last - first) : (last - knots[k]) / (last - first);
    values.Append(low + ratio * (high - low));
  }
  return values;
}

}  // namespace

void QelFrFExtractCombForSweep::DeleteNurbsComb(int count) {
  for (QelFrFNurbsMultiForm** combs : {_FirstCombs, _LastCombs}) {
    if (combs == nullptr) continue;
    for (int i = 0; i < count; ++i) delete combs[i];
    delete[] combs;
  }
  _FirstCombs = _LastCombs = nullptr;
  _FirstCombCount = _LastCombCount = 0;
}

void QelFrFExtractCombForSweep::ComputeProfileNurbsComb(QelFrFMultiComb* firstComb,
                                                        QelFrFMultiComb* lastComb) {
  QelFrFProfile* firstProfile = _BaseCurves ? _BaseCurves->GetProfile(0) : nullptr;
  QelFrFCompositeCurve* chain = firstProfile ? firstProfile->GetCompositeCurve() : nullptr;
  if (chain == nullptr) QelVyrRaiseNull();
  const int n = chain->GetNumberOfCurves();

  std::vector<NurbsCombEnd> ends;
  if (_StartContinuity >= 1) ends.push_back({firstComb, &_FirstCombs, _StartContinuity, {}});
  if (_EndContinuity >= 1) ends.push_back({lastComb, &_LastCombs, _EndContinuity, {}});
  if (ends.empty()) return;
  // An error leaves both arrays null: what was built goes with `ends`.
  for (NurbsCombEnd& end : ends) end.forms.resize(n);
  if (GetVyrLevel() < QelVyrVersionLevel_Loft_NewFitOnProfileCombs) {
    // Each end on its own.
    for (NurbsCombEnd& end : ends) {
      if (end.comb == nullptr) QelVyrRaiseNull();
      for (int i = 0; i < n; ++i) {
        QelMultiFormComb forms(_Factory, end.comb);
        forms.SetSoftwareConfiguration(GetSoftwareConfiguration());
        end.forms[i].reset(forms.GetMultiFormForOneComb(i + 1, nullptr));
      }
    }
  } else {
    const int referenceProfile = _StartContinuity >= 1 ? 0 : _NbProfiles - 1;
    for (int i = 0; i < n; ++i) FitProfileCurveCombs(i, referenceProfile, ends);
  }
  for (NurbsCombEnd& end : ends) {
    *end.array = new QelFrFNurbsMultiForm*[n];
    for (int i = 0; i < n; ++i) (*end.array)[i] = end.forms[i].release();
  }
  if (_StartContinuity >= 1) _FirstCombCount = n;
  if (_EndContinuity >= 1) _LastCombCount = n;
}

/// The combs of profile curve `curve` of both ends fitted together on the knots of the reference
/// profile's own multiform for that curve.
void QelFrFExtractCombForSweep::FitProfileCurveCombs(int curve, int referenceProfile,
                                                     std::vector<NurbsCombEnd>& ends) {
  QelFrFProfile* profile = _BaseCurves->GetProfile(referenceProfile);
  QelFrFNurbsMultiForm* own = profile ? profile->GetMultiForm(curve) : nullptr;
  const QelKnotVector* reference = own ? own->GetKnotVector() : nullptr;
  if (reference == nullptr) QelVyrRaiseNull();

  std::vector<std::unique_ptr<QelCombMultiCurveFunction>> functions;
  std::vector<double> minimumLengths;
  QelListPtrQelMathCurveFunction list;
  QelRawColldouble limits;
  QelRawCollQelLONG32 orientations;
  const bool ratioFirst = GetVyrLevel() >= QelVyrVersionLevel_Loft_ProfileComb_ExtendedSpeedLaw;
  for (std::size_t e = 0; e < ends.size(); ++e) {
    if (ends[e].comb == nullptr) QelVyrRaiseNull();
    QelFrFComb* comb = const_cast<QelFrFComb*>(ends[e].comb->GetOneComb(curve + 1));
    if (comb == nullptr) QelVyrRaiseNull();
    // The first profile's comb takes its ratio before its lengths are read; the last
    // profile's only from the extended speed laws on.
    const bool early = ends[e].array == &_FirstCombs || ratioFirst;
    if (early) comb->SetRatio(1.0);
    double minimum = 0.0;
    double maximum = 0.0;
    comb->GetMinMaxCombLength(minimum, maximum);
    if (!early) comb->SetRatio(1.0);
    minimumLengths.push_back(minimum);

    auto function = std::make_unique<QelCombMultiCurveFunction>(comb, ends[e].continuity >= 2);
    if (const int failed = function->Run()) {
      (void)failed;
      QelVyrRaiseNull();
    }
    QelList<QelMathCurveFunction*>& made = *function->GetListOfMathCurveFunction();
    const QelRawColldouble& madeLimits = *function->GetListOfLimits();
    for (int k = 1; k <= made.Size(); ++k) {
      list.Append(made[k]);
      limits.Append(madeLimits[2 * k - 1]);
      limits.Append(madeLimits[2 * k]);
      orientations.Append(comb->GetCurveOrientation());
    }
    functions.push_back(std::move(function));
  }

  std::unique_ptr<QelMultiCurveFitting> fitting(
      QelCreateMultiCurveFitting(_Factory, GetSoftwareConfiguration(), _LengthTolerance, {}, {},
                                 list, limits, orientations, QelSkillAdvanced));
  if (!fitting) QelVyrRaiseNull();
  if (reference->GetNumberOfKnots() > 2) {
    for (int j = 1; j <= list.Size(); ++j) {
      fitting->SetFirstValueList(MappedInnerKnots(*reference, limits[2 * j - 1], limits[2 * j],
                                                  orientations[j] == 1 ? 1 : -1),
                                 j);
    }
  }
  // Elements count from 1: the profile curve, the comb, then the third curve, end after end.
  int firstElement = 1;
  for (std::size_t e = 0; e < ends.size(); ++e) {
    const double tolerance = std::max(_LengthTolerance, minimumLengths[e] * _FitAngle);
    fitting->SetTolerance(tolerance, firstElement + 1);
    if (ends[e].continuity >= 2) fitting->SetTolerance(tolerance, firstElement + 2);
    firstElement += ends[e].Order();
  }
  {
    const QelFrFCombTraceBlock trace("QelFrFExtractCombForSweep::Run --> MultiFun->Run()");
    fitting->Run();
  }
  firstElement = 1;
  for (NurbsCombEnd& end : ends) {
    std::unique_ptr<QelFrFNurbsMultiForm> result(fitting->GetResult(firstElement));
    if (!result) QelVyrRaiseNull();
    for (int k = 1; k < end.Order(); ++k) {
      std::unique_ptr<QelFrFNurbsMultiForm> next(fitting->GetResult(firstElement + k));
      if (!next) QelVyrRaiseNull();
      result->AddForms(*next);
    }
    end.forms[curve] = std::move(result);
    firstElement += end.Order();
  }
}

}  // namespace galvorn
