// What the segment profile gives the marching around its evaluation: the deviation between two
// consecutive segments, the sides that carry an extension, and its generations of normal
// smoothing.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/curve/cleaning/improvement/multi_function_improvement.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/law_utilities.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/segment_normal_curves_function.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "sweep/input/implicit/segment_profile.h"

namespace galvorn {

namespace {

// The X fallback gives a zero-length segment a definite direction, so the angle test in
// `ComputePoleDeviation` has two unit vectors to compare.
QelMathVector UnitOrX(QelMathVector v) {
  if (v.NormalizeOrZero() == 0.0) return QelMathVector(1, 0, 0);
  return v;
}

QelMathPoint PointAt(const double* xyz) { return QelMathPoint(xyz[0], xyz[1], xyz[2]); }

/// The distance from q to the line through a and b; |q - a| when they meet.
double DistanceToLine(const QelMathPoint& q, const QelMathPoint& a, const QelMathPoint& b) {
  QelMathVector direction = b - a;
  const QelMathVector offset = q - a;
  // With a and b at the same place there is no direction to project on, and the distance to that
  // single point is used.
  if (direction.NormalizeOrZero() == 0.0) return offset.Norm();
  return (offset - offset.Dot(direction) * direction).Norm();
}

}  // namespace

// Draft from pulling qualifies only from SecurityStep2 on. `ComputePoleDeviation` does not repeat
// that level test, so a caller has to ask here first.
bool QelFrFSegmentProfileCx2::HasPoleDeviation() const {
  if (GetNumberOfControlPoints() != 2) return false;
  if (_Case == kDraftFromSupport || _Case == kAlongRidge) return true;
  return _Case == kDraftFromPulling && GetVyrLevel() >= QelVyrVersionLevel_Sweep_SecurityStep2;
}

// The number that pole movement is divided by before it is compared with the length tolerance; a
// larger divisor lets the poles move further between two segments.
int QelFrFSegmentProfileCx2::DeviationDivisor() const {
  const int level = GetVyrLevel();
  const int ridge = ReadRidgeLevel();
  // The ridge test comes before the level tests. An unset variable reads as 0, so a ridge profile
  // gets 10 at every level unless the variable holds 1 or a negative number.
  if (_Case == kAlongRidge && ridge >= 0 && ridge != 1) return 10;
  if (level >= QelVyrVersionLevel_Sweep_Well_Balanced_Samples) return 1;
  if (level >= QelVyrVersionLevel_Sweep_Marching_SmallMargin) return 3;
  return 10;
}

// Returns the deviation in units of the length tolerance, so 1 is the limit. Some answers are
// fixed codes: 100 for another case or a failed evaluation, 5 for a turned direction, -1 before
// the tolerances are set. `samples` holds 12 numbers: the start and end of the previous segment,
// then those of the current one.
double QelFrFSegmentProfileCx2::ComputePoleDeviation(double w,
                                                     const QelMathTransformation* placement,
                                                     int flag, const double* samples) {
  if (!_Frame || !_Coupling || !GetTolerance()) {
    QelVyrnull();
    return 0.0;
  }
  if (_Case != kDraftFromSupport && _Case != kDraftFromPulling && _Case != kAlongRidge)
    return 100.0;
  const double lengthTolerance = _DeviationTolerances[0];
  if (!(lengthTolerance > 0.0)) return -1.0;  // no estimate before `SetTolerances`
  const QelTolerance& tolerance = *GetTolerance();
  const double small = tolerance.GetNoiseLength();  // Ta
  const double shortChord = small;                  // Tb
  const int level = GetVyrLevel();

  const QelFrFCompositeCurve* guide = _Coupling->GetGuide(0);
  if (!guide) {
    QelVyrnull();
    return 0.0;
  }
  QelFrFCCvParam position;
  // When the spine is the first guide itself, the frame already knows the position at w; otherwise
  // the coupling has to place w on all the guides, hence an array with room for each.
  if (SpineIsFirstGuide(false)) {
    _Frame->GetCcvParam(w, position);
  } else {
    std::vector<QelFrFCCvParam> positions(std::max(1, _Coupling->GetNbGuides()));
    _Coupling->GetCcvParamsOnAllGuides(w, positions.data());
    position = positions[0];
  }
  const QelMathPoint q = guide->EvalPoint(position);
  double current[6] = {0, 0, 0, 0, 0, 0};
  // The current poles are copied from the second half of `samples` only from the balanced-samples
  // level on and when `flag` is set; otherwise they are evaluated afresh at w.
  if (level < QelVyrVersionLevel_Sweep_Well_Balanced_Samples || !flag || !samples) {
    if (!EvalControlPoints(w, placement, QelFrFImplicitRequest_Poles, current)) return 100.0;
  } else {
    std::copy(samples + 6, samples + 12, current);
  }
  // Without a previous segment there is nothing to compare. The test comes after the evaluation,
  // so a failure at w is still answered with 100.
  if (!samples) return 0.0;

  const QelMathPoint previousStart = PointAt(samples), previousEnd = PointAt(samples + 3);
  const QelMathPoint currentStart = PointAt(current), currentEnd = PointAt(current + 3);
  const QelMathVector previous = UnitOrX(previousEnd - previousStart);
  const QelMathVector now = UnitOrX(currentEnd - currentStart);
  const double angle = previous.AngleTo(now);

  bool marked = false;
  double x = 0.0;
  // The side lengths are worked out again to find an end that lies on the guide point. The planes
  // are applied with `check` false, so this trial leaves the recorded side signs alone.
  if (level >= QelVyrVersionLevel_Sweep_Marching_SmallMargin) {
    double e1 = std::fabs(LawAt(_Length1, w, level >= QelVyrVersionLevel_Sweep_ExtrapolLawV3));
    double e2 = std::fabs(LawAt(_Length2, w, level >= QelVyrVersionLevel_Sweep_ExtrapolLawV3));
    RelimitByPlanes(w, false, q, now, e1, e2);
    // A relimited length may be negative, and that counts as small too. The guide point should
    // then have stayed near the matching previous end, and x measures how far it is from it; the
    // first side wins when both are small.
    if (e1 < small || e2 < small) {
      marked = true;
      x = e1 < small ? (q - previousStart).Norm() : (q - previousEnd).Norm();
    }
  }
  const double angleTolerance = _DeviationTolerances[1];
  // Angles near 0 and near pi both pass, because a reversed segment still lies on the same line.
  // With a tolerance of 0.1, angles of 0.05 and 3.1 go on, while 1.0 returns 5.
  if (angle >= angleTolerance && angle <= QelPI - angleTolerance) return 5.0;

  const double chord = (previousStart - previousEnd).Norm();
  // A previous segment this short defines no usable line, so neither the distance to the line nor
  // the pole movement is computed.
  if (chord <= shortChord) {
    double answer = 0.0;
    if (marked || x != 0.0) {
      qelvyrerror();
      if (level < QelVyrVersionLevel_Sweep_XScaleStep15) {
        qelvyrerror();
        answer = x;
      }
    }
    if (level >= QelVyrVersionLevel_Sweep_SecurityStep2) answer = x / lengthTolerance;
    return answer;
  }
  // The guide point's distance from the previous line is not softened by the divisor, unlike the
  // pole movement. With a tolerance of 0.01, a divisor of 10, a movement of 0.2 and 0.005 off the
  // line, the answer is max(0.02, 0.005) / 0.01 = 2.
  const double offLine = std::max(DistanceToLine(q, previousStart, previousEnd), x);
  const double f = DeviationDivisor();
  const double moved =
      std::max((previousStart - currentStart).Norm() / f, (previousEnd - currentEnd).Norm() / f);
  return std::max(moved, offLine) / lengthTolerance;
}

// Kind 2 marks a side with an extension, kind 1 a side whose law is missing or constantly zero.
// Two extended sides are answered with false and both kinds set back to 1.
bool QelFrFSegmentProfileCx2::GetSideLawKinds(int kinds[2]) {
  if (_Case != kDraftFromSupport && _Case != kDraftFromPulling && _Case != kAlongRidge)
    return false;
  const double small = GetTolerance() ? GetTolerance()->GetNoiseLength() : 0.0;  // Ta
  const bool security = GetVyrLevel() >= QelVyrVersionLevel_Sweep_SecurityStep1;
  const QelLaw* laws[2] = {_Length1, _Length2};
  for (int side = 0; side < 2; ++side) {
    kinds[side] = 1;
    const QelLaw* law = laws[side];
    if (!law) continue;
    kinds[side] = 2;
    const bool constant =
        law->IsATypeOf(QelConstantLawType) ||
        (security && QelAdvancedLawUtilities_IsConstantLaw(const_cast<QelLaw*>(law), small) != 0);
    // A constant law has one value, so evaluating it at 0 is enough.
    if (constant && std::fabs(law->Eval(0.0)) < small) kinds[side] = 1;
  }
  if (kinds[0] == 2 && kinds[1] == 2) {
    kinds[0] = kinds[1] = 1;
    return false;
  }
  return true;
}

// ---- Normal smoothing ----

void QelFrFSegmentProfileCx2::SmoothNormal() {
  if (!_Frame || !_Factory) {
    QelVyrnull();
    return;
  }
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_2DCombCleaner) {
    QelFrFCombTraceBlock trace("QelFrFSweepSegmentCx2::SmoothNormalV2");
    QelFrFImplicitProfileCx2::SmoothNormal();
  } else {
    SmoothNormalV1();
  }
}

// Runs at most once per request: `_SmoothPending` is cleared before the work, since
// `SupportNormal` comes through here at each evaluation below the 2D comb cleaner level.
void QelFrFSegmentProfileCx2::SmoothNormalV1() {
  if (_SmoothMode == 0 || !_SmoothPending) return;
  QelFrFRefElement* element = _RefElements[0];
  QelFrFCompositeCurve* chain = element ? element->GetCcv() : nullptr;
  if (!chain || !_Coupling || _Frame->GetNbDomains() < 2 || chain->GetNumberOfCurves() < 2) return;
  int type = 0;
  _Coupling->GetCouplingType(type);
  // Here smoothing does not apply at all, so the request is cancelled; the returns above leave it
  // pending.
  if (GetVyrLevel() < QelVyrVersionLevel_Sweep_NewSmooth || type != QelFrFCoupling::kIntersection ||
      element->IsC1ContinuousOnDomain()) {
    _SmoothPending = 0;
    return;
  }
  DropSmoothedComb(0);
  _SmoothPending = 0;
  const int saved = _Frame->GetCurrentDomainIndex();
  {
    QelFrFCombTraceBlock trace("QelFrFSweepSegmentCx2::SmoothNormalV1");
    if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_CombCleaner1) {
      SmoothSideNormal(0);
    } else if (std::unique_ptr<QelError> error = SmoothNormalFirstGeneration()) {
      error->Throw();
    }
  }
  // The caller may be in the middle of an evaluation, so the frame and the coupling go back to the
  // domain that was current on entry.
  _Frame->SetCurrentDomain(saved);
  _Coupling->SetCurrentDomain(saved);
}

// Builds one normal function per curve of the support's chain, improves them together, and makes a
// comb from the two resulting curves. An error from the improvement is returned as a clone for the
// caller to throw.
std::unique_ptr<QelError> QelFrFSegmentProfileCx2::SmoothNormalFirstGeneration() {
  QelFrFRefElement* element = _RefElements[0];
  QelFrFCompositeCurve* chain = element ? element->GetCcv() : nullptr;
  if (!chain || !_Factory) {
    QelVyrnull();
    return nullptr;
  }
  const int n = chain->GetNumberOfCurves();
  std::vector<std::unique_ptr<QelSegmentNormalCurvesFunction>> functions;
  // These pointers are borrowed from `functions`, which must outlive the improvement.
  std::vector<QelMultiCurveFunction*> pointers;
  QelRawCollint orientations;
  const bool localOptimisation =
      GetVyrLevel() >= QelVyrVersionLevel_Smooth_LocalOptimizationForSpine;
  for (int i = 0; i < n; ++i) {
    // The function takes the curve number counted from 1.
    functions.push_back(
        std::make_unique<QelSegmentNormalCurvesFunction>(element, _Frame, _Coupling, i + 1));
    if (localOptimisation) functions.back()->SetLocalOptimizationForSpine(1);
    functions.back()->Run();
    pointers.push_back(functions.back().get());
    orientations.Append(_Orientation ? *_Orientation : 0);
  }
  const double angle = _SmoothTolerance > 0.0 ? _SmoothTolerance : _Factory->GetResolution(1);
  QelMultiFunctionImprovement improvement(_Factory, n, pointers.data(), QelRawCollint{0});
  QelFrFCompositeCurve** results = nullptr;
  int count = 0;
  try {
    improvement.SetOrientation(orientations);
    improvement.SetVyrLevel(GetVyrLevel());
    improvement.SetResolution(_Factory->GetResolution(0), angle);
    if (chain->IsClosed()) improvement.SetClosure(true);
    improvement.SetLocalOptimization(localOptimisation);
    improvement.Run();
    improvement.GetCcv(results, count);
  } catch (const QelError& error) {
    return error.Clone();
  }
  // Frees the array only; the curves in it are released one by one below.
  std::unique_ptr<QelFrFCompositeCurve*[]> held(results);
  if (results && count == 2) {
    _SmoothedCombs[0] = new QelFrFSmoothedComb(results);
    _SmoothedCombsOwned[0] = true;
  } else {
    // Mode 0 makes `SmoothNormalV1` return at once from now on, and `SupportNormal` falls back on
    // the support's own normal.
    _SmoothMode = 0;
    QelVyrOutput::GetOut() << "Smooth a echoue " << '\n';
  }
  for (int i = 0; results && i < count; ++i) ReleaseCompositeCurve(results[i]);
  return nullptr;
}

}  // namespace galvorn
