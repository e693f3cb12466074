/*
 * Builds one-span NURBS multiforms from circle arcs and straight segments. For an arc, the cached
 * unit arc is turned by the start angle, scaled, moved to the center and, when a plane is given,
 * lifted into space. The poles must be computed before the knots, since the degree they report
 * sets the knot multiplicities. Segments skip all this and become degree 1 forms on a range the
 * caller picks. Each finished multiform is allocated with new and handed out through the result
 * reference.
 */
#include "galvorn/curve/conversion/circle_to_nurbs.h"

#include <cmath>
#include <memory>
#include <vector>

#include "curve/conversion/arc_poles.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/circle_arc_2d.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/multiform/multiform.h"

namespace galvorn {
namespace {

/// The clamped knot vector of one arc on [0, end]. With a tolerance it is built by the constructor
/// that reports, and its error is raised.
QelKnotVector OneArcKnots(const QelTolerance* tolerance, int degree, double end) {
  const double knots[2] = {0.0, end};
  // With degree + 1 equal knots at both ends the curve is a single Bezier span that touches its
  // first and last pole. Degree 2 over length 3 gives 0 0 0 3 3 3.
  const int multiplicities[2] = {degree + 1, degree + 1};
  if (!tolerance) return QelKnotVector(degree, 0, 2, knots, multiplicities);
  std::unique_ptr<QelError> error;
  QelKnotVector vector(tolerance, error, degree, 0, 2, knots, multiplicities);
  if (error) error->Throw();
  return vector;
}

}  // namespace

// Turning from 0 to -pi counts as pi, which lies between 2 pi/3 and 7 pi/4, so the answer is 4.
int QelConvertCircleToNurbs::GetDegreeMin(double startAngle, double endAngle) {
  // An arc may run backwards; its degree depends on how far it turns.
  return QelUnitArcLeastDegree(std::abs(endAngle - startAngle));
}

int QelConvertCircleToNurbs::ComputeArcPoles(const double* center, double radius, double startAngle,
                                             double endAngle, int degree, const QelMathPlane* plane,
                                             std::vector<QelMathPoint>& poles,
                                             std::vector<double>& weights) const {
  const double sweep = endAngle - startAngle;
  // The reference points into the thread's kept arc, which the next request on this thread may
  // overwrite, so poles and weights are copied out before returning.
  const QelUnitArcPoles& arc = QelComputeUnitArcPoles(sweep, degree);
  // Any degree other than 2, 4 or 5 comes back as 0, and 3 is among them. Throwing here leaves
  // both output vectors untouched.
  if (arc.degree == 0) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputDegree, 2, 5);
  }
  const double c = std::cos(startAngle), s = std::sin(startAngle);
  poles.resize(arc.GetPoleCount());
  for (int i = 0; i < arc.GetPoleCount(); ++i) {
    // With center (1, 0), radius 2 and start angle pi/2, the first unit pole (1, 0) turns to (0,
    // 1) and lands on (1, 2).
    const double x = center[0] + radius * (c * arc.x[i] - s * arc.y[i]);
    const double y = center[1] + radius * (s * arc.x[i] + c * arc.y[i]);
    poles[i] = plane ? plane->EvalPoint(x, y) : QelMathPoint(x, y, 0);
  }
  // The weight array has six slots, of which degree + 1 are used. Turning, scaling and moving the
  // poles leave the weights unchanged.
  weights.assign(arc.w.begin(), arc.w.begin() + arc.GetPoleCount());
  return arc.degree;
}

void QelConvertCircleToNurbs::ConvertFromDataToMultiform(const double* center, double radius,
                                                         double startAngle, double endAngle,
                                                         int degree, const QelMathPlane* plane,
                                                         QelFrFNurbsMultiForm*& result) const {
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  const int arcDegree =
      ComputeArcPoles(center, radius, startAngle, endAngle, degree, plane, poles, weights);
  // A sweep may run backwards; the knots still rise, over the length of the arc.
  const QelKnotVector knots =
      OneArcKnots(_Tolerance, arcDegree, radius * std::abs(endAngle - startAngle));
  result = new QelFrFNurbsMultiForm(_Configuration, poles.data(), 1, knots, plane ? 3 : 2, 1,
                                    weights.data(), _Tolerance);
}

void QelConvertCircleToNurbs::ConvertFromArc2DToMultiform(const QelMathCircleArc2D* arc, int degree,
                                                          QelFrFNurbsMultiForm*& result,
                                                          const QelMathPlane* plane) const {
  // A null arc is reported and result keeps the value it came in with.
  if (!arc) {
    QelVyrnull();
    return;
  }
  const double center[2] = {arc->GetCenter().GetX(), arc->GetCenter().GetY()};
  ConvertFromDataToMultiform(center, arc->GetRadius(), arc->GetStartAngle(), arc->GetEndAngle(),
                             degree, plane, result);
}

void QelConvertCircleToNurbs::ConvertFromLineToMultiform(const QelMathPoint& start,
                                                         const QelMathPoint& end, double t0,
                                                         double t1, int mode,
                                                         QelFrFNurbsMultiForm*& result) const {
  const double knotValues[2] = {t0, t1};
  const int multiplicities[2] = {2, 2};
  QelKnotVector knots;
  if (_Tolerance) {
    std::unique_ptr<QelError> error;
    knots = QelKnotVector(_Tolerance, error, 1, 0, 2, knotValues, multiplicities);
    if (error) error->Throw();
  } else {
    knots = QelKnotVector(1, 0, 2, knotValues, multiplicities);
  }
  const QelMathPoint poles[2] = {start, end};
  const double weights[2] = {1.0, 1.0};
  // Mode 3 gives a polynomial form with no weights; other modes give a rational one whose two
  // weights are 1. Both trace the same segment.
  const int rational = mode == 3 ? 0 : 1;
  result = new QelFrFNurbsMultiForm(_Configuration, poles, rational, knots, 3, 1,
                                    rational ? weights : nullptr, _Tolerance);
}

}  // namespace galvorn
