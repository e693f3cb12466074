/*
 * Measures the signed distance from a point on one guide curve to the plane given by a moving
 * frame, so a zero means that the curve meets the plane there. The two-variable function takes x
 * for the frame position and y for the offset along the curve, and gives partial derivatives up to
 * second order. For a fixed x it can create a one-variable function that stores the plane and
 * varies y alone, and that function can be moved to another x instead of being rebuilt. Both forms
 * normalise the plane normal by the same threshold, so their values agree. When the frame gives no
 * answer, an error is thrown.
 */
#include "sweep/coupling/coupling_mapping_functions.h"

#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

namespace {

// Shared by both places that query the frame, so a frame without an answer always ends in the same
// exception.
[[noreturn]] void RaiseNoIntersection() {
  throw QelGeoOpInError("GeoOpInSweepNoIntersectionWithGuides_ERR_3002", "QelGeometricOperators");
}

double Dot(const double* a, const QelMathVector& b) {
  return a[0] * b.GetX() + a[1] * b.GetY() + a[2] * b.GetZ();
}

/// The parameter of curve r at offset Y, and the curve's start and orientation.
double CurveParam(double start, int orientation, double y) {
  // y counts from the curve's start and grows along the guide. With start 5 and y 2 the parameter
  // is 7 on a forward curve and 3 on a reversed one.
  return orientation < 0 ? start - y : start + y;
}

}  // namespace

QelFrFCouplingMapping::QelFrFCouplingMapping(QelFrFMovingFrame* frame,
                                             const QelFrFCompositeCurve* guide, int curve,
                                             const QelTolerance& tolerance)
    : QelMathBasisFunctionXY(tolerance), _Frame(frame), _Guide(guide), _CurveIndex(curve) {
  if (guide == nullptr || frame == nullptr) {
    QelVyrnull();
    _CurveStart = 0.0;
    _CurveOrientation = 1;
    return;
  }
  // Start and orientation are cached here, so later evaluations turn y into a curve parameter
  // without asking the guide again.
  _CurveStart = guide->GetCurveExtremityParam(curve, 0).GetParam();
  _CurveOrientation = guide->GetOrientation(curve);
  // The guide's configuration decides whether x is scaled by the frame's parameter length. Every
  // use of x must therefore divide by `_LengthFactor` before it reaches the frame.
  _Level = GetVyrLevel(guide->GetSoftwareConfiguration());
  if (_Level >= QelVyrVersionLevel_Sweep_IntersectionCoupling_LengthParametrization)
    _LengthFactor = frame->GetParameterLength();
}

QelFrFCouplingMapping::~QelFrFCouplingMapping() {
  // The frame and the guide are only forgotten, not released; whoever owns them must keep them
  // alive as long as this function is in use.
  _Frame = nullptr;
  _Guide = nullptr;
}

void QelFrFCouplingMapping::FrameData(double t, int order, QelMathVector* data) const {
  // data: C, N, C', N', C'', N''
  QelMathPoint point;
  // Derivatives that are not needed are passed as null, so their slots in `data` keep their
  // default content and must not be read for that order.
  const bool answered = _Frame->GetPointAndNormalDerivatives(
      t, &point, &data[1], order >= 1 ? &data[2] : nullptr, order >= 1 ? &data[3] : nullptr,
      order >= 2 ? &data[4] : nullptr, order >= 2 ? &data[5] : nullptr);
  if (!answered) RaiseNoIntersection();
  // The point is stored as a vector so that all six results fit in one array.
  data[0] = QelMathVector(point.GetX(), point.GetY(), point.GetZ());
}

double QelFrFCouplingMapping::Eval(double x, double y) const {
  double f = 0.0;
  Eval(x, y, 1, &f);
  return f;
}

void QelFrFCouplingMapping::Eval(double x, double y, int mask, double* f, double* fx, double* fy,
                                 double* fxx, double* fxy, double* fyy) const {
  const double L = _LengthFactor;
  const double t = x / L;
  // The highest derivative asked for sets the order: mask 1 gives 0, mask 3 gives 1, and mask 4
  // alone gives 2, since second derivatives need the lower ones.
  const int order = (mask & 4) ? 2 : (mask & 2) ? 1 : 0;
  QelMathVector frame[6];
  FrameData(t, order, frame);
  const double u = CurveParam(_CurveStart, _CurveOrientation, y);
  double P[3], P1[3], P2[3];
  _Guide->EvalByEquations(_CurveIndex, u, order >= 2 ? 7 : 3, P, P1, order >= 2 ? P2 : nullptr);
  const QelMathVector& C = frame[0];
  const QelMathVector& N = frame[1];
  const double length = N.Norm();
  const double eps = GetTolerance().GetZeroRatio();
  // A normal no longer than the threshold is used as it is, with a divisor of 1, which avoids
  // dividing by almost zero.
  const bool unit = length > eps;
  const double rho = unit ? length : 1.0;
  const QelMathVector n = N / rho;
  const QelMathVector D(P[0] - C.GetX(), P[1] - C.GetY(), P[2] - C.GetZ());
  if (mask & 1) *f = D.Dot(n);
  // Returning here matters because the frame derivatives were not fetched for order 0.
  if (order == 0) return;
  // In t: rho' = n.N', n' = (N' - rho' n) / rho, n'' = (N'' - 2 rho' n' - rho'' n) / rho with
  // rho'' = n'.N' + n.N''. Each derivative by X is divided by L once per order.
  const QelMathVector& C1 = frame[2];
  const QelMathVector& N1 = frame[3];
  const double rho1 = n.Dot(N1);
  const QelMathVector n1 = (N1 - rho1 * n) / rho;
  // D is P - C, so its derivative in t is -C', which gives the minus sign in `*fx`. With L = 2, x
  // = 6 means t = 3; `*fx` is then half the derivative by t, and `*fxx` a quarter of the second
  // one.
  if (mask & 2) {
    *fx = (D.Dot(n1) - C1.Dot(n)) / L;
    *fy = Dot(P1, n);
  }
  if (mask & 4) {
    const QelMathVector& C2 = frame[4];
    const QelMathVector& N2 = frame[5];
    const double rho2 = n1.Dot(N1) + n.Dot(N2);
    const QelMathVector n2 = (N2 - 2.0 * rho1 * n1 - rho2 * n) / rho;
    *fxx = (D.Dot(n2) - 2.0 * C1.Dot(n1) - C2.Dot(n)) / (L * L);
    *fxy = Dot(P1, n1) / L;
    *fyy = Dot(P2, n);
  }
}

// Follows the same scaling of x and the same normal threshold as `Eval`, so the plane handed to a
// one-variable function matches the two-variable value at that x.
void QelFrFCouplingMapping::GetPlaneAt(double x, QelMathPoint& origin,
                                       QelMathVector& normal) const {
  if (!_Frame->GetPointAndNormalDerivatives(x / _LengthFactor, &origin, &normal, nullptr, nullptr,
                                            nullptr, nullptr))
    RaiseNoIntersection();
  const double threshold = GetTolerance().GetZeroRatio();
  const double length = normal.Norm();
  if (length > threshold) normal = normal / length;
}

// The caller owns the result. It holds its own copy of the plane but shares the guide, and it
// stays at this x until `MoveIsoFunction` is called.
QelFrFCouplingMappingIso* QelFrFCouplingMapping::CreateIsoFunction(double x) const {
  QelMathPoint origin;
  QelMathVector normal;
  GetPlaneAt(x, origin, normal);
  return new QelFrFCouplingMappingIso(origin, normal, _Guide, _CurveIndex, GetTolerance());
}

// Replaces the plane and the curve index, but the function keeps the guide it was built with, so
// pass only one made for the same guide.
void QelFrFCouplingMapping::MoveIsoFunction(QelFrFCouplingMappingIso* iso, double x) const {
  if (iso == nullptr) {
    QelVyrnull();
    return;
  }
  QelMathPoint origin;
  QelMathVector normal;
  GetPlaneAt(x, origin, normal);
  iso->SetPlane(origin, normal, _CurveIndex);
}

QelFrFCouplingMappingIso::QelFrFCouplingMappingIso(const QelMathPoint& origin,
                                                   const QelMathVector& normal,
                                                   const QelFrFCompositeCurve* guide, int curve,
                                                   const QelTolerance& tolerance)
    : QelMathBasisFunctionX(tolerance), _Guide(guide) {
  // The scale option is allocated only when the tolerance asks for scaling; this object owns it
  // and deletes it in the destructor.
  if (QelTolerance_IsScaleNeeded(tolerance)) {
    _ScaleOption = new QelMathAttrScaleOption(1, 1);
    SetScaleOption(*_ScaleOption);
  }
  SetPlane(origin, normal, curve);
}

QelFrFCouplingMappingIso::~QelFrFCouplingMappingIso() {
  _Guide = nullptr;
  delete _ScaleOption;
}

void QelFrFCouplingMappingIso::SetPlane(const QelMathPoint& origin, const QelMathVector& normal,
                                        int curve) {
  // The plane is stored before the guide is tested, so it is updated even when the guide is null.
  _Origin[0] = origin.GetX();
  _Origin[1] = origin.GetY();
  _Origin[2] = origin.GetZ();
  _Normal[0] = normal.GetX();
  _Normal[1] = normal.GetY();
  _Normal[2] = normal.GetZ();
  if (_Guide == nullptr) {
    QelVyrnull();
    return;
  }
  // The guide is asked again only when the curve changes, so moving the plane along one curve
  // costs just the copies above.
  if (curve != _CurveIndex) {
    _CurveIndex = curve;
    _CurveStart = _Guide->GetCurveExtremityParam(curve, 0).GetParam();
    _CurveOrientation = _Guide->GetOrientation(curve);
  }
}

double QelFrFCouplingMappingIso::Eval(const double& y) const {
  double f = 0.0;
  Eval(y, 1, &f);
  return f;
}

double QelFrFCouplingMappingIso::EvalFirstDeriv(const double& y) const {
  double df = 0.0;
  // The null value pointer is allowed because `Eval` writes a result only when its mask bit is set
  // and its pointer is given.
  Eval(y, 2, nullptr, &df);
  return df;
}

void QelFrFCouplingMappingIso::Eval(double y, int mask, double* f, double* df, double* d2f) const {
  const double u = CurveParam(_CurveStart, _CurveOrientation, y);
  double P[3], P1[3], P2[3];
  // The position bit is always set because P is always passed; a mask of 4 asks the guide for 5,
  // position and second derivative.
  const int orders = 1 | ((mask & 2) ? 2 : 0) | ((mask & 4) ? 4 : 0);
  _Guide->EvalByEquations(_CurveIndex, u, orders, P, (mask & 2) ? P1 : nullptr,
                          (mask & 4) ? P2 : nullptr);
  auto dot = [&](const double* a) {
    return a[0] * _Normal[0] + a[1] * _Normal[1] + a[2] * _Normal[2];
  };
  if ((mask & 1) && f) {
    const double d[3] = {P[0] - _Origin[0], P[1] - _Origin[1], P[2] - _Origin[2]};
    *f = dot(d);
  }
  // The plane is fixed here, so its origin drops out and each derivative is just the curve
  // derivative projected on the normal.
  if ((mask & 2) && df) *df = dot(P1);
  if ((mask & 4) && d2f) *d2f = dot(P2);
}

// The copy belongs to the caller, shares the guide and carries no scale option of its own.
QelMathFunctionX* QelFrFCouplingMappingIso::Duplicate() const {
  auto* copy = new QelFrFCouplingMappingIso(QelMathPoint(_Origin[0], _Origin[1], _Origin[2]),
                                            QelMathVector(_Normal[0], _Normal[1], _Normal[2]),
                                            _Guide, _CurveIndex, GetTolerance());
  delete copy->_ScaleOption;
  copy->_ScaleOption = nullptr;
  return copy;
}

}  // namespace galvorn
