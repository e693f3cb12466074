#include <cmath>
#include <memory>

#include "curve/editing/mapping/mapping_cx2.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/extrapolation.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/plane.h"

// Where the target meets the normal planes at the ends of the domain, extending it when it stops
// short of one.

namespace galvorn {

QelMapParamCrvCrvCx2::Jet QelMapParamCrvCrvCx2::Evaluate(const QelCurve* curve, double u, int order,
                                                         int side) const {
  QelCrvParam param(u, curve->GetParamReference());
  if (side > 0) param = param.OnRightArc();
  if (side < 0) param = param.OnLeftArc();
  Jet jet;
  curve->Eval(param, QelEvalUpToOrder(order), &jet.point, &jet.d[0],
              order > 1 ? &jet.d[1] : nullptr, order > 2 ? &jet.d[2] : nullptr);
  return jet;
}

double QelMapParamCrvCrvCx2::Epsilon() const { return QelHardTol(0.001) * _Tolerance; }

double QelMapParamCrvCrvCx2::Project(const QelCurve* curve, const QelMathPoint& point) const {
  const std::unique_ptr<QelDistanceMinPtCrv> distance(
      QelCreateDistanceMin(curve->GetFactory(), _Configuration.GetSoftwareConfiguration(),
                           QelPointArgument(point), curve, QelSkillBasic));
  return distance->GetCrvParam().GetParam();
}

/// The point of the target on a plane nearest to the plane's origin; false when it meets none.
bool QelMapParamCrvCrvCx2::NearestOnPlane(const QelMathPoint& origin, const QelMathVector& normal,
                                          double& s, double& squared) const {
  const QelTemporary<QelPlane> plane(_ReferenceFactory->CreatePlane(QelMathPlane(origin, normal)));
  const std::unique_ptr<QelIntersectionCrvSur> intersection(
      QelCreateIntersection(_TargetFactory, _Configuration.GetSoftwareConfiguration(), _Target,
                            plane.Get(), QelSkillBasic));
  squared = QelHardTol(1e15);
  bool found = false;
  intersection->BeginPoints();
  while (intersection->NextPoint()) {
    const QelCrvParam param = intersection->GetCrvParam();
    const double distance = (_Target->EvalPoint(param) - origin).SquareNorm();
    if (distance < squared) {
      squared = distance;
      s = param.GetParam();
      found = true;
    }
  }
  return found;
}

/// Extends the target at one end by a length: the first time a copy of it, then that copy.
bool QelMapParamCrvCrvCx2::ExtendTarget(double at, double length) {
  if (!_TargetFactory) {
    QelVyrnull();
    return false;
  }
  QelCurve* curve = _Target;
  if (!_Extended) {
    QelCloneManager clone(_TargetFactory, 1);
    clone.Add(_Target);
    clone.Run();
    curve = clone.ReadImage(static_cast<const QelCurve*>(_Target));
    if (!curve) {
      QelVyrnull();
      return false;
    }
  }
  QelCurve* extended = nullptr;
  try {
    const std::unique_ptr<QelExtrapolation> extrapolation(
        CreateExtrapolation(_TargetFactory, curve, QelCrvParam(at, curve->GetParamReference()),
                            length, QelSkillBasic, 0, _Configuration.GetSoftwareConfiguration()));
    extended = extrapolation ? extrapolation->GetCurve() : nullptr;
  } catch (const QelError&) {
    extended = nullptr;
  }
  if (!extended) {
    if (curve != _Target) _TargetFactory->Remove(curve);
    QelVyrnull();
    return false;
  }
  if (extended != curve) _TargetFactory->Remove(curve);
  _Target = extended;
  _Extended = _Target != _Given ? 1 : 0;
  _Target->SetLimits(_Target->GetMaxLimits());
  return true;
}

/// One end of the domain: the target parameter on the normal plane there. Answers 1 or a failure.
int QelMapParamCrvCrvCx2::CorrespondEnd(bool atStart, const QelMathPoint& p,
                                        const QelMathVector& n) {
  const double eps = Epsilon();
  double& s = _EndValues[atStart ? 0 : 1];
  const Jet q = Evaluate(_Target, s, 1);
  const double d = (q.point - p).Dot(n);
  if (std::abs(d) <= eps) return 1;
  // Beyond the start plane, or short of the end plane: the target must grow at that end.
  if (atStart ? d > 0 : d < 0) {
    double g = q.d[0].Dot(n) / (q.d[0].SquareNorm() + eps);
    if (_Reversed) g = -g;
    // g |D0| is the share of a length along the target that crosses towards the plane: twice
    // the length that reaches it. 2 d / g, the former length, was that for a target of unit
    // speed alone, and fell short of the plane on a model of a small scale.
    const double reach = g * q.d[0].Norm();
    if (reach < 0.1 * _Tolerance) return QelMappingUnreachable;
    if (!ExtendTarget(s, std::abs(2 * d / reach))) return QelMappingUnreachable;
  }
  double squared = 0.0;
  double found = s;
  if (!NearestOnPlane(p, n, found, squared)) return QelMappingUnreachable;
  s = found;
  double slope = Evaluate(_Target, s, 1).d[0].Dot(n);
  if (_Reversed) slope = -slope;
  if (slope < eps) return QelMappingNotMonotone;
  if (_ContactForbidden && squared < eps) return QelMappingContact;
  return 1;
}

int QelMapParamCrvCrvCx2::ComputeEndCorrespondence() {
  const double eps = Epsilon();
  double ends[2] = {_Start, _End};
  Jet jets[2];
  for (int side = 0; side < 2; ++side) {
    const double direction = side == 0 ? 1.0 : -1.0;
    double offset = 0.0;
    jets[side] = Evaluate(_Reference, ends[side], 1);
    for (int k = 1; k <= 4 && jets[side].d[0].Norm() <= eps; ++k) {
      offset += k * k * k * k * eps;
      jets[side] = Evaluate(_Reference, ends[side] + direction * offset, 1);
    }
    if (jets[side].d[0].Norm() <= eps) return QelMappingDegenerate;
    ends[side] += direction * offset;
  }
  if (ends[1] < ends[0]) return QelMappingDegenerate;
  QelMathVector normals[2];
  for (int side = 0; side < 2; ++side) {
    normals[side] = jets[side].d[0];
    if (normals[side].NormalizeOrZero() == 0.0) normals[side] = QelMathVector(1, 0, 0);
  }

  const QelCrvLimits limits = _Target->GetLimits();
  double sa = limits.GetLowValue(), sb = limits.GetHighValue();
  const double p0 = Project(_Target, jets[0].point), p1 = Project(_Target, jets[1].point);
  if (p1 > p0 + 10 * _Tolerance) {
    _Reversed = 0;
  } else if (p0 > p1 + 10 * _Tolerance) {
    _Reversed = 1;
  } else {
    const double a = Project(_Reference, _Target->EvalPoint(limits.GetLow()));
    const double b = Project(_Reference, _Target->EvalPoint(limits.GetHigh()));
    _Reversed = b <= a ? 1 : 0;
  }
  if (_Reversed) std::swap(sa, sb);
  _EndValues[0] = sa;
  _EndValues[1] = sb;
  for (int side = 0; side < 2; ++side) {
    if (const int code = CorrespondEnd(side == 0, jets[side].point, normals[side]); code != 1) {
      return code;
    }
  }
  // The range as a length along the target, by its larger speed at the two ends: taken as a
  // parameter, a tolerance in lengths of a large model refused ranges hundreds of them long.
  const double range = _Reversed ? _EndValues[0] - _EndValues[1] : _EndValues[1] - _EndValues[0];
  const double speed = std::max(Evaluate(_Target, _EndValues[0], 1).d[0].Norm(),
                                Evaluate(_Target, _EndValues[1], 1).d[0].Norm());
  if (range * speed < 10 * _Tolerance) return QelMappingNoRange;
  return 1;
}

}  // namespace galvorn
