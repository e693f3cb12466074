#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/fillet/fillet_utilities.h"

namespace galvorn {
namespace {

/// The end data of a Hermite section, read from the given sets.
struct HermiteEnds {
  QelMathPoint start, end;
  QelMathVector startTangent, endTangent;      // unit
  QelMathVector startCurvature, endCurvature;  // D2 / |D1|^2
  QelMathVector startThird, endThird;          // -k^2 T
  bool tangents = false, curvatures = false, thirds = false;
};

bool IsUsable(const QelMathSetOfPointsND* set) {
  return set && set->GetDimension() == 3 && set->GetNumberOfPoints() >= 2;
}

/// Reads the sets that the degree needs; false when one is missing or a tangent is null.
bool ReadEnds(int degree, const QelMathSetOfPointsND* points, const QelMathSetOfPointsND* first,
              const QelMathSetOfPointsND* second, const QelMathSetOfPointsND* third,
              double squaredLength, HermiteEnds& ends) {
  if (!IsUsable(points)) return false;
  ends.start = points->GetPoint3D(0);
  ends.end = points->GetPoint3D(1);
  if (degree > 2) {
    if (!IsUsable(first)) return false;
    const QelMathVector d0 = first->GetVector3D(0), d1 = first->GetVector3D(1);
    if (d0.SquareNorm() < squaredLength || d1.SquareNorm() < squaredLength) return false;
    ends.startTangent = d0.Normalized();
    ends.endTangent = d1.Normalized();
    ends.tangents = true;
    if (degree > 4) {
      if (!IsUsable(second)) return false;
      ends.startCurvature = second->GetVector3D(0) * (1 / d0.SquareNorm());
      ends.endCurvature = second->GetVector3D(1) * (1 / d1.SquareNorm());
      ends.curvatures = true;
    }
    if (degree > 6) {
      if (!IsUsable(third)) return false;
      // A unit-speed curve of that curvature whose curvature does not change.
      ends.startThird = -ends.startCurvature.SquareNorm() * ends.startTangent;
      ends.endThird = -ends.endCurvature.SquareNorm() * ends.endTangent;
      ends.thirds = true;
    }
  }
  return true;
}

/// The Bezier poles of degree n whose end derivatives are n a T, (n a)^2 A and (n a)^3 B, with
/// legs a taken from the chord.
QelMathSetOfPoints HermitePoles(const HermiteEnds& ends, int n, bool raise, double radius,
                                const QelTolerance& tolerance) {
  const double lambda = tolerance.GetZeroRatio();
  QelMathSetOfPoints poles(n + 1);
  const QelMathVector chord = ends.end - ends.start;
  const double length = chord.Norm();
  const QelMathVector h = chord.Normalized();
  poles.SetPoint(ends.start, 0);
  poles.SetPoint(ends.end, n);
  if (n < 3 || !ends.tangents) return poles;

  const double c0 = std::clamp(std::fabs(ends.startTangent.Dot(h)), lambda, 1 - lambda);
  const double c1 = std::clamp(std::fabs(ends.endTangent.Dot(h)), lambda, 1 - lambda);
  double tension = 1;
  if (raise && length > lambda) {
    const double sinPhi = std::sqrt(1 - c0 * c0);
    const double arcRadius = length / sinPhi / 2;  // the circle tangent to T0 through both ends
    tension = std::max(0.4, 0.9 + 0.5 * std::cos(3 * std::pow(radius / arcRadius, 1.2)));
  }
  // A chord below the length tolerance collapses the legs onto the ends.
  double a0 = 0, a1 = 0, b0 = 0, b1 = 0, g0 = 0, g1 = 0;
  if (length >= lambda) {
    a0 = std::min(1 / c0, 2.0) * tension * length / n;
    a1 = std::min(1 / c1, 2.0) * tension * length / n;
    if (n > 4) b0 = a0 * a0 * n / (n - 1), b1 = a1 * a1 * n / (n - 1);
    if (n > 6) g0 = b0 * a0 * n / (n - 2), g1 = b1 * a1 * n / (n - 2);
  }
  const QelMathPoint q1 = ends.start + a0 * ends.startTangent;
  const QelMathPoint qn1 = ends.end - a1 * ends.endTangent;
  poles.SetPoint(q1, 1);
  poles.SetPoint(qn1, n - 1);
  if (ends.curvatures && n >= 5) {
    const QelMathPoint q2 = q1 + a0 * ends.startTangent + b0 * ends.startCurvature;
    const QelMathPoint qn2 = qn1 - a1 * ends.endTangent + b1 * ends.endCurvature;
    poles.SetPoint(q2, 2);
    poles.SetPoint(qn2, n - 2);
    if (ends.thirds && n >= 7) {
      poles.SetPoint(ends.start + 3 * (q2 - q1) + g0 * ends.startThird, 3);
      poles.SetPoint(ends.end - 3 * (qn1 - qn2) - g1 * ends.endThird, n - 3);
    }
  }
  return poles;
}

/// Moves the middle pole of the raised arc so that its second derivative at 0.5 is (s^2 / r) N,
/// that is curvature 1 / r towards the first pole's side. The factors are 2, 4 and 16 over
/// (d - 1) d.
void SetMiddleCurvature(QelFrFNurbsMultiForm& arc, double radius, const QelTolerance& tolerance) {
  const int degree = arc.GetDegree();
  if (degree < 4 || radius == 0) return;
  auto pole = [&](int i) { return arc.GetOneControlPoint(i + 1) - QelMathPoint(); };
  QelMathPoint middle;
  QelMathVector derivative;
  arc.EvalAtParameter(0.5, QelCrvEvalCommand::EvalUpToFirstDerivative, &middle, &derivative);
  const double speed = derivative.Norm();
  const QelMathVector tangent = derivative.Normalized();
  QelMathVector h = (pole(degree) - pole(0)).Normalized();
  if (std::fabs(tangent.Dot(h)) > 1 - tolerance.GetZeroRatio())
    h = (pole(1) - pole(0)).Normalized();
  const QelMathVector w = tangent.Cross(h).Normalized();
  QelMathVector normal = w.Cross(tangent).Normalized();
  if ((arc.GetOneControlPoint(1) - middle).Dot(normal) < 0) normal = -normal;
  const QelMathVector k = (speed * speed / radius) * normal;
  QelMathVector moved;
  if (degree == 4) {
    moved = (pole(0) + pole(4)) * 0.5 - (2.0 / 12) * k;
  } else if (degree == 6) {
    moved = (pole(1) + pole(5)) * 0.5 - (pole(2) + pole(4)) * 0.25 + (pole(0) + pole(6)) * 0.25 -
            (4.0 / 30) * k;
  } else if (degree == 8) {
    moved = 0.4 * ((pole(1) + pole(7) + pole(2) + pole(6)) - (pole(3) + pole(5)) +
                   (pole(0) + pole(8)) * 0.25 - (16.0 / 56) * k);
  } else {
    return;
  }
  arc.SetOneControlPoint(degree / 2 + 1, 1, QelMathPoint(moved));
}

}  // namespace

QelFrFNurbsMultiForm* QelFrFFSFilletUtilities::ComputeCurveFromDerivatives(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelKnotVector* knots,
    int raise, double radius, const QelMathSetOfPointsND* points,
    const QelMathSetOfPointsND* firstDerivatives, const QelMathSetOfPointsND* secondDerivatives,
    const QelMathSetOfPointsND* thirdDerivatives) {
  if (!factory || !configuration || !knots) return nullptr;
  const int degree = knots->GetDegree();
  if (degree < 1 || degree > 8) return nullptr;
  const QelTolerance& tolerance = *factory->GetTolerance();
  HermiteEnds ends;
  if (!ReadEnds(degree, points, firstDerivatives, secondDerivatives, thirdDerivatives,
                tolerance.GetSquaredZeroRatio(), ends)) {
    return nullptr;
  }
  // An even degree is built one lower and raised; only the raise flag sets the middle curvature.
  const bool raised = degree % 2 == 0;
  const int hermiteDegree = raised ? degree - 1 : degree;
  const QelMathSetOfPoints poles = HermitePoles(ends, hermiteDegree, raise != 0, radius, tolerance);
  const QelKnotVector arc = QelKnotVector::CreateOneArc(hermiteDegree, 0, 1, &tolerance);
  auto section = std::make_unique<QelFrFNurbsMultiForm>(configuration, poles, 0, arc, 3, 1, nullptr,
                                                        &tolerance);
  if (raised) {
    section->IncreaseDegree(1);
    if (raise) SetMiddleCurvature(*section, radius, tolerance);
  }
  return section.release();
}

}  // namespace galvorn
