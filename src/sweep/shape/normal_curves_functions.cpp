/*
 * Provides curve functions that are sampled by a parameter along a sweep. The first yields two
 * curves together, an origin on a guide or on the spine and the tip of the normal there, so that
 * the pair describes a ruled strip; the second yields one curve that plots a curvature of the
 * section against the length swept. Both work on one domain of a shape they do not own, and they
 * make that domain current before they evaluate, because the shape keeps it as shared state.
 * Limits are set at construction, from the domain, and Check tells whether the inputs suffice.
 */
#include "galvorn/sweep/shape/normal_curves_functions.h"

#include <cmath>
#include <numbers>

#include "galvorn/core/numerics/curvature.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/guide_parameter_difference.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/shape.h"

namespace galvorn {

namespace {

// Null when the shape has no constraint or when the first one is not of the type that carries a
// reference element; the evaluations then report and write nothing.
QelFrFRefElement* ElementOfFirstConstraint(QelFrFSweepShape* shape) {
  if (!shape || shape->GetNbShapeConstraints() < 1) return nullptr;
  auto* constraint = dynamic_cast<QelFrFSweepConstraintCx2*>(shape->GetShapeConstraint(0));
  return constraint ? constraint->GetRefElement() : nullptr;
}

/// Both curves of a function take the same limits.
void SetBothLimits(QelMultiCurveFunction& function, int curves, double low, double high) {
  // The list holds a low and a high value per curve, so two curves on 0 to 1 give 0, 1, 0, 1. It
  // is emptied first because Append would otherwise leave the earlier limits in front.
  QelRawColldouble& limits = *function.GetListOfLimits();
  limits.RemoveAll();
  for (int c = 0; c < curves; ++c) {
    limits.Append(low);
    limits.Append(high);
  }
}

// Packs the two curves into six values: 0 to 2 for the first, 3 to 5 for the second.
void Write(const QelMathVector& first, const QelMathVector& second, double* values) {
  for (int i = 0; i < 3; ++i) {
    values[i] = first[i];
    values[3 + i] = second[i];
  }
}

}  // namespace

// ---- The normal curves of a sweep shape ----

QelSweepNormalCurvesFunction::QelSweepNormalCurvesFunction(QelFrFSweepShape* shape, int curveNumber,
                                                           int domainNumber, int skipProjection)
    : QelMultiCurveFunction(2, shape ? shape->GetFactory(1) : nullptr) {
  Init(shape, curveNumber, domainNumber, skipProjection);
  // Without a first constraint the frame, the element and the limits are not set here; Check
  // reports this case as 2.
  if (!shape || shape->GetNbShapeConstraints() < 1 || !shape->GetShapeConstraint(0)) return;
  _Element = ElementOfFirstConstraint(shape);
  _Frame = shape->GetMovingFrame();
  _Coupling = shape->GetCoupling();
  shape->SetCurrentDomain(_DomainIndex);
  SetLimitsFromFrame();
}

// Takes the reference element and the guide from the caller instead of reading them from the
// shape's first constraint, so no constraint is required.
QelSweepNormalCurvesFunction::QelSweepNormalCurvesFunction(QelFrFSweepShape* shape, int curveNumber,
                                                           int domainNumber,
                                                           QelFrFRefElement* element,
                                                           int guideIndex, int skipProjection)
    : QelMultiCurveFunction(2, shape ? shape->GetFactory(1) : nullptr) {
  Init(shape, curveNumber, domainNumber, skipProjection);
  _Element = element;
  _GuideIndex = guideIndex;
  if (!shape) {
    QelVyrnull();
    return;
  }
  _Frame = shape->GetMovingFrame();
  _Coupling = shape->GetCoupling();
  if (!_Frame) {
    QelVyrnull();
    return;
  }
  shape->SetCurrentDomain(_DomainIndex);
  SetLimitsFromFrame();
}

QelSweepNormalCurvesFunction::~QelSweepNormalCurvesFunction() {
  _Element = nullptr;
  _Frame = nullptr;
  _Shape = nullptr;
  _Coupling = nullptr;
}

// Curve and domain numbers arrive counted from 1 and are kept counted from 0: domain number 1
// becomes index 0.
void QelSweepNormalCurvesFunction::Init(QelFrFSweepShape* shape, int curveNumber, int domainNumber,
                                        int skipProjection) {
  SetFirstDerivativeAvailable(true);
  _Shape = shape;
  _CurveIndex = curveNumber - 1;
  _DomainIndex = domainNumber - 1;
  _SkipProjection = skipProjection;
}

void QelSweepNormalCurvesFunction::SetLimitsFromFrame() {
  if (!_Frame) return QelVyrnull();
  // The range 0 to 1 stands when the frame has no interval for this domain.
  double low = 0.0;
  double high = 1.0;
  if (const QelMathInterval* domain = _Frame->GetDomain(_DomainIndex)) {
    low = domain->GetStart();
    high = domain->GetEnd();
  }
  SetBothLimits(*this, 2, low, high);
}

// Returns 0 when the inputs suffice, 1 without a shape, 2 when no guide was chosen and the first
// constraint is absent, and 3 when a guide was chosen but the shape has no moving frame.
int QelSweepNormalCurvesFunction::Check() {
  if (!_Shape) return 1;
  if (_GuideIndex == -1 &&
      (_Shape->GetNbShapeConstraints() < 1 || !_Shape->GetShapeConstraint(0))) {
    return 2;
  }
  if (_GuideIndex != -1 && !_Shape->GetMovingFrame()) return 3;
  return 0;
}

void QelSweepNormalCurvesFunction::MakeDomainCurrent() {
  if (_Shape->GetCurrentDomain() != _DomainIndex) _Shape->SetCurrentDomain(_DomainIndex);
}

// Finds where t falls on the chain. A chosen guide is asked through the coupling; with none
// chosen, a coupling of exactly two guides answers for guide 1. In the remaining cases the frame's
// own position is used.
void QelSweepNormalCurvesFunction::GuidePosition(double t, QelFrFCCvParam& position) {
  const int guides = _Coupling ? _Coupling->GetNbGuides() : 0;
  if (_GuideIndex == -1 && guides == 2) {
    _Coupling->GetCcvParamOnGuide(t, 1, position, nullptr);
  } else if (_GuideIndex != -1 && guides >= 1) {
    _Coupling->GetCcvParamOnGuide(t, _GuideIndex, position, nullptr);
  } else if (_Frame) {
    _Frame->GetCcvParam(t, position);
  } else {
    QelVyrnull();
  }
}

// Derivative of the curve parameter by t, taken from sampled positions because GuidePosition gives
// no derivative. The samples keep only the parameter and drop the curve index, so they compare
// properly only on one curve. The frame must exist; the caller checks it.
double QelSweepNormalCurvesFunction::GuideParameterDerivative(double t,
                                                              const QelFrFCCvParam& position) {
  double lo = 0.0;
  double hi = 1.0;
  GetMaxLimits(lo, hi);
  const double epsilon = QelGetDefaultTolerance().GetZeroRatio();
  const auto parameterAt = [this](double x) {
    QelFrFCCvParam at;
    GuidePosition(x, at);
    return at.GetCrvParam().GetParam();
  };
  const bool widen = _Frame->GetVyrLevel() >= QelVyrVersionLevel_Sweep_SecurityStep1;
  return QelDifferenceGuideParameter(parameterAt, t, position.GetCrvParam().GetParam(), lo, hi,
                                     epsilon, widen);
}

/// The spine point (and its derivative) on the spine curve that holds the middle of the range.
void QelSweepNormalCurvesFunction::SpinePoint(double t, double* point, double* derivative) {
  const QelFrFCompositeCurve* spine = _Frame->GetCcvMasterGuide();
  QelFrFCompositeCurveMapping* mapping = _Frame->GetSpineMapping();
  if (!spine || !mapping) return QelVyrnull();
  double lo = 0.0;
  double hi = 1.0;
  GetMaxLimits(lo, hi);
  int curve = 0;
  // The curve is chosen at the middle of the range, not at t: at a limit that falls on a joint
  // between two curves, t alone could pick the neighbour.
  mapping->GetCrvParam((lo + hi) / 2.0, curve);
  const double q = mapping->GetCrvParamOnCurve(t, curve).GetParam();
  const QelFrFCCvParam at(curve, QelCrvParam(q));
  if (point) {
    QelMathPoint x0;
    spine->EvalPoint(at, x0);
    for (int i = 0; i < 3; ++i) point[i] = x0[i];
  }
  if (derivative) {
    double rate = 0.0;
    mapping->EvalCurveParamFirstDerivOnCurve(t, curve, rate);
    // Chain rule through the mapping. The orientation cancels the sign the chain puts on a
    // reversed curve: with a rate of 2 and a raw derivative D, 2 * -1 * -D gives 2D.
    const QelMathVector y0 = rate * spine->GetOrientation(curve) * spine->EvalFirstDerivative(at);
    for (int i = 0; i < 3; ++i) derivative[i] = y0[i];
  }
}

void QelSweepNormalCurvesFunction::EvalAllPoints(double t, double* values) {
  if (!_Frame || !_Element || !_Shape || !_Element->GetCcv()) return QelVyrnull();
  MakeDomainCurrent();
  QelFrFCCvParam position;
  GuidePosition(t, position);
  double x0[3] = {0.0, 0.0, 0.0};
  // Only the origin moves to the spine in this mode; the normal is still taken at the guide
  // position.
  if (_LocalOptimization) {
    SpinePoint(t, x0, nullptr);
  } else {
    QelMathPoint point;
    _Element->GetCcv()->EvalPoint(position, point);
    for (int i = 0; i < 3; ++i) x0[i] = point[i];
  }
  QelMathDirection support;
  _Element->EvalNormal(position, support);
  QelMathVector n = support;
  if (!_SkipProjection) {
    QelMathAxis axis;
    _Frame->GetAxisSystem(t, axis);
    const QelMathVector& k = axis.GetThirdDirection();
    // Removes the part of the normal along the frame's third direction, then restores unit length.
    // For k = (0, 0, 1), the normal (0, 0.6, 0.8) becomes (0, 0.6, 0) and then (0, 1, 0). A normal
    // parallel to k leaves zero, and the two curves then meet.
    n = n - n.Dot(k) * k;
    n.NormalizeOrZero();
  }
  const QelMathVector origin(x0[0], x0[1], x0[2]);
  Write(origin, origin + n, values);
}

void QelSweepNormalCurvesFunction::EvalAllFirstDerivs(double t, double* values) {
  if (!_Frame || !_Element || !_Shape || !_Element->GetCcv()) return QelVyrnull();
  MakeDomainCurrent();
  const QelFrFCompositeCurve* chain = _Element->GetCcv();
  QelFrFCCvParam position;
  GuidePosition(t, position);
  // The rate of the curve parameter. The chain negates the derivative of a reversed curve, so the
  // orientation is applied to that rate for curve 0; the reference element gives its normal's
  // derivative by the curve parameter itself.
  const double rate = GuideParameterDerivative(t, position);
  const double dq = chain->GetOrientation(position.GetCurveIndex()) * rate;
  QelMathVector y0;
  if (_LocalOptimization) {
    double derivative[3] = {0.0, 0.0, 0.0};
    SpinePoint(t, nullptr, derivative);
    y0 = QelMathVector(derivative[0], derivative[1], derivative[2]);
  } else {
    y0 = dq * chain->EvalFirstDerivative(QelFrFCCvParam(_CurveIndex, position.GetCrvParam()));
  }
  QelMathDirection n;
  QelMathVector dn;
  _Element->EvalNormalDerivative(position, n, dn);
  // The element derives its normal by the curve parameter, so the rate turns this into a
  // derivative by t.
  dn = dn * rate;
  QelMathVector d = dn;
  if (!_SkipProjection) {
    QelMathAxis axis;
    QelMathAxis first;
    if (!_Frame->GetAxisSystemDerivatives(t, axis, &first, nullptr)) return QelVyrnull();
    const QelMathVector& k = axis.GetThirdDirection();
    const QelMathVector& dk = first.GetThirdDirection();
    const QelMathVector m = QelMathVector(n) - n.Dot(k) * k;
    const double length = m.Norm();
    // The projected normal has no defined direction when it is almost zero, and the formula below
    // divides by its length; nothing is written in that case.
    if (length < QelGetDefaultTolerance().GetZeroRatio()) return QelVyrnull();
    // Product rule on n - (n.k)k, where k also turns along the sweep.
    const QelMathVector dm = dn - (dn.Dot(k) + n.Dot(dk)) * k - n.Dot(k) * dk;
    // Derivative of m divided by its length, which keeps only the change across m. For m = (0,
    // 0.6, 0) and dm = (0.3, 0.3, 0), the terms (0.5, 0.5, 0) and (0, 0.5, 0) leave (0.5, 0, 0).
    d = dm * (1.0 / length) - m * (dm.Dot(m) / (length * length * length));
  }
  Write(y0, y0 + d, values);
}

// ---- The curvature of a canonic profile ----

QelCanonicProfileCurvatureFunction::QelCanonicProfileCurvatureFunction(
    QelFrFSweepShape* shape, int domainIndex, int curvatureMode, double scale, int curvatureKind,
    int curvatureIndex)
    : QelMultiCurveFunction(1, shape ? shape->GetFactory(1) : nullptr),
      _Shape(shape),
      _DomainIndex(domainIndex),
      _Scale(scale),
      _CurvatureKind(curvatureKind),
      _CurvatureIndex(curvatureIndex) {
  SetFirstDerivativeAvailable(false);
  QelGeoFactory* factory = shape ? shape->GetFactory(1) : nullptr;
  const QelTolerance& tolerance = factory ? QelToleranceOf(factory) : QelGetDefaultTolerance();
  // Owned by this object and deleted in its destructor, unlike the shape.
  _CurvatureScaling =
      new QelFrFScaleCurvature(tolerance, shape ? shape->GetVyrLevel() : 0, curvatureMode, scale);
  QelFrFMovingFrame* frame = shape ? shape->GetMovingFrame() : nullptr;
  if (!frame) return;
  frame->SetCurrentDomain(domainIndex);
  _Length = frame->GetParameterLength();
  if (shape->GetVyrLevel() >= QelVyrVersionLevel_Blend_SmoothedCurvature_2) {
    // From this level the function is parametrised by length instead of by the frame's parameter.
    // With a length of 200, a domain from 0.25 to 0.5 gets the limits 50 to 100, and EvalAllPoints
    // divides by the same scale to return to the shape's parameter.
    _ParameterScale = _Length;
  }
  const QelMathInterval range = DomainRange(*shape, *frame, domainIndex);
  SetBothLimits(*this, 1, _ParameterScale * range.GetStart(), _ParameterScale * range.GetEnd());
}

QelMathInterval QelCanonicProfileCurvatureFunction::DomainRange(const QelFrFSweepShape& shape,
                                                                const QelFrFMovingFrame& frame,
                                                                int domainIndex) {
  // The shape evaluates its own domain. Its frame holds the same domains when the shape gave them
  // to it, but not after the shape's intervals alone were set, nor when another shape on the same
  // frame gave it others: over the frame's domain the functions of two domains overlap, and their
  // smoothed chain folds back along the sweep.
  const bool own =
      shape.GetVyrLevel() >= QelVyrVersionLevel_Sweep_ShapeDomainsAndCoincidentProfiles;
  if (own && domainIndex >= 0 && domainIndex < shape.GetNbDomains()) {
    if (const QelMathInterval* domain = shape.GetDomain(domainIndex)) return *domain;
  }
  if (const QelMathInterval* domain = frame.GetDomain(domainIndex)) return *domain;
  return QelMathInterval(0.0, 1.0);
}

QelCanonicProfileCurvatureFunction::~QelCanonicProfileCurvatureFunction() {
  delete _CurvatureScaling;
  _Shape = nullptr;
}

int QelCanonicProfileCurvatureFunction::Check() { return _Shape ? 0 : 1; }

void QelCanonicProfileCurvatureFunction::EvalAllPoints(double t, double* values) {
  if (!_Shape || !_CurvatureScaling) return QelVyrnull();
  _Shape->SetCurrentDomain(_DomainIndex);
  const int n = _Shape->GetNbOfPoints();
  // The buffer grows when a section needs more room and is kept between calls, which spares an
  // allocation at each sample.
  if (static_cast<int>(_Section.size()) < 3 * n)
    _Section.assign(3 * static_cast<std::size_t>(n), 0.0);
  // The points themselves are not used. The evaluation has to come first because DataFromLastEval
  // reads the curvature from what it leaves in the shape.
  _Shape->EvalPoints(t / _ParameterScale, _Section.data());
  // A curvature record holds up to twelve values (those of the blend profile).
  constexpr int kRecordSize = 12;
  double record[kRecordSize] = {};
  _Shape->DataFromLastEval(_CurvatureKind, nullptr, record);
  double curvature = 0.0;
  // The index is checked against the record before it is read; outside it, the curvature stays 0.
  if (_CurvatureIndex >= 0 && _CurvatureIndex < kRecordSize) {
    curvature = record[_CurvatureIndex];
  } else {
    QelVyrnull();
  }
  // Distance along the sweep, whichever parametrisation is in use: with a length of 200 and a
  // scale of 200, t = 50 gives 50.
  double x = t * _Length / _ParameterScale;
  const double y = _CurvatureScaling->CurvatureToGeoCurvature(curvature);
  double z = _Scale;
  if (closed) {
    const double radius = (_Length / 2.0) / std::numbers::pi;
    const double angle = x / radius;
    z = radius * std::cos(angle);
    x = radius * std::sin(angle);
  }
  values[0] = x;
  values[1] = y;
  values[2] = z;
}

// No derivative is offered, in agreement with the flag set to false in the constructor.
void QelCanonicProfileCurvatureFunction::EvalAllFirstDerivs(double, double*) { QelVyrnull(); }

}  // namespace galvorn
