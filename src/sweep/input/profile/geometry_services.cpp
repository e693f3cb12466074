#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/approximation/chain_to_nurbs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/weighted_set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/solver/quadrature.h"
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

namespace {

/// What the axis fit reads of the points of a profile.
struct PointSpread {
  QelMathPoint origin;
  QelMathVector first, second, third;
  int dimension = 0;
  double spreads[3] = {0, 0, 0};  ///< along the three directions, by falling value
};

/// Nodes of a Gauss-Legendre rule on every knot span of a curve of the chain, enough for the
/// spread of a span of degree 5 bent once more.
constexpr int kNodesPerSpan = 12;

/// The spread of the chain's curves themselves: their points at the nodes of each knot span in
/// the chain's direction, each weighted by its share of the arc length. A chain without length
/// (a point) weighs its nodes by the parameter alone.
PointSpread SpreadOfCurves(const QelFrFCompositeCurve& chain, const QelTolerance& tolerance) {
  QelMathWeightedSetOfPoints nodes, byParameter;
  const QelGaussRule& rule = GetGaussLegendreRule(kNodesPerSpan);
  for (int i = 0; i < chain.GetNumberOfCurves(); ++i) {
    const QelCurve* curve = chain.GetCurve(i);
    if (!curve) continue;
    std::vector<QelCrvLimits> spans = curve->SplitAtKnots(chain.GetCurveLimits(i));
    const bool backwards = chain.GetOrientation(i) < 0;
    if (backwards) std::reverse(spans.begin(), spans.end());
    for (const QelCrvLimits& span : spans) {
      const double a = span.GetLowValue(), b = span.GetHighValue();
      for (int n = 0; n < rule.count; ++n) {
        const int node = backwards ? rule.count - 1 - n : n;
        const QelCrvParam t = curve->CreateParam(rule.NodeOn(node, a, b));
        const QelMathPoint point = curve->EvalPoint(t);
        nodes.AddPoint(point, rule.WeightOn(node, a, b) * curve->EvalFirstDeriv(t).Norm());
        byParameter.AddPoint(point, rule.WeightOn(node, a, b));
      }
    }
  }
  if (nodes.GetPoints().GetNumberOfElements() == 0) nodes = byParameter;
  PointSpread spread;
  nodes.GetAffineSpace(tolerance, spread.origin, spread.first, spread.second, spread.third,
                       spread.dimension);
  nodes.GetPrincipalSpreads(spread.spreads);
  return spread;
}

/// Whether points moved within the resolution r could not turn the normal of their best plane
/// past the angle resolution: it turns by up to about r / (s2 - s3), where s2 and s3 are the two
/// smaller spreads.
bool SpreadsDefineBestPlane(const double spreads[3], const QelTolerance& tolerance) {
  return tolerance.GetResolution() < tolerance.GetAngleResolution() * (spreads[1] - spreads[2]);
}

}  // namespace

int QelFrFProfileCx2::ComputeAxisFromPoints(QelMathAxis& axis, int sampleComposite) {
  const int level = AnalysisLevel();
  const QelTolerance& tolerance = AnalysisTolerance(level);
  PointSpread spread;
  bool definesPlane = true;
  if (sampleComposite != 0 && !_Chain) {
    QelVyrnull();
    return 0;
  }
  if (sampleComposite != 0 && level >= QelVyrVersionLevel_ImplicitSpine_ProfilePlanesReview) {
    // The curves themselves: a hundred points along the length miss a short feature.
    spread = SpreadOfCurves(*_Chain, tolerance);
    definesPlane = SpreadsDefineBestPlane(spread.spreads, tolerance);
  } else {
    QelMathSetOfPoints points;
    if (sampleComposite == 0) {
      CollectControlPoints(points);
    } else {
      QelMappingPtr mapping(CreatePreciseCompositeCurveMapping(_Chain));
      for (int i = 1; i <= 100; ++i)
        points.AddPoint(mapping->EvalPoint(i == 100 ? 1.0 : (i - 1) / 99.0));
    }
    points.GetAffineSpace(tolerance, spread.origin, spread.first, spread.second, spread.third,
                          spread.dimension);
    if (spread.dimension == 3 && level >= QelVyrVersionLevel_ImplicitSpine_ArcThroughPointSection)
      definesPlane = DefinesBestPlane(points, tolerance);
  }
  return AxisFromSpread(axis, spread.origin, spread.first, spread.second, spread.third,
                        spread.dimension, definesPlane);
}

int QelFrFProfileCx2::AxisFromSpread(QelMathAxis& axis, const QelMathPoint& origin,
                                     const QelMathVector& first, const QelMathVector& second,
                                     const QelMathVector& third, int dimension, bool definesPlane) {
  const int level = AnalysisLevel();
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
      if (level >= QelVyrVersionLevel_ImplicitSpine_ArcThroughPointSection && !definesPlane)
        return 3;
      return 0;
    default:
      axis.SetOrigin(origin);
      return 0;
  }
}

bool QelFrFProfileCx2::DefinesBestPlane(const QelMathSetOfPoints& points,
                                        const QelTolerance& tolerance) {
  double spreads[3];
  points.GetPrincipalSpreads(spreads);
  return SpreadsDefineBestPlane(spreads, tolerance);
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
