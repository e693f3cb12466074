/*
 * Computes, as a function of a position along a line, the distance to the point where a curve
 * crosses the plane normal to the line there. Construction stores the line and the curve
 * equations, then trims the line interval to what the curve covers. An evaluation turns x into a
 * line parameter w, solves for the curve parameter t, and derives the value and derivatives from
 * the curve point, or from differences near the ends. Evaluations are const but share a one-entry
 * cache of the last solved w and a re-entry counter. The mode, fixed at construction from the
 * configuration level, selects the variants of the trimming, the bounds check and the differences.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/distance_laws.h"
#include "sweep/frame/law/distance_law_common.h"
#include "sweep/frame/law/law_recorder.h"

// The distance from a line to a curve, in the planes normal to the line.

namespace galvorn {

namespace {

/// The mode of the law, from its configuration's level; each threshold overrides the former.
int ModeOfLevel(int level, int& borderLine) {
  // The order of the tests matters, as the last one that holds decides. borderLine is set by one
  // threshold only, so a level that gets mode 6 from a hot-fix range has it only if it also
  // reaches that threshold.
  int mode = 0;
  borderLine = 0;
  if (level >= QelVyrVersionLevel_LawEqDistCrv_CheckLineLimits) mode = 1;
  if (level >= QelVyrVersionLevel_Sweep_XScaleStep4) mode = 2;
  if (level >= QelVyrVersionLevel_LawEqDistCrv_FiniteDifferences) mode = 3;
  if (level >= QelVyrVersionLevel_Loi2DistanceBorderLineAOrbaix2Mes2) {
    mode = 4;
    borderLine = 1;
  }
  if (level >= QelVyrVersionLevel_LawEqDistCrv_RailRoadV2) mode = 5;
  if (level >= QelVyrVersionLevel_LawEqDistCrv_RailRoadV3) mode = 6;
  if (level >= QelVyrVersionLevel_HotFixRange1_First &&
      level <= QelVyrVersionLevel_HotFixRange1_Last) {
    mode = 6;
  }
  if (level >= QelVyrVersionLevel_HotFixRange2_First &&
      level <= QelVyrVersionLevel_HotFixRange2_Last) {
    mode = 6;
  }
  return mode;
}

/// The internal option: the orders up to the highest asked, or 0 for none.
int InternalOption(int option) {
  // A derivative also needs the lower orders: option 4 becomes 7, because the second derivative of
  // the distance uses the curve point and both curve derivatives.
  if (option & 4) return 7;
  if (option & 2) return 3;
  if (option & 1) return 1;
  return 0;
}

/// The curve point and its two derivatives, by the orders of the internal option.
void EvalCurve(const QelMathFunctionX* const xyz[3], double t, int internal, QelMathVector& c,
               QelMathVector& c1, QelMathVector& c2) {
  for (int k = 0; k < 3; ++k) {
    double v[3] = {0, 0, 0};
    xyz[k]->Eval(t, internal, v, v + 1, v + 2);
    c[k] = v[0];
    c1[k] = v[1];
    c2[k] = v[2];
  }
}

}  // namespace

// With a normal, the law is the signed component of the gap along it. The base class and
// _FactoryTolerance are set up before Init checks the curve, so the helpers they call have to
// accept a null one. Only the address of the factory tolerance is kept, so it must outlive the
// law.
QelLawEquationDistCrv::QelLawEquationDistCrv(
    QelSoftwareConfiguration* configuration, double wa, double wb, const QelMathPoint& start,
    const QelMathVector& direction, double length, const QelMathVector& normal, QelCurve* curve,
    const QelCrvParam& startParam, const QelCrvParam& endParam, const QelTolerance& tolerance)
    : QelMathBasisFunctionX(ChooseLawTolerance(configuration, curve, tolerance), 1),
      _FactoryTolerance(&FactoryToleranceOf(curve)) {
  Init(configuration, wa, wb, start, direction, length, &normal, curve, startParam, endParam);
}

// Without a normal, the law is the length of the gap, which is never negative.
QelLawEquationDistCrv::QelLawEquationDistCrv(QelSoftwareConfiguration* configuration, double wa,
                                             double wb, const QelMathPoint& start,
                                             const QelMathVector& direction, double length,
                                             QelCurve* curve, const QelCrvParam& startParam,
                                             const QelCrvParam& endParam,
                                             const QelTolerance& tolerance)
    : QelMathBasisFunctionX(ChooseLawTolerance(configuration, curve, tolerance), 1),
      _FactoryTolerance(&FactoryToleranceOf(curve)) {
  Init(configuration, wa, wb, start, direction, length, nullptr, curve, startParam, endParam);
}

void QelLawEquationDistCrv::Init(QelSoftwareConfiguration* configuration, double wa, double wb,
                                 const QelMathPoint& start, const QelMathVector& direction,
                                 double length, const QelMathVector* normal, QelCurve* curve,
                                 const QelCrvParam& startParam, const QelCrvParam& endParam) {
  _Configuration.SetSoftwareConfiguration(configuration);
  _Mode = ModeOfLevel(GetVyrLevel(configuration, ""), _BorderLine);
  if (!curve) QelVyrRaiseNull();
  _Curve.Reset(curve);
  curve->GetEquations(_X, _Y, _Z);
  // The bounds may come in either order; everything later relies on _TMin <= _TMax and _W0 <= _W1.
  _TMin = std::fmin(startParam.GetParam(), endParam.GetParam());
  _TMax = std::fmax(startParam.GetParam(), endParam.GetParam());
  _W0 = std::fmin(wa, wb);
  _W1 = std::fmax(wa, wb);
  // _W0 and _W1 keep the interval as asked, while _WLo and _WHi may be moved inwards by
  // CheckLineLimits.
  _WLo = _W0;
  _WHi = _W1;
  _P = start;
  // The length is folded into _D, so w is a fraction of it: with a unit direction and length 10, w
  // = 0.2 lies 2 units from the start.
  _D = direction * length;
  _SquaredLength = _D.Dot(_D);
  _LineStart = _P + _D * _W0;
  _LineEnd = _P + _D * _W1;
  if (normal) {
    _HasNormal = 1;
    _Normal = *normal;
    // With a unit normal, the dot product taken in the evaluation is a true length.
    _Normal.Normalize();
  }
  // This evaluates the curve ends and projects them on the line, so the equations, the parameter
  // bounds, _P, _D and _SquaredLength must be set by now.
  CheckLineLimits();
  if (IsLawRecordingRequested("QelLawEquationDistCrv")) {
    // The recorder gets the arguments as they were passed, with the normal not normalized and the
    // bounds not sorted.
    const double given[3] = {normal ? (*normal)[0] : 0, normal ? (*normal)[1] : 0,
                             normal ? (*normal)[2] : 0};
    RegisterLawRecorder(this, new QelLawEquationDistCrvRecorder(
                                  QelLawEquationDistCrvRecorder::kLineLaw, curve->GetFactory(),
                                  configuration, wa, wb, start, direction, length,
                                  normal ? given : nullptr, curve, startParam, endParam));
  }
}

QelLawEquationDistCrv::~QelLawEquationDistCrv() {
  // The recorder runs first, while the members of the law are still alive, and is unregistered
  // last.
  RunLawRecorder(this);
  if (QelVyrIsUnderZmt::IsUnderZmt() && _LoadedFromReplay && _Curve.Get() && _Curve->GetFactory()) {
    // SetLoadedFromReplay created these lines in the factory of the curve, so the same factory
    // removes them.
    for (QelGeometry* line : _ReplayGeometries) _Curve->GetFactory()->Remove(line, 0);
    _ReplayGeometries.clear();
  }
  UnregisterLawRecorder(this);
}

void QelLawEquationDistCrv::SetName(const QelUnicodeString& name) {
  _Named = true;
  _Name = name;
}

void QelLawEquationDistCrv::CheckLineLimits() {
  const QelTolerance& tolerance = *_FactoryTolerance;
  const QelMathPoint cStart(_X->Eval(_TMin), _Y->Eval(_TMin), _Z->Eval(_TMin));
  const QelMathPoint cEnd(_X->Eval(_TMax), _Y->Eval(_TMax), _Z->Eval(_TMax));
  // Projects each curve end to its line parameter. With _P at the origin and _D = (10, 0, 0), an
  // end at (2, 5, 0) gives 20 / 100 = 0.2.
  const double pS = _D.Dot(cStart - _P) / _SquaredLength;
  const double pE = _D.Dot(cEnd - _P) / _SquaredLength;
  const double a = std::fmin(pS, pE);
  const double b = std::fmax(pS, pE);
  double margin = 1000 * tolerance.GetZeroRatio();
  // From mode 1 on, the margin is the resolution, a length, converted to a line parameter by the
  // division. A length below the zero length is raised a little first, to keep the divisor away
  // from zero.
  if (_Mode >= 1) {
    double length = _D.Norm();
    if (tolerance.GetZeroLength() > length) length += tolerance.GetSquaredZeroLength();
    margin = tolerance.GetResolution() / length;
  }
  const double gapMax = tolerance.GetUnitResolution();
  bool report = false;
  bool caughtUp = false;
  if (a > _WLo) {
    // A gap smaller than the margin is absorbed silently: for an asked start of 0, a curve
    // starting at 0.0001 and a margin of 0.001, _WLo becomes 0.0001. A larger gap is reported and
    // leaves the bound alone, unless mode 6 catches it up.
    if (_WLo + margin > a) {
      _WLo = a;
    } else {
      report = true;
      if (_Mode == 6 && a - _WLo <= gapMax) {
        // The margin grows to the gap just closed. The test of the other end below and the bands
        // in EvalAnnounced then use this larger value.
        margin = a - _WLo;
        _WLo = a;
        caughtUp = true;
      }
    }
  }
  if (_WHi > b) {
    if (b > _WHi - margin) {
      _WHi = b;
    } else {
      report = true;
      if (_Mode == 6 && _WHi - b <= gapMax) {
        margin = _WHi - b;
        _WHi = b;
        caughtUp = true;
      }
    }
  }
  if (report) {
    qelvyrerror();
    QelVyrOutput& out = QelVyrOutput::GetOut();
    out << "QelLawEquationDistCrv: Attention! Domaine de la curve trop petit, loi invalide";
    if (caughtUp) out << " (OK: rattrapage)";
    out << "\n";
  }
  // Kept for EvalAnnounced, which widens its acceptance bands with it from mode 4 on.
  _Margin = margin;
}

void QelLawEquationDistCrv::GetCurveParamFromLineParam(double w, double& t, int& found) const {
  // Exact equality is enough here: asking for the value and then the derivatives at the same x
  // leads to the same w, and the solve is skipped.
  if (!_CacheEmpty && w == _CachedW) {
    t = _CachedT;
    found = 1;
    return;
  }
  found = 0;
  const QelMathPoint q = _P + _D * w;
  // Dividing by the sum of the absolute components scales the equation without moving its root.
  // The small added term keeps s from being zero for a null _D. For _D = (3, 0, 4), s is about 7
  // and a about (0.43, 0, 0.57).
  const double s = std::fabs(_D[0]) + std::fabs(_D[1]) + std::fabs(_D[2]) +
                   _FactoryTolerance->GetSquaredZeroLength();
  const QelMathVector a = _D / s;
  const double coefficients[3] = {a[0], a[1], a[2]};
  const QelMathFunctionX* xyz[3] = {_X, _Y, _Z};
  // The function is a . (C(t) - q), which vanishes where the curve crosses the plane through q
  // normal to the line. The constant term carries -a . q.
  const std::unique_ptr<QelMathFunctionX> f(
      CreateCombination(3, xyz, coefficients, -a.Dot(q - QelMathPoint())));
  double root = 0;
  // A curve that crosses the plane several times within its bounds gives no answer, just like one
  // that never meets it. Only a success is cached, so a failing w is solved again at the next
  // call.
  if (f && SolveSingleRoot(*f, _TMin, _TMax, GetTolerance(), true,
                           _Configuration.GetSoftwareConfiguration(), root)) {
    found = 1;
    t = root;
    _CachedW = w;
    _CachedT = root;
    _CacheEmpty = false;
  }
}

// Second chance when no curve point was found at a bound: takes the value a little further inside.
// Returns 2 when *f has been written and 3 when the caller has to raise.
int QelLawEquationDistCrv::EvalBorderLine(double xRel, const int& option, double* f, double* /*f1*/,
                                          double* /*f2*/) const {
  const double w = _WLo + xRel;
  if (std::fabs(w - _WLo) > QelMathh2 && std::fabs(w - _WHi) > QelMathh2) return 3;
  double wS;
  // On an interval shorter than the step, moving in from one bound would pass the other, so the
  // middle is taken.
  if (std::fabs(_WHi - _WLo) < QelMathh2) {
    wS = (_WLo + _WHi) / 2;
  } else if (std::fabs(w - _WHi) <= std::fabs(w - _WLo)) {
    wS = _WHi - QelMathh2;
  } else {
    wS = _WLo + QelMathh2;
  }
  try {
    // A sample that coincides with w would fail the same way, so it is not tried. The counter
    // stops the nested Eval from coming back here when its own solve fails.
    if (std::fabs(wS - w) > _FactoryTolerance->GetZeroRatio() && _BorderReentry == 0) {
      const double xs = _Mode >= 5 ? wS - _WLo : wS;
      ++_BorderReentry;
      // The counter is lowered even when Eval throws; otherwise the fallback would stay disabled
      // for this law.
      const QelScopeExit lower([this] { --_BorderReentry; });
      double value = 0;
      Eval(xs, 1, &value, nullptr, nullptr);
      // The sample can replace a value asked alone. When derivatives are asked too, the result is
      // 3 and the caller raises.
      if (option == 1) {
        *f = value;
        return 2;
      }
    }
  } catch (const QelError&) {
    // The sample could not help either: the outer evaluation raises.
  }
  return 3;
}

void QelLawEquationDistCrv::EvalAtExtremity(double x, double f, const int& option, double* f1,
                                            double* f2) const {
  // The differences call this law back for values only, a path that never reaches the derivative
  // branch, so the recursion stops there.
  EvalDerivativesByDifferences(this, _WLo, _WHi, _Mode >= 3, x, f, option, f1, f2);
}

void QelLawEquationDistCrv::Eval(double x, int option, double* f, double* f1, double* f2) const {
  // The scope covers the whole evaluation. EvalOne opens its own and calls EvalAnnounced directly,
  // so a request is not announced twice.
  const QelLawEvaluationScope announce(this, x, option);
  EvalAnnounced(x, option, f, f1, f2);
}

void QelLawEquationDistCrv::EvalAnnounced(double x, int option, double* f, double* f1,
                                          double* f2) const {
  const QelTolerance& tolerance = *_FactoryTolerance;
  const double eps = tolerance.GetZeroRatio();
  const double w = _WLo + x;
  // From mode 1 on, x is accepted over the interval as asked, even where it was trimmed, and then
  // clamped. For an asked start of 0 trimmed to 0.0001, x = -0.0001 gives w = 0, which passes and
  // is evaluated at 0.0001.
  const double lo = _Mode >= 1 ? _W0 : _WLo;
  const double hi = _Mode >= 1 ? _W1 : _WHi;
  double bandLow = (std::fabs(lo) + 1) * eps;
  double bandHigh = (std::fabs(hi) + 1) * eps;
  if (_Mode >= 4) {
    bandLow = std::fmax(_Margin, bandLow);
    bandHigh = std::fmax(_Margin, bandHigh);
  }
  if (w < lo - bandLow || w > hi + bandHigh) RaiseNonEvaluableLaw();
  const double wc = w < _WLo ? _WLo : std::fmin(_WHi, w);

  double t = 0;
  int found = 0;
  GetCurveParamFromLineParam(wc, t, found);
  if (!found) {
    if (_BorderLine && EvalBorderLine(wc - _WLo, option, f, f1, f2) == 2) return;
    RaiseNonEvaluableLaw();
  }
  const int internal = InternalOption(option);
  // An option with none of the bits 1, 2 and 4 writes nothing, though a position out of range has
  // already raised.
  if (internal == 0) return;

  const QelMathFunctionX* xyz[3] = {_X, _Y, _Z};
  QelMathVector c, c1, c2;
  EvalCurve(xyz, t, internal, c, c1, c2);
  const QelMathVector v = QelMathPoint(c) - (_P + _D * wc);
  const double value = _HasNormal ? v.Dot(_Normal) : v.Norm();

  if (internal & 2) {
    // Within one step of either end, the derivatives come from differences instead of the closed
    // formulas.
    bool byDifferences = x < QelMathh1 || wc > _WHi - QelMathh1;
    const double s = _D.Dot(c1);
    // s vanishes where the curve tangent is perpendicular to the line, and dt/dw is then
    // unbounded. This raises for a line of significant length, while a very short one falls back
    // on differences.
    if (!byDifferences && std::fabs(s) < eps) {
      if (_SquaredLength > tolerance.GetSquaredScale() * tolerance.GetZeroRatio()) {
        RaiseNonEvaluableLaw();
      }
      byDifferences = true;
    }
    // The formulas for the length of the gap divide by value, so a zero distance goes through
    // differences.
    if (!byDifferences && value == 0) byDifferences = true;
    if (byDifferences) {
      // The value bit is masked out because the value is already known and is written just below.
      EvalAtExtremity(x, value, option & 6, f1, f2);
      if ((option & 1) && f) *f = value;
      return;
    }
    // As w = _D . (C(t) - _P) / |_D|^2, dt/dw is the inverse of s / |_D|^2. With _D = (10, 0, 0)
    // and C' = (5, 1, 0), s = 50 and tau = 2, so v1 = (10, 2, 0) - (10, 0, 0) = (0, 2, 0): only
    // the part normal to the line remains.
    const double tau = _SquaredLength / s;  // dt/dw
    const QelMathVector v1 = c1 * tau - _D;
    if ((option & 2) && f1) *f1 = _HasNormal ? v1.Dot(_Normal) : v.Dot(v1) / value;
    if ((option & 4) && f2) {
      // This is the derivative of tau with respect to w, by the chain rule through t. The line
      // point is linear in w, so _D adds nothing to v2.
      const double tau1 = -_D.Dot(c2) * _SquaredLength * tau / (s * s);
      const QelMathVector v2 = c2 * (tau * tau) + c1 * tau1;
      *f2 = _HasNormal ? v2.Dot(_Normal)
                       : (v.Dot(v2) + v1.Dot(v1)) / value -
                             std::pow(v.Dot(v1), 2) / (value * value * value);
    }
  }
  if ((option & 1) && f) *f = value;
}

double QelLawEquationDistCrv::EvalOne(double x, int option) const {
  const QelLawEvaluationScope announce(this, x, option);
  double result = 0;
  // option must be exactly 1, 2 or 4, since only the matching output is given and a combination
  // would leave the result at 0.
  EvalAnnounced(x, option, option == 1 ? &result : nullptr, option == 2 ? &result : nullptr,
                option == 4 ? &result : nullptr);
  return result;
}

double QelLawEquationDistCrv::Eval(const double& x) const { return EvalOne(x, 1); }
double QelLawEquationDistCrv::EvalFirstDeriv(const double& x) const { return EvalOne(x, 2); }
double QelLawEquationDistCrv::EvalSecondDeriv(const double& x) const { return EvalOne(x, 4); }

double QelLawEquationDistCrv::EvalThirdDeriv(const double& x) const {
  const QelLawEvaluationScope announce(this, x, 8);
  // The window is cut at the ends of the trimmed interval, and the quotient uses its real width:
  // at x = 0 on a long enough interval it runs from 0 to QelMathh3 / 2.
  const double a = std::fmax(0.0, x - QelMathh3 / 2);
  const double b = std::fmin(_WHi - _WLo, x + QelMathh3 / 2);
  return (EvalSecondDeriv(b) - EvalSecondDeriv(a)) / (b - a);
}

const char* QelLawEquationDistCrv::IsA() const { return "QelLawEquationDistCrv"; }

// True when the mask holds no bit beyond value, first and second derivative: 6 passes, 8 does not,
// although EvalThirdDeriv exists.
bool QelLawEquationDistCrv::IsOption(int mask) const { return (mask & 7) == mask; }

int QelLawEquationDistCrv::GetDirectComponents(
    int /*room*/, const QelMathFunctionGeneral** /*components*/) const {
  return 0;
}

short QelLawEquationDistCrv::GetStreamDomainType(char* domain) const {
  // The caller's buffer needs room for three bytes.
  std::memcpy(domain, QelMathFunctionDomainType_GalvornOperators, 3);
  return -1;
}

void QelLawEquationDistCrv::Stream(QelMathStream& /*stream*/, const char* /*label*/) const {
  QelVyrRaiseNull();  // the law is recorded through its recorder, never streamed
}

unsigned char QelLawEquationDistCrv::_IsStreamable(int /*version*/, unsigned char& answer) const {
  answer = 1;
  return 0;
}

QelMathFunctionX* QelLawEquationDistCrv::Duplicate() const {
  QelCurve* curve = _Curve.Get();
  if (!curve) QelVyrRaiseNull();
  const QelCrvParam start(_TMin, curve->GetParamReference());
  const QelCrvParam end(_TMax, curve->GetParamReference());
  // Outside mode 0 the interval as asked is passed, so that the constructor of the copy trims it
  // again and finds the same margin.
  const double wa = _Mode != 0 ? _W0 : _WLo;
  const double wb = _Mode != 0 ? _W1 : _WHi;
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  if (_HasNormal) {
    // The length is 1.0 because _D already contains it; passing the original length would scale
    // the line twice.
    return new QelLawEquationDistCrv(configuration, wa, wb, _P, _D, 1.0, _Normal, curve, start, end,
                                     GetTolerance());
  }
  return new QelLawEquationDistCrv(configuration, wa, wb, _P, _D, 1.0, curve, start, end,
                                   GetTolerance());
}

void QelLawEquationDistCrv::SetLoadedFromReplay() {
  _LoadedFromReplay = 1;
  QelCurve* curve = _Curve.Get();
  if (!curve || !curve->GetFactory()) return;
  // The line joins the ends as asked, before any trimming. It is remembered so that the destructor
  // can remove it.
  QelGeometry* line = curve->GetFactory()->CreateLine(_LineStart, _LineEnd);
  if (line) _ReplayGeometries.push_back(line);
  if (QelCX_NVyr* dump = QelCX_NVyr::GetDebug("QelLawEquationDistCrvAll")) {
    // One container for the process, and the growing list of everything shown so far.
    static QelGeoFactory* container = QelVyrDebug::QelCreateVyrContainer(0.001);
    // The list lives as long as the process, so each save holds the curves and lines of the
    // earlier laws as well.
    static QelList<QelGeometry*> shown;
    QelCloneManager clones(container);
    // The inputs are added before Run, and their images can be read only after it.
    clones.Add(curve);
    clones.Add(line);
    clones.Run();
    shown.Append(clones.ReadImage<QelGeometry>(curve));
    if (line) shown.Append(clones.ReadImage<QelGeometry>(line));
    dump->Save(shown);
  }
}

}  // namespace galvorn
