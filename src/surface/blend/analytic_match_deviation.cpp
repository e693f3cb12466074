#include <memory>

#include "galvorn/platform/analysis/connect_checker.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/edge_curve_computation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/border_transition_checker.h"
#include "surface/blend/analytic_match_cx2.h"

namespace galvorn {

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

/// Removes a geometry of the factory with the scope.
struct Removal {
  const QelGeoFactory* factory;
  const QelGeometry* object;
  ~Removal() {
    if (object) factory->Remove(object);
  }
};

void PrintReport(int continuity, const QelTransitionDeviationResult& record) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "*************************************************\n";
  out << "*              MAX DEVIATION                    *\n";
  out << "* Transition demandee: " << continuity << "\n";
  out << "* Transition obtenue :                          \n";
  out << "* Deviation point:       " << record.distance << "\n";
  out << "* Deviation normale(deg):" << record.normalAngle << "\n";
  out << "* Deviation crosstg(deg):" << record.crossTangencyAngle << "\n";
  out << "* Deviation curvature:   " << record.curvature << "\n";
  out << "* Deviation ratio curv:  " << record.curvatureRatio << "\n";
  out << "*************************************************\n";
}

}  // namespace

void QelAnalyticMatchSurfaceCx2::GetMaxDeviation(int orderMask,
                                                 QelTransitionDeviationResult* result) {
  if (_Factory == nullptr || result == nullptr) QelVyrRaiseNull();
  if (_Support == nullptr) return;
  const QelSurLimits& box = _Support->GetLimits();
  const double u0 = box.GetULow(), v0 = box.GetVLow(), u1 = box.GetUHigh(), v1 = box.GetVHigh();
  QelSurParam from, to;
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
  QelPLine* border = _ImplicitFactory->CreatePLine(from, to, _Support);
  const Removal borderRemoval{_ImplicitFactory, border};
  QelCrvLimits borderLimits = border->GetLimits();
  QelCrvLimits targetLimits = _TargetLimits;

  if (!_Target->IsATypeOf(QelPCurveType)) {
    QelBorderTransitionChecker checker(_ImplicitFactory, _Configuration, border,
                                       const_cast<QelCurve*>(_Target), &borderLimits,
                                       &targetLimits);
    checker.SetTransitionCheckingOrder(orderMask);
    checker.Run();
    checker.GetMaxDeviation(orderMask, *result);
    PrintReport(_Continuity, *result);
    return;
  }

  *result = QelTransitionDeviationResult{};
  const std::unique_ptr<QelEdgeCurveComputation> computation(
      QelCreateEdgeCurveComputation(_ImplicitFactory, _Configuration, border, _Target));
  if (computation == nullptr) QelVyrRaiseNull();
  computation->SetLimits(borderLimits, targetLimits);
  double distance = 1.0;
  try {
    const std::unique_ptr<QelDistanceMinCrvCrv> minimum(
        QelCreateDistanceMin(_Factory, _Configuration, border, _Target, QelSkillBasic));
    if (minimum) distance = minimum->GetDistance();
  } catch (const QelError&) {
    distance = 1.0;  // no distance: the default span
  }
  const double floor = GetVyrLevel(_Configuration, "") >= QelVyrVersionLevel_Sweep_XScaleStep15
                           ? Tolerance()->GetScale()
                           : 1.0;
  distance = std::max(distance, floor);
  computation->SetTolerance(_Factory->GetResolution(0) + distance);
  computation->Run();
  QelEdgeCurve* edge = computation->GetEdgeCurve();
  const Removal edgeRemoval{_ImplicitFactory, edge};
  if (edge != nullptr) {
    const QelCrvLimits edgeLimits = edge->GetLimits();
    QelPoint* start = _Factory->CreatePointOnEdgeCurve(edge, edge->GetStartLimit(), edge);
    QelPoint* end = _Factory->CreatePointOnEdgeCurve(edge, edge->GetEndLimit(), edge);
    const Removal startRemoval{_Factory, start};
    const Removal endRemoval{_Factory, end};
    const auto* target = static_cast<const QelPCurve*>(_Target);
    const std::unique_ptr<QelConnectCheckerInterfaceOfSurfaces> checker(
        QelCreateConnectChecker(_ImplicitFactory, _Configuration, edge, _Support,
                                target->GetSupport(), start, end, border, target, 1, 1));
    if (checker == nullptr) QelVyrRaiseNull();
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
        double angle = range.GetEnd();
        if (angle > 0.5 * 3.14159265358979323846) angle = 3.14159265358979323846 - angle;
        result->normalAngle = angle * kDegreesPerRadian;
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
    (void)edgeLimits;
  }
  PrintReport(_Continuity, *result);
}

}  // namespace galvorn
