/*
 * Holds what combs share: interval, orientations, support, scaling, up to three deformation laws
 * and an optional smoothed final representation. Derivatives come from finite differences of Eval,
 * with steps kept inside the interval by one helper and sized by a parameter scale that the scale
 * option sets. The laws are reference counted, the final representation is owned, and the support
 * is a plain pointer. The FinalEval methods read the smoothed representation, so it has to be set
 * before them. The external comb forwards most calls to the general one and reports on the
 * evaluations it has no answer for.
 */
#include "galvorn/comb/general_comb.h"

#include <cmath>

#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

QelFrFGeneralComb::QelFrFGeneralComb(QelFrFObject* from, int level) : QelFrFObject(from, level) {
  qelfrfcombdebug("QelFrFGeneralComb::QelFrFGeneralComb");
  // Sets both _ScaleOption and _ParameterScale, so later code can dereference the option without a
  // null test.
  SetScaleOption(QelMathAttrScaleOption(0, 0));
}

// The copy shares the laws and takes its own reference on each, matching the release in its
// destructor. The scale option and final representation are duplicated because each comb owns its
// own; the support pointer is simply shared.
QelFrFGeneralComb::QelFrFGeneralComb(const QelFrFGeneralComb& other)
    : QelFrFObject(other),
      _EvalOnFinalRepresentation(other._EvalOnFinalRepresentation),
      _CombOrientation(other._CombOrientation),
      _SupportOrientation(other._SupportOrientation),
      _Support(other._Support),
      _Interval(other._Interval),
      _ParameterScale(other._ParameterScale),
      _FinalRepresentationIndex(other._FinalRepresentationIndex),
      _ScaleOption(std::make_unique<QelMathAttrScaleOption>(*other._ScaleOption)) {
  for (int i = 0; i < 3; ++i) {
    _DeformationLaws[i] = other._DeformationLaws[i];
    if (_DeformationLaws[i]) QelAddRef(_DeformationLaws[i], this);
  }
  if (other._FinalRepresentation) {
    _FinalRepresentation = std::make_unique<QelFrFSmoothedComb>(other._FinalRepresentation.get());
  }
}

QelFrFGeneralComb::~QelFrFGeneralComb() {
  // Not through the virtual operation: the derived part is gone.
  QelFrFGeneralComb::RemoveDeformationLaw();
  _FinalRepresentation.reset();
  _Support = nullptr;
}

QelFrFGeneralComb* QelFrFGeneralComb::Duplicate() const {
  QelVyrnull();
  return nullptr;
}

void QelFrFGeneralComb::GetDefinitionInterval(QelMathInterval& interval) const {
  interval = _Interval;
}
// Only finiteness is checked, not order: a reversed interval is stored as given and then counts as
// degenerate.
void QelFrFGeneralComb::SetDefinitionInterval(const QelMathInterval& interval) {
  QelRequireFinite(interval.GetStart(), "interval", QelInputErrorClass::kOperator);
  QelRequireFinite(interval.GetEnd(), "interval", QelInputErrorClass::kOperator);
  _Interval = interval;
}
// Values other than 1 and -1 are ignored and the previous orientation stays.
void QelFrFGeneralComb::SetCombOrientation(int orientation) {
  if (orientation == 1 || orientation == -1) _CombOrientation = orientation;
}
int QelFrFGeneralComb::GetCombOrientation() const { return _CombOrientation; }
void QelFrFGeneralComb::SetSupportOrientation(int orientation) {
  if (orientation == 1 || orientation == -1) _SupportOrientation = orientation;
}
int QelFrFGeneralComb::GetSupportOrientation() const { return _SupportOrientation; }
void QelFrFGeneralComb::SetSupport(QelGeometry* support) { _Support = support; }
QelGeometry* QelFrFGeneralComb::GetSupport() const { return _Support; }

double QelFrFGeneralComb::ModelScale() const { return QelToleranceOf(GetFactory(1)).GetScale(); }

// The end minus start is compared with sign, so a reversed interval also answers 1. From the
// tested level on, the threshold follows the parameter scale: with a scale of 0.001 an interval
// may be a thousand times shorter before it counts as degenerate.
int QelFrFGeneralComb::IsDegenerated() const {
  double epsilon = QelGetDefaultTolerance().GetZeroRatio();
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep20) epsilon *= _ParameterScale;
  return _Interval.GetEnd() - _Interval.GetStart() < epsilon ? 1 : 0;
}

// Gives the two sample parameters for a difference around t, one-sided near an end. On [0, 1] with
// step 0.1, t = 0.5 gives 0.4 and 0.6, while t = 0.05 gives 0.05 and 0.15. At most one sample is
// replaced by t, so the gap is one or two steps and callers can divide by it.
void QelFrFGeneralComb::DifferencePair(double t, double step, double& t1, double& t2) const {
  t1 = t - step;
  t2 = t + step;
  if (t1 < _Interval.GetStart()) {
    t1 = t;
  } else if (t2 > _Interval.GetEnd()) {
    t2 = t;
  }
}

int QelFrFGeneralComb::EvalFirstDerivative(double t, QelMathVector& derivative) const {
  // Below this level the step ignores the parameter scale, whereas the second derivative scales
  // its outer step at every level.
  const double step = GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep15
                          ? _ParameterScale * QelMathh1
                          : QelMathh1;
  double t1 = 0.0;
  double t2 = 0.0;
  DifferencePair(t, step, t1, t2);
  QelMathVector below;
  QelMathVector above;
  Eval(t1, below);
  Eval(t2, above);
  // Divides by the actual gap, not by twice the step, so the one-sided case at an end comes out
  // right too.
  derivative = (above - below) * (1.0 / (t2 - t1));
  return 0;
}

// Differences the first derivative, itself a difference in this class. Away from the ends and with
// equal steps h, this amounts to (f(t+2h) - 2f(t) + f(t-2h)) / 4h², so samples reach two steps
// from t. The answer is the sum of the two inner return codes.
int QelFrFGeneralComb::EvalSecondDerivative(double t, QelMathVector& derivative) const {
  double t1 = 0.0;
  double t2 = 0.0;
  DifferencePair(t, _ParameterScale * QelMathh1, t1, t2);
  QelMathVector below;
  QelMathVector above;
  const int answer = EvalFirstDerivative(t1, below) + EvalFirstDerivative(t2, above);
  derivative = (above - below) * (1.0 / (t2 - t1));
  return answer;
}

void QelFrFGeneralComb::EvalPointOnSupport(double t, QelMathPoint& point) const {
  point = QelMathPoint(t, 0.0, 0.0);
}

void QelFrFGeneralComb::SetDeformationLaw(QelLaw* const laws[3]) {
  qelfrfcombdebug("QelFrFGeneralComb::SetDeformationLaw");
  QelLaw* given[3] = {laws[0], laws[1], laws[2]};  // the held array itself may be given
  RemoveDeformationLaw();
  for (int i = 0; i < 3; ++i) {
    // Passing the held array clears the laws: the removal above has already given up their
    // references, so the saved pointers must not be taken back.
    if (laws == _DeformationLaws) given[i] = nullptr;
    if (given[i]) QelAddRef(given[i], this);
    _DeformationLaws[i] = given[i];
  }
}

// Drops this comb's reference first, then tests that the law is still valid before asking its
// factory to remove it. Entries are set to null, so a second call does nothing.
void QelFrFGeneralComb::RemoveDeformationLaw() {
  for (QelLaw*& law : _DeformationLaws) {
    if (!law) continue;
    QelRelease(law, this);
    if (IsValidGeometricObject(law) && law->GetFactory()) law->GetFactory()->Remove(law, 0);
    law = nullptr;
  }
}

QelMathAttrScaleOption QelFrFGeneralComb::GetScaleOption() const { return *_ScaleOption; }

// Takes the first power of each list, or 0 when the list is empty, and returns true only if both
// lists hold exactly one entry.
bool QelFrFGeneralComb::ReadScalePowers(const QelMathAttrScaleOption& option, int& valuePower,
                                        int& parameterPower) {
  int valueCount = 0;
  int parameterCount = 0;
  const int* valuePowers = nullptr;
  const int* parameterPowers = nullptr;
  option.GetPowerScaleF(valueCount, valuePowers);
  option.GetPowerScaleX(parameterCount, parameterPowers);
  valuePower = valueCount > 0 ? valuePowers[0] : 0;
  parameterPower = parameterCount > 0 ? parameterPowers[0] : 0;
  return valueCount == 1 && parameterCount == 1;
}

void QelFrFGeneralComb::SetScaleOption(const QelMathAttrScaleOption& option) {
  _ScaleOption = std::make_unique<QelMathAttrScaleOption>(option);
  int valuePower = 0;
  int power = 0;
  if (!ReadScalePowers(option, valuePower, power)) QelVyrnull();
  const double scale = ModelScale();
  // The scale raised to the parameter power: a scale of 0.001 gives 1 for power 0, 0.001 for power
  // 1 and 1e-6 for power 2. This factor sizes the difference steps and the degeneracy threshold,
  // so it must change together with the option.
  _ParameterScale = power == 0 ? 1.0 : power == 1 ? scale : std::pow(scale, power);
}

// Takes ownership of the pointer. Giving the one already held only updates the index, since
// resetting to the same pointer would delete the object while keeping it. Null drops the
// representation.
void QelFrFGeneralComb::SetFinalRepresentation(QelFrFSmoothedComb* smoothed, int index) {
  if (_FinalRepresentation) QelVyrnull();  // the displaced one is deleted
  if (smoothed != _FinalRepresentation.get()) _FinalRepresentation.reset(smoothed);
  _FinalRepresentationIndex = index;
}

// Packs the three laws as the components of one vector; a law that is not set contributes 0. The
// two derivative versions below follow the same rule.
void QelFrFGeneralComb::EvalLaw(double t, QelMathVector& vector) const {
  const auto at = [&](int i) { return _DeformationLaws[i] ? _DeformationLaws[i]->Eval(t) : 0.0; };
  vector = QelMathVector(at(0), at(1), at(2));
}

void QelFrFGeneralComb::EvalFirstDerivativeLaw(double t, QelMathVector& vector) const {
  const auto at = [&](int i) {
    return _DeformationLaws[i] ? _DeformationLaws[i]->EvalFirstDeriv(t) : 0.0;
  };
  vector = QelMathVector(at(0), at(1), at(2));
}

void QelFrFGeneralComb::EvalSecondDerivativeLaw(double t, QelMathVector& vector) const {
  const auto at = [&](int i) {
    return _DeformationLaws[i] ? _DeformationLaws[i]->EvalSecondDeriv(t) : 0.0;
  };
  vector = QelMathVector(at(0), at(1), at(2));
}

// Raises an error when no final representation is set; the index selects which of its normals is
// read.
void QelFrFGeneralComb::FinalEval(double t, QelMathVector& vector) const {
  if (!_FinalRepresentation) QelVyrRaiseNull();
  _FinalRepresentation->EvalNormal(_FinalRepresentationIndex, t, vector);
}

void QelFrFGeneralComb::FinalEvalFirstDerivative(double t, QelMathVector& derivative) const {
  if (!_FinalRepresentation) QelVyrRaiseNull();
  QelMathVector normal;
  _FinalRepresentation->EvalNormalDerivative(_FinalRepresentationIndex, t, normal, derivative);
}

void QelFrFGeneralComb::FinalEvalSecondDerivative(double /*t*/, QelMathVector& /*d*/) const {
  QelVyrnull();
}

// ---- External combs ----

QelFrFExternalComb::QelFrFExternalComb(QelFrFObject* from) : QelFrFGeneralComb(from, 0) {}
QelFrFExternalComb::~QelFrFExternalComb() = default;

void QelFrFExternalComb::SetSupportOrientation(int orientation) {
  QelFrFGeneralComb::SetSupportOrientation(orientation);
}
int QelFrFExternalComb::GetSupportOrientation() const {
  return QelFrFGeneralComb::GetSupportOrientation();
}
void QelFrFExternalComb::SetSupport(QelGeometry* support) {
  QelFrFGeneralComb::SetSupport(support);
}
QelGeometry* QelFrFExternalComb::GetSupport() const { return QelFrFGeneralComb::GetSupport(); }
int QelFrFExternalComb::EvalFirstDerivative(double t, QelMathVector& derivative) const {
  return QelFrFGeneralComb::EvalFirstDerivative(t, derivative);
}
int QelFrFExternalComb::EvalSecondDerivative(double t, QelMathVector& derivative) const {
  return QelFrFGeneralComb::EvalSecondDerivative(t, derivative);
}
// Reports and leaves the point untouched, unlike the general version, which returns the parameter
// as x.
void QelFrFExternalComb::EvalPointOnSupport(double /*t*/, QelMathPoint& /*point*/) const {
  QelVyrnull();
}

// Bodies that a derived class may call explicitly.
const char* QelFrFExternalComb::IsA() const { return "QelFrFExternalComb"; }
// The vector is not written, yet the return value is 0, so the code alone does not tell a caller
// that nothing was evaluated.
int QelFrFExternalComb::Eval(double /*t*/, QelMathVector& /*vector*/) const {
  QelVyrnull();
  return 0;
}
void QelFrFExternalComb::EvalTgtOnSupport(double /*t*/, QelMathVector& /*tangent*/) const {
  QelVyrnull();
}

}  // namespace galvorn
