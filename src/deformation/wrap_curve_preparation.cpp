#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/deformation/wrap_curve_frame.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/extrapolation.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/plane.h"

// The preparation of a wrap frame's curves: their ends on the spine's end planes, the order along
// V, and the table of the parameters where they cross the spine's normal planes.

namespace galvorn {

// ---- Preparation of the curves ----

namespace {

/// Removes a plane of the factory when the scope ends.
struct TemporaryPlane {
  QelGeoFactory* factory;
  QelPlane* plane;
  ~TemporaryPlane() {
    if (plane) factory->Remove(plane);
  }
};

// The parameter of the intersection point of a curve and a plane nearest to a point.
bool NearestCrossing(QelIntersectionCrvSur& intersection, const QelNurbsCurve& curve,
                     const QelMathPoint& point, double& parameter, double& square) {
  intersection.Run();
  bool found = false;
  intersection.BeginPoints();
  while (intersection.NextPoint()) {
    const double at = intersection.GetCrvParam().GetParam();
    const double distance = curve.EvalPoint(curve.CreateParam(at)).SquareDistanceTo(point);
    if (!found || distance < square) {
      square = distance;
      parameter = at;
      found = true;
    }
  }
  return found;
}

}  // namespace

int QelTkvCrvWrap::InitializeCurves(QelNurbsCurve** curves, int n, double* start, double* end) {
  if (!_Factory) return 0;
  const double tol10 = 10 * _Resolution;
  TemporaryPlane startPlane{
      _Factory, _Factory->CreatePlane(QelMathPlane(_SpineStartPoint, _SpineStartTangent))};
  TemporaryPlane endPlane{_Factory,
                          _Factory->CreatePlane(QelMathPlane(_SpineEndPoint, _SpineEndTangent))};
  for (int k = 0; k < n; ++k) {
    if (!curves[k]) return QelVyrnull(), 0;
    const QelCrvLimits limits = curves[k]->GetLimits();
    double a = limits.GetLow().GetParam(), b = limits.GetHigh().GetParam();
    bool against = false;
    if (!RunsAgainstSpine(*curves[k], a, b, tol10, against)) return 0;
    if (against) std::swap(a, b);
    const double sign = against ? -1 : 1;
    // Each end: extended when it stops short of its plane, then cut at the plane.
    for (const bool atStart : {true, false}) {
      double& at = atStart ? a : b;
      const QelMathPoint& origin = atStart ? _SpineStartPoint : _SpineEndPoint;
      const QelMathVector& tangent = atStart ? _SpineStartTangent : _SpineEndTangent;
      QelMathPoint point;
      QelMathVector derivative;
      curves[k]->Eval(curves[k]->CreateParam(at), QelCrvEvalCommand::EvalUpToFirstDerivative,
                      &point, &derivative);
      const double h = (point - origin).Dot(tangent);
      if (std::fabs(h) <= _SmallDist) continue;
      if (atStart ? h > 0 : h < 0) {
        const double rho = sign * derivative.Dot(tangent) / (derivative.SquareNorm() + 1e-9);
        const double speed = derivative.Norm();
        if (speed * rho < 1e-4) return -1;
        // About 2h beyond the plane, whatever the parameter speed.
        const double length = 2 * std::fabs(h) / (speed * rho);
        if (!Extrapolate(curves[k], _OwnedCurves[k], curves[k]->CreateParam(at), length)) {
          return -1;
        }
        curves[k]->SetLimits(curves[k]->GetMaxLimits());
      }
      std::unique_ptr<QelIntersectionCrvSur> intersection(
          atStart ? QelCreateIntersection(_Factory, _Configuration, curves[k], startPlane.plane,
                                          QelSkillAdvanced)
                  : CreateIntersection(_Factory, curves[k], endPlane.plane, QelSkillAdvanced));
      if (!intersection) return QelVyrnull(), 0;
      double square = 0;
      if (!NearestCrossing(*intersection, *curves[k], origin, at, square)) return -1;
      const double g = sign * curves[k]->EvalFirstDeriv(curves[k]->CreateParam(at)).Dot(tangent);
      if (g < _SmallDist) return -2;
      if (_ReportErrors && square < _SmallDist) return -3;
    }
    // A curve too short between the planes: measured in model units, since its parameter need
    // not follow the model scale (a curve 2e4 long may run over [0, 3] at model scale 1e3).
    const double span = against ? a - b : b - a;
    const double chord = curves[k]
                             ->EvalPoint(curves[k]->CreateParam(b))
                             .DistanceTo(curves[k]->EvalPoint(curves[k]->CreateParam(a)));
    if (span <= 0 || chord < tol10) return -9;
    start[k] = a;
    end[k] = b;
  }
  return 1;
}

// Which end lies on the side of the spine's start: compared by the curve's points nearest to the
// spine's two ends, or, when those are too close to tell, by the spine's points nearest to the
// curve's two ends.
int QelTkvCrvWrap::RunsAgainstSpine(const QelNurbsCurve& curve, double a, double b, double tol10,
                                    bool& against) const {
  std::unique_ptr<QelDistanceMinPtCrv> distance(
      QelCreateDistanceMin(_Factory, _Configuration, _SpineStartPoint, &curve, QelSkillBasic));
  if (!distance) return QelVyrnull(), 0;
  const double qs = distance->GetCrvParam().GetParam();
  distance->SetPoint(_SpineEndPoint);
  distance->Run();
  const double qe = distance->GetCrvParam().GetParam();
  if (qe > qs + tol10) {
    against = false;
    return 1;
  }
  if (qs > qe + tol10) {
    against = true;
    return 1;
  }
  const QelMathPoint pa = curve.EvalPoint(curve.CreateParam(a));
  const QelMathPoint pb = curve.EvalPoint(curve.CreateParam(b));
  std::unique_ptr<QelDistanceMinPtCrv> onSpine(
      QelCreateDistanceMin(_Factory, _Configuration, pa, _Spine, QelSkillBasic));
  if (!onSpine) return QelVyrnull(), 0;
  const double sa = onSpine->GetCrvParam().GetParam();
  onSpine->SetPoint(pb);
  onSpine->Run();
  against = onSpine->GetCrvParam().GetParam() <= sa;
  return 1;
}

int QelTkvCrvWrap::Extrapolate(QelNurbsCurve*& curve, int& owned, const QelCrvParam& at,
                               double length) {
  if (!_Factory) return 0;
  QelNurbsCurve* source = curve;
  if (!owned) {
    // The caller's curve stays as it is: the frame extends a copy of its own.
    QelCloneManager manager(_Factory, 1, _Configuration);
    manager.Add(curve);
    manager.Run();
    source = manager.ReadImage(curve);
    if (!source) return QelVyrnull(), 0;
  }
  std::unique_ptr<QelExtrapolation> extrapolation(
      CreateExtrapolation(_Factory, source, source->CreateParam(at.GetParam()), length,
                          QelSkillBasic, 0, _Configuration));
  QelNurbsCurve* result = extrapolation ? extrapolation->GetCurve() : nullptr;
  if (!result) {
    if (source != curve) _Factory->Remove(source);
    if (!extrapolation) QelVyrnull();
    return 0;
  }
  if (source != result) _Factory->Remove(source);
  curve = result;
  owned = 1;
  return 1;
}

int QelTkvCrvWrap::CrvOrdering(QelNurbsCurve** curves) {
  if (_NbCurves < 2) {
    _Reversed = 0;
    return 1;
  }
  if (!_Spine || !_Factory || !curves) return 0;
  const double middle = (_SpineStart + _SpineEnd) / 2;
  QelMathPoint s;
  QelMathVector t;
  _Spine->Eval(_Spine->CreateParam(middle), QelCrvEvalCommand::EvalUpToFirstDerivative, &s, &t);
  if (t.SquareNorm() != 1) t = t.SquareNorm() > 0 ? t / t.Norm() : QelMathVector(1, 0, 0);
  TemporaryPlane plane{_Factory, _Factory->CreatePlane(QelMathPlane(s, t))};
  QelMathPoint crossings[3];
  const int indices[3] = {0, _NbCurves - 1, _NbCurves};
  for (int c = 0; c < 3; ++c) {
    QelNurbsCurve* curve = curves[indices[c]];
    std::unique_ptr<QelIntersectionCrvSur> intersection(
        QelCreateIntersection(_Factory, _Configuration, curve, plane.plane, QelSkillAdvanced));
    if (!intersection) return 0;
    double parameter = 0, square = 1e15;
    if (!NearestCrossing(*intersection, *curve, s, parameter, square)) return -9;
    crossings[c] = curve->EvalPoint(curve->CreateParam(parameter));
  }
  const QelMathVector a = crossings[2] - s;
  if (a.Norm() < _SmallDist) return -4;
  QelMathVector n;
  if (_Mode == 1) n = a.Cross(t) / a.Norm();
  if (_Mode == 2) n = a / a.Norm();
  const double side = (crossings[1] - crossings[0]).Dot(n);
  if (side >= _SmallDist) {
    _Reversed = 0;
    return 1;
  }
  if (side <= -_SmallDist) {
    _Reversed = 1;
    return 1;
  }
  return -3;
}

// The working data of the filling of the table: the parameters of each curve at the ends of
// the spine, the sense in which each runs, and the curves' points at the node being filled.
struct QelTkvCrvWrap::TableFill {
  const double* start;
  const double* end;
  const int* increasing;
  std::vector<int> order;  // the direction curve first, then the family
  std::vector<QelMathPoint> points;
};

// The direction and ordering tests at one node; `points` holds the curves' points there.
// 1, -4 when the direction is null, -3 when two curves are out of order along it.
int QelTkvCrvWrap::TableOrderingTests(const std::vector<QelMathPoint>& points,
                                      const QelMathPoint& s, const QelMathVector& s1,
                                      double directionFloor) const {
  if (!_ReportErrors) return 1;
  const int n = _NbCurves;
  const auto direction = [&](const QelMathPoint& c) {
    if (_Mode == 1) return (c - s).Cross(s1);
    if (_Mode == 2) return c - s;
    return QelMathVector();
  };
  QelMathVector ns = direction(points[n]);
  if (ns.Norm() < directionFloor) return -4;
  ns /= ns.Norm();
  if (_Reversed) ns = -ns;
  for (int k = 1; k < n; ++k) {
    if ((points[k] - points[k - 1]).Dot(ns) < _SmallDist) return -3;
  }
  return 1;
}

// The rows at the two ends of the spine, where the parameters are given. 1, or the code of the
// failed test.
int QelTkvCrvWrap::FillTableEnds(TableFill& fill) {
  const auto row = [&](int k) { return &_Table[std::size_t(k) * _RowLength]; };
  for (const bool atStart : {true, false}) {
    QelMathPoint s;
    QelMathVector s1, s2;
    _Spine->Eval(_Spine->CreateParam(atStart ? _SpineStart : _SpineEnd),
                 QelCrvEvalCommand::EvalUpToSecondDerivative, &s, &s1, &s2);
    const int node = atStart ? 0 : _NbIntervals;
    for (int k : fill.order) {
      const double p = atStart ? fill.start[k] : fill.end[k];
      QelMathVector c1;
      _Curves[k]->Eval(_Curves[k]->CreateParam(p), QelCrvEvalCommand::EvalUpToFirstDerivative,
                       &fill.points[k], &c1);
      const double g = c1.Dot(s1);
      if (g > -1e-9 && g < 1e-9) return -2;
      row(k)[2 * node] = p;
      row(k)[2 * node + 1] = (s1.SquareNorm() - (fill.points[k] - s).Dot(s2)) * _Step / g;
    }
    const int tested = TableOrderingTests(fill.points, s, s1, atStart ? _SmallDist : 1e-9);
    if (tested < 1) return tested;
  }
  return 1;
}

// The row of inner node j at spine parameter t: each curve's crossing of the normal plane,
// predicted from node j - 1 (damped towards the end parameter) and corrected by Newton's method
// within the band of the small distance. 1, 0 on a degenerate spine, or the code of the failure.
int QelTkvCrvWrap::FillTableNode(TableFill& fill, int j, double t, double damping) {
  const auto row = [&](int k) { return &_Table[std::size_t(k) * _RowLength]; };
  QelMathPoint s;
  QelMathVector s1, s2;
  _Spine->Eval(_Spine->CreateParam(t), QelCrvEvalCommand::EvalUpToSecondDerivative, &s, &s1, &s2);
  if (s1.Norm() < 1e-9) return 0;
  const double band = s1.Norm() * _SmallDist;
  for (int k : fill.order) {
    const double previous = row(k)[2 * (j - 1)];
    const double slope = row(k)[2 * (j - 1) + 1];
    double p = previous + (fill.end[k] - previous) / damping;
    p = fill.increasing[k] ? std::min(p, previous + slope) : std::max(p, previous + slope);
    QelMathPoint c;
    QelMathVector c1, c2;
    const auto evaluate = [&] {
      _Curves[k]->Eval(_Curves[k]->CreateParam(p), QelCrvEvalCommand::EvalUpToSecondDerivative, &c,
                       &c1, &c2);
    };
    evaluate();
    double f = (c - s).Dot(s1), fp = c1.Dot(s1);
    for (int step = 0; step < 8 && !(f > -band && f < band); ++step) {
      const double corrected = fp - 0.5 * c2.Dot(s1) * (f / fp);
      if (corrected > -band && corrected < band) return -2;
      p -= f / corrected;
      evaluate();
      f = (c - s).Dot(s1);
      fp = c1.Dot(s1);
    }
    const double m = (s1.SquareNorm() - (c - s).Dot(s2)) * _Step / fp;
    if (fill.increasing[k] ? m < _SmallDist * 1e-5 : m > -_SmallDist * 1e-5) return -2;
    row(k)[2 * j] = p;
    row(k)[2 * j + 1] = m;
    fill.points[k] = c;
  }
  return TableOrderingTests(fill.points, s, s1, _SmallDist);
}

// Each row holds, at node j, the parameter p(t_j) where the curve crosses the spine's normal
// plane, and step dp/dt, from (C(p(t)) - S(t)).S'(t) = 0: dp/dt = (|S'|^2 - (C - S).S'') / C'.S'.
int QelTkvCrvWrap::InitializeTable(double* start, double* end, int* increasing) {
  if (!_Spine || !start || !end) return 0;
  const int n = _NbCurves;
  for (int k = 0; k <= n; ++k) increasing[k] = end[k] > start[k];
  TableFill fill{start, end, increasing, {n}, std::vector<QelMathPoint>(n + 1)};
  for (int k = 0; k < n; ++k) fill.order.push_back(k);
  if (const int tested = FillTableEnds(fill); tested < 1) return tested;
  double damping = _NbIntervals / 4.0;
  double t = _SpineStart;
  for (int j = 1; j < _NbIntervals; ++j) {
    t += _Step;
    if (const int tested = FillTableNode(fill, j, t, damping); tested < 1) return tested;
    if (damping > 1) damping -= 0.25;
  }
  _DirectionCurve = _Curves[n];
  return 1;
}

void QelTkvCrvWrap::CurvePointsAndDerivatives(double t, QelMathPoint* points,
                                              QelMathVector* derivs) const {
  const double x = (t - _SpineStart) / _Step;
  int k = static_cast<int>(std::floor(x));
  double s = x - k;
  if (k < 0) k = 0, s = 0;
  for (int i = 0; i <= _NbCurves; ++i) {
    const double* row = &_Table[std::size_t(i) * _RowLength];
    double p = 0, dp = 0;
    if (k < _NbIntervals) {
      const double p0 = row[2 * k], m0 = row[2 * k + 1];
      const double p1 = row[2 * k + 2], m1 = row[2 * k + 3];
      const double delta = p1 - p0;
      const double c2 = 3 * delta - 2 * m0 - m1;
      const double c3 = m0 + m1 - 2 * delta;
      p = p0 + m0 * s + c2 * s * s + c3 * s * s * s;
      dp = m0 + 2 * s * c2 + 3 * s * s * c3;
    } else {
      p = row[2 * _NbIntervals];
      dp = row[2 * _NbIntervals + 1];
    }
    QelMathVector d1;
    _Curves[i]->Eval(_Curves[i]->CreateParam(p), QelCrvEvalCommand::EvalUpToFirstDerivative,
                     &points[i], &d1);
    derivs[i] = d1 * (dp / _Step);
  }
}

int QelTkvCrvWrap::CurveV_DistancesAtiU() {
  for (int i = 0; i + 1 < _NbCurves; ++i) {
    const QelMathVector gap = _CurvePoints[i + 1] - _CurvePoints[i];
    const double d = gap.Dot(_V);
    if (d < _SmallDist) {
      _KStatus = -3;
      return 0;
    }
    _CurveDist[i] = d;
    _CurveDistDu[i] = (_CurveDerivs[i + 1] - _CurveDerivs[i]).Dot(_V) + gap.Dot(_Vu);
  }
  return 1;
}

void QelTkvCrvWrap::CurveV_DistancesAtiU(double u) {
  if (!_Spine) return QelVyrnull();
  double t = u;
  if (_LengthParam && _SpineLengths) t = _SpineLengths->GetCurveParamFromLength(u * _SpineLength);
  EvaluateSpine(t);
  CurvePointsAndDerivatives(t, _CurvePoints.data(), _CurveDerivs.data());
  QelMathVector w, wu;
  GetV_Vu_W_Wu(_SpinePoint, _SpineD1, _SpineD2, _CurvePoints[_NbCurves], _CurveDerivs[_NbCurves],
               _V, _Vu, w, wu);
  CurveV_DistancesAtiU();
}

}  // namespace galvorn
