#include <cmath>
#include <memory>

#include "galvorn/curve/approximation/chain_to_nurbs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/explicit_profile.h"

namespace galvorn {

// ---- Axes from the profile's own geometry ----

void QelFrFProfileCx2::ComputeAxisFromPlane() {
  if (!_Plane) return QelVyrnull();
  const double epsilon = QelToleranceOf(GetFactory(1)).GetNoiseLength();
  const QelMathVector normal = _Plane->GetNormal();
  QelMathVector along = _EndPoint - _StartPoint;
  if (along.Norm() < epsilon) along = _EndDerivative;  // a closed section
  const QelMathVector across = normal.Cross(along);
  _Axis = QelMathAxis(_StartPoint, along, across, along.Cross(across));
}

int QelFrFProfileCx2::ComputeAxisFromPoints(QelMathAxis& axis, int sampleComposite) {
  QelMathSetOfPoints points;
  if (sampleComposite == 0) {
    CollectControlPoints(points);
  } else {
    if (!_Chain) {
      QelVyrnull();
      return 0;
    }
    QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(_Chain));
    for (int i = 1; i <= 100; ++i)
      points.AddPoint(mapping->EvalPoint(i == 100 ? 1.0 : (i - 1) / 99.0));
  }
  const int level = AnalysisLevel();
  QelMathPoint origin;
  QelMathVector first, second, third;
  int dimension = 0;
  points.GetAffineSpace(AnalysisTolerance(level), origin, first, second, third, dimension);

  const auto setAxis = [&](const QelMathVector& u, const QelMathVector& v) {
    axis.SetOrigin(origin);
    axis.SetRawDirections(u, v, u.Cross(v).Normalized());
  };
  if (_Planar && _Plane && !_Linear) {
    setAxis(_Plane->GetFirstDirection(), _Plane->GetSecondDirection());
    return 2;
  }
  QelMathVector u, v;
  switch (dimension) {
    case 1:
      TangentFrame(u, v);
      setAxis(u, v);
      return 1;
    case 2:
      if (level < QelVyrVersionLevel_Sweep_SpineData_StabilizeSpineForLinearProfiles_4 ||
          !_Linear) {
        setAxis(first.Normalized(), second.Normalized());
        return 2;
      }
      TangentFrame(u, v);
      setAxis(u, v);
      return -1;
    case 3:
      // Points spread in space: from the level below, the frame of their principal axes, whose
      // third direction is the normal of their best plane; before it the directions were left as
      // the caller had them, which made the spine's tangent there a direction of the axes.
      axis.SetOrigin(origin);
      if (level >= QelVyrVersionLevel_ImplicitSpine_InertiaOfSpreadProfiles)
        axis.SetRawDirections(first.Normalized(), second.Normalized(), third.Normalized());
      if (level >= QelVyrVersionLevel_ImplicitSpine_ArcThroughPointSection &&
          !DefinesBestPlane(points, AnalysisTolerance(level)))
        return 3;
      return 0;
    default:
      axis.SetOrigin(origin);
      return 0;
  }
}

bool QelFrFProfileCx2::DefinesBestPlane(const QelMathSetOfPoints& points,
                                        const QelTolerance& tolerance) {
  // Points moved within the resolution r turn the normal by up to about r / (s2 - s3), where s2
  // and s3 are the two smaller spreads: past the angle resolution the points do not tell it.
  double spreads[3];
  points.GetPrincipalSpreads(spreads);
  return tolerance.GetResolution() < tolerance.GetAngleResolution() * (spreads[1] - spreads[2]);
}

// ---- Parameters of the chain on the forms ----

void QelFrFProfileCx2::ConvertParameter(const QelFrFCCvParam& in, QelFrFCCvParam& out) {
  // A copied converter has no result to map through: project instead.
  const bool converterHasResult = _Converter && _Converter->GetListOfNurbsMultiForm();
  if (_FormsReparametrised || (_Converter && !converterHasResult)) {
    ConvertByProjection(in, out);
    return;
  }
  if (!_Converter) {
    out = in;
    return;
  }
  const int form = in.GetCurveIndex();
  if (form < 0 || form >= GetNumberOfForms() || !_NurbsCurves[form]) return QelVyrnull();
  QelFrFCCvParam mapped;
  _Converter->ComputeNewParameter(in, mapped);
  out = QelFrFCCvParam(form, _NurbsCurves[form]->CreateParam(mapped.GetCrvParam().GetParam()));
}

namespace {

/// -1 within e of the start of [low, high], 1 within e of its end, else 0.
int EndSide(double value, double low, double high, double e) {
  if (std::abs(value - low) <= e) return -1;
  if (std::abs(value - high) <= e) return 1;
  return 0;
}

}  // namespace

/// The point of curve i projected on the NURBS curve of form i, snapped to the form's end that
/// stands for the end of the curve.
void QelFrFProfileCx2::ConvertByProjection(const QelFrFCCvParam& in, QelFrFCCvParam& out) {
  const int i = in.GetCurveIndex();
  QelGeoFactory* factory = GetFactory();
  if (!factory || i < 0 || i >= GetNumberOfForms() || !_NurbsCurves[i] ||
      i >= static_cast<int>(_Curves.size()))
    return QelVyrnull();
  const QelCurve* curve = _Curves[i];
  const QelNurbsCurve* nurbs = _NurbsCurves[i].Get();

  QelTemporary<QelCartesianPoint> point(
      factory->CreateCartesianPoint(curve->EvalPoint(in.GetCrvParam())));
  std::unique_ptr<QelDistanceMinPtCrv> projection(
      QelCreateDistanceMin(factory, GetSoftwareConfiguration(), point.Get(), nurbs));
  QelCrvParam onForm = projection->GetCrvParam();

  const double e = QelToleranceOf(factory).GetNoiseLength();
  const QelCrvLimits inLimits = GetCurveLimits(i);
  const QelCrvLimits formLimits = nurbs->GetLimits();
  const int a = EndSide(in.GetCrvParam().GetParam(), inLimits.GetLow().GetParam(),
                        inLimits.GetHigh().GetParam(), e);
  int b = EndSide(onForm.GetParam(), formLimits.GetLow().GetParam(),
                  formLimits.GetHigh().GetParam(), e);
  if (_Chain && _Chain->GetOrientation(i) < 0) b = -b;
  if (a == 1 && b == -1) onForm = formLimits.GetHigh();
  if (a == -1 && b == 1) onForm = formLimits.GetLow();
  out = QelFrFCCvParam(i, onForm);
}

// ---- G0 pre-deformation ----

void QelFrFProfileCx2::PreDeformG0() {
  QelGeoFactory* factory = GetFactory();
  if (!factory || !_Chain) return QelVyrnull();
  if (GetVyrLevel() < QelVyrVersionLevel_Loft_PreliminaryG0Deformation) return;
  const double r = factory->GetResolution(0);
  const bool closed = _EndPoint.DistanceTo(_StartPoint) < r;
  const int n = GetNumberOfForms();
  for (int i = 0; i < n; ++i) {
    if (i == n - 1 && !closed) break;
    QelFrFNurbsMultiForm& before = *_Forms[i];
    QelFrFNurbsMultiForm& after = *_Forms[(i + 1) % n];
    const int last = before.GetNumberOfCPsByForm();
    const QelMathPoint a = before.GetOneControlPoint(last);
    const QelMathPoint b = after.GetOneControlPoint(1);
    const double gap = a.DistanceTo(b);
    if (gap > 10 * r) continue;
    const double la = before.GetOneControlPoint(1).DistanceTo(a);
    const double lb = b.DistanceTo(after.GetOneControlPoint(after.GetNumberOfCPsByForm()));
    // Each end moves in proportion to the other form's size; two closed forms meet halfway.
    const bool midpoint = gap <= 0.01 * r || la + lb == 0;
    const QelMathPoint joint = midpoint ? (a + b) / 2 : (a * lb + b * la) / (la + lb);
    before.SetOneControlPoint(last, 1, joint);
    after.SetOneControlPoint(1, 1, joint);
  }
}

}  // namespace galvorn
