/*
 * Measures how far the matched border of the support surface departs from its target, in gap,
 * normal angle and curvature as the order mask asks. GetMaxDeviation rebuilds the border as a
 * p-line on the support and first tries MeasureAlongEdge when the target is a p-curve. That method
 * builds an edge curve shared by border and target and runs a connect checker along it. When the
 * target is not a p-curve, or no edge comes out, a border transition checker measures the two
 * curves instead. Both routes fill the same result, which is traced at the end.
 */
#include <memory>

#include "galvorn/platform/analysis/connect_checker.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/edge_curve_computation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/border_transition_checker.h"
#include "surface/blend/analytic_match_cx2.h"
#include "surface/blend/deviation_report.h"

namespace galvorn {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegreesPerRadian = 180.0 / kPi;

/// The largest angle between the normal lines, whichever way each surface's normal points, from
/// the range of the angles between the normals: with normals pointing apart the largest deviation
/// is pi minus the least angle, and angles on both sides of pi/2 pass through it.
double LargestLineAngle(const QelMathInterval& angles) {
  // In degrees for ease of reading: a range of 2 to 5 gives 5, a range of 170 to 175 gives 180 -
  // 170 = 10, and a range of 80 to 100 straddles the right angle and gives 90.
  if (angles.GetEnd() <= 0.5 * kPi) return angles.GetEnd();
  if (angles.GetStart() >= 0.5 * kPi) return kPi - angles.GetStart();
  return 0.5 * kPi;
}

}  // namespace

void QelAnalyticMatchSurfaceCx2::GetMaxDeviation(int orderMask,
                                                 QelTransitionDeviationResult* result) {
  if (_Factory == nullptr || result == nullptr) QelVyrRaiseNull();
  // Without a support there is no border to measure, and the caller's result is left as it was.
  if (_Support == nullptr) return;
  const QelSurLimits& box = _Support->GetLimits();
  const double u0 = box.GetULow(), v0 = box.GetVLow(), u1 = box.GetUHigh(), v1 = box.GetVHigh();
  QelSurParam from, to;
  // The side numbers are those set by FindMatchedSide: 0 and 2 are the low and high v borders, 1
  // and 3 the low and high u borders. The p-line runs towards the growing free parameter whichever
  // way the original boundary ran.
  switch (_MatchedSide) {
    case 0:
      from = _Support->CreateParam(u0, v0), to = _Support->CreateParam(u1, v0);
      break;
    case 1:
      from = _Support->CreateParam(u0, v0), to = _Support->CreateParam(u0, v1);
      break;
    case 2:
      from = _Support->CreateParam(u0, v1), to = _Support->CreateParam(u1, v1);
      break;
    default:
      from = _Support->CreateParam(u1, v0), to = _Support->CreateParam(u1, v1);
      break;
  }
  const QelTemporary<QelPLine> borderLine(_ImplicitFactory->CreatePLine(from, to, _Support));
  QelPLine* border = borderLine.Get();
  if (border == nullptr) QelVyrRaiseNull();
  // Local copies, because the border checker takes the limits by non-const pointer and the member
  // _TargetLimits must not be exposed to it.
  QelCrvLimits borderLimits = border->GetLimits();
  QelCrvLimits targetLimits = _TargetLimits;

  // A target on a surface is measured through the edge they share; when the border lies too far
  // from the target for an edge, the border checker measures it as it would any other target, so
  // that a border out of tolerance is reported rather than left unmeasured.
  if (!_Target->IsATypeOf(QelPCurveType) ||
      !MeasureAlongEdge(orderMask, border, borderLimits, targetLimits, *result)) {
    QelBorderTransitionChecker checker(_ImplicitFactory, _Configuration, border,
                                       const_cast<QelCurve*>(_Target), &borderLimits,
                                       &targetLimits);
    checker.SetTransitionCheckingOrder(orderMask);
    checker.Run();
    checker.GetMaxDeviation(orderMask, *result);
  }
  TraceMaxDeviation(_Continuity, *result);
}

// Returns false when no edge curve can be built, which sends the caller to the border checker. The
// target must be a p-curve, as the static_cast below relies on the type test made by the caller.
bool QelAnalyticMatchSurfaceCx2::MeasureAlongEdge(int orderMask, QelPLine* border,
                                                  const QelCrvLimits& borderLimits,
                                                  const QelCrvLimits& targetLimits,
                                                  QelTransitionDeviationResult& measured) {
  // Cleared before anything can return, so quantities that the mask leaves out read as their
  // defaults and not as values from an earlier call.
  QelTransitionDeviationResult* result = &measured;
  *result = QelTransitionDeviationResult{};
  const std::unique_ptr<QelEdgeCurveComputation> computation(
      QelCreateEdgeCurveComputation(_ImplicitFactory, _Configuration, border, _Target));
  if (computation == nullptr) QelVyrRaiseNull();
  computation->SetLimits(borderLimits, targetLimits);
  // The span stays at 1.0 when no distance tool is created or when it raises, so a failed minimum
  // does not stop the measure.
  double distance = 1.0;
  try {
    const std::unique_ptr<QelDistanceMinCrvCrv> minimum(
        QelCreateDistanceMin(_Factory, _Configuration, border, _Target, QelSkillBasic));
    if (minimum) distance = minimum->GetDistance();
  } catch (const QelError&) {
    distance = 1.0;  // no distance: the default span
  }
  // Lower bound for the span: the model scale from the given level on, 1.0 below it. With a floor
  // of 1.0, a border 0.02 away still gets the resolution plus 1.0 as edge tolerance, and one 3.0
  // away gets the resolution plus 3.0.
  const double floor = GetVyrLevel(_Configuration, "") >= QelVyrVersionLevel_Sweep_XScaleStep15
                           ? Tolerance()->GetScale()
                           : 1.0;
  distance = std::max(distance, floor);
  computation->SetTolerance(_Factory->GetResolution(0) + distance);
  computation->Run();
  const QelTemporary<QelEdgeCurve> edgeCurve(computation->GetEdgeCurve());
  QelEdgeCurve* edge = edgeCurve.Get();
  if (edge == nullptr) return false;
  {
    // The points lie on the edge and the checker is given both, so the declaration order matters:
    // on leaving, the checker is destroyed first, then the points, then the edge.
    const QelTemporary<QelPoint> start(
        _Factory->CreatePointOnEdgeCurve(edge, edge->GetStartLimit(), edge));
    const QelTemporary<QelPoint> end(
        _Factory->CreatePointOnEdgeCurve(edge, edge->GetEndLimit(), edge));
    const auto* target = static_cast<const QelPCurve*>(_Target);
    const std::unique_ptr<QelConnectCheckerInterfaceOfSurfaces> checker(QelCreateConnectChecker(
        _ImplicitFactory, _Configuration, edge, _Support, target->GetSupport(), start.Get(),
        end.Get(), border, target, 1, 1));
    if (checker == nullptr) QelVyrRaiseNull();
    // The checker numbers its quantities differently from the mask, so the bits are picked out and
    // weighted again. A mask of 27 (bits 0, 1, 3 and 4) becomes 1 + 2 + 4 + 32 = 39; bit 2 of the
    // mask is not read here.
    const int distanceBit = orderMask & 1;
    const int normalBit = (orderMask >> 1) & 1;
    const int curvatureBit = (orderMask >> 3) & 1;
    const int ratioBit = (orderMask >> 4) & 1;
    checker->SetTypeOfDiscretization(3);
    checker->SetTypeOfEvaluation(distanceBit + 2 * normalBit + 4 * curvatureBit + 32 * ratioBit);
    checker->SetNewSpecs(1);
    if (checker->Run() == 0 && checker->IsRunOK()) {
      QelMathInterval range;
      if (distanceBit) {
        checker->GetMinMaxGap(range, nullptr, nullptr);
        result->distance = range.GetEnd();
      }
      if (normalBit) {
        checker->GetMinMaxAngle(range, nullptr, nullptr);
        result->normalAngle = LargestLineAngle(range) * kDegreesPerRadian;
      }
      if (curvatureBit) {
        checker->GetMinMaxCurvature(range, nullptr);
        result->curvature = range.GetEnd() / 100.0;
      }
      if (ratioBit) {
        checker->GetMinMaxCurvatureCombAngles(range, nullptr);
        result->curvatureRatio = range.GetEnd() * kDegreesPerRadian;
      }
    }
  }
  return true;
}

}  // namespace galvorn
