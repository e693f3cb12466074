/*
 * Builds one cross section of the fillet as a NURBS curve, by one of three routes that the
 * evaluator picks from its continuity, section mode and fit degree. Two routes start from the
 * SectionEnds data: one converts the end curvatures to the section plane and lets a solver meet
 * them, the other passes points and derivatives on as Hermite data. The third ignores that data
 * and fits the fillet's own iso curve on the evaluator's knot vector. Each route hands back a raw
 * pointer, and null means that no section was made.
 */
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>

#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/fillet/fillet_utilities.h"
#include "galvorn/surface/fillet/section_evaluator.h"
#include "surface/fillet/sections/curvature_section.h"
#include "surface/fillet/sections/section_evaluator_ends.h"

// The three ways of making a section of the evaluator.

namespace galvorn {
namespace {

/// a / b, or false when the quotient overflows, underflows or divides by zero.
bool GuardedDivision(double a, double b, double& q) {
  // The test on b keeps the product DBL_MAX * |b| from overflowing itself. A zero b with a nonzero
  // a also ends here: 3 / 0 gives DBL_MAX and false.
  if (std::fabs(b) < 1 && std::fabs(a) > DBL_MAX * std::fabs(b)) {
    q = (a * b < 0 ? -1 : 1) * DBL_MAX;
    return false;
  }
  // A zero or vanishing quotient becomes 0, and only a zero b makes that a failure: 0 / 5 returns
  // true, 0 / 0 returns false.
  if (a == 0 || (std::fabs(b) > 1 && std::fabs(a) < std::fabs(b) * DBL_MIN)) {
    q = 0;
    return b != 0;
  }
  q = a / b;
  return true;
}

// Index 0 holds the start of the section and index 1 its end, the order in which the Hermite
// builder reads each set.
QelMathSetOfPointsND TwoPoints(const QelMathVector& first, const QelMathVector& second) {
  QelMathSetOfPointsND set(3, 2);
  set.AddPoint(QelMathPoint(first));
  set.AddPoint(QelMathPoint(second));
  return set;
}

}  // namespace

QelFrFNurbsMultiForm* QelFrFFSFilletEvaluator::CurvatureSection(const SectionEnds& ends,
                                                                bool firstEvaluation) {
  const double zero = _GeoFactory->GetTolerance()->GetZeroRatio();
  const QelMathVector& t1 = ends.d1[0];
  const QelMathVector& t2 = ends.d1[1];
  // The normal of the section plane. Parallel end tangents (a half-round) take it from the chord.
  QelMathVector binormal = t1.Cross(t2);
  bool regular = true;
  // The norm of the cross product is |t1| |t2| times the sine of their angle, so this tests the
  // angle alone, whatever the tangent lengths.
  if (binormal.Norm() < zero * t1.Norm() * t2.Norm()) {
    const QelMathVector chord = ends.point[1] - ends.point[0];
    binormal = t1.Cross(chord);
    if (binormal.Norm() < zero * t1.Norm() * chord.Norm()) regular = false;
  }
  binormal = binormal.Normalized();

  QelMathVector normals[2] = {ends.normal[0], ends.normal[1]};
  double curvatures[2] = {ends.curvature[0], ends.curvature[1]};
  double derivatives[2] = {ends.curvatureDerivative[0], ends.curvatureDerivative[1]};
  double cosines[2] = {0, 0}, sines[2] = {1, 1}, divided[2] = {0, 0};
  for (int end = 0; end < 2 && regular; ++end) {
    cosines[end] = binormal.Dot(ends.normal[end]);
    // The sine is the length of the end normal's projection onto the section plane. A normal at 60
    // degrees to the binormal has cosine 0.5 and sine 0.866, so a curvature of 0.1 becomes 0.1155.
    // The max keeps a cosine rounded past 1 from giving the root of a negative number.
    sines[end] = std::sqrt(std::max(0.0, 1 - cosines[end] * cosines[end]));
    // Meusnier: the plane section of normal curvature k has curvature k / s.
    regular = GuardedDivision(ends.curvature[end], sines[end], divided[end]);
  }
  // The quotients wait in divided until both ends have passed, so either both ends are converted
  // or both keep their original normals and curvatures.
  if (regular) {
    for (int end = 0; end < 2; ++end) {
      curvatures[end] = divided[end];
      if (_Continuity == 3) derivatives[end] /= sines[end];
      normals[end] = (ends.normal[end] - cosines[end] * binormal).Normalized();
    }
  }
  // The solver object is made once and kept for later evaluations; firstEvaluation tells it when
  // there was no earlier one.
  if (!_CurvSection) _CurvSection = std::make_unique<QelFrFFSCurvatureSection>(_GeoFactory);
  if (_Continuity == 3) {
    _CurvSection->SetG3Data(ends.point[0], ends.point[1], normals[0], normals[1], curvatures[0],
                            curvatures[1], derivatives[0], derivatives[1], firstEvaluation);
  } else {
    _CurvSection->SetG2Data(ends.point[0], ends.point[1], normals[0], normals[1], curvatures[0],
                            curvatures[1]);
  }
  int solved = _CurvSection->Solve();
  // A failed G3 solve is tried once more with the same data and the flag set as for a first
  // evaluation. A G2 solve gets no second try.
  if (!solved && _Continuity == 3) {
    _CurvSection->SetG3Data(ends.point[0], ends.point[1], normals[0], normals[1], curvatures[0],
                            curvatures[1], derivatives[0], derivatives[1], true);
    solved = _CurvSection->Solve();
  }
  if (!solved) return nullptr;
  QelFrFNurbsMultiForm* section = nullptr;
  _CurvSection->CreateMultiForm(_Config.GetSoftwareConfiguration(), section);
  return section;
}

QelFrFNurbsMultiForm* QelFrFFSFilletEvaluator::HermiteSection(const SectionEnds& ends,
                                                              const QelSurParam& startParam) {
  double radius = _Radius;
  // A local radius replaces the nominal one only if the surface really is a fillet surface;
  // otherwise the cast gives null and _Radius stays.
  if (_LocalRadius) {
    if (const auto* fillet = dynamic_cast<const QelFilletSurface*>(_FilletSurf.Get())) {
      radius = fillet->GetRadius(startParam) / _RadiusScale;
    }
  }
  const QelMathSetOfPointsND points =
      TwoPoints(ends.point[0] - QelMathPoint(), ends.point[1] - QelMathPoint());
  const QelMathSetOfPointsND first = TwoPoints(ends.d1[0], ends.d1[1]);
  const QelMathSetOfPointsND second = TwoPoints(ends.d2[0], ends.d2[1]);
  const QelMathSetOfPointsND third = TwoPoints(ends.d3[0], ends.d3[1]);
  const int raise = _SectionMode == -1 ? 0 : _SectionMode;
  // The builder needs second derivatives above degree 4 and third ones above degree 6, and returns
  // null if a needed set is absent.
  return QelFrFFSFilletUtilities::ComputeCurveFromDerivatives(
      _GeoFactory, _Config.GetSoftwareConfiguration(), _KnotVector.get(), raise, radius, &points,
      &first, _Continuity == 2 || _Continuity == 3 ? &second : nullptr,
      _Continuity == 3 ? &third : nullptr);
}

QelFrFNurbsMultiForm* QelFrFFSFilletEvaluator::FittedIsoSection(const QelCurve* isoCurve) {
  const QelCrvLimits limits = isoCurve->GetLimits();
  std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(QelCreateCrvFittingToNurbsCrv(
      _GeoFactory, isoCurve, limits, 100 * _Resolution, 0, QelSkillAdvanced));
  if (!fitting) return nullptr;
  fitting->Set3DOutput();
  // The fit must use the evaluator's knots, so that its degree and pole count agree with the other
  // sections.
  fitting->ImposeKnotVector(_KnotVector.get());
  fitting->Run();
  std::unique_ptr<QelFrFNurbsMultiForm> section(fitting->GetLimitedMultiForm());
  if (!section) return nullptr;
  if (_Orientation == -1) section->Invert();
  if (_FitDegree == 2 && section->GetNumberOfCPs() == 3) {
    // The exact circular arc on the end tangents.
    const double s0 = SupportOneSectionValue();
    QelMathPoint q0, q2;
    QelMathVector v0, v2;
    isoCurve->Eval(QelCrvParam(s0, limits), QelCrvEvalCommand::EvalUpToFirstDerivative, &q0, &v0);
    isoCurve->Eval(QelCrvParam(1 - s0, limits), QelCrvEvalCommand::EvalUpToFirstDerivative, &q2,
                   &v2);
    const QelMathLine line0(q0, v0), line2(q2, v2);
    double t0 = 0, t2 = 0;
    int diagnostic = 0;
    line0.DistanceTo(line2, t0, t2, diagnostic);
    // The tangent lines may miss each other slightly in space, so the middle pole is halfway
    // between their closest points. With any other diagnostic the fitted poles stay.
    if (diagnostic == QelMathLine::kOneClosestPair) {
      const QelMathPoint a = line0.EvalPoint(t0), b = line2.EvalPoint(t2);
      const QelMathPoint middle = a + 0.5 * (b - a);
      // The weight is the cosine of the angle between the chord and the first tangent. For a
      // quarter circle from (1, 0) to (0, 1) the middle pole is (1, 1), the angle 45 degrees and
      // the weight 0.7071.
      const double weight = (middle - q0).Normalized().Dot((q2 - q0).Normalized());
      section->SetOneControlPoint(1, 1, q0);
      section->SetOneControlPoint(2, 1, middle);
      section->SetOneControlPoint(3, 1, q2);
      const double weights[3] = {1, weight, 1};
      section->SetWeights(weights);
    }
  }
  return section.release();
}

}  // namespace galvorn
