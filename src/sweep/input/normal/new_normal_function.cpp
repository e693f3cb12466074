/*
 * Evaluates a comb of normals along a guide: the parameter is shifted to the construction
 * interval, turned into a position on the guide, and the reference element's normal is read there.
 * With a frame the normal is projected into the frame's plane and made unit length; the
 * deformation law is added last. The shape, frame and coupling are shared with other users, so
 * each evaluation first makes the comb's own domain current on them and, from a certain level,
 * puts the former one back. Construction must have succeeded, or evaluations answer 1 and the
 * support methods leave their outputs alone.
 */
#include "galvorn/sweep/input/new_normal_function.h"

#include <cmath>
#include <vector>

#include "galvorn/core/debug_trace.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/guide_parameter_difference.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/shape.h"

namespace galvorn {

namespace {

// The level from which differencing steps widen both and evaluations restore what they moved,
// and the one from which the differencing interval is the construction one.
constexpr int kLevelW = QelVyrVersionLevel_Sweep_SecurityStep1;
constexpr int kLevelS = QelVyrVersionLevel_Sweep_SecurityStep2;

}  // namespace

/// The domain changes of one evaluation, at most three, each with the index it replaced.
struct QelNewNormalFunction::Context {
  enum Kind { kShape = 0, kFrame = 1, kCouplingDomain = 2, kCouplingGuides = 3 };
  struct Change {
    Kind kind;
    int index;
  };
  Change changes[3];
  int count = 0;

  // The index must be the one in force before the change. A fourth change is reported and not
  // kept, so RestoreContext would not undo it.
  void Record(Kind kind, int index) {
    if (count == 3) {
      qelvyrerror();
      return;
    }
    changes[count++] = {kind, index};
  }
};

// The mapping form: the normal is used as the element gives it, without projection, and no domain
// is made current. The curve number, counted from 1, serves as the domain number too.
QelNewNormalFunction::QelNewNormalFunction(QelFrFObject* from, int level, QelFrFRefElement* element,
                                           QelFrFCompositeCurveMapping* mapping, int curveNumber,
                                           const double* interval)
    : QelFrFGeneralComb(from, level) {
  _MappingMode = 1;
  Inputs inputs;
  inputs.element = element;
  inputs.mapping = mapping;
  inputs.domainNumber = curveNumber;
  inputs.curveNumber = curveNumber;
  inputs.interval = interval;
  if (Init(inputs)) ApplyScaleOption();
}

// The frame form, which projects normals into the frame's plane. Construction makes the domain
// current and leaves it so, because no context records the change.
QelNewNormalFunction::QelNewNormalFunction(QelFrFObject* from, int level, QelFrFRefElement* element,
                                           QelFrFMovingFrame* frame, int domainNumber,
                                           QelFrFCoupling* coupling, int curveNumber,
                                           int guideNumber, const double* interval)
    : QelFrFGeneralComb(from, level) {
  _MappingMode = 0;
  Inputs inputs;
  inputs.element = element;
  inputs.frame = frame;
  inputs.coupling = coupling;
  inputs.domainNumber = domainNumber;
  inputs.curveNumber = curveNumber;
  inputs.guideNumber = guideNumber;
  inputs.interval = interval;
  inputs.makeCurrent = true;
  if (Init(inputs)) ApplyScaleOption();
}

// Takes the frame and coupling from the shape, and later switches domains through the shape alone.
// A null shape is reported and Init is not run.
QelNewNormalFunction::QelNewNormalFunction(QelFrFObject* from, int level, QelFrFSweepShape* shape,
                                           int curveNumber, int domainNumber,
                                           QelFrFRefElement* element, int guideNumber,
                                           const double* interval)
    : QelFrFGeneralComb(from, level) {
  _MappingMode = 0;
  if (!shape) {
    QelVyrnull();
    return;
  }
  Inputs inputs;
  inputs.shape = shape;
  inputs.element = element;
  inputs.frame = shape->GetMovingFrame();
  inputs.coupling = shape->GetCoupling();
  inputs.domainNumber = domainNumber;
  inputs.curveNumber = curveNumber;
  inputs.guideNumber = guideNumber;
  inputs.interval = interval;
  inputs.makeCurrent = true;
  if (Init(inputs)) ApplyScaleOption();
}

// The inputs are borrowed: they are let go of and not deleted, since copies made by Duplicate hold
// the same pointers.
QelNewNormalFunction::~QelNewNormalFunction() {
  _Shape = nullptr;
  _Element = nullptr;
  _Frame = nullptr;
  _Coupling = nullptr;
  _Mapping = nullptr;
  _ToleranceFactory = nullptr;
  _CurveIndex = _GuideIndex = _DomainIndex = -1;
}

void QelNewNormalFunction::ApplyScaleOption() {
  QelMathAttrScaleOption option(0, 0);
  option.SetFlag(1);
  SetScaleOption(option);
}

// Answers 1 on success and 0 otherwise. _Usable turns true only at the very end, so an early
// return leaves an object whose evaluations refuse to run. Numbers counted from 1 become indices
// from 0 here.
int QelNewNormalFunction::Init(const Inputs& inputs) {
  qelfrfcombdebug("QelNewNormalFunction::QelNewNormalFunction");
  _Usable = false;
  _Shape = inputs.shape;
  _Element = inputs.element;
  _Mapping = inputs.mapping;
  _Frame = inputs.frame;
  _Coupling = inputs.coupling;
  _CurveIndex = inputs.curveNumber - 1;
  _GuideIndex = inputs.guideNumber - 1;
  _DomainIndex = inputs.domainNumber - 1;
  _ToleranceFactory = nullptr;
  _SkipContextReset = 0;

  QelFrFCompositeCurve* chain = _Element ? _Element->GetCcv() : nullptr;
  if (!chain) return 0;
  // The frame form needs a frame or a coupling, and a coupling only of the intersection type; the
  // mapping form needs its mapping.
  if (_MappingMode == 0) {
    if (!_Frame && !_Coupling) return 0;
    if (_Coupling) {
      int type = 0;
      _Coupling->GetCouplingType(type);
      if (type != QelFrFCoupling::kIntersection) return 0;
    }
  } else if (!_Mapping) {
    return 0;
  }
  const QelCurve* first = chain->GetCurve(0);
  _ToleranceFactory = first ? first->GetFactory() : nullptr;
  SetFactory(_ToleranceFactory);
  if (inputs.makeCurrent) MakeDomainCurrent(nullptr);

  // A given interval comes first, then the frame's domain, then the extent of the curve in the
  // mapping. A frame that has no such domain leaves [0, 1]. With a coupling alone and no interval
  // there is nothing to read, and Init fails.
  double low = 0.0, high = 1.0;
  if (inputs.interval) {
    low = inputs.interval[0];
    high = inputs.interval[1];
  } else if (_Frame) {
    if (const QelMathInterval* domain = _Frame->GetDomain(_DomainIndex)) {
      low = domain->GetStart();
      high = domain->GetEnd();
    }
  } else if (_Mapping) {
    low = _Mapping->GetGlobalParam(chain->GetCurveExtremityPosition(_CurveIndex, chain->kStart));
    high = _Mapping->GetGlobalParam(chain->GetCurveExtremityPosition(_CurveIndex, chain->kEnd));
  } else {
    QelVyrnull();
    return 0;
  }
  // Both intervals start out equal. A later SetDefinitionInterval moves only the first;
  // _Construction goes on telling where the inputs are read.
  SetDefinitionInterval(QelMathInterval(low, high));
  _Construction[0] = low;
  _Construction[1] = high;
  _Usable = true;
  return 1;
}

// ---- Domains ----

// Below the 2D comb cleaner the coupling reads one working domain per guide: each gets d.
void QelNewNormalFunction::SetGuideWorkingDomains(int d) const {
  // At least one entry is made even when the coupling counts no guides. The same array serves as
  // both ends of the ranges, so with two guides and d = 3 each guide works on domain 3 alone.
  const std::vector<int> domains(std::max(1, _Coupling->GetNbGuides()), d);
  _Coupling->SetWorkingRanges(domains.data(), domains.data());
}

// Switches the shared objects to this comb's domain and records in `context` the index each one
// had. With a null context the switch is meant to last. Without a frame nothing is done.
void QelNewNormalFunction::MakeDomainCurrent(Context* context) const {
  if (!_Frame) return;
  const int d = _DomainIndex;
  // With a shape, the switch goes through it alone; the frame and coupling are not set from here,
  // and one entry is enough to undo it.
  if (_Shape) {
    const int current = _Shape->GetCurrentDomain();
    if (current != d) {
      if (context) context->Record(Context::kShape, current);
      _Shape->SetCurrentDomain(d);
    }
    return;
  }
  const int current = _Frame->GetCurrentDomainIndex();
  // The frame's index decides for both: when it is already d, the coupling is not looked at.
  if (current == d) return;
  if (!_Coupling) {
    QelVyrnull();
    return;
  }
  if (context) context->Record(Context::kFrame, current);
  _Frame->SetCurrentDomain(d);
  // Read before the coupling is switched, as RestoreContext needs the former index.
  const int couplingDomain = _Coupling->GetCurrentDomain();
  if (_Coupling->GetVyrLevel() >= QelVyrVersionLevel_Sweep_2DCombCleaner) {
    if (context) context->Record(Context::kCouplingDomain, couplingDomain);
    _Coupling->SetCurrentDomain(d);
  } else {
    if (context) context->Record(Context::kCouplingGuides, couplingDomain);
    SetGuideWorkingDomains(d);
  }
}

void QelNewNormalFunction::RestoreContext(const Context& context) const {
  // Undone last change first, so the coupling goes back before the frame.
  for (int k = context.count - 1; k >= 0; --k) {
    const Context::Change& change = context.changes[k];
    switch (change.kind) {
      case Context::kShape:
        if (_Shape) _Shape->SetCurrentDomain(change.index);
        break;
      case Context::kFrame:
        if (_Frame) _Frame->SetCurrentDomain(change.index);
        break;
      case Context::kCouplingDomain:
        if (_Coupling) _Coupling->SetCurrentDomain(change.index);
        break;
      case Context::kCouplingGuides:
        // Only one index was recorded, so all guides get the same domain back.
        if (_Coupling) SetGuideWorkingDomains(change.index);
        break;
    }
  }
}

bool QelNewNormalFunction::Restores() const {
  return GetVyrLevel() >= kLevelW && _SkipContextReset == 0;
}

// ---- Guide position ----

double QelNewNormalFunction::ShiftToConstruction(double t) const {
  QelMathInterval interval;
  GetDefinitionInterval(interval);
  return t - interval.GetStart() + _Construction[0];
}

// The mapping is asked first, then the coupling, then the frame. The mapping answers on the comb's
// own curve and the coupling on its guide index, while the frame uses neither index. With none of
// them the default position is returned after a report.
QelFrFCCvParam QelNewNormalFunction::EvalGuidePosition(double s) const {
  QelFrFCCvParam position;
  if (_Mapping) {
    position = QelFrFCCvParam(_CurveIndex, _Mapping->GetCrvParamOnCurve(s, _CurveIndex));
  } else if (_Coupling && _Coupling->GetNbGuides() >= 1) {
    _Coupling->GetCcvParamOnGuide(s, _GuideIndex, position, nullptr);
  } else if (_Frame) {
    _Frame->GetCcvParam(s, position);
  } else {
    QelVyrnull();
  }
  return position;
}

// The rate of the curve parameter with s. The mapping supplies it directly; otherwise it is
// differenced from two more guide positions, with p0, the parameter at s, saving a third near an
// end.
double QelNewNormalFunction::EvalGuideParameterDerivative(double s, double p0) const {
  if (!_Element) {
    QelVyrnull();
    return 0.0;
  }
  if (_Mapping) {
    double rate = 0.0;
    _Mapping->EvalCurveParamFirstDerivOnCurve(s, _CurveIndex, rate);
    return rate;
  }
  QelMathInterval interval;
  GetDefinitionInterval(interval);
  double lo = interval.GetStart(), hi = interval.GetEnd();
  const int level = GetVyrLevel();
  // s is a construction parameter, so from this level the bounds that decide between centred and
  // one-sided differences are too: definition [10, 12] with construction start 3 gives [3, 5].
  if (level >= kLevelS) {
    lo = _Construction[0];
    hi = _Construction[0] + interval.GetEnd() - interval.GetStart();
  }
  const double epsilon = QelToleranceOf(_ToleranceFactory).GetZeroRatio();
  if (level < kLevelW && QelDifferenceGuideParameterIsWidened(lo, hi, epsilon)) qelvyrerror();
  const auto parameterAt = [this](double x) {
    return EvalGuidePosition(x).GetCrvParam().GetParam();
  };
  return QelDifferenceGuideParameter(parameterAt, s, p0, lo, hi, epsilon, level >= kLevelW);
}

// ---- Normal ----

// d(M / |M|) with M = N - (N . K) K: M' / m - ((M' . M) / m^3) M, m = |M|.
bool QelNewNormalFunction::ProjectedNormalDerivative(double s, const QelMathVector& n,
                                                     const QelMathVector& dn,
                                                     QelMathVector& derivative) const {
  QelMathAxis axis, first;
  if (!_Frame || !_Frame->GetAxisSystemDerivatives(s, axis, &first, nullptr)) {
    QelVyrnull();
    return false;
  }
  const QelMathVector& k = axis.GetThirdDirection();
  const QelMathVector& dk = first.GetThirdDirection();
  const QelMathVector m = n - n.Dot(k) * k;
  const double length = m.Norm();
  // The length is divided by, up to its cube, below; a normal along K leaves nothing in the plane
  // to differentiate.
  if (length < QelToleranceOf(_ToleranceFactory).GetZeroRatio()) {
    QelVyrnull();
    return false;
  }
  // The product rule on (N . K) K, with K turning along the guide as well. For a constant K = (0,
  // 0, 1), n = (0.6, 0, 0.8) and dn = (0, 1, 0), m is (0.6, 0, 0), dm is (0, 1, 0), and the result
  // is (0, 1 / 0.6, 0), about (0, 1.67, 0).
  const QelMathVector dm = dn - (dn.Dot(k) + n.Dot(dk)) * k - n.Dot(k) * dk;
  derivative = dm * (1.0 / length) - m * (dm.Dot(m) / (length * length * length));
  return true;
}

// Answers 0 on success and 1 on failure. Either output may be null and is then not computed.
// Results are gathered in locals and written at the end, so a failure in the derivative leaves the
// value untouched too.
int QelNewNormalFunction::EvalNormalAndDerivative(double t, QelMathVector* value,
                                                  QelMathVector* derivative) const {
  if (!_Usable) return 1;
  Context context;
  MakeDomainCurrent(&context);
  const bool restores = Restores();
  // Runs on every return below, the failing ones included, so the shared domains do not stay
  // switched after an error. Below the restoring level they stay as MakeDomainCurrent left them.
  QelScopeExit restore([&] {
    if (restores) RestoreContext(context);
  });
  if (!_Element) {
    QelVyrnull();
    return 1;
  }
  const double s = ShiftToConstruction(t);
  const QelFrFCCvParam position = EvalGuidePosition(s);
  const double p = position.GetCrvParam().GetParam();
  // Computed only on demand, since without a mapping it costs further guide evaluations.
  const double dp = derivative ? EvalGuideParameterDerivative(s, p) : 0.0;

  QelMathVector normalValue, normalDerivative;
  if (value) {
    QelMathVector law;
    // The law is read at t, in the definition interval, while the normal is read at s.
    EvalLaw(t, law);
    QelMathDirection n;
    _Element->EvalNormal(position, n);
    QelMathVector normal = n;
    if (_MappingMode == 0) {
      if (!_Frame) {
        QelVyrnull();
        return 1;
      }
      QelMathAxis axis;
      _Frame->GetAxisSystem(s, axis);
      const QelMathVector& k = axis.GetThirdDirection();
      // Takes out the part along the frame's third direction: k = (0, 0, 1) and normal (0.6, 0,
      // 0.8) leave (0.6, 0, 0), which becomes (1, 0, 0) once normalised.
      normal = normal - normal.Dot(k) * k;
      // A support normal along the frame plane's normal has no direction in that plane.
      if (normal.Norm() < QelToleranceOf(_ToleranceFactory).GetZeroRatio()) {
        QelVyrnull();
        return 1;
      }
      normal.Normalize();
    }
    // The law is added after normalising, so the sum need not have unit length.
    normalValue = normal + law;
  }
  if (derivative) {
    QelMathVector law;
    EvalFirstDerivativeLaw(t, law);
    QelMathDirection n;
    QelMathVector dn;
    _Element->EvalNormalDerivative(position, n, dn);
    const int orientation = _Element->GetCcv()->GetOrientation(_CurveIndex);
    // Chain rule: the element's derivative is scaled by dp, the rate of the curve parameter, and
    // by the orientation of the curve in its chain.
    dn = dn * (orientation * dp);
    QelMathVector d = dn;
    // In the mapping form dn stands as it is, matching the value, which is not projected there
    // either.
    if (_MappingMode == 0 && !ProjectedNormalDerivative(s, n, dn, d)) return 1;
    normalDerivative = d + law;
  }
  if (value) *value = normalValue;
  if (derivative) *derivative = normalDerivative;
  return 0;
}

int QelNewNormalFunction::Eval(double t, QelMathVector& vector) const {
  return EvalNormalAndDerivative(t, &vector, nullptr);
}

int QelNewNormalFunction::EvalFirstDerivative(double t, QelMathVector& derivative) const {
  return EvalNormalAndDerivative(t, nullptr, &derivative);
}

// ---- Support ----

// The frame's domain changes are kept: the support is read where the comb lies.
void QelNewNormalFunction::EvalSupport(double t, QelMathPoint* point,
                                       QelMathVector* tangent) const {
  if (!point && !tangent) return;
  if (!_Usable) return;
  if (!_Element) {
    QelVyrnull();
    return;
  }
  if (_Frame) MakeDomainCurrent(nullptr);
  const double s = ShiftToConstruction(t);
  QelFrFCompositeCurve* chain = _Element->GetCcv();
  QelFrFCompositeCurveMapping* mapping = _Mapping;
  // With a frame the support is its master guide, read through the spine mapping; otherwise it is
  // the element's own chain with the comb's mapping.
  if (_Frame) {
    chain = _Frame->GetCcvMasterGuide();
    mapping = _Frame->GetSpineMapping();
  }
  if (!chain || !mapping) {
    QelVyrnull();
    return;
  }
  // The curve of the piece: that of the middle of its construction interval.
  QelMathInterval interval;
  GetDefinitionInterval(interval);
  int curve = 0;
  // The middle is used because an end of the interval can be a junction, where two curves meet and
  // either could be found. Construction [3, 5] with length 2 asks at 4.
  mapping->GetCrvParam(_Construction[0] + interval.GetLength() / 2.0, curve);
  const QelCrvParam q = mapping->GetCrvParamOnCurve(s, curve);
  double dq = 0.0;
  if (tangent) {
    // The rate of the curve parameter with s, signed by the orientation; it scales the curve's
    // derivative into the tangent by s at the end.
    mapping->EvalCurveParamFirstDerivOnCurve(s, curve, dq);
    dq *= chain->GetOrientation(_CurveIndex);
  }
  QelMathPoint p;
  QelMathVector first;
  const QelCrvEvalCommand command = point && tangent ? QelCrvEvalCommand::EvalUpToFirstDerivative
                                    : point          ? QelCrvEvalCommand::EvalPoint
                                                     : QelCrvEvalCommand::EvalFirstDerivative;
  chain->Eval(QelFrFCCvParam(_CurveIndex, q), command, &p, &first);
  if (point) *point = p;
  if (tangent) *tangent = first * dq;
}

void QelNewNormalFunction::EvalPointOnSupport(double t, QelMathPoint& point) const {
  EvalSupport(t, &point, nullptr);
}

void QelNewNormalFunction::EvalTgtOnSupport(double t, QelMathVector& tangent) const {
  EvalSupport(t, nullptr, &tangent);
}

// ---- Copy ----

// The copy keeps the construction interval and the definition interval each, so that it reads
// its inputs where its source does.
QelFrFGeneralComb* QelNewNormalFunction::Duplicate() const {
  auto* from = const_cast<QelNewNormalFunction*>(this);
  QelNewNormalFunction* copy = nullptr;
  if (_MappingMode == 1) {
    copy = new QelNewNormalFunction(from, 0, _Element, _Mapping, _CurveIndex + 1, _Construction);
  } else if (_Shape) {
    copy = new QelNewNormalFunction(from, 0, _Shape, _CurveIndex + 1, _DomainIndex + 1, _Element,
                                    _GuideIndex + 1, _Construction);
  } else {
    copy = new QelNewNormalFunction(from, 0, _Element, _Frame, _DomainIndex + 1, _Coupling,
                                    _CurveIndex + 1, _GuideIndex + 1, _Construction);
  }
  QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  if (configuration &&
      configuration->GetLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4) {
    copy->SetSoftwareConfiguration(configuration);
  }
  copy->SetDeformationLaw(GetDeformationLaw());
  copy->SetCombOrientation(GetCombOrientation());
  copy->SetSupportOrientation(GetSupportOrientation());
  QelMathInterval interval;
  GetDefinitionInterval(interval);
  // Must follow construction, which set both intervals to _Construction; only the definition
  // interval is replaced here, so the shift between them is kept.
  copy->SetDefinitionInterval(interval);
  if (GetFinalRepresentation()) qelvyrerror();
  return copy;
}

}  // namespace galvorn
