/*
 * Computes, at a station of a spine curve, the base point K with its derivatives and the direction
 * W, either from a point in space (analysis) or from coordinates u and v (synthesis). Setters
 * record values and, apart from the error switch, ask for a new preparation, which InitializeK
 * makes at the next evaluation. Both evaluations then take one path: spine at t, curve points from
 * the prepared table, directions V and W, the gap between neighbouring curves along V, and the arc
 * there. Intermediate results stay in members, so one frame cannot serve two evaluations at the
 * same time.
 */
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

// Arrays are sized for at least one curve and one interval. A table row holds two numbers,
// parameter and slope, for each node: 2 curves and 4 intervals give 3 rows (the direction curve
// has one too) of 10 numbers.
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
      _Tangents(_NbCurves),
      _TangentDerivs(_NbCurves),
      _Mode(mode),
      _OwnedCurves(_NbCurves + 1, 0) {
  const QelTolerance& tolerance =
      factory && factory->GetTolerance() ? *factory->GetTolerance() : QelGetDefaultTolerance();
  _Resolution = tolerance.GetResolution();
  _SmallDist = _Resolution * 1e-6;
  _Curves.assign(_NbCurves + 1, nullptr);
  for (int i = 0; curves && i < curveCount; ++i) _Curves[i] = curves[i];
  // The direction curve takes the slot after the family, so loops up to and including _NbCurves
  // prepare and evaluate it like the others.
  _Curves[_NbCurves] = const_cast<QelNurbsCurve*>(directionCurve);
}

QelTkvCrvWrap::~QelTkvCrvWrap() {
  for (int i = 0; i <= _NbCurves; ++i) ReleaseCurve(i);
}

// Only copies that Extrapolate made are removed; the caller's curves have no flag and stay in the
// factory. Clearing the flag makes a second call harmless.
void QelTkvCrvWrap::ReleaseCurve(int i) {
  if (_OwnedCurves[i] && _Curves[i] && _Factory) _Factory->Remove(_Curves[i]);
  _OwnedCurves[i] = 0;
}

// The codes are those of the preparation, where 1 is success and prints nothing. 0 also results
// from a missing factory, spine or curve, and -9 also from a curve that misses the spine's middle
// plane.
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
    // A synthesis frame reaches its siblings through the analysis frame; the meta class test must
    // precede the static_cast.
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
    // The modulations made in InitializeK hold the continuity orders, so they must be set again.
    // _CurvesChanged stays as it is, since the table does not depend on continuity.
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
    // Switching off sets the continuity to 0, not to an order given earlier through
    // SetContAtFirstRef.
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
  // _LengthParam has three states: 0 off, 1 lengths to be computed, 2 computed. Comparing with !=
  // 0 keeps a repeated "on" from resetting 2 to 1 and measuring the spine again.
  Propagate(value, _LengthParam != 0, [value](QelTkvCrvWrap& frame) {
    frame._LengthParam = value;
    frame._NeedInit = 1;
  });
}

void QelTkvCrvWrap::IgnoreError(int ignore) {
  // No new preparation is asked for: the flag is read while curves are prepared, so a table
  // already filled keeps its result.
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
  // Must come before the pointer is replaced, or an extended copy owned by the frame would be
  // lost. The index range leaves out the direction curve.
  ReleaseCurve(i);
  _Curves[i] = const_cast<QelNurbsCurve*>(curve);
  _CurvesChanged = 1;
  _NeedInit = 1;
  return 1;
}

// ---- Preparation ----

void QelTkvCrvWrap::InitializeK() {
  if (!_NeedInit) return;
  // Cleared before the work, so a failed preparation is not repeated at each evaluation, only
  // after a setter raises the flag again.
  _NeedInit = 0;
  if (_SpineChanged) {
    if (!_Spine) {
      QelVyrnull();
      _KStatus = _PreparationStatus = 0;
      return;
    }
    // The table's nodes are spine parameters, so a new spine makes each curve's row obsolete.
    _CurvesChanged = 1;
    _SpineChanged = 0;
    const QelCrvLimits limits = _Spine->GetLimits();
    _SpineStart = limits.GetLow().GetParam();
    _SpineEnd = limits.GetHigh().GetParam();
    // A spine over [0, 2] with 4 intervals has step 0.5 and nodes 0, 0.5, 1, 1.5 and 2.
    _Step = (_SpineEnd - _SpineStart) / _NbIntervals;
    QelMathVector d0, d1;
    _Spine->Eval(_Spine->CreateParam(_SpineStart), QelCrvEvalCommand::EvalUpToFirstDerivative,
                 &_SpineStartPoint, &d0);
    _Spine->Eval(_Spine->CreateParam(_SpineEnd), QelCrvEvalCommand::EvalUpToFirstDerivative,
                 &_SpineEndPoint, &d1);
    _KStatus = 1;
    // The unit tangents become the normals of the end planes where the curves are cut, so neither
    // end derivative may vanish.
    if (d0.Norm() < _SmallDist || d1.Norm() < _SmallDist) {
      _KStatus = _PreparationStatus = 0;
      return;
    }
    _SpineStartTangent = d0 / d0.Norm();
    _SpineEndTangent = d1 / d1.Norm();
    // Takes state 2 back to 1, so that the block below measures the new spine.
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
        // Returns at once for a frame that needs no preparation, and goes no deeper, since a
        // synthesis frame takes the other branch.
        static_cast<QelTkvCrvWrap*>(frame)->InitializeK();
      }
    }
  } else {
    const auto make = [](std::unique_ptr<QelTkvModParam>& modulation, int m1, int m2) {
      if (!modulation) modulation = std::make_unique<QelTkvModParam>();
      modulation->SetMagnitudes(m1, m2);
      modulation->SetScales(1, 1);
    };
    // The outer ends take the set continuities, the inner ones 2. Two curves need one modulation,
    // three need first and last, and from four on the middle one serves the gaps between.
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
    // The order matters: the ends are first extended or cut at the end planes, then CrvOrdering
    // sets _Reversed, which the ordering tests of the table read. The first code below 1 stops the
    // chain.
    _KStatus = InitializeCurves(_Curves.data(), _NbCurves + 1, start.data(), end.data());
    if (_KStatus > 0) _KStatus = CrvOrdering(_Curves.data());
    if (_KStatus > 0) _KStatus = InitializeTable(start.data(), end.data(), increasing.data());
  }
  // Prepared() reads this copy because evaluations also write _KStatus, for instance -4 where the
  // direction vanishes.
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
  // Turns the direction so that V points from the first curve of the family towards the last.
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
    // Removes the part of dx along u, which changes only the length. For x = (2, 0, 0) and dx =
    // (1, 4, 0), u is (1, 0, 0) and du is (0, 2, 0).
    du = (dx - u * u.Dot(dx)) / norm;
    return true;
  };
  // Mode 1 lays W along the direction and V across it; otherwise V lies along it. With s1 = (1, 0,
  // 0) and a = (0, 0, 1), mode 1 gives V = (0, 1, 0), the other case V = (0, 0, 1) and W = (0, -1,
  // 0). Derivatives follow the product rule, and a null cross product returns 0.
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

// The parameter of the spine's nearest projection of x, held to the spine's ends; false where x
// has none or lies beyond an end plane by more than `tol` (points on the end planes are inside).
bool QelTkvCrvWrap::SpineStation(const QelMathPoint& x, double tol, double& t) {
  if (!_Projection) {
    // Created once and kept; later calls only move the point.
    _Projection.reset(
        QelCreateProjection(_Factory, _Configuration, x, _Spine, nullptr, QelSkillAdvanced));
    if (!_Projection) return QelVyrnull(), false;
  }
  _Projection->SetPoint(x);
  _Projection->Run();
  double best = 0;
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
  if (!found) return false;
  if (t <= _SpineStart) {
    // A nearest point at the spine's end may belong to a point beyond it, so the side of the end
    // plane decides. With the start at the origin and tangent (1, 0, 0), x = (-0.5, 1, 0) is
    // refused.
    if ((x - _SpineStartPoint).Dot(_SpineStartTangent) < -tol) return false;
    t = _SpineStart;
  } else if (t >= _SpineEnd) {
    if ((x - _SpineEndPoint).Dot(_SpineEndTangent) > tol) return false;
    t = _SpineEnd;
  }
  return true;
}

int QelTkvCrvWrap::EvaluateAnalysisAtXYZ(const QelMathPoint& x, QelMathPoint& uvw, QelMathPoint& k,
                                         QelMathVector& ku, QelMathVector& kv, QelMathVector& w,
                                         QelMathVector& wu, QelMathVector& wv) {
  // W depends on the spine and the direction curve at t alone, so its derivative by v is null.
  wv = QelMathVector();
  if (!_Factory || !Prepared()) return 0;
  const double tol = _Resolution * 1e-9;
  double t = 0;
  if (!SpineStation(x, tol, t)) return 0;
  if (!EvaluateSpine(t)) return 0;
  CurvePointsAndDerivatives(t, _CurvePoints.data(), _CurveDerivs.data());
  if (!GetV_Vu_W_Wu(_SpinePoint, _SpineD1, _SpineD2, _CurvePoints[_NbCurves],
                    _CurveDerivs[_NbCurves], _V, _Vu, w, wu)) {
    return 0;
  }
  const int n = _NbCurves;
  // Signed distance of x from curve i along V, positive on the side of the last curve.
  const auto height = [&](int i) { return (x - _CurvePoints[i]).Dot(_V); };
  int gap = 0, degree = 0;
  double a = 0, v = 0;
  if (n == 1) {
    a = v = height(0);
  } else if (height(0) < 0 && _ContAtFirst != 0) {
    gap = -1;
    a = height(0);
    // Before the first curve v follows the distance itself: a = -0.5 gives v = -1.3, from which
    // the synthesis gets -0.5 back.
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
      // The first curve lying beyond x closes the gap; with continuity 0 the last gap also takes
      // points past the last curve. For curves at 0, 10 and 30 along V and x at 15, the heights 5
      // and -15 give gap 1, r = 5 / 20 = 0.25 and v = 1.3.
      if (hi < 0 || i == n - 1) {
        gap = i - 1;
        const double previous = height(i - 1);
        const double delta = previous - hi;
        // Curves that meet or change order at this station leave no width to divide by.
        if (delta < tol) return 0;
        const double r = previous / delta;
        // Two curves get just the degree their end continuities need: 0 and 0 give a line, 2 and 2
        // degree 5.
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
    // Chain rule from t to the length fraction u: dt/du = L / |S'|. A length of 20 and a speed of
    // 5 give 4.
    const double factor = _SpineLength / _SpineD1.Norm();
    ku *= factor;
    wu *= factor;
  }
  uvw.SetCoord(u, v, offset);
  return 1;
}

// Takes the way of the analysis backwards, from u to t and from v to a gap and ratio. The third
// coordinate is not read, since K and W do not depend on it.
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
          // With continuity 0 the last arc is prolonged: for three curves, v = 2.5 stays in gap 1
          // with r = 1.75.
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
    // Inverse of v = gap + 0.1 + 0.8 r, as 1.25 = 1 / 0.8: v = 1.3 in gap 1 gives r = 0.25.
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
      // Must precede the scaling of kv: the term needs the derivative by f, before fr is
      // multiplied in.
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
    // Without a first guide surface the foot is K itself; otherwise _FootI is left untouched here.
    if (!_HasSurI) _FootI = k;
  }
  // A second guide on the frame's own base: its point and unit normal there.
  if (_Kuv0ForSurII) {
    const QelMathVector normal = _DuK.Cross(_DvK);
    const double length = normal.Norm();
    // Parallel or null derivatives give no normal; the call then fails although K and its
    // derivatives are already written.
    if (length == 0) return 0;
    _FootII = k;
    _NormalII.SetRaw(normal / length);
  }
  return 1;
}

}  // namespace galvorn
