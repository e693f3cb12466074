/*
 * Ties a comb to the curve it runs along and holds the laws that shape its vectors. Construction
 * goes through Init, which locks the curve and, for a pcurve with a support, also locks the
 * surface and feeds its equations to the normal evaluator. The law setters share ExchangeLaw,
 * which takes a reference and a use together, and ReleaseLaw gives them back. Destruction returns
 * the laws first and the locks after them.
 */
#include "galvorn/comb/comb.h"

#include "galvorn/core/debug_trace.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/checks.h"

namespace galvorn {

QelFrFComb::QelFrFComb(QelGeoFactory* factory, const QelPCurve* curve, const QelCrvLimits* limits)
    : QelFrFObject(nullptr) {
  Init(factory, curve, limits, InitKind::kWithSupport);
}

// A pcurve handed in through this overload still gets no surface, because Init stops before it
// looks for a support.
QelFrFComb::QelFrFComb(QelGeoFactory* factory, const QelCurve* curve, const QelCrvLimits* limits)
    : QelFrFObject(nullptr) {
  Init(factory, curve, limits, InitKind::kWithoutSupport);
}

QelFrFComb::~QelFrFComb() {
  ResetLaws();
  // A non-null pointer is the record that Init took the lock, so each unlock matches one lock.
  if (_Curve) QelUnlockCurve(_Curve, this);
  if (_Surface) QelUnlockSurface(_Surface, this);
}

void QelFrFComb::Init(QelGeoFactory* factory, const QelCurve* curve, const QelCrvLimits* limits,
                      InitKind kind) {
  qelfrfcombdebug("QelFrFComb::Init");
  // Before the curve is locked: a constructor that raises never runs its destructor.
  if (limits) QelRequireFiniteLimits(*limits, "limits", QelInputErrorClass::kOperator);
  _Factory = factory;
  _Curve = curve;
  SetFactory(factory);
  _NormalEvaluator.SetTolerance(*GetTolerance());
  // A comb without a curve keeps its factory and tolerance but takes no lock, and the limits
  // passed in are not stored.
  if (!curve) return;

  QelLockCurve(curve, this);
  curve->GetEquations(_Equations[0], _Equations[1], _Equations[2]);
  // Explicit limits win over the curve's own, so a comb can cover just a part of its curve.
  _Limits = limits ? *limits : curve->GetLimits();
  if (kind == InitKind::kWithoutSupport) return;

  const QelPCurve* pcurve = QelCast<QelPCurve>(curve);
  // A plain curve, or a pcurve without support, ends here with the curve locked and no surface
  // attached.
  if (!pcurve || !pcurve->GetSupport()) return;
  _PCurve = pcurve;
  _Surface = pcurve->GetSupport();
  QelLockSurface(_Surface, this);
  const QelMathFunctionXY* x = nullptr;
  const QelMathFunctionXY* y = nullptr;
  const QelMathFunctionXY* z = nullptr;
  _Surface->GetEquations(x, y, z);
  _NormalEvaluator.SetEquations(x, y, z);
  const QelSurParam middle = _Surface->GetLimits().GetMiddle();
  _NormalEvaluator.SetDomainCenter(middle.GetU(), middle.GetV());
}

void QelFrFComb::SetLimits(const QelCrvLimits& limits) {
  // The check comes before the assignment, so limits that are refused leave the previous ones in
  // place.
  QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
  _Limits = limits;
}

void QelFrFComb::SetOrientation(int orientation) { _Orientation = orientation; }
int QelFrFComb::GetOrientation() const { return _Orientation; }
void QelFrFComb::SetCurveOrientation(int orientation) { _CurveOrientation = orientation; }
int QelFrFComb::GetCurveOrientation() const { return _CurveOrientation; }
const QelCurve* QelFrFComb::GetCurve() const { return _Curve; }
const QelPCurve* QelFrFComb::GetPCurve() const { return _PCurve; }
const QelSurface* QelFrFComb::GetSurface() const { return _Surface; }
bool QelFrFComb::IsATypeOf(const QelTypeOfComb& type) const { return type == QelTransversalComb; }
void QelFrFComb::SetNormalMode(unsigned char mode) { _NormalMode = mode; }
bool QelFrFComb::GetNormalMode() const { return _NormalMode != 0; }
void QelFrFComb::SetEvalOnGeneralComb(unsigned char /*on*/) {}
void QelFrFComb::GetEvalOnGeneralComb(unsigned char& /*on*/) const {}

void QelFrFComb::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  QelFrFObject::SetSoftwareConfiguration(configuration);
  _NormalEvaluator.SetSoftwareConfiguration(configuration);
}

// ---- Laws ----

// A held law carries one reference and one use of this comb; the use keeps a law that the
// factory was asked to remove alive while another holder still uses it.
template <class T>
void QelFrFComb::ExchangeLaw(T*& held, T* replacement) {
  // Setting the law already held must move no count, so each step depends on this test. The new
  // law is referenced before the old one is released, and a null replacement only releases.
  const bool changes = replacement != held;
  if (replacement && changes) QelAddRef(replacement, this);
  if (held && _Factory && changes) ReleaseLaw(held);
  if (replacement && changes) QelVyrSpecialAccess::IncUseCount(replacement);
  held = replacement;
}

void QelFrFComb::ReleaseLaw(const QelGeometry* law) const {
  // The reference goes back first; the factory removal and the use count then follow only for a
  // law that passes the validity test.
  QelRelease(law, this);
  bool valid = false;
  try {
    int invalidity = QelVyrValid;
    valid = QelVyrValidObject(law, invalidity) != nullptr;
  } catch (const QelError&) {
    valid = false;  // a law the platform cannot vouch for is left alone
  }
  if (!valid) return;
  if (_Factory) _Factory->Remove(law);
  int count = 0;
  bool deleted = false;
  QelVyrSpecialAccess::DecUseCount(law, count, true, deleted);
}

void QelFrFComb::SetDirectionLaw(QelLaw* law) {
  qelfrfcombdebug("QelFrFComb::SetDirectionLaw");
  ExchangeLaw(_DirectionLaw, law);
}

void QelFrFComb::SetDeformationLaw(QelLaw* law) {
  qelfrfcombdebug("QelFrFComb::SetDeformationLaw");
  ExchangeLaw(_DeformationLaw, law);
}

void QelFrFComb::SetNormG1Law(QelLaw* law) {
  qelfrfcombdebug("QelFrFComb::SetNormG1Law");
  ExchangeLaw(_NormG1Law, law);
}

void QelFrFComb::SetNormG2Law(QelLaw* normG2, QelLaw* normCrossG2, QelLaw* third) {
  // The three laws are exchanged independently, so a null argument drops that law whatever the
  // other two are.
  qelfrfcombdebug("QelFrFComb::SetNormG2Law");
  ExchangeLaw(_NormG2Law, normG2);
  ExchangeLaw(_NormCrossG2Law, normCrossG2);
  ExchangeLaw(_ThirdG2Law, third);
}

void QelFrFComb::SetDeformationSpline(QelSplineCurve* spline) {
  qelfrfcombdebug("QelFrFComb::SetDeformationSpline");
  ExchangeLaw(_DeformationSpline, spline);
}

void QelFrFComb::ResetLaws() {
  if (_Factory) {
    // A law that fills two roles appears twice here and is released twice, which matches the
    // counts ExchangeLaw took for each role.
    for (const QelGeometry* law :
         {static_cast<const QelGeometry*>(_DirectionLaw),
          static_cast<const QelGeometry*>(_NormG1Law), static_cast<const QelGeometry*>(_NormG2Law),
          static_cast<const QelGeometry*>(_NormCrossG2Law),
          static_cast<const QelGeometry*>(_ThirdG2Law),
          static_cast<const QelGeometry*>(_DeformationLaw),
          static_cast<const QelGeometry*>(_DeformationSpline)}) {
      if (law) ReleaseLaw(law);
    }
  }
  // With the pointers cleared, a second call, such as the destructor's after an explicit reset,
  // finds nothing left to release.
  _DirectionLaw = _NormG1Law = _NormG2Law = _NormCrossG2Law = _ThirdG2Law = _DeformationLaw =
      nullptr;
  _DeformationSpline = nullptr;
}

void QelFrFComb::EvalLaw(const QelLaw* law, double t, double defaultValue, double& value,
                         double& derivative) {
  // An absent law acts as a constant: with a default of 1.0 the caller gets the value 1.0 and the
  // derivative 0.0, and needs no branch of its own.
  if (!law) {
    value = defaultValue;
    derivative = 0.0;
    return;
  }
  value = law->Eval(t);
  derivative = law->EvalFirstDeriv(t);
}

// Lengths and angles share the zero ratio as threshold, while parameters are compared with the
// noise length. The squared form is meant for squared norms, which saves a root.
double QelFrFComb::LengthEpsilon() const { return GetTolerance()->GetZeroRatio(); }
double QelFrFComb::SquaredLengthEpsilon() const { return GetTolerance()->GetSquaredZeroRatio(); }
double QelFrFComb::AngleEpsilon() const { return GetTolerance()->GetZeroRatio(); }
double QelFrFComb::ParametricEpsilon() const { return GetTolerance()->GetNoiseLength(); }

}  // namespace galvorn
