#include "galvorn/deformation/curve_on_surface_frame.h"
#include "galvorn/platform/math/checks.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"

namespace galvorn {
namespace {

// The nominal tolerances of ratios and parameters are compared as they stand; see `HardLength`
// for those of lengths.
constexpr double Hard(double value) { return value; }

QelMathVector Normalise(const QelMathVector& x) {
  const double length = x.Norm();
  return length > 0 ? x / length : QelMathVector(1, 0, 0);
}

// The bound of Newton step k: the first bound times the product of 2 / (j + 2) for j <= k.
double StepBound(double first, int k) {
  double bound = first;
  for (int j = 0; j <= k; ++j) bound *= 2.0 / (j + 2);
  return bound;
}

}  // namespace

/// The curve and its derivatives in R at one parameter.
struct QelTkvCrvSur::Derivatives {
  QelMathPoint c;
  QelMathVector d1, d2, d3;
};

QelTkvCrvSur::QelTkvCrvSur(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           const QelNurbsCurve* curve, const QelNurbsSurface* support,
                           int nodeCount, double offset)
    : QelTkvBase(factory, configuration),
      _NbNodes(std::max(nodeCount, 2)),
      _LAtNodes(_NbNodes),
      _dLAtNodes(_NbNodes),
      _NormalsAtNodes(_NbNodes),
      _dNormalsAtNodes(_NbNodes),
      _Curve(curve),
      _Surface(support),
      _Offset(offset),
      _ModelScale(GetModelScale()) {
  // Before any trace is computed: a NaN offset would reach the support's evaluation and be
  // refused there as a surface that cannot be converted.
  QelRequireFinite(offset, "offset", QelInputErrorClass::kOperator);
  InitializeCurveData();
  SetLInNoddLInNod();
  VectorFieldAtSurfaceTrace();
}

double QelTkvCrvSur::HardLength(double value, int lengthPower) const {
  // The searches below compare lengths, areas and products of derivatives with fixed values: at a
  // model scale of 1e-3 the orientation determinant of a good trace, the sixth power of a length,
  // fell below its 1e-10 and every curve was refused.
  double scaled = value;
  for (int k = 0; k < lengthPower; ++k) scaled *= _ModelScale;
  return scaled;
}

void QelTkvCrvSur::SetOtherCurve(const QelNurbsCurve* curve) {
  _Curve = curve;
  InitializeCurveData();
  SetLInNoddLInNod();
  VectorFieldAtSurfaceTrace();
  _SampleCacheValid = 0;
  _ModU.SetModPolynomials(_ModULength, _CurveLength, nullptr, nullptr, nullptr, nullptr);
}

void QelTkvCrvSur::SetOtherSurface(const QelNurbsSurface* support, double offset) {
  QelRequireFinite(offset, "offset", QelInputErrorClass::kOperator);
  _Offset = offset;
  _Surface = support;
  VectorFieldAtSurfaceTrace();
  _SampleCacheValid = 0;
}

void QelTkvCrvSur::SetOtherOffset(double offset) {
  QelRequireFinite(offset, "offset", QelInputErrorClass::kOperator);
  _Offset = offset;
  VectorFieldAtSurfaceTrace();
  _SampleCacheValid = 0;
}

// ---- Curve data and the normal field ----

void QelTkvCrvSur::InitializeCurveData() {
  if (!_Curve) return QelVyrRaiseNull();
  const QelCrvLimits limits = _Curve->GetLimits();
  _StartParam = limits.GetLow().GetParam();
  _EndParam = limits.GetHigh().GetParam();
  _Period = _EndParam - _StartParam;
  _Step = _Period / (_NbNodes - 1);
  _IsPeriodic = _Curve->GetKnotVector() && _Curve->GetKnotVector()->IsPeriodic();
  _SampleParams[0] = _StartParam;
  for (int k = 1; k <= 10; ++k) _SampleParams[k] = _SampleParams[k - 1] + _Period / 10;
  for (auto [r, tangent] : {std::pair{_StartParam, &_StartTangent}, {_EndParam, &_EndTangent}}) {
    *tangent = _Curve->EvalFirstDeriv(_Curve->CreateParam(r));
    const double length = tangent->Norm();
    if (length != 0) *tangent /= length;
  }
  for (int k = 0; k <= 10; ++k) {
    _SamplePoints[k] = _Curve->EvalPoint(_Curve->CreateParam(_StartParam + _Period * k / 10));
  }
}

void QelTkvCrvSur::Locate(double r, int& interval, double& t, int* turns) const {
  int k = 0;
  if (_IsPeriodic && _Period > 0) {
    while (r < _StartParam) r += _Period, --k;
    while (r > _EndParam) r -= _Period, ++k;
  }
  const double x = (r - _StartParam) / _Step;
  interval = std::clamp(static_cast<int>(std::floor(x)), 0, _NbNodes - 2);
  t = x - interval;
  if (turns) *turns = k;
}

void QelTkvCrvSur::R_to_Z(double t, int i, QelMathVector& z, QelMathVector& dz,
                          QelMathVector* d2z) const {
  const QelMathVector& n0 = _NormalsAtNodes[i];
  const QelMathVector& t0 = _dNormalsAtNodes[i];
  const QelMathVector& t1 = _dNormalsAtNodes[i + 1];
  const QelMathVector delta = _NormalsAtNodes[i + 1] - n0;
  const QelMathVector c2 = delta * 3 - t1 - t0 * 2;
  const QelMathVector c3 = delta - t0 - c2;
  const double inverse = 1 / _Step;
  z = n0 + t0 * t + c2 * (t * t) + c3 * (t * t * t);
  dz = (t0 + c2 * (2 * t) + c3 * (3 * t * t)) * inverse;
  if (d2z) *d2z = (c2 * 2 + c3 * (6 * t)) * (inverse * inverse);
}

// V = (Z x C') / |Z x C'| with its first and second derivatives, written over Z, dZ and d2Z.
void QelTkvCrvSur::V_Vectors(const QelMathVector& d1, QelMathVector& z, const QelMathVector& d2,
                             QelMathVector& dz, const QelMathVector* d3, QelMathVector* d2z) {
  const QelMathVector a = z.Cross(d1);
  const double length = std::max(a.Norm(), Hard(1e-10));
  const QelMathVector v = a / length;
  const QelMathVector b = (dz.Cross(d1) + z.Cross(d2)) / length;
  const QelMathVector dv = b - v * b.Dot(v);
  if (d3 && d2z) {
    const QelMathVector h = (d2z->Cross(d1) + dz.Cross(d2) * 2 + z.Cross(*d3)) / length;
    const double m = b.Dot(v);
    *d2z = h - (dv + b) * m + v * (m * m - h.Dot(v) - dv.Dot(b));
  }
  z = v;
  dz = dv;
}

void QelTkvCrvSur::EvaluateCurve(double r, int order, Derivatives& c) const {
  if (!_Curve) return QelVyrRaiseNull();
  const QelCrvEvalCommand command = order >= 3 ? QelCrvEvalCommand::EvalUpToThirdDerivative
                                               : QelCrvEvalCommand::EvalUpToSecondDerivative;
  _Curve->Eval(_Curve->CreateParam(r), command, &c.c, &c.d1, &c.d2, order >= 3 ? &c.d3 : nullptr);
}

void QelTkvCrvSur::EvaluateCRVandV(double r, Derivatives& c, QelMathVector& v, QelMathVector& dv,
                                   QelMathVector* d2v, int order) const {
  int i = 0;
  double t = 0;
  Locate(r, i, t);
  R_to_Z(t, i, v, dv, d2v);
  EvaluateCurve(r, d2v ? 3 : order, c);
  V_Vectors(c.d1, v, c.d2, dv, d2v ? &c.d3 : nullptr, d2v);
}

void QelTkvCrvSur::EvaluateCRVSurAndNormal(double r, double v, QelMathPoint& k, QelMathVector& kr,
                                           QelMathVector& across, QelMathVector& n,
                                           QelMathVector& nr, QelMathVector& nv,
                                           QelMathVector& d1) const {
  Derivatives c;
  QelMathVector dv, d2v;
  EvaluateCRVandV(r, c, across, dv, &d2v, 3);
  k = c.c + across * v;
  kr = c.d1 + dv * v;
  const QelMathVector krr = c.d2 + d2v * v;
  const QelMathVector g = kr.Cross(across);
  const double length = std::max(g.Norm(), Hard(1e-15));
  n = g / length;
  nr = (krr.Cross(across) + kr.Cross(dv)) / length;
  nr -= n * nr.Dot(n);
  nv = dv.Cross(across) / length;
  nv -= n * nv.Dot(n);
  d1 = c.d1;
}

void QelTkvCrvSur::ChangeToUDerivatives(double dUdu, const QelMathVector& d1, QelMathVector& kr,
                                        QelMathVector* wr) const {
  const double factor = dUdu * _CurveLength / std::max(d1.Norm(), Hard(1e-12));
  kr *= factor;
  if (wr) *wr *= factor;
}

// ---- The frame operations ----

// The curve parameter r, the across coordinate v and the modulated parameter U with dU/du: by
// projection in analysis, from the local coordinates in synthesis. 0 when a projection failed.
int QelTkvCrvSur::LocateOnCurve(double& r, double& v, double& U, double& dUdu) {
  if (_IsAnalysis) {
    if (_HasSurI || _DefaultDirection) {
      if (!ClosestOnCRV(_HasSurI && !_DefaultDirection ? &_FootI : _Point, r)) return 0;
    } else if (!ProjOnCRVSurf(_Point, r, v, _VectorDirection ? _Vector : nullptr)) {
      return 0;
    }
    U = Get_UFrom_R(r);
  } else {
    v = _LocalCoord->GetY();
    evalModUParam(_LocalCoord->GetX(), U, dUdu);
    r = Get_RFrom_U(U);
  }
  return 1;
}

// The sheet path: the frame on the surface swept by the curve's across vectors, with W along the
// given vector or the normal.
int QelTkvCrvSur::EvaluateOnSheet(double r, double v, double dUdu, bool owns, Derivatives& c) {
  if (!_VectorDirection && (!_IsSynthesis || !_StoreN)) {
    if (!_NDir || !_DuOfNDir || !_DvOfNDir) return QelVyrnull(), 0;
    QelMathVector n;
    EvaluateCRVSurAndNormal(r, v, _FootI, _DuK, _DvK, n, *_DuOfNDir, *_DvOfNDir, c.d1);
    _NDir->SetRaw(n);
    ChangeToUDerivatives(dUdu, c.d1, _DuK, _DuOfNDir);
  } else {
    QelMathVector across, dv;
    EvaluateCRVandV(r, c, across, dv, nullptr, 1);
    _DvK = across;
    _FootI = c.c + across * v;
    _DuK = (c.d1 + dv * v) * (dUdu * _CurveLength / std::max(c.d1.Norm(), Hard(1e-12)));
  }
  if (owns) {
    if (_VectorDirection) {
      if (!_Vector) return 0;
      _WDir->SetRaw(*_Vector);
      *_DuWDir = *_DvWDir = QelMathVector();
    } else if (_NDir) {
      *_WDir = *_NDir, *_DuWDir = *_DuOfNDir, *_DvWDir = *_DvOfNDir;
    }
  }
  return 1;
}

// The tube path: the frame at the point across the curve, with W pointing back to the curve.
void QelTkvCrvSur::EvaluateOnTube(double r, double& v, double dUdu, bool owns, Derivatives& c) {
  int i = 0;
  double t = 0;
  Locate(r, i, t);
  QelMathVector across, dv;
  R_to_Z(t, i, across, dv, nullptr);
  EvaluateCurve(r, 2, c);
  V_Vectors(c.d1, across, c.d2, dv, nullptr, nullptr);
  _DvK = across;
  if (_IsAnalysis) {
    const QelMathPoint& q = _HasSurI && !_DefaultDirection ? _FootI : *_Point;
    v = (q - c.c).Dot(across);
  }
  _Kuv0 = c.c + across * v;
  _DuK = c.d1 + dv * v;
  if (owns) {
    QelMathVector w = Normalise(-across);
    QelMathVector wr = -dv;
    V_Vectors(c.d1, w, c.d2, wr, nullptr, nullptr);
    _WDir->SetRaw(w);
    ChangeToUDerivatives(dUdu, c.d1, _DuK, &wr);
    *_DuWDir = wr;
    *_DvWDir = QelMathVector();
  } else {
    _DuK *= dUdu * _CurveLength / std::max(c.d1.Norm(), Hard(1e-12));
  }
  if (_Kuv0ForSurII) {
    _FootII = _Kuv0;
    _NormalII.SetRaw(Normalise(_DuK.Cross(_DvK)));
  }
  if (!_HasSurI) _FootI = _Kuv0;
}

int QelTkvCrvSur::EvaluateKuvw() {
  if (!_LocalCoord) return 0;
  double r = 0, v = 0, U = 0, dUdu = 1;
  if (!LocateOnCurve(r, v, U, dUdu)) return 0;
  const bool owns = OwnsW();
  if (owns && (!_WDir || !_DuWDir || !_DvWDir)) return 0;
  Derivatives c;
  if (!_HasSurI && !_DefaultDirection) {
    if (!EvaluateOnSheet(r, v, dUdu, owns, c)) return 0;
  } else {
    EvaluateOnTube(r, v, dUdu, owns, c);
  }
  if (_IsAnalysis) {
    if (!_WDir) return QelVyrnull(), 0;
    const QelMathPoint& q = _HasSurI && !_DefaultDirection ? _FootI : *_Point;
    const double w = _HasSurI ? (q - c.c).Dot(*_WDir) : (*_Point - _FootI).Dot(*_WDir);
    _LocalCoord->SetCoord(U, v, w);
  }
  return 1;
}

int QelTkvCrvSur::ProjOnKuv0() {
  double r = 0, v = 0;
  if (!ProjOnCRVSurf(&_FootI, r, v, _NDir)) return 0;
  int i = 0;
  double t = 0;
  Locate(r, i, t);
  QelMathVector across, dv;
  R_to_Z(t, i, across, dv, nullptr);
  Derivatives c;
  EvaluateCurve(r, 2, c);
  V_Vectors(c.d1, across, c.d2, dv, nullptr, nullptr);
  _FootII = c.c + across * v;
  _NormalII.SetRaw(Normalise((c.d1 + dv * v).Cross(across)));
  return 1;
}

// ---- The trace of the curve on its support ----

void QelTkvCrvSur::VectorFieldAtSurfaceTrace() {
  if (!_Surface) return QelVyrRaiseNull();
  const QelSurLimits& limits = _Surface->GetLimits();
  const double uMin = limits.GetULow(), vMin = limits.GetVLow();
  const double uMax = limits.GetUHigh(), vMax = limits.GetVHigh();
  const double du = uMax - uMin, dv = vMax - vMin;
  double u = 0, v = 0, dudr = 0, dvdr = 0;
  bool found = false;
  // The first node searches the centres of a 10 x 10 grid, row by row in u.
  for (int a = 1; a <= 19 && !found; a += 2) {
    for (int b = 1; b <= 19 && !found; b += 2) {
      u = uMin + 0.05 * a * du;
      v = vMin + 0.05 * b * dv;
      found =
          FindTraceByProject(0, _StartParam, u, v, dudr, dvdr, uMin, vMin, uMax, vMax, du, dv) != 0;
    }
  }
  if (_NbNodes < 2) return;
  const auto refuse = [] {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NonConvertibleSurfaceType);
  };
  if (!found) refuse();
  // Each node starts from the previous one moved along its derivative, corrected by the error
  // of the former prediction.
  double r = _StartParam;
  double previousU = u, previousV = v, previousDu = dudr, previousDv = dvdr;
  double correctionU = 0, correctionV = 0;
  for (int k = 1; k < _NbNodes; ++k) {
    r += _Step;
    u = std::clamp(previousU + _Step * previousDu + correctionU, uMin, uMax);
    v = std::clamp(previousV + _Step * previousDv + correctionV, vMin, vMax);
    const double predictedU = previousU + _Step * previousDu;
    const double predictedV = previousV + _Step * previousDv;
    if (!FindTraceByProject(k, r, u, v, dudr, dvdr, uMin, vMin, uMax, vMax, 0.1 * du, 0.1 * dv)) {
      refuse();
    }
    correctionU = u - predictedU;
    correctionV = v - predictedV;
    previousU = u, previousV = v, previousDu = dudr, previousDv = dvdr;
  }
}

// Newton on F1 = T.D - d (T.N) and F2 = (Su.T)(Sv.D) - (Sv.T)(Su.D), D = P - S: the trace S lies
// in the normal plane of the curve at P, at the offset d along the support normal.
int QelTkvCrvSur::FindTraceByProject(int node, double r, double& u, double& v, double& dudr,
                                     double& dvdr, double uMin, double vMin, double uMax,
                                     double vMax, double uRange, double vRange) {
  if (!_Curve || !_Surface) return 0;
  Derivatives c;
  EvaluateCurve(r, 2, c);
  const QelMathPoint& p = c.c;
  const QelMathVector& t = c.d1;
  const QelMathVector& t2 = c.d2;
  const double d = _Offset;
  bool converged = false;
  QelSurEvalLocal local;
  for (int k = 0; k < 10; ++k) {
    _Surface->Eval(_Surface->CreateParam(u, v), 2, local);
    const QelMathPoint s = local.GetPoint();
    const QelMathVector &su = local.GetDu(), &sv = local.GetDv();
    const QelMathVector &suu = local.GetDuu(), &suv = local.GetDuv(), &svv = local.GetDvv();
    QelMathVector n, nu, nv;
    if (converged || d != 0) {
      const QelMathVector g = su.Cross(sv);
      const double length = g.Norm();
      if (length < HardLength(1e-10, 2)) return 0;
      n = g / length;
      nu = (suu.Cross(sv) + su.Cross(suv)) / length;
      nv = (suv.Cross(sv) + su.Cross(svv)) / length;
      nu -= n * nu.Dot(n);
      nv -= n * nv.Dot(n);
    }
    const QelMathVector dd = p - s;
    const double f1 = t.Dot(dd) - (d != 0 ? d * t.Dot(n) : 0.0);
    const double f2 = su.Dot(t) * sv.Dot(dd) - sv.Dot(t) * su.Dot(dd);
    const double a11 = -su.Dot(t), a12 = -sv.Dot(t);
    const double j21 = suu.Dot(t) * sv.Dot(dd) + su.Dot(t) * suv.Dot(dd) - suv.Dot(t) * su.Dot(dd) -
                       sv.Dot(t) * suu.Dot(dd) - su.Dot(t) * sv.Dot(su) + sv.Dot(t) * su.Dot(su);
    const double j22 = suv.Dot(t) * sv.Dot(dd) + su.Dot(t) * svv.Dot(dd) - svv.Dot(t) * su.Dot(dd) -
                       sv.Dot(t) * suv.Dot(dd) - su.Dot(t) * sv.Dot(sv) + sv.Dot(t) * su.Dot(sv);
    const double j11 = a11 - (d != 0 ? d * nu.Dot(t) : 0.0);
    const double j12 = a12 - (d != 0 ? d * nv.Dot(t) : 0.0);
    // The orientation: without offset terms the determinant must be clearly positive.
    if (a11 * j22 - a12 * j21 < HardLength(1e-10, 6)) return 0;
    const double det = j11 * j22 - j12 * j21;
    if (std::fabs(det) < HardLength(1e-10, 6)) return 0;
    if (converged) {
      const double f1r = t2.Dot(dd) + t.Dot(t) - d * n.Dot(t2);
      const double f2r = su.Dot(t2) * sv.Dot(dd) - sv.Dot(t2) * su.Dot(dd);
      dudr = -(j22 * f1r - j12 * f2r) / det;
      dvdr = -(-j21 * f1r + j11 * f2r) / det;
      _NormalsAtNodes[node] = n;
      _dNormalsAtNodes[node] = (nu * dudr + nv * dvdr) * _Step;
      return 1;
    }
    const double stepU = (j22 * f1 - j12 * f2) / det;
    const double stepV = (-j21 * f1 + j11 * f2) / det;
    const double bound = StepBound(0.2, k);
    if (std::fabs(stepU) > bound * uRange || std::fabs(stepV) > bound * vRange) return 0;
    u -= stepU;
    v -= stepV;
    converged = stepU * stepU + stepV * stepV < Hard(1e-15);
    u = std::clamp(u, uMin, uMax);
    v = std::clamp(v, vMin, vMax);
  }
  return 0;
}

// ---- Projections ----

namespace {

// The dot product in the plane normal to the unit direction, or plainly without one.
double PlaneDot(const QelMathVector* unit, const QelMathVector& a, const QelMathVector& b) {
  return unit ? a.Dot(b) - a.Dot(*unit) * b.Dot(*unit) : a.Dot(b);
}

}  // namespace

void QelTkvCrvSur::BuildSampleCache(const QelMathVector* unit) {
  _SampleCacheValid = 1;
  for (int k = 0; k <= 10; ++k) {
    Derivatives c;
    QelMathVector across, dv;
    EvaluateCRVandV(_SampleParams[k], c, across, dv, nullptr, 2);
    _SampleFirstDerivs[k] = c.d1;
    _SampleSecondDerivs[k] = c.d2;
    _SampleV[k] = across;
    _SampleDV[k] = dv;
    _SampleTangentNorms[k] = PlaneDot(unit, c.d1, c.d1);
  }
}

// One Newton step on the sheet from sample k, (R_k, 0), to (R_k + dr, v0); false when its system
// is singular.
bool QelTkvCrvSur::StepFromSample(int k, const QelMathPoint& point, const QelMathVector* unit,
                                  double& dr, double& v0) const {
  const auto dot = [unit](const QelMathVector& a, const QelMathVector& b) {
    return PlaneDot(unit, a, b);
  };
  const QelMathVector d = point - _SamplePoints[k];
  const QelMathVector &c1 = _SampleFirstDerivs[k], &c2 = _SampleSecondDerivs[k];
  const QelMathVector &across = _SampleV[k], &dv = _SampleDV[k];
  const double a = dot(c1, d), c = dot(across, d);
  const double h11 = dot(c1, c1) - dot(c2, d);
  const double h12 = dot(across, c1) - dot(dv, d);
  const double h22 = dot(across, across);
  const double det = h22 * h11 - h12 * h12;
  if (det < HardLength(1e-20, 2)) return false;
  dr = (h22 * a - h12 * c) / det;
  v0 = (h11 * c - h12 * a) / det;
  return true;
}

// The step from each sample; the seed is the step of least score.
bool QelTkvCrvSur::SeedOnSheet(const QelMathPoint& point, const QelMathVector* unit, double& r,
                               double& v) const {
  double best = Hard(1e70);
  bool seeded = false;
  for (int k = 0; k <= 10; ++k) {
    double dr = 0, v0 = 0;
    if (!StepFromSample(k, point, unit, dr, v0)) continue;
    const double score = dr * dr * _SampleTangentNorms[k] + v0 * v0;
    if (score < best) {
      best = score;
      r = _SampleParams[k] + dr;
      v = v0;
      seeded = true;
    }
  }
  return seeded;
}

// Newton on the foot of the point on the sheet, from (r, v): 1 when it converges.
int QelTkvCrvSur::NewtonOnSheet(const QelMathPoint& point, const QelMathVector* unit, double& r,
                                double& v) const {
  const auto dot = [unit](const QelMathVector& a, const QelMathVector& b) {
    return PlaneDot(unit, a, b);
  };
  double last = 0;
  for (int k = 0; k < 10; ++k) {
    Derivatives c;
    QelMathVector across, dv, d2v;
    EvaluateCRVandV(r, c, across, dv, &d2v, 3);
    const QelMathVector e = point - c.c - across * v;
    const QelMathVector kr = c.d1 + dv * v;
    const double g1 = dot(kr, e), g2 = dot(across, e);
    const double h11 = dot(kr, kr) - dot(c.d2 + d2v * v, e);
    const double h12 = dot(across, kr) - dot(dv, e);
    const double h22 = dot(across, across);
    const double det = h22 * h11 - h12 * h12;
    if (det < HardLength(1e-20, 2)) return 0;
    const double bound = StepBound(_Period / 10, k);
    const double dr = std::clamp((h22 * g1 - h12 * g2) / det, -bound, bound);
    const double dvStep = (h11 * g2 - h12 * g1) / det;
    r += dr;
    v += dvStep;
    const double lengthStep = dvStep / _ModelScale;  // v is a length, r a parameter
    last = dr * dr + lengthStep * lengthStep;
    if (last < Hard(1e-20)) return 1;
  }
  return last < Hard(1e-10) ? 1 : 0;
}

bool QelTkvCrvSur::WithinCurve(double r) const {
  return _IsPeriodic || (r >= _StartParam - Hard(1e-10) && r <= _EndParam + Hard(1e-10));
}

// Where the curve turns sharply between the eleven samples, their seeds can lead the searches
// away from a point lying on or near the curve. They then start again from the curve's own
// nearest point, and a foot found so counts only within the curve.
double QelTkvCrvSur::NearestOnCurve(const QelMathPoint& point) const {
  QelCrvParam nearest;
  _Curve->GetParam(point, nearest);  // a point farther than the resolution still has its foot
  return nearest.GetParam();
}

// Whether the foot K(r, v) lies within the curve and, along a direction, on the point's line
// within the resolution. Along a direction the Newton steps can also settle where the sheet
// passes nearest to the line without meeting it, or where it folds over: a foot beside the line
// there was carried as if it were the point's.
bool QelTkvCrvSur::FootOfPoint(const QelMathPoint& point, const QelMathVector* unit, double r,
                               double v) const {
  if (!WithinCurve(r)) return false;
  if (!unit) return true;
  Derivatives c;
  QelMathVector across, dv;
  EvaluateCRVandV(r, c, across, dv, nullptr, 1);
  const QelMathVector e = point - c.c - across * v;
  return std::sqrt(std::max(PlaneDot(unit, e, e), 0.0)) <=
         QelGetDefaultTolerance().GetUnitResolution() * _ModelScale;
}

// Newton on the root of the residual across the unit direction, K(r, v) + t d = point, from
// (r, v): 1 when it converges. Nearly along the sheet the first derivatives across the direction
// shrink with the cosine of its angle to the sheet while the second-order terms of the distance
// do not, so that the distance's Hessian is no longer positive where the root is sought; the
// root's own Jacobian needs first derivatives only.
int QelTkvCrvSur::NewtonOnLine(const QelMathPoint& point, const QelMathVector& unit, double& r,
                               double& v) const {
  const auto dot = [&unit](const QelMathVector& a, const QelMathVector& b) {
    return PlaneDot(&unit, a, b);
  };
  for (int k = 0; k < 20; ++k) {
    Derivatives c;
    QelMathVector across, dv;
    EvaluateCRVandV(r, c, across, dv, nullptr, 2);
    const QelMathVector e = point - c.c - across * v;
    const QelMathVector kr = c.d1 + dv * v;
    const double g1 = dot(kr, e), g2 = dot(across, e);
    const double h11 = dot(kr, kr), h12 = dot(across, kr), h22 = dot(across, across);
    const double det = h22 * h11 - h12 * h12;
    if (det < HardLength(1e-20, 2)) return 0;
    const double bound = _Period / 10;
    const double dr = std::clamp((h22 * g1 - h12 * g2) / det, -bound, bound);
    const double dvStep = (h11 * g2 - h12 * g1) / det;
    r += dr;
    v += dvStep;
    const double lengthStep = dvStep / _ModelScale;  // v is a length, r a parameter
    if (dr * dr + lengthStep * lengthStep < Hard(1e-20)) return 1;
  }
  return 0;
}

// Along a direction nearly along the sheet, or where the sheet folds over the foot, the seed of
// least score can lead the steps of the distance away from the foot: the root along the line is
// then sought from where the line meets the sheet's tangent plane at every sample in turn, the
// nearest to its sample first.
int QelTkvCrvSur::AlongFromEverySample(const QelMathPoint& point, const QelMathVector* unit,
                                       double& r, double& v) const {
  const auto dot = [unit](const QelMathVector& a, const QelMathVector& b) {
    return PlaneDot(unit, a, b);
  };
  struct Seed {
    double length, r, v;
  };
  std::array<Seed, 11> seeds;
  int count = 0;
  for (int k = 0; k <= 10; ++k) {
    // Where the line meets the sheet's tangent plane at the sample.
    const QelMathVector d = point - _SamplePoints[k];
    const QelMathVector &c1 = _SampleFirstDerivs[k], &across = _SampleV[k];
    const double h11 = dot(c1, c1), h12 = dot(across, c1), h22 = dot(across, across);
    const double det = h22 * h11 - h12 * h12;
    if (det < HardLength(1e-20, 2)) continue;
    const double dr = (h22 * dot(c1, d) - h12 * dot(across, d)) / det;
    const double v0 = (h11 * dot(across, d) - h12 * dot(c1, d)) / det;
    seeds[count++] = {(c1 * dr + across * v0).SquareNorm(), _SampleParams[k] + dr, v0};
  }
  std::stable_sort(seeds.begin(), seeds.begin() + count,
                   [](const Seed& a, const Seed& b) { return a.length < b.length; });
  for (int k = 0; k < count; ++k) {
    r = seeds[k].r, v = seeds[k].v;
    if (NewtonOnLine(point, *unit, r, v) && FootOfPoint(point, unit, r, v)) return 1;
  }
  return 0;
}

int QelTkvCrvSur::ProjOnCRVSurf(const QelMathPoint* point, double& r, double& v,
                                const QelMathVector* direction) {
  if (!point) return QelVyrnull(), 0;
  QelMathVector unit;
  if (direction) unit = Normalise(*direction);
  const QelMathVector* plane = direction ? &unit : nullptr;
  if (!_SampleCacheValid) BuildSampleCache(plane);
  if (SeedOnSheet(*point, plane, r, v) && WithinCurve(r) && NewtonOnSheet(*point, plane, r, v) &&
      FootOfPoint(*point, plane, r, v)) {
    return 1;
  }
  if (plane && AlongFromEverySample(*point, plane, r, v)) return 1;
  r = NearestOnCurve(*point);
  Derivatives c;
  QelMathVector across, dv;
  EvaluateCRVandV(r, c, across, dv, nullptr, 1);
  const double width = PlaneDot(plane, across, across);
  v = width > 0 ? PlaneDot(plane, across, *point - c.c) / width : 0;
  return NewtonOnSheet(*point, plane, r, v) && FootOfPoint(*point, plane, r, v) ? 1 : 0;
}

// Newton on the curve's nearest point from r: 1 when it converges.
int QelTkvCrvSur::NewtonOnCurve(const QelMathPoint& point, double& r) const {
  for (int k = 0; k < 10; ++k) {
    Derivatives c;
    EvaluateCurve(r, 2, c);
    const QelMathVector d = point - c.c;
    const double g = d.Dot(c.d1);
    const double h = c.d1.Dot(c.d1) - d.Dot(c.d2);
    if (h < HardLength(1e-20, 2)) return 0;
    const double bound = StepBound(_Period / 10, k);
    r += std::clamp(g / h, -bound, bound);
    if (g * g / c.d1.Dot(c.d1) < HardLength(1e-15, 2)) return 1;
  }
  return 0;
}

int QelTkvCrvSur::ClosestOnCRV(const QelMathPoint* point, double& r) const {
  if (!point) return QelVyrnull(), 0;
  int seed = 0;
  double best = Hard(1e70);
  for (int k = 0; k <= 10; ++k) {
    const double square = point->SquareDistanceTo(_SamplePoints[k]);
    if (square < best) best = square, seed = k;
  }
  const double t = HardLength(1e-10, 1);
  if (seed == 0 && (*point - _SamplePoints[0]).Dot(_StartTangent) < -t) {
    if (!_IsPeriodic) return 0;
    seed = 10;
  }
  if (seed == 10 && (*point - _SamplePoints[10]).Dot(_EndTangent) > t) {
    if (!_IsPeriodic) return 0;
    seed = 0;
  }
  r = _SampleParams[seed];
  if (NewtonOnCurve(*point, r)) return 1;
  r = NearestOnCurve(*point);
  return NewtonOnCurve(*point, r) && WithinCurve(r) ? 1 : 0;
}

// ---- Arc length ----

void QelTkvCrvSur::SetLInNoddLInNod() {
  if (!_Curve) return QelVyrRaiseNull();
  const auto speed = [&](double r) {
    return _Curve->EvalFirstDeriv(_Curve->CreateParam(r)).Norm();
  };
  const double span = _EndParam - _StartParam;
  const int count = 2 * _NbNodes - 1;
  std::vector<double> speeds(count);
  for (int k = 0; k < count; ++k) speeds[k] = speed(_StartParam + span * k / (count - 1));
  _LAtNodes[0] = 0;
  _dLAtNodes[0] = speeds[0] * _Step;
  for (int i = 1; i < _NbNodes; ++i) {
    // Simpson's rule on each node interval.
    _LAtNodes[i] =
        _LAtNodes[i - 1] + (speeds[2 * i - 2] + 4 * speeds[2 * i - 1] + speeds[2 * i]) * _Step / 6;
    _dLAtNodes[i] = speeds[2 * i] * _Step;
  }
  _CurveLength = _LAtNodes[_NbNodes - 1];
}

void QelTkvCrvSur::R_to_L(double t, const double* l2, const double* dl2, double& length) {
  const double h = l2[1] - l2[0];
  const double c2 = 3 * h - dl2[1] - 2 * dl2[0];
  const double c3 = h - dl2[0] - c2;
  length = l2[0] + dl2[0] * t + c2 * t * t + c3 * t * t * t;
}

double QelTkvCrvSur::Get_UFrom_R(double r) const {
  int i = 0, turns = 0;
  double t = 0;
  Locate(r, i, t, &turns);
  double length = 0;
  R_to_L(t, &_LAtNodes[i], &_dLAtNodes[i], length);
  return length / _CurveLength + turns;
}

// Damped Newton on the cubic of one interval, whose normalised slopes are clamped so that it
// rises.
void QelTkvCrvSur::L_to_R(double length, const double* l2, const double* dl2, double& t) {
  const double h = l2[1] - l2[0];
  t = (length - l2[0]) / std::max(h, Hard(1e-10));
  if (h <= Hard(1e-10)) return;
  const double epsilon = Hard(1e-5);
  const double a = std::clamp(dl2[0] / h, epsilon, 3 - 2 * epsilon);
  const double b = std::clamp(dl2[1] / h, epsilon, 3 - 2 * epsilon);
  const double c2 = 3 - b - 2 * a;
  const double c3 = 1 - a - c2;
  const double y = (length - l2[0]) / h;
  t = y;
  double limit = 0.3;
  for (int k = 0; k < 10; ++k) {
    const double residual = y - (a * t + c2 * t * t + c3 * t * t * t);
    const double step = std::clamp(residual / (a + 2 * c2 * t + 3 * c3 * t * t), -limit, limit);
    t += step;
    if (std::fabs(residual) < Hard(1e-10)) return;
    limit *= 0.7;
  }
}

double QelTkvCrvSur::Get_RFrom_U(double u) const {
  int turns = 0;
  if (_IsPeriodic) {
    while (u < 0) u += 1, --turns;
    while (u > 1) u -= 1, ++turns;
  }
  const double length = u * _CurveLength;
  int lo = 0, hi = _NbNodes - 1, mid = hi / 2;
  while (mid != lo) {
    if (_LAtNodes[mid] > length) {
      hi = mid;
    } else {
      lo = mid;
    }
    mid = lo + (hi - lo) / 2;
  }
  const int i = std::min(mid, _NbNodes - 2);
  double t = 0;
  L_to_R(length, &_LAtNodes[i], &_dLAtNodes[i], t);
  return (i + t) * _Step + _StartParam + turns * _Period;
}

// ---- Segments and the modulation of u ----

void QelTkvCrvSur::SetModUPolynomials() {
  _ModU.SetModPolynomials(_CrvASegLength * _ModULength, std::fabs(_SegLength) * _CurveLength,
                          nullptr, nullptr, nullptr, nullptr);
}

// The incoming u through the source segment, the modulation and the destination segment. The
// derivative counts the source segment's length too.
void QelTkvCrvSur::evalModUParam(double u, double& U, double& dUdu) const {
  const double s = (u - _CrvASegStart) / _CrvASegLength;
  double f = 0, fs = 0;
  _ModU.evalModParam(s, f, fs);
  U = _SegStart + _SegLength * f;
  dUdu = _SegLength * fs / _CrvASegLength;
}

void QelTkvCrvSur::SetModU(double length, int magnitude1, int magnitude2, double scale1,
                           double scale2) {
  QelRequireFinite(length, "length", QelInputErrorClass::kOperator);
  QelRequireFinite(scale1, "scale 1", QelInputErrorClass::kOperator);
  QelRequireFinite(scale2, "scale 2", QelInputErrorClass::kOperator);
  _ModULength = length;
  _ModU.SetMagnitudes(magnitude1, magnitude2);
  _ModU.SetScales(scale1, scale2);
  _CrvASegStart = 0, _CrvASegLength = 1, _SegStart = 0, _SegLength = 1;
  _ModU.SetModPolynomials(length, _CurveLength, nullptr, nullptr, nullptr, nullptr);
}

void QelTkvCrvSur::SetScales(double scale1, double scale2) { _ModU.SetScales(scale1, scale2); }

void QelTkvCrvSur::GetScales(double& scale1, double& scale2) const {
  _ModU.GetScales(scale1, scale2);
}

void QelTkvCrvSur::SetSegment(double r1, double r2) {
  QelRequireFinite(r1, "r1", QelInputErrorClass::kOperator);
  QelRequireFinite(r2, "r2", QelInputErrorClass::kOperator);
  _SegStart = Get_UFrom_R(r1);
  _SegLength = Get_UFrom_R(r2) - _SegStart;
  SetModUPolynomials();
}

void QelTkvCrvSur::SetSegment(double r1, double rm, double r2) {
  for (const double value : {r1, rm, r2})
    QelRequireFinite(value, "segment", QelInputErrorClass::kOperator);
  const double u1 = Get_UFrom_R(r1), u2 = Get_UFrom_R(r2);
  _SegStart = u1;
  _SegLength = u2 - u1;
  const double a = std::fabs(_SegLength);
  int m1 = 0, m2 = 0;
  double s1 = 0, s2 = 0;
  _ModU.GetMagnitudes(m1, m2);
  _ModU.GetScales(s1, s2);
  double& scale = m1 != 0 ? s1 : s2;
  if (a > Hard(1e-10)) {
    const double end = m1 != 0 ? u1 : u2;
    const double e = std::min(std::fabs(Get_UFrom_R(rm) - end), 0.99 * a);
    scale = e * _CurveLength * a / std::max((a - e) * _ModULength, Hard(1e-10));
  } else {
    scale = 1;
  }
  _ModU.SetScales(s1, s2);
  SetModUPolynomials();
}

void QelTkvCrvSur::SetSegment(double r1, double ra, double rb, double r2, int side) {
  for (const double value : {r1, ra, rb, r2})
    QelRequireFinite(value, "segment", QelInputErrorClass::kOperator);
  const double u1 = Get_UFrom_R(r1), u2 = Get_UFrom_R(r2);
  _SegStart = u1;
  _SegLength = u2 - u1;
  const double a = std::fabs(_SegLength);
  double s1 = 0, s2 = 0;
  _ModU.GetScales(s1, s2);
  const auto scaleFrom = [&](double end, double handle) {
    if (a <= Hard(1e-10)) return 1.0;
    const double e = std::min(std::fabs(end - Get_UFrom_R(handle)), 0.66 * a);
    return e * _CurveLength * a / std::max((2 * a / 3 - e) * _ModULength, Hard(1e-10));
  };
  if (side != 1) s1 = scaleFrom(u1, ra);
  if (side != 2) s2 = scaleFrom(u2, rb);
  _ModU.SetScales(s1, s2);
  SetModUPolynomials();
}

void QelTkvCrvSur::SetCRVASegment(double r1, double r2) {
  QelRequireFinite(r1, "r1", QelInputErrorClass::kOperator);
  QelRequireFinite(r2, "r2", QelInputErrorClass::kOperator);
  _CrvASegStart = Get_UFrom_R(r1);
  const double d = Get_UFrom_R(r2) - _CrvASegStart;
  _CrvASegLength = d > Hard(1e-10) ? d : -d;
  SetModUPolynomials();
}

void QelTkvCrvSur::MoveSegment(double r1, double r2) {
  _SegStart += Get_UFrom_R(r2) - Get_UFrom_R(r1);
}

void QelTkvCrvSur::GetSegment(double& r1, double& r2) const {
  r1 = Get_RFrom_U(_SegStart);
  r2 = Get_RFrom_U(_SegStart + _SegLength);
}

void QelTkvCrvSur::GetSegment(double& r1, double& rm, double& r2) const {
  GetSegment(r1, r2);
  if (std::fabs(_SegLength) <= Hard(1e-10)) {
    rm = (r1 + r2) / 2;
    return;
  }
  int m1 = 0, m2 = 0;
  _ModU.GetMagnitudes(m1, m2);
  double f = 0, slope = 0;
  double p = 0;
  if (m1 != 0) {
    _ModU.evalModParam(0, f, slope);
    p = slope / (1 + std::fabs(slope));
  } else {
    _ModU.evalModParam(1, f, slope);
    p = 1 - slope / (1 + std::fabs(slope));
  }
  rm = Get_RFrom_U(_SegStart + p * _SegLength);
}

void QelTkvCrvSur::GetSegment(double& r1, double& ra, double& rb, double& r2) const {
  GetSegment(r1, r2);
  if (std::fabs(_SegLength) <= Hard(1e-10)) {
    ra = (2 * r1 + r2) / 3;
    rb = (r1 + 2 * r2) / 3;
    return;
  }
  double f = 0, start = 0, end = 0;
  _ModU.evalModParam(0, f, start);
  _ModU.evalModParam(1, f, end);
  const double p = start * 2 / (3 * (1 + std::fabs(start)));
  const double q = end * 2 / (3 * (1 + std::fabs(end)));
  ra = Get_RFrom_U(_SegStart + p * _SegLength);
  rb = Get_RFrom_U(_SegStart + (1 - q) * _SegLength);
}

}  // namespace galvorn
