/*
 * Evaluates two curves over one domain of a sweep: a point on the guide, or on the spine under
 * local optimization, and a second point one unit away along the element's normal, taken
 * perpendicular to the frame's third direction. The constructor sets the frame and coupling to the
 * domain and stores the limits; each evaluation sets the domain again if the frame has moved. The
 * coupling turns the sweep parameter into a guide position, from which the element gives point and
 * normal. The derivative method repeats that construction term by term, so the two must change
 * together.
 */
#include "galvorn/sweep/input/segment_normal_curves_function.h"

#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/guide_parameter_difference.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

// The domain number counts from 1 and is stored from 0. The base is initialised before the body
// can test the frame, hence the null test in the initialiser.
QelSegmentNormalCurvesFunction::QelSegmentNormalCurvesFunction(QelFrFRefElement* element,
                                                               QelFrFMovingFrame* frame,
                                                               QelFrFCoupling* coupling,
                                                               int domainNumber)
    : QelMultiCurveFunction(2, frame ? frame->GetFactory(1) : nullptr),
      _Element(element),
      _Frame(frame),
      _Coupling(coupling),
      _DomainIndex(domainNumber - 1) {
  SetFirstDerivativeAvailable(true);
  int type = 0;
  if (coupling) coupling->GetCouplingType(type);
  // An unusable input ends the setup without raising; Check tells the caller which condition
  // failed.
  if (!element || !element->GetCcv() || !frame || type != QelFrFCoupling::kIntersection) return;
  _Frame->SetCurrentDomain(_DomainIndex);
  SetGuideWorkingDomains();
  double low = 0.0, high = 1.0;
  if (const QelMathInterval* domain = _Frame->GetDomain(_DomainIndex)) {
    low = domain->GetStart();
    high = domain->GetEnd();
  }
  // The limits hold one start and end pair per curve, so a domain from 2 to 5 gives 2, 5, 2, 5.
  // The collection counts from 1, which is why readers take limits[1] and limits[2].
  QelRawColldouble& limits = *GetListOfLimits();
  limits.RemoveAll();
  for (int curve = 0; curve < 2; ++curve) {
    limits.Append(low);
    limits.Append(high);
  }
}

// The pointers are cleared and not deleted: the element, frame and coupling belong to others and
// must outlive this function.
QelSegmentNormalCurvesFunction::~QelSegmentNormalCurvesFunction() {
  _Element = nullptr;
  _Frame = nullptr;
  _Coupling = nullptr;
}

int QelSegmentNormalCurvesFunction::Check() {
  if (!_Element) return 1;
  if (!_Element->GetCcv()) return 2;
  if (!_Frame || !_Coupling) return 3;
  int type = 0;
  _Coupling->GetCouplingType(type);
  return type == QelFrFCoupling::kIntersection ? 0 : 4;
}

bool QelSegmentNormalCurvesFunction::Usable() const {
  if (_Frame && _Element && _Coupling && _Element->GetCcv()) return true;
  QelVyrnull();
  return false;
}

// The coupling reads one working domain per guide: each gets the function's domain.
void QelSegmentNormalCurvesFunction::SetGuideWorkingDomains() {
  if (!_Coupling) return;
  const std::vector<int> domains(std::max(1, _Coupling->GetNbGuides()), _DomainIndex);
  _Coupling->SetWorkingRanges(domains.data(), domains.data());
}

// The frame has a single current domain that other users can move, so both evaluators call this
// before they read the coupling or the axes.
void QelSegmentNormalCurvesFunction::MakeDomainCurrent() {
  if (_Frame->GetCurrentDomainIndex() == _DomainIndex) return;
  _Frame->SetCurrentDomain(_DomainIndex);
  SetGuideWorkingDomains();
}

QelFrFCCvParam QelSegmentNormalCurvesFunction::GuidePosition(double t) const {
  QelFrFCCvParam position;
  _Coupling->GetCcvParamOnGuide(t, _GuideIndex, position, nullptr);
  return position;
}

// The coupling gives positions but no rate here, so the rate is differenced from GuidePosition at
// nearby parameters. p0 must be the parameter already found at t, and lo and hi are the domain's
// limits.
double QelSegmentNormalCurvesFunction::GuideParameterRate(double t, double p0) const {
  const QelRawColldouble& limits =
      *const_cast<QelSegmentNormalCurvesFunction*>(this)->GetListOfLimits();
  const double lo = limits.Size() >= 2 ? limits[1] : 0.0;
  const double hi = limits.Size() >= 2 ? limits[2] : 1.0;
  const double epsilon = QelGetDefaultTolerance().GetZeroRatio();
  const auto parameterAt = [this](double x) { return GuidePosition(x).GetCrvParam().GetParam(); };
  const bool widen = _Frame->GetVyrLevel() >= QelVyrVersionLevel_Sweep_SecurityStep1;
  return QelDifferenceGuideParameter(parameterAt, t, p0, lo, hi, epsilon, widen);
}

bool QelSegmentNormalCurvesFunction::SpinePosition(double t, int& curve, double& param,
                                                   double* rate) const {
  const QelFrFCompositeCurve* spine = _Frame->GetCcvMasterGuide();
  QelFrFCompositeCurveMapping* mapping = _Frame->GetSpineMapping();
  if (!spine || !mapping) {
    QelVyrnull();
    return false;
  }
  const QelRawColldouble& limits =
      *const_cast<QelSegmentNormalCurvesFunction*>(this)->GetListOfLimits();
  // The curve is chosen at the middle of the limits, not at t, because a t on a limit could belong
  // to the neighbouring curve. With limits 0 and 1 the choice is made at 0.5, even for t = 1.
  const double middle = limits.Size() >= 2 ? (limits[1] + limits[2]) / 2.0 : 0.5;
  mapping->GetCrvParam(middle, curve);
  param = mapping->GetCrvParamOnCurve(t, curve).GetParam();
  // The orientation cancels the sign that a chain puts on the derivative of a reversed curve.
  if (rate) {
    mapping->EvalCurveParamFirstDerivOnCurve(t, curve, *rate);
    *rate *= spine->GetOrientation(curve);
  }
  return true;
}

// Fills six values: 0 to 2 are the first point, 3 to 5 the second. An early return leaves the
// array as the caller passed it.
void QelSegmentNormalCurvesFunction::EvalAllPoints(double t, double* values) {
  if (!Usable()) return;
  MakeDomainCurrent();
  const QelFrFCompositeCurve* chain = _Element->GetCcv();
  const QelFrFCCvParam position = GuidePosition(t);
  QelMathPoint x0;
  if (_LocalOptimization) {
    int curve = 0;
    double q = 0.0;
    if (!SpinePosition(t, curve, q, nullptr)) return;
    _Frame->GetCcvMasterGuide()->EvalPoint(QelFrFCCvParam(_DomainIndex, QelCrvParam(q)), x0);
  } else {
    chain->EvalPoint(position, x0);
  }
  QelMathDirection support;
  _Element->EvalNormal(position, support);
  QelMathAxis axis;
  _Frame->GetAxisSystem(t, axis);
  const QelMathVector& k = axis.GetThirdDirection();
  QelMathVector n = support;
  // Removes the part of the normal along k, then restores unit length. With k = (0, 0, 1), the
  // normal (0.6, 0, 0.8) becomes (0.6, 0, 0), then (1, 0, 0). A normal parallel to k gives zero,
  // and both points coincide.
  n = n - n.Dot(k) * k;
  n.NormalizeOrZero();
  const QelMathVector x1 = QelMathVector(x0) + n;
  for (int i = 0; i < 3; ++i) {
    values[i] = x0[i];
    values[3 + i] = x1[i];
  }
}

void QelSegmentNormalCurvesFunction::EvalAllFirstDerivs(double t, double* values) {
  if (!Usable()) return;
  MakeDomainCurrent();
  const QelFrFCompositeCurve* chain = _Element->GetCcv();
  const QelFrFCCvParam position = GuidePosition(t);
  const QelCrvParam p0 = position.GetCrvParam();
  // The rate of the curve parameter. The chain negates the derivative of a reversed curve, so
  // the orientation is applied to that rate for curve 0 only; the reference element gives its
  // normal's derivative by the curve parameter itself.
  const double rate = GuideParameterRate(t, p0.GetParam());
  const double dq = chain->GetOrientation(_DomainIndex) * rate;
  QelMathVector y0;
  if (_LocalOptimization) {
    int curve = 0;
    double q = 0.0, spineRate = 0.0;
    if (!SpinePosition(t, curve, q, &spineRate)) return;
    y0 = spineRate * _Frame->GetCcvMasterGuide()->EvalFirstDerivative(
                         QelFrFCCvParam(_DomainIndex, QelCrvParam(q)));
  } else {
    y0 = dq * chain->EvalFirstDerivative(QelFrFCCvParam(_DomainIndex, p0));
  }
  QelMathDirection n;
  QelMathVector dn;
  _Element->EvalNormalDerivative(QelFrFCCvParam(_DomainIndex, p0), n, dn);
  // Chain rule: the element differentiates by curve parameter, the caller by t.
  dn = dn * rate;
  QelMathAxis axis, first;
  if (!_Frame->GetAxisSystemDerivatives(t, axis, &first, nullptr)) {
    QelVyrnull();
    return;
  }
  const QelMathVector& k = axis.GetThirdDirection();
  const QelMathVector& dk = first.GetThirdDirection();
  const QelMathVector m = QelMathVector(n) - n.Dot(k) * k;
  const double length = m.Norm();
  // The length is a divisor below, so a normal nearly parallel to k has no usable derivative and
  // is reported.
  if (length < QelGetDefaultTolerance().GetZeroRatio()) {
    QelVyrnull();
    return;
  }
  // Product rule on m = n - (n.k)k, where both n and k vary with t.
  const QelMathVector dm = dn - (dn.Dot(k) + n.Dot(dk)) * k - n.Dot(k) * dk;
  // Derivative of m divided by its length. For m = (0.5, 0, 0) and dm = (1, 3, 0) this is (2, 6,
  // 0) - (2, 0, 0) = (0, 6, 0): the part along m drops out, as a unit vector only turns.
  const QelMathVector d = dm * (1.0 / length) - m * (dm.Dot(m) / (length * length * length));
  const QelMathVector y1 = y0 + d;
  for (int i = 0; i < 3; ++i) {
    values[i] = y0[i];
    values[3 + i] = y1[i];
  }
}

}  // namespace galvorn
