#include "galvorn/deformation/wrap_curve_frame.h"

#include <algorithm>
#include <cmath>

#include "galvorn/deformation/modulation.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/extrapolation.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/analysis/point_projection.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/plane.h"

namespace galvorn {

QelTkvCrvWrap::QelTkvCrvWrap(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelNurbsCurve* spine, int mode,
                             const QelNurbsCurve* directionCurve, int curveCount,
                             QelNurbsCurve** curves, int intervalCount)
    : QelTkvBase(factory, configuration),
      _Factory(factory),
      _Spine(spine),
      _DirectionCurve(directionCurve),
      _NbCurves(std::max(curveCount, 1)),
      _NbIntervals(std::max(intervalCount, 1)),
      _RowLength(2 * (_NbIntervals + 1)),
      _Table(std::size_t(_NbCurves + 1) * _RowLength),
      _CurveDist(std::max(_NbCurves - 1, 1)),
      _CurveDistDu(std::max(_NbCurves - 1, 1)),
      _CurvePoints(_NbCurves + 1),
      _CtrlPoints(5 * _NbCurves - 4),
      _CurveDerivs(_NbCurves + 1),
      _CtrlDerivs(5 * _NbCurves - 4),
      _Mode(mode),
      _OwnedCurves(_NbCurves + 1, 0) {
  const QelTolerance& tolerance =
      factory && factory->GetTolerance() ? *factory->GetTolerance() : QelGetDefaultTolerance();
  _Resolution = tolerance.GetResolution();
  _SmallDist = _Resolution * 1e-6;
  _Curves.assign(_NbCurves + 1, nullptr);
  for (int i = 0; curves && i < curveCount; ++i) _Curves[i] = curves[i];
  _Curves[_NbCurves] = const_cast<QelNurbsCurve*>(directionCurve);
}

QelTkvCrvWrap::~QelTkvCrvWrap() {
  for (int i = 0; i <= _NbCurves; ++i) ReleaseCurve(i);
}

void QelTkvCrvWrap::ReleaseCurve(int i) {
  if (_OwnedCurves[i] && _Curves[i] && _Factory) _Factory->Remove(_Curves[i]);
  _OwnedCurves[i] = 0;
}

void QelTkvCrvWrap::Dump(int diagnosis) const {
  QelVyrOutput& output = QelVyrOutput::GetOut();
  switch (diagnosis) {
    case 1:
      return;
    case 0:
      output << " CrvWrap: A spine derivative is (allmost) zero .";
      break;
    case -1:
      output << " Error CrvWrap: extrapolation is needed but fails. .";
      break;
    case -2:
      output << " Error CrvWrap: the a derivative projected on the spine is a violation of strict "
                "monotony parameter relation..";
      break;
    case -3:
      output << " Error CrvWrap: curves, in v-direction, are crossing, are too close or are badly "
                "ordered.";
      break;
    case -4:
      output << " Error CrvWrap: direction curve and spine are too close or coinciding.";
      break;
    case -9:
      output << " Error CrvWrap: other odd cases like som zero length curve..";
      break;
    default:
      output << " Error CrvWrap: Diag number " << diagnosis << " is unknown. ";
  }
  output << "\n";
}

// ---- Settings ----

// A setting of the whole set of linked frames: it goes to the analysis frame and to each of its
// synthesis frames, unless the frame asked already holds the value.
template <class Setter>
void QelTkvCrvWrap::Propagate(int value, int current, Setter setter) {
  if (current == value) return;
  QelTkvCrvWrap* analysis = this;
  if (!_IsAnalysis) {
    if (!_Analysis || !_Analysis->GetMetaClass().IsAKindOf("QelTkvCrvWrap")) return QelVyrnull();
    analysis = static_cast<QelTkvCrvWrap*>(_Analysis);
  }
  if (analysis->_NbSynthesis == 0) return;
  for (int i = 0; i < analysis->_NbSynthesis; ++i) {
    QelTkvBase* frame = analysis->_Synthesis[i];
    if (frame && frame->GetMetaClass().IsAKindOf("QelTkvCrvWrap")) {
      setter(*static_cast<QelTkvCrvWrap*>(frame));
    }
  }
  setter(*analysis);
}

void QelTkvCrvWrap::SetContAtFirstRef(int continuity) {
  Propagate(continuity, _ContAtFirst, [continuity](QelTkvCrvWrap& frame) {
    frame._ContAtFirst = continuity;
    frame._NeedInit = 1;
  });
}

void QelTkvCrvWrap::SetContAtLastRef(int continuity) {
  Propagate(continuity, _ContAtLast, [continuity](QelTkvCrvWrap& frame) {
    frame._ContAtLast = continuity;
    frame._NeedInit = 1;
  });
}

void QelTkvCrvWrap::SetC2ContAtFirstRef(int on) {
  const int value = on != 0;
  Propagate(value, _C2AtFirst, [value](QelTkvCrvWrap& frame) {
    frame._C2AtFirst = value;
    frame._ContAtFirst = value ? 2 : 0;
    frame._NeedInit = 1;
  });
}

void QelTkvCrvWrap::SetC2ContAtLastRef(int on) {
  const int value = on != 0;
  Propagate(value, _C2AtLast, [value](QelTkvCrvWrap& frame) {
    frame._C2AtLast = value;
    frame._ContAtLast = value ? 2 : 0;
    frame._NeedInit = 1;
  });
}

void QelTkvCrvWrap::UseLengthParam(int on) {
  const int value = on != 0;
  Propagate(value, _LengthParam != 0, [value](QelTkvCrvWrap& frame) {
    frame._LengthParam = value;
    frame._NeedInit = 1;
  });
}

void QelTkvCrvWrap::IgnoreError(int ignore) {
  const int value = ignore == 0;
  Propagate(value, _ReportErrors, [value](QelTkvCrvWrap& frame) { frame._ReportErrors = value; });
}

// The projection was made on the former spine: the next analysis makes a new one.
int QelTkvCrvWrap::SetOtherSpine(const QelNurbsCurve* spine) {
  _Spine = spine;
  _SpineChanged = 1;
  _NeedInit = 1;
  _Projection.reset();
  return 1;
}

int QelTkvCrvWrap::SetOtherCurve(const QelNurbsCurve* curve, int i) {
  if (i < 0 || i >= _NbCurves || !_Factory) return 0;
  ReleaseCurve(i);
  _Curves[i] = const_cast<QelNurbsCurve*>(curve);
  _CurvesChanged = 1;
  _NeedInit = 1;
  return 1;
}

// ---- Preparation ----

void QelTkvCrvWrap::InitializeK() {
  if (!_NeedInit) return;
  _NeedInit = 0;
  if (_SpineChanged) {
    if (!_Spine) {
      QelVyrnull();
      _KStatus = _PreparationStatus = 0;
      return;
    }
    _CurvesChanged = 1;
    _SpineChanged = 0;
    const QelCrvLimits limits = _Spine->GetLimits();
    _SpineStart = limits.GetLow().GetParam();
    _SpineEnd = limits.GetHigh().GetParam();
    _Step = (_SpineEnd - _SpineStart) / _NbIntervals;
    QelMathVector d0, d1;
    _Spine->Eval(_Spine->CreateParam(_SpineStart), QelCrvEvalCommand::EvalUpToFirstDerivative,
                 &_SpineStartPoint, &d0);
    _Spine->Eval(_Spine->CreateParam(_SpineEnd), QelCrvEvalCommand::EvalUpToFirstDerivative,
                 &_SpineEndPoint, &d1);
    _KStatus = 1;
    if (d0.Norm() < _SmallDist || d1.Norm() < _SmallDist) {
      _KStatus = _PreparationStatus = 0;
      return;
    }
    _SpineStartTangent = d0 / d0.Norm();
    _SpineEndTangent = d1 / d1.Norm();
    if (_LengthParam) _LengthParam = 1;
  }
  if (_LengthParam == 0) {
    _SpineLengths.reset();
  } else if (_LengthParam == 1) {
    _LengthParam = 2;
    if (!_SpineLengths) {
      _SpineLengths.reset(QelCreateQelCrvLengths(_Configuration, _Spine, QelSkillBasic));
    } else {
      _SpineLengths->SetOtherCurve(_Spine);
    }
    if (!_SpineLengths) return QelVyrnull();
    _SpineLengths->SetCurveInterval(_SpineStart, _SpineEnd);
    _SpineLengths->SetTolerance(_Resolution * 0.001);
    _SpineLengths->Run();
    _SpineLength = _SpineLengths->GetCurveLength();
  }
  _SpinePoint = QelMathPoint();
  _SpineD1 = _SpineD2 = _V = _Vu = QelMathVector();
  if (_IsAnalysis) {
    for (int i = 0; i < _NbSynthesis; ++i) {
      QelTkvBase* frame = _Synthesis[i];
      if (frame && frame->GetMetaClass().IsAKindOf("QelTkvCrvWrap")) {
        static_cast<QelTkvCrvWrap*>(frame)->InitializeK();
      }
    }
  } else {
    const auto make = [](std::unique_ptr<QelTkvModParam>& modulation, int m1, int m2) {
      if (!modulation) modulation = std::make_unique<QelTkvModParam>();
      modulation->SetMagnitudes(m1, m2);
      modulation->SetScales(1, 1);
    };
    if (_NbCurves == 2) make(_ModFirst, _ContAtFirst, _ContAtLast);
    if (_NbCurves >= 3) {
      make(_ModFirst, _ContAtFirst, 2);
      make(_ModLast, 2, _ContAtLast);
    }
    if (_NbCurves >= 4) make(_ModMiddle, 2, 2);
  }
  if (_CurvesChanged) {
    _CurvesChanged = 0;
    std::vector<double> start(_NbCurves + 1), end(_NbCurves + 1);
    std::vector<int> increasing(_NbCurves + 1);
    _KStatus = InitializeCurves(_Curves.data(), _NbCurves + 1, start.data(), end.data());
    if (_KStatus > 0) _KStatus = CrvOrdering(_Curves.data());
    if (_KStatus > 0) _KStatus = InitializeTable(start.data(), end.data(), increasing.data());
  }
  _PreparationStatus = _KStatus;
}

bool QelTkvCrvWrap::Prepared() {
  if (_NeedInit) InitializeK();
  return _PreparationStatus >= 1;
}

// ---- Directions ----

int QelTkvCrvWrap::GetV_Vu_W_Wu(const QelMathPoint& s, const QelMathVector& s1,
                                const QelMathVector& s2, const QelMathPoint& d,
                                const QelMathVector& dt, QelMathVector& v, QelMathVector& vu,
                                QelMathVector& w, QelMathVector& wu) {
  QelMathVector a = d - s;
  QelMathVector aPrime = dt - s1;
  if (_Reversed) a = -a, aPrime = -aPrime;
  const double length = a.Norm();
  if (length < _SmallDist) {
    _KStatus = -4;
    return 0;
  }
  // The unit of a vector and its derivative.
  const auto unit = [](const QelMathVector& x, const QelMathVector& dx, QelMathVector& u,
                       QelMathVector& du) {
    const double norm = x.Norm();
    if (norm == 0) return false;
    u = x / norm;
    du = (dx - u * u.Dot(dx)) / norm;
    return true;
  };
  if (_Mode == 1) {
    unit(a, aPrime, w, wu);
    return unit(w.Cross(s1), wu.Cross(s1) + w.Cross(s2), v, vu) ? 1 : 0;
  }
  unit(a, aPrime, v, vu);
  return unit(s1.Cross(v), s2.Cross(v) + s1.Cross(vu), w, wu) ? 1 : 0;
}

bool QelTkvCrvWrap::EvaluateSpine(double t) {
  if (!_Spine) return false;
  _Spine->Eval(_Spine->CreateParam(t), QelCrvEvalCommand::EvalUpToSecondDerivative, &_SpinePoint,
               &_SpineD1, &_SpineD2);
  return true;
}

// ---- Evaluations ----

int QelTkvCrvWrap::EvaluateAnalysisAtXYZ(const QelMathPoint& x, QelMathPoint& uvw, QelMathPoint& k,
                                         QelMathVector& ku, QelMathVector& kv, QelMathVector& w,
                                         QelMathVector& wu, QelMathVector& wv) {
  wv = QelMathVector();
  if (!_Factory || !Prepared()) return 0;
  const double tol = _Resolution * 1e-9;
  if (!_Projection) {
    _Projection.reset(
        QelCreateProjection(_Factory, _Configuration, x, _Spine, nullptr, QelSkillAdvanced));
    if (!_Projection) return QelVyrnull(), 0;
  }
  _Projection->SetPoint(x);
  _Projection->Run();
  double t = 0, best = 0;
  bool found = false;
  _Projection->BeginPoints();
  while (_Projection->NextPoint()) {
    const double distance = _Projection->GetDistance();
    if (!found || distance < best) {
      best = distance;
      t = _Projection->GetCrvParam().GetParam();
      found = true;
    }
  }
  if (!found) return 0;
  // Points on the end planes are inside.
  if (t <= _SpineStart) {
    if ((x - _SpineStartPoint).Dot(_SpineStartTangent) < -tol) return 0;
    t = _SpineStart;
  } else if (t >= _SpineEnd) {
    if ((x - _SpineEndPoint).Dot(_SpineEndTangent) > tol) return 0;
    t = _SpineEnd;
  }
  if (!EvaluateSpine(t)) return 0;
  CurvePointsAndDerivatives(t, _CurvePoints.data(), _CurveDerivs.data());
  if (!GetV_Vu_W_Wu(_SpinePoint, _SpineD1, _SpineD2, _CurvePoints[_NbCurves],
                    _CurveDerivs[_NbCurves], _V, _Vu, w, wu)) {
    return 0;
  }
  const int n = _NbCurves;
  const auto height = [&](int i) { return (x - _CurvePoints[i]).Dot(_V); };
  int gap = 0, degree = 0;
  double a = 0, v = 0;
  if (n == 1) {
    a = v = height(0);
  } else if (height(0) < 0 && _ContAtFirst != 0) {
    gap = -1;
    a = height(0);
    v = -1 + 0.1 + 0.8 * a;
  } else {
    for (int i = 1; i < n; ++i) {
      const double hi = height(i);
      if (i == n - 1 && hi > 0 && _ContAtLast != 0) {
        gap = n - 1;
        a = hi;
        v = (n - 1) + 0.1 + 0.8 * hi;
        break;
      }
      if (hi < 0 || i == n - 1) {
        gap = i - 1;
        const double previous = height(i - 1);
        const double delta = previous - hi;
        if (delta < tol) return 0;
        const double r = previous / delta;
        degree = n >= 3 ? 5 : _ContAtFirst + _ContAtLast + 1;
        if (!MakeTraversalCurve(t, w, wu, gap)) return 0;
        a = r;
        v = gap + 0.1 + 0.8 * r;
        break;
      }
    }
  }
  EvalArc(a, gap, degree, &k, &ku, &kv);
  const double offset = (x - k).Dot(w);
  double u = t;
  if (_LengthParam) {
    if (!_SpineLengths) return 0;
    u = _SpineLengths->GetLengthFromCurveParam(t) / _SpineLength;
    const double factor = _SpineLength / _SpineD1.Norm();
    ku *= factor;
    wu *= factor;
  }
  uvw.SetCoord(u, v, offset);
  return 1;
}

int QelTkvCrvWrap::EvaluateSynthesisAtUVW(const QelMathPoint& uvw, QelMathPoint& k,
                                          QelMathVector& ku, QelMathVector& kv, QelMathVector& w,
                                          QelMathVector& wu, QelMathVector& wv) {
  wv = QelMathVector();
  if (!Prepared()) return 0;
  double t = uvw.GetX();
  const double v = uvw.GetY();
  if (_LengthParam) {
    if (!_SpineLengths) return 0;
    t = _SpineLengths->GetCurveParamFromLength(t * _SpineLength);
  }
  if (!EvaluateSpine(t)) return 0;
  CurvePointsAndDerivatives(t, _CurvePoints.data(), _CurveDerivs.data());
  if (!GetV_Vu_W_Wu(_SpinePoint, _SpineD1, _SpineD2, _CurvePoints[_NbCurves],
                    _CurveDerivs[_NbCurves], _V, _Vu, w, wu)) {
    return 0;
  }
  const int n = _NbCurves;
  if (n == 1) {
    EvalArc(v, 0, 0, &k, &ku, &kv);
  } else {
    int degree = n >= 3 ? 5 : _ContAtFirst + _ContAtLast + 1;
    int gap = 0;
    if (v >= 0.05) {
      gap = static_cast<int>(std::floor(v));
      if (gap >= n - 1) {
        if (_ContAtLast == 0) {
          gap = n - 2;
        } else {
          degree = 0;
          gap = n - 1;
        }
      }
    } else if (_ContAtFirst != 0) {
      gap = -1;
      degree = 0;
    }
    const double r = (v - (gap + 0.1)) * 1.25;
    if (degree == 0) {
      EvalArc(r, gap, 0, &k, &ku, &kv);
    } else {
      if (!MakeTraversalCurve(t, w, wu, gap)) return 0;
      QelTkvModParam* modulation =
          gap == 0 ? _ModFirst.get() : (gap < n - 2 ? _ModMiddle.get() : _ModLast.get());
      if (!modulation) return 0;
      double f = 0, fr = 0, fu = 0, fv = 0;
      modulation->evalModParam(r, f, fr, &fu, &fv);
      EvalArc(f, gap, degree, &k, &ku, &kv);
      ku += kv * fu;
      kv *= fr;
    }
  }
  if (_LengthParam) {
    const double factor = _SpineLength / _SpineD1.Norm();
    ku *= factor;
    wu *= factor;
  }
  return 1;
}

int QelTkvCrvWrap::EvaluateKuvw() {
  if (_NeedInit) InitializeK();
  if (!_LocalCoord || !_WDir || !_DuWDir || !_DvWDir) return QelVyrnull(), 0;
  QelMathPoint k;
  if (!_IsAnalysis) {
    if (!EvaluateSynthesisAtUVW(*_LocalCoord, _FootI, _DuK, _DvK, *_WDir, *_DuWDir, *_DvWDir)) {
      return 0;
    }
    k = _FootI;
    if (_HasSurI) _Kuv0 = _FootI;
  } else {
    if (!EvaluateAnalysisAtXYZ(*_Point, *_LocalCoord, k, _DuK, _DvK, *_WDir, *_DuWDir, *_DvWDir)) {
      return 0;
    }
    _Kuv0 = k;
    if (!_HasSurI) _FootI = k;
  }
  // A second guide on the frame's own base: its point and unit normal there.
  if (_Kuv0ForSurII) {
    const QelMathVector normal = _DuK.Cross(_DvK);
    const double length = normal.Norm();
    if (length == 0) return 0;
    _FootII = k;
    _NormalII.SetRaw(normal / length);
  }
  return 1;
}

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
    // Which end lies on the side of the spine's start.
    std::unique_ptr<QelDistanceMinPtCrv> distance(
        QelCreateDistanceMin(_Factory, _Configuration, _SpineStartPoint, curves[k], QelSkillBasic));
    if (!distance) return QelVyrnull(), 0;
    const double qs = distance->GetCrvParam().GetParam();
    distance->SetPoint(_SpineEndPoint);
    distance->Run();
    const double qe = distance->GetCrvParam().GetParam();
    bool against = false;
    if (qe > qs + tol10) {
      against = false;
    } else if (qs > qe + tol10) {
      against = true;
    } else {
      const QelMathPoint pa = curves[k]->EvalPoint(curves[k]->CreateParam(a));
      const QelMathPoint pb = curves[k]->EvalPoint(curves[k]->CreateParam(b));
      std::unique_ptr<QelDistanceMinPtCrv> onSpine(
          QelCreateDistanceMin(_Factory, _Configuration, pa, _Spine, QelSkillBasic));
      const double sa = onSpine->GetCrvParam().GetParam();
      onSpine->SetPoint(pb);
      onSpine->Run();
      against = onSpine->GetCrvParam().GetParam() <= sa;
    }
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
    const double span = against ? a - b : b - a;
    if (span < tol10) return -9;
    start[k] = a;
    end[k] = b;
  }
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

// Each row holds, at node j, the parameter p(t_j) where the curve crosses the spine's normal
// plane, and step dp/dt, from (C(p(t)) - S(t)).S'(t) = 0: dp/dt = (|S'|^2 - (C - S).S'') / C'.S'.
int QelTkvCrvWrap::InitializeTable(double* start, double* end, int* increasing) {
  if (!_Spine || !start || !end) return 0;
  const int n = _NbCurves;
  for (int k = 0; k <= n; ++k) increasing[k] = end[k] > start[k];
  const auto row = [&](int k) { return &_Table[std::size_t(k) * _RowLength]; };
  // The direction curve first, then the family.
  std::vector<int> order = {n};
  for (int k = 0; k < n; ++k) order.push_back(k);
  const auto direction = [&](const QelMathPoint& c, const QelMathPoint& s,
                             const QelMathVector& s1) {
    if (_Mode == 1) return (c - s).Cross(s1);
    if (_Mode == 2) return c - s;
    return QelMathVector();
  };
  // The direction and ordering tests at one node; `points` holds the curves' points there.
  const auto orderingTests = [&](const std::vector<QelMathPoint>& points, const QelMathPoint& s,
                                 const QelMathVector& s1, double directionFloor) {
    if (!_ReportErrors) return 1;
    QelMathVector ns = direction(points[n], s, s1);
    if (ns.Norm() < directionFloor) return -4;
    ns /= ns.Norm();
    if (_Reversed) ns = -ns;
    for (int k = 1; k < n; ++k) {
      if ((points[k] - points[k - 1]).Dot(ns) < _SmallDist) return -3;
    }
    return 1;
  };
  std::vector<QelMathPoint> points(n + 1);
  for (const bool atStart : {true, false}) {
    QelMathPoint s;
    QelMathVector s1, s2;
    _Spine->Eval(_Spine->CreateParam(atStart ? _SpineStart : _SpineEnd),
                 QelCrvEvalCommand::EvalUpToSecondDerivative, &s, &s1, &s2);
    const int node = atStart ? 0 : _NbIntervals;
    for (int k : order) {
      const double p = atStart ? start[k] : end[k];
      QelMathVector c1;
      _Curves[k]->Eval(_Curves[k]->CreateParam(p), QelCrvEvalCommand::EvalUpToFirstDerivative,
                       &points[k], &c1);
      const double g = c1.Dot(s1);
      if (g > -1e-9 && g < 1e-9) return -2;
      row(k)[2 * node] = p;
      row(k)[2 * node + 1] = (s1.SquareNorm() - (points[k] - s).Dot(s2)) * _Step / g;
    }
    const int tested = orderingTests(points, s, s1, atStart ? _SmallDist : 1e-9);
    if (tested < 1) return tested;
  }
  double damping = _NbIntervals / 4.0;
  double t = _SpineStart;
  for (int j = 1; j < _NbIntervals; ++j) {
    t += _Step;
    QelMathPoint s;
    QelMathVector s1, s2;
    _Spine->Eval(_Spine->CreateParam(t), QelCrvEvalCommand::EvalUpToSecondDerivative, &s, &s1, &s2);
    if (s1.Norm() < 1e-9) return 0;
    const double band = s1.Norm() * _SmallDist;
    for (int k : order) {
      const double previous = row(k)[2 * (j - 1)];
      const double slope = row(k)[2 * (j - 1) + 1];
      double p = previous + (end[k] - previous) / damping;
      p = increasing[k] ? std::min(p, previous + slope) : std::max(p, previous + slope);
      QelMathPoint c;
      QelMathVector c1, c2;
      const auto evaluate = [&] {
        _Curves[k]->Eval(_Curves[k]->CreateParam(p), QelCrvEvalCommand::EvalUpToSecondDerivative,
                         &c, &c1, &c2);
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
      if (increasing[k] ? m < _SmallDist * 1e-5 : m > -_SmallDist * 1e-5) return -2;
      row(k)[2 * j] = p;
      row(k)[2 * j + 1] = m;
      points[k] = c;
    }
    const int tested = orderingTests(points, s, s1, _SmallDist);
    if (tested < 1) return tested;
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

// ---- Traversal curves ----

// The end slopes of the gap's modulation, from the reference widths rho (the analysis frame's)
// and the target widths delta (this frame's): distances are kept near the first and the last
// curve, and both gaps at an inner curve stretch alike.
int QelTkvCrvWrap::SetGapModulation(int gap) {
  auto* analysis = static_cast<QelTkvCrvWrap*>(_Analysis);
  const int n = _NbCurves;
  const std::vector<double>& rho = analysis->_CurveDist;
  const std::vector<double>& rhoU = analysis->_CurveDistDu;
  const std::vector<double>& delta = _CurveDist;
  const std::vector<double>& deltaU = _CurveDistDu;
  if (n == 2) {
    if (!_ModFirst) return 0;
    _ModFirst->SetModPolynomials(rho[0], delta[0], &rhoU[0], &deltaU[0], nullptr, nullptr);
    return 1;
  }
  // The slope at curve j seen from gap g, with its derivative in t.
  const auto slope = [&](int j, int g, double& derivative) {
    if (j == 0 || j == n - 1) {
      const double value = rho[g] / delta[g];
      derivative = (rhoU[g] - deltaU[g] * value) / delta[g];
      return value;
    }
    const int h = g == j ? j - 1 : j;
    const double denominator = delta[g] * (rho[g] + rho[h]);
    const double value = rho[g] * (delta[g] + delta[h]) / denominator;
    derivative = (((deltaU[g] + deltaU[h]) * rho[g] + rhoU[g] * (delta[g] + delta[h])) -
                  ((rhoU[g] + rhoU[h]) * delta[g] + deltaU[g] * (rho[g] + rho[h])) * value) /
                 denominator;
    return value;
  };
  QelTkvModParam* modulation = nullptr;
  int first = 0;
  if (gap <= 0) {
    modulation = _ModFirst.get();
    first = 0;
  } else if (gap < n - 2) {
    modulation = _ModMiddle.get();
    first = gap;
  } else {
    modulation = _ModLast.get();
    first = n - 2;
  }
  if (!modulation) return 0;
  double startDerivative = 0, endDerivative = 0;
  const double start = slope(first, first, startDerivative);
  const double end = slope(first + 1, first, endDerivative);
  modulation->SetModPolByScales(start, end, startDerivative, endDerivative);
  return 1;
}

int QelTkvCrvWrap::MakeTraversalCurve(double /*t*/, QelMathVector& w, QelMathVector& wu, int gap) {
  if (!CurveV_DistancesAtiU()) return 0;
  if (!_IsAnalysis) {
    if (!_Analysis || !_Analysis->GetMetaClass().IsAKindOf("QelTkvCrvWrap")) return 0;
    if (!static_cast<QelTkvCrvWrap*>(_Analysis)->CurveV_DistancesAtiU()) return 0;
    if (!SetGapModulation(gap)) return 0;
  }
  const int n = _NbCurves;
  std::vector<QelMathVector>& q = _CtrlPoints;
  std::vector<QelMathVector>& dq = _CtrlDerivs;
  const auto point = [&](int i) { return QelMathVector(_CurvePoints[i]); };
  const std::vector<double>& d = _CurveDist;
  const std::vector<double>& dd = _CurveDistDu;
  if (n == 2) {
    const QelMathVector e = _V * d[0];
    const QelMathVector de = _Vu * d[0] + _V * dd[0];
    const int cf = _ContAtFirst, cl = _ContAtLast;
    const int degree = cf + cl + 1;
    // The first cf inner points on the line from P0 along V, the last cl on the line to P1, at
    // the V positions k d0 / n.
    for (auto [target, base, shift] : {std::tuple{&q, point(0), e}, {&dq, _CurveDerivs[0], de}}) {
      std::vector<QelMathVector>& c = *target;
      const QelMathVector end = target == &q ? point(1) : _CurveDerivs[1];
      c[0] = base;
      c[degree] = end;
      for (int k = 1; k <= cf; ++k) c[k] = base + shift * (double(k) / degree);
      for (int k = 1; k <= cl; ++k) c[degree - k] = end - shift * (double(k) / degree);
    }
    return 1;
  }
  // Tangents at the inner curves.
  std::vector<QelMathVector> tau(n), dtau(n);
  for (int j = 1; j <= n - 2; ++j) {
    const double length = d[j - 1] + d[j];
    if (length < 1e-12) return 0;
    tau[j] = (point(j + 1) - point(j - 1)) / length;
    dtau[j] = ((_CurveDerivs[j + 1] - _CurveDerivs[j - 1]) - tau[j] * (dd[j - 1] + dd[j])) / length;
  }
  for (int g = 0; g <= n - 2; ++g) {
    q[5 * g] = point(g), dq[5 * g] = _CurveDerivs[g];
    q[5 * g + 5] = point(g + 1), dq[5 * g + 5] = _CurveDerivs[g + 1];
    if (g >= 1) {
      q[5 * g + 1] = point(g) + tau[g] * (0.2 * d[g]);
      dq[5 * g + 1] = _CurveDerivs[g] + (tau[g] * dd[g] + dtau[g] * d[g]) * 0.2;
    }
    if (g <= n - 3) {
      q[5 * g + 4] = point(g + 1) - tau[g + 1] * (0.2 * d[g]);
      dq[5 * g + 4] = _CurveDerivs[g + 1] - (tau[g + 1] * dd[g] + dtau[g + 1] * d[g]) * 0.2;
    }
  }
  // The inner points are the same combinations of the points and of their derivatives.
  const auto both = [&](auto combine) {
    combine(q, _V * d[0], _V * d[n - 2]);
    combine(dq, _Vu * d[0] + _V * dd[0], _Vu * d[n - 2] + _V * dd[n - 2]);
  };
  both([&](std::vector<QelMathVector>& c, const QelMathVector& e, const QelMathVector&) {
    if (_ContAtFirst == 2) {
      c[1] = c[0] + e * 0.2;
      c[2] = c[0] + e * 0.4;
      c[3] = c[0] * -0.15 + c[2] * 0.75 + c[4] * 0.5 - c[5] * 0.1;
      return;
    }
    c[1] = _ContAtFirst == 1 ? c[0] + e * 0.2 : c[0] * 0.6 + c[4] - c[5] * 0.6;
    c[2] = c[0] * 0.3 + c[4] * 1.5 - c[5] * 0.8;
    c[3] = c[0] * 0.1 + c[4] * 1.5 - c[5] * 0.6;
  });
  for (int g = 1; g <= n - 3; ++g) {
    both([&](std::vector<QelMathVector>& c, const QelMathVector&, const QelMathVector&) {
      const int b = 5 * g;
      c[b + 2] = c[b] * -0.3 + c[b + 1] + c[b + 4] * 0.5 - c[b + 5] * 0.2;
      c[b + 3] = c[b] * -0.2 + c[b + 1] * 0.5 + c[b + 4] - c[b + 5] * 0.3;
    });
    G2_Adjustment(w, wu, 5 * g);
  }
  const int last = 5 * (n - 2);
  both([&](std::vector<QelMathVector>& c, const QelMathVector&, const QelMathVector& e) {
    const QelMathVector pa = c[last], pb = c[last + 5];
    if (_ContAtLast == 2) {
      c[last + 4] = pb - e * 0.2;
      c[last + 3] = pb - e * 0.4;
      c[last + 2] = pb * -0.15 + c[last + 3] * 0.75 + c[last + 1] * 0.5 - pa * 0.1;
      return;
    }
    c[last + 4] = _ContAtLast == 1 ? pb - e * 0.2 : pb * 0.6 + c[last + 1] - pa * 0.6;
    c[last + 3] = pb * 0.3 + c[last + 1] * 1.5 - pa * 0.8;
    c[last + 2] = pb * 0.1 + c[last + 1] * 1.5 - pa * 0.6;
  });
  G2_Adjustment(w, wu, last);
  return 1;
}

// Moves the second neighbours of junction i along W so that both quintic arcs have there the
// curvature k = (1 - omega) k1 + omega k2, omega(s) = 35s^4 - 84s^5 + 70s^6 - 20s^7 of the
// relative leg length s; the junction keeps its point and tangent.
int QelTkvCrvWrap::G2_Adjustment(QelMathVector& w, QelMathVector& wu, int i) {
  std::vector<QelMathVector>& q = _CtrlPoints;
  std::vector<QelMathVector>& dq = _CtrlDerivs;
  const QelMathVector a = q[i] - q[i - 1], b = q[i] - q[i + 1];
  const QelMathVector c = q[i + 2] - q[i + 1], e = q[i - 2] - q[i - 1];
  const double l1 = a.Norm(), l2 = b.Norm();
  if (l1 < 1e-12 || l2 < 1e-12) return 0;
  const QelMathVector da = dq[i] - dq[i - 1], db = dq[i] - dq[i + 1];
  const QelMathVector dc = dq[i + 2] - dq[i + 1], de = dq[i - 2] - dq[i - 1];
  const double sum = l1 + l2;
  const QelMathVector tau = (q[i + 1] - q[i - 1]) / sum;
  const double sigma = _V.Dot(tau);
  const QelMathVector m = w / sigma;
  const QelMathVector n = _V.Cross(w);
  // Curvature k = mu / l^2 from the measure mu = ((x x y).n) / l, n held fixed.
  const double mu1 = a.Cross(e).Dot(n) / l1, mu2 = c.Cross(b).Dot(n) / l2;
  const double k1 = mu1 / (l1 * l1), k2 = mu2 / (l2 * l2);
  const double s = l2 / sum;
  const double s2 = s * s, s3 = s2 * s, s4 = s3 * s;
  const double omega = 35 * s4 - 84 * s4 * s + 70 * s4 * s2 - 20 * s4 * s3;
  const double k = (1 - omega) * k1 + omega * k2;
  const double dl1 = a.Dot(da) / l1, dl2 = b.Dot(db) / l2;
  const QelMathVector dtau = ((dq[i + 1] - dq[i - 1]) - tau * (dl1 + dl2)) / sum;
  const double dsigma = _V.Dot(dtau) + _Vu.Dot(tau);
  const QelMathVector dm = (wu - m * dsigma) / sigma;
  const double dmu1 = (da.Cross(e) + a.Cross(de)).Dot(n) / l1 - mu1 * dl1 / l1;
  const double dmu2 = (dc.Cross(b) + c.Cross(db)).Dot(n) / l2 - mu2 * dl2 / l2;
  const double dk1 = dmu1 / (l1 * l1) - 2 * mu1 * dl1 / (l1 * l1 * l1);
  const double dk2 = dmu2 / (l2 * l2) - 2 * mu2 * dl2 / (l2 * l2 * l2);
  const double ds = (dl2 - s * (dl1 + dl2)) / sum;
  const double domega = 140 * s3 - 420 * s4 + 420 * s4 * s - 140 * s4 * s2;
  const double dk = (1 - omega) * dk1 + omega * dk2 + (k2 - k1) * domega * ds;
  const double first = l1 * l1 * k, second = l2 * l2 * k;
  const double dFirst = l1 * l1 * dk + 2 * l1 * dl1 * k;
  const double dSecond = l2 * l2 * dk + 2 * l2 * dl2 * k;
  q[i - 2] = q[i - 1] * 2 - q[i] + m * first;
  q[i + 2] = q[i + 1] * 2 - q[i] + m * second;
  dq[i - 2] = dq[i - 1] * 2 - dq[i] + m * dFirst + dm * first;
  dq[i + 2] = dq[i + 1] * 2 - dq[i] + m * dSecond + dm * second;
  return 1;
}

void QelTkvCrvWrap::EvalArc(double r, int gap, int degree, QelMathPoint* k, QelMathVector* ku,
                            QelMathVector* kv) const {
  if (!k || !ku || !kv) return QelVyrnull();
  if (degree == 0) {
    const int i = std::max(gap, 0);
    *k = _CurvePoints[i] + _V * r;
    *ku = _CurveDerivs[i] + _Vu * r;
    *kv = _V;
    return;
  }
  const int n = degree >= 1 && degree <= 4 ? degree : 5;
  const int first = n == 5 ? 5 * gap : 0;
  // Bernstein polynomials of degree n and n - 1 at r, continued outside [0, 1].
  double basis[6] = {}, lower[6] = {};
  const auto bernstein = [r](int degreeOf, double* out) {
    out[0] = 1;
    for (int j = 1; j <= degreeOf; ++j) {
      double saved = 0;
      for (int k2 = 0; k2 < j; ++k2) {
        const double term = out[k2];
        out[k2] = saved + (1 - r) * term;
        saved = r * term;
      }
      out[j] = saved;
    }
  };
  bernstein(n, basis);
  bernstein(n - 1, lower);
  QelMathVector point, derivative, derivativeU;
  for (int j = 0; j <= n; ++j) {
    point += _CtrlPoints[first + j] * basis[j];
    derivativeU += _CtrlDerivs[first + j] * basis[j];
  }
  for (int j = 0; j < n; ++j) {
    derivative += (_CtrlPoints[first + j + 1] - _CtrlPoints[first + j]) * (n * lower[j]);
  }
  *k = QelMathPoint(point);
  *ku = derivativeU;
  *kv = derivative;
}

}  // namespace galvorn
