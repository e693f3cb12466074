/*
 * Recognises runs of sample points that lie on a line or a circle and builds the matching factory
 * curves. RunFindPrimitives tries the line first and the circle second, and reports type 1 or 2
 * with the curve and a spline form of it. CreateLineOrCircle then makes a separate copy, cut to
 * the wanted arc for a circle, and MeasurePrimitive records how far the points lie from a
 * primitive. The two merge methods join the first and last curves of the result list when they
 * continue each other across the seam of a closed shape. Curves belong to the factory, so a
 * discarded one has to be removed there.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "interval.h"

namespace galvorn {
namespace {

constexpr double kPi = std::numbers::pi;

/// The parameter of the point of a curve nearest to each of the points, in order.
std::vector<double> NearestParameters(QelGeoFactory* factory,
                                      QelSoftwareConfiguration* configuration,
                                      const QelCurve* curve,
                                      std::initializer_list<QelMathPoint> points) {
  // The list must hold at least one point, because the first one creates the solver, which is then
  // reused for the rest. The result is empty when no solver can be made, so callers check for the
  // size they expect.
  std::vector<double> parameters;
  std::unique_ptr<QelDistanceMinPtCrv> distance(
      QelCreateDistanceMin(factory, configuration, *points.begin(), curve, QelSkillAdvanced));
  if (!distance) return parameters;
  for (const QelMathPoint& point : points) {
    distance->SetPoint(point);
    distance->Run();
    parameters.push_back(distance->GetCrvParam().GetParam());
  }
  return parameters;
}

/// The arc of the circle from the lower to the higher parameter, or its complement when the
/// inner parameter lies outside: a new circle in place of the given one.
QelCircle* LimitArc(QelGeoFactory* factory, QelCircle* circle, double a, double b, double inner,
                    bool complementBefore) {
  // The parameters may come in either order. For start angle 0.5, end angle 1.5 and an inner point
  // outside them, the complement runs from 1.5 - 2 pi = -4.78 to 0.5, or, when complementBefore is
  // false, from 1.5 to 0.5 + 2 pi = 6.78. Both cover the same 5.28 radians; the flag chooses the
  // turn.
  const double low = std::min(a, b);
  const double high = std::max(a, b);
  circle->SetLimits(QelCrvLimits(low, high));
  if (inner >= low && inner <= high) return circle;
  const double start = circle->GetStartAngle();
  const double end = circle->GetEndAngle();
  QelCircle* other =
      complementBefore
          ? factory->CreateCircle(circle->GetRadius(), circle->GetPlane(), end - 2 * kPi, start)
          : factory->CreateCircle(circle->GetRadius(), circle->GetPlane(), end, start + 2 * kPi);
  // The given circle is removed only once its replacement exists, so the caller gets a usable
  // circle either way and must drop its old pointer in favour of the one returned.
  if (!other) return circle;
  factory->Remove(circle);
  return other;
}

}  // namespace

// Examines the n points from start, counted from 1. The caller passes type below 1; it stays so
// when nothing is recognised, and the cleanup at the end relies on that.
void QelFrFSmoothingOperCx2::RunFindPrimitives(int n, int start, QelMathPoint& first,
                                               QelMathPoint& middle, QelMathPoint& last, int& type,
                                               QelCurve*& curve,
                                               std::unique_ptr<QelFrFNurbsMultiForm>& multiform) {
  if (!_Factory) return;
  std::vector<double> u(n);
  // Parameters are shifted so that the run begins at 0.
  for (int k = 0; k < n; ++k) u[k] = _Parameters[start + k - 1] - _Parameters[start - 1];
  // Picks an interior position for the middle point: n = 5 gives 3, n = 4 gives 2, and n = 3 gives
  // 2, which is the last point, so it drops to 1. With n = 2 there is no interior point and middle
  // keeps its incoming value.
  int m = (n + 1) / 2;
  if (m == n - 1) --m;
  if (m == 0) m = 1;
  QelMathSetOfPointsND points(3, 1);
  for (int k = 0; k < n; ++k) {
    const QelMathPoint p = Point(start + k);
    points.AddPoint(p);
    if (k == 0) {
      first = p;
    } else if (k == n - 1) {
      last = p;
    } else if (k == m) {
      middle = p;
    }
  }
  std::unique_ptr<QelFrFNurbsMultiForm> working;
  QelCurve* line = nullptr;
  QelCurve* circle = nullptr;
  // The line goes first, so a run that passes both tests is reported as a line. Both tests reset
  // working, so after a failed line test it holds the circle's fit.
  if (IsLinear(n, u.data(), &points, working, line)) {
    type = 1;
    curve = line;
    // A copy is handed out because working is local and freed on return.
    multiform = std::make_unique<QelFrFNurbsMultiForm>(*working);
  } else if (IsCircle(n, u.data(), &points, working, circle) && working) {
    // The ends and the middle are moved from the samples onto the fitted curve, so the caller gets
    // back points that differ slightly from its own.
    const QelKnotVector& knots = *working->GetKnotVector();
    first = working->EvalPoint(knots.GetFirstKnot());
    middle = working->EvalPoint(0.5 * (knots.GetFirstKnot() + knots.GetLastKnot()));
    last = working->EvalPoint(knots.GetLastKnot());
    // The circle through the two ends and the middle of the fit.
    const QelMathVector ac = first - last;
    // A closed interval has A = C: the circle of the test stays.
    if (ac.Norm() > Resolution()) {
      // A plane frame with its origin at last: e1 points to first, and e2 is the part of middle -
      // last perpendicular to e1.
      const QelMathVector e1 = ac.Normalized();
      const QelMathVector w = middle - last;
      QelMathVector e2 = w - w.Dot(e1) * e1;
      e2.NormalizeOrZero();
      const double length = ac.Dot(e1);
      const double a = w.Dot(e1);
      const double b = w.Dot(e2);
      // With b = 0 the three points are in line and no circle passes through them, so the one from
      // the test is kept.
      if (b != 0) {
        const double h = length / 2;
        // The centre lies at height c above the middle of the chord, at equal distance from the
        // three points. For first (2,0), last (0,0) and middle (1,1): length 2, a = 1, b = 1, so c
        // = (1 + 1 - 2) / 2 = 0, the radius is 1 and the centre (1,0).
        const double c = (a * a + b * b - a * length) / (2 * b);
        const double radius = std::sqrt(c * c + h * h);
        const QelMathPoint centre = last + h * e1 + c * e2;
        if (QelCircle* better =
                _Factory->CreateCircle(radius, QelMathPlane(centre, e1.Cross(e2)))) {
          if (circle) _Factory->Remove(circle);
          circle = better;
        }
      }
    }
    if (circle) {
      type = 2;
      curve = circle;
      std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(
          QelCreateCrvFittingToNurbsCrv(_Factory, _Configuration, circle, circle->GetLimits(),
                                        Resolution(), 0, QelSkillAdvanced));
      if (fitting) {
        fitting->Set3DOutput();
        fitting->SetToleranceIn3D();
        fitting->SetSideContinuity(1);
        fitting->Run();
        // The spline is refitted from the circle itself, so multiform follows the primitive
        // instead of the samples. If this gives nothing, the fit made by the test is still in
        // working.
        if (QelFrFNurbsMultiForm* fitted = fitting->GetLimitedMultiForm()) working.reset(fitted);
      }
      multiform = std::make_unique<QelFrFNurbsMultiForm>(*working);
    }
  }
  // IsCircle can find a circle while its fit is missing; type then stays below 1 and the circle
  // must leave the factory here.
  if (type < 1) {
    if (line) _Factory->Remove(line);
    if (circle) _Factory->Remove(circle);
  } else if (type == 1 && circle) {
    _Factory->Remove(circle);
  }
}

// Fits a degree 1 curve held at both end points and accepts the run when the average deviation is
// strictly below the canonic tolerance. The line itself joins the first and last samples, not
// points of the fit.
bool QelFrFSmoothingOperCx2::IsLinear(int count, const double* parameters,
                                      QelMathSetOfPointsND* points,
                                      std::unique_ptr<QelFrFNurbsMultiForm>& multiform,
                                      QelCurve*& line) {
  multiform.reset();
  line = nullptr;
  if (!points || !parameters) return false;
  const QelMathPoint a = points->GetPoint3D(0);
  const QelMathPoint b = points->GetPoint3D(count - 1);
  // The fitter takes an array of address pointers, one for each curve, hence the address of a
  // pointer; the vector must stay alive until the fitter is released.
  std::vector<int> kinds(count, -1);
  int* kindsAddress = kinds.data();
  // The fitter is given a private copy because the caller's parameters are const.
  std::vector<double> u(parameters, parameters + count);
  std::unique_ptr<QelFrFLissByOneBezier, Interval::FitterDeleter> fitter(
      QelFrFCreateLissByOneBezier(_Factory, _Configuration, 1, 0, &points, 1, count, &kindsAddress,
                                  u.data(), 1, _TolForCanonicDetection, _SlideIterations, 1));
  if (!fitter) return false;
  fitter->SetDegree(1);
  fitter->SetSlideIterations(_SlideIterations);
  fitter->SetTolerance(_TolForCanonicDetection, _ConvergenceTest);
  fitter->SetPointConstraint(1, 1);
  fitter->SetPointConstraint(1, count);
  fitter->SetMaxNumberOfArcs(1, 3);
  try {
    fitter->Run();
    GetMultiformSolution(fitter.get(), multiform);
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << " ---------- Error In Line detection ---------- iNbOfPoints = "
                           << count << "     _TolSmoothing = " << _TolSmoothing << '\n';
    multiform.reset();
  }
  bool segment = false;
  // A failed fit leaves no solution, and the deviation is read only when there is one. It has to
  // be read before the fitter is released below.
  if (multiform) {
    segment = _TolForCanonicDetection > fitter->GetAverageDeviation();
    if (_CheckCompatibilityOfConstraints || _ForceLastLevel) {
      segment = segment && multiform->GetKnotVector() && multiform->GetDegree() == 1;
    }
  }
  fitter.reset();
  if (segment && _Factory) line = _Factory->CreateLine(a, b);
  return segment;
}

// The fit made here only supplies multiform; the verdict comes from the points, through FindCircle
// and then AlgebraicCircle. A failed fit can thus go with a true answer, which is why the caller
// tests both.
bool QelFrFSmoothingOperCx2::IsCircle(int count, const double* parameters,
                                      QelMathSetOfPointsND* points,
                                      std::unique_ptr<QelFrFNurbsMultiForm>& multiform,
                                      QelCurve*& circle) {
  multiform.reset();
  circle = nullptr;
  if (!points || !parameters || !_Factory) return false;
  // A curve through count points needs no more than degree count - 1: three points give 2, and six
  // or more give 5.
  const int degree = std::min(5, count - 1);
  std::vector<int> kinds(count, -1);
  int* kindsAddress = kinds.data();
  std::vector<double> u(parameters, parameters + count);
  std::unique_ptr<QelFrFLissByOneBezier, Interval::FitterDeleter> fitter(
      QelFrFCreateLissByOneBezier(_Factory, _Configuration, 1, 0, &points, 1, count, &kindsAddress,
                                  u.data(), degree, _TolForCanonicDetection, _SlideIterations, 1));
  if (!fitter) return false;
  fitter->SetDegree(degree);
  fitter->SetSlideIterations(_SlideIterations);
  fitter->SetTolerance(_TolForCanonicDetection, _ConvergenceTest);
  fitter->SetPointConstraint(1, 1);
  fitter->SetPointConstraint(1, count);
  // One arc for every five points, and at least one: 4 points give 1, 12 points give 2.
  const int arcs = std::max(1, static_cast<int>(0.2 * count));
  fitter->SetMaxNumberOfArcs(arcs, 2);
  fitter->SetNumberOfKnots(1, arcs);
  try {
    fitter->Run();
    GetMultiformSolution(fitter.get(), multiform);
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << " ---------- Error In Circle detection ---------- iNbOfPoints = "
                           << count << "     _TolForCanonicDetection = " << _TolForCanonicDetection
                           << '\n';
    multiform.reset();
  }
  fitter.reset();
  double radius = 0;
  QelMathPoint centre;
  QelMathVector p, q;
  // The plane is tested as well as the radius: a point far off the plane is no circle.
  if (points->FindCircle(0, 1, 2, _TolForCanonicDetection, _TolForCanonicDetection,
                         *_ToleranceObject, radius, centre, p, q) &&
      _RMin <= radius && radius <= _RMax) {
    circle = _Factory->CreateCircle(radius, QelMathPlane(centre, p.Cross(q)));
    return true;
  }
  if (count < 3) return false;
  return AlgebraicCircle(count, points, circle);
}

// Fits a circle to the whole run by least squares: first the plane through the centroid, then the
// circle in that plane. Both steps are eigenvector problems, so no starting guess is needed. The
// candidate then has to pass the tolerance, flatness and radius tests before a curve is created.
bool QelFrFSmoothingOperCx2::AlgebraicCircle(int count, QelMathSetOfPointsND* points,
                                             QelCurve*& circle) {
  if (!_ToleranceObject) return false;
  std::vector<QelMathPoint> copy(count);
  QelMathVector sum;
  QelMathPoint low = points->GetPoint3D(0), high = low;
  for (int k = 0; k < count; ++k) {
    copy[k] = points->GetPoint3D(k);
    sum += copy[k] - QelMathPoint();
    for (int c = 0; c < 3; ++c) {
      low[c] = std::min(low[c], copy[k][c]);
      high[c] = std::max(high[c], copy[k][c]);
    }
  }
  // Working relative to the centroid puts the best plane through the origin and keeps the squared
  // terms small for points far from it.
  const QelMathPoint g = QelMathPoint() + sum / count;
  QelMathNxNFullSymMatrix scatter(3);
  for (const QelMathPoint& x : copy) {
    const QelMathVector d = x - g;
    for (int i = 0; i < 3; ++i) {
      // The matrix is symmetric, so the lower triangle is enough.
      for (int j = 0; j <= i; ++j) scatter.SetCoef(i, j, scatter.GetCoef(i, j) + d[i] * d[j]);
    }
  }
  double values[4];
  QelMathMxNMatrix vectors(3, 3);
  if (scatter.EvalEigenVal(_ToleranceObject->GetZeroRatio(), 1, values, vectors) != 0) return false;
  // Column 0 is used as the plane's normal, so it has to be the eigenvector of the smallest
  // eigenvalue: the direction in which the points spread least.
  const QelMathVector normal(vectors.GetCoef(0, 0), vectors.GetCoef(1, 0), vectors.GetCoef(2, 0));
  // The clamp keeps acos from returning nan when rounding pushes the component just past 1.
  const double theta = std::acos(std::clamp(normal.GetZ(), -1.0, 1.0));
  const double planar = std::hypot(normal.GetX(), normal.GetY());
  // The angles of the normal give two unit vectors that span the plane. A normal along z has no
  // azimuth, so one is fixed: for (0,0,1), eu comes out as (0,-1,0) and ev as (1,0,0), up to
  // rounding.
  const double phi =
      planar == 0 ? 1.5 * kPi : std::atan2(normal.GetY() / planar, normal.GetX() / planar);
  const QelMathVector eu(std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi),
                         -std::sin(theta));
  const QelMathVector ev(-std::sin(phi), std::cos(phi), 0);
  QelMathNxNFullSymMatrix moments(4);
  for (const QelMathPoint& x : copy) {
    const QelMathVector d = x - g;
    const double uu = d.Dot(eu), vv = d.Dot(ev);
    // Each point contributes one row of the equation a + b u + c v + dd (u^2 + v^2) = 0. The unit
    // coefficient vector with the least squared error is again the eigenvector of the smallest
    // eigenvalue.
    const double z[] = {1, uu, vv, uu * uu + vv * vv};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j <= i; ++j) moments.SetCoef(i, j, moments.GetCoef(i, j) + z[i] * z[j]);
    }
  }
  QelMathMxNMatrix algebraic(4, 4);
  if (moments.EvalEigenVal(_ToleranceObject->GetZeroRatio(), 1, values, algebraic) != 0)
    return false;
  const double a = algebraic.GetCoef(0, 0), b = algebraic.GetCoef(1, 0);
  const double c = algebraic.GetCoef(2, 0), dd = algebraic.GetCoef(3, 0);
  double radius = 0, uc = 0, vc = 0;
  // Completing the square gives centre and radius, and any common factor of the coefficients
  // cancels. For a = -3, b = -2, c = 0, dd = 1 the radius is sqrt(4 + 12) / 2 = 2 and the centre
  // (1,0). With dd = 0 the equation is a line; the radius stays 0 and the tests below turn it
  // down.
  if (dd != 0) {
    radius = std::sqrt(std::max(0.0, b * b + c * c - 4 * a * dd)) / (2 * std::fabs(dd));
    uc = -b / (2 * dd);
    vc = -c / (2 * dd);
  }
  const QelMathPoint centre = g + uc * eu + vc * ev;
  // Too flat an arc determines its circle poorly: a radius of 100 needs a bounding box diagonal
  // above 50.
  if (2 * (high - low).Norm() <= radius) return false;
  const auto error = [&](const QelMathPoint& x) {
    // The part along the normal is taken out, so this measures the error in the plane alone;
    // offPlane covers the other direction.
    const QelMathVector r = x - centre;
    return std::fabs((r - r.Dot(normal) * normal).Norm() - radius);
  };
  double atPoints = 0, withMiddles = 0, offPlane = 0;
  for (int k = 0; k < count; ++k) {
    atPoints = std::max(atPoints, error(copy[k]));
    offPlane = std::max(offPlane, std::fabs((copy[k] - centre).Dot(normal)));
    // The middle of each chord is tested too, which refuses samples too sparse to show an arc. Two
    // points 10 apart on a radius of 20 have their middle about 0.64 inside the circle.
    if (k > 0) withMiddles = std::max(withMiddles, error(0.5 * (copy[k] + copy[k - 1])));
  }
  withMiddles = std::max(withMiddles, atPoints);
  const double tol = _TolForCanonicDetection;
  // Points far off the plane are no circle, whatever their distance in it.
  if (!(tol > atPoints && tol > withMiddles && tol > offPlane &&
        withMiddles <= std::min(radius / 5, 2.0) && _RMin <= radius && radius <= _RMax)) {
    return false;
  }
  QelVyrOutput::GetOut() << " ---------- Infos pour Circle ---------- oRadius = " << radius
                         << "    _TolForCanonicDetection = " << tol << '\n';
  circle = _Factory->CreateCircle(radius, QelMathPlane(centre, normal));
  return true;
}

// The type must be the one reported with the primitive, since the casts below rely on it. The
// result is a new curve and the primitive stays untouched. For a circle, a and b bound the arc and
// inner tells which of the two arcs is meant; a line is copied whole.
void QelFrFSmoothingOperCx2::CreateLineOrCircle(int type, const QelFrFNurbsMultiForm* multiform,
                                                QelCurve* primitive, const QelMathPoint& a,
                                                const QelMathPoint& b, const QelMathPoint& inner,
                                                QelCurve*& result) const {
  if (!primitive || !multiform || !_Factory) return;
  if (type == 1) {
    result = _Factory->CreateLine(static_cast<QelLine*>(primitive));
  } else if (type == 2) {
    QelCircle* copy = _Factory->CreateCircle(static_cast<QelCircle*>(primitive));
    if (!copy) return;
    const std::vector<double> t = NearestParameters(_Factory, _Configuration, copy, {a, b, inner});
    if (t.size() != 3) return;
    result = LimitArc(_Factory, copy, t[0], t[1], t[2], true);
  }
}

void QelFrFSmoothingOperCx2::MeasurePrimitive(int a, int b, const QelCurve* primitive) {
  if (!primitive || !_Factory) return;
  std::unique_ptr<QelDistanceMinPtCrv> distance(
      QelCreateDistanceMin(_Factory, _Configuration, Point(a), primitive, QelSkillAdvanced));
  if (!distance) return;
  // Both bounds are included and count from 1. One solver serves the whole run, and only the
  // entries of these points are overwritten.
  for (int i = a; i <= b; ++i) {
    distance->SetPoint(Point(i));
    distance->Run();
    _Deviations[i - 1] = distance->GetDistance();
  }
}

// The merged curve takes the first place, the last place disappears and the others keep their
// order: four curves c0 c1 c2 c3 become merged c1 c2. The caller must make sure that there are at
// least two curves and a factory.
void QelFrFSmoothingOperCx2::ReplaceResultList(QelCurve* merged) {
  const int n = _NbResultCurves;
  // Allocated with new[] because the destructor and GetResult release the list with delete[], or
  // hand it over as it is.
  QelCurve** list = new QelCurve*[n - 1];
  list[0] = merged;
  for (int k = 1; k < n - 1; ++k) list[k] = _ResultCurves[k];
  _Factory->Remove(_ResultCurves[0]);
  _Factory->Remove(_ResultCurves[n - 1]);
  delete[] _ResultCurves;
  _ResultCurves = list;
  _NbResultCurves = n - 1;
}

void QelFrFSmoothingOperCx2::MergeTwoQelLines() {
  if (!_ResultCurves || !_Factory || _NbResultCurves < 2) return;
  auto* first = dynamic_cast<QelLine*>(_ResultCurves[0]);
  auto* last = dynamic_cast<QelLine*>(_ResultCurves[_NbResultCurves - 1]);
  if (!first || !last) return;
  const double angle = last->GetDirection().GetAngleTo(first->GetDirection()) * 180 / kPi;
  // The limit is in degrees. Written as a negation, it also refuses a nan angle.
  if (!(angle < 0.5)) return;
  const QelCrvLimits lastLimits = last->GetLimits();
  const QelCrvLimits firstLimits = first->GetLimits();
  // Across the seam the last line comes before the first, so the merged one starts where the last
  // starts and ends where the first ends.
  QelLine* merged = _Factory->CreateLine(last->EvalPoint(QelCrvParam(lastLimits.GetLowValue())),
                                         first->EvalPoint(QelCrvParam(firstLimits.GetHighValue())));
  if (merged) ReplaceResultList(merged);
}

void QelFrFSmoothingOperCx2::MergeTwoQelCircles() {
  if (!_ResultCurves || !_Factory || !_ToleranceObject || _NbResultCurves < 2) return;
  auto* first = dynamic_cast<QelCircle*>(_ResultCurves[0]);
  auto* last = dynamic_cast<QelCircle*>(_ResultCurves[_NbResultCurves - 1]);
  if (!first || !last) return;
  const double res = Resolution();
  // Older levels compare the radii against the squared resolution; the scale level uses the
  // tolerance object's fine length.
  const double radiusTolerance = _XScaleLevel ? _ToleranceObject->GetFineLength() : res * res;
  const auto at = [](const QelCircle* c, bool high) {
    const QelCrvLimits limits = c->GetLimits();
    return c->EvalPoint(QelCrvParam(high ? limits.GetHighValue() : limits.GetLowValue()));
  };
  const QelMathPoint a0 = at(first, false), a1 = at(first, true);
  const QelMathPoint b0 = at(last, false), b1 = at(last, true);
  const auto near = [&](const QelMathPoint& x, const QelMathPoint& y) {
    return (x - y).SquareNorm() < res * res;
  };
  QelMathPoint q1, q2, junction;
  // Finds which ends coincide, whichever way each arc runs. q1 and q2 become the free ends and
  // junction the shared point: if the last arc ends where the first begins, q1 is the start of the
  // last and q2 the end of the first.
  if (near(a1, b0)) {
    q1 = b1, q2 = a0, junction = a1;
  } else if (near(a1, b1)) {
    q1 = b0, q2 = a0, junction = a1;
  } else if (near(a0, b0)) {
    q1 = b1, q2 = a1, junction = a0;
  } else if (near(a0, b1)) {
    q1 = b0, q2 = a1, junction = a0;
  } else {
    return;
  }
  const QelMathVector n1 = first->GetPlane().GetNormal();
  const QelMathVector n2 = last->GetPlane().GetNormal();
  if (!(n2.GetAngleTo(n1) * 180 / kPi < 0.01 &&
        std::fabs(last->GetRadius() - first->GetRadius()) < radiusTolerance &&
        (last->GetCenter() - first->GetCenter()).Norm() < res)) {
    return;
  }
  // The two circles agree within tolerance, so their centres, radii and normals are averaged. The
  // normals are less than 0.01 degree apart here, so their sum cannot vanish.
  const QelMathPoint centre = 0.5 * (first->GetCenter() + last->GetCenter());
  QelCircle* merged = _Factory->CreateCircle(0.5 * (first->GetRadius() + last->GetRadius()),
                                             QelMathPlane(centre, (n1 + n2).Normalized()));
  if (!merged) return;
  const std::vector<double> t =
      NearestParameters(_Factory, _Configuration, merged, {q1, q2, junction});
  // The originals are still in the list, so dropping the new circle leaves the result as it was.
  if (t.size() != 3) {
    _Factory->Remove(merged);
    return;
  }
  // The junction lies inside the joined arc, so it selects the arc that covers both originals and
  // not the gap between their free ends.
  ReplaceResultList(LimitArc(_Factory, merged, t[0], t[1], t[2], false));
}

}  // namespace galvorn
