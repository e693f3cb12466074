/*
 * Evaluates the mean direction of the tangents of two coupled guides, with its derivative, and
 * adds a deformation law to it. A parameter t is shifted to the coupling parameter w, the coupling
 * gives a curve and parameter on each guide, and the unit tangents there are summed and made unit
 * again. In chord mode the part along the line between the two coupled points is also removed. The
 * derivative runs through several steps that share one working record and must keep their order.
 * The curves found by an evaluation are remembered as the start of the next, so even const calls
 * change state.
 */
#include "galvorn/sweep/frame/mean_tangent_function.h"

#include <algorithm>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/interfaces/coupling.h"

namespace galvorn {

// When the coupling, a guide, a curve index or the interval is missing, or the coupling is of
// another type, the constructor returns early with _Complete not set, and the evaluators that ask
// Usable then refuse.
QelMeanTangentFunction::QelMeanTangentFunction(QelFrFObject* from, int level,
                                               QelFrFCoupling* coupling, const int curves[2],
                                               const double interval[2], int mode)
    : QelFrFGeneralComb(from, level), _Coupling(coupling), _Mode(mode) {
  QelVyrOutput::GetOut() << "QelMeanTangentFunction::QelMeanTangentFunction" << '\n';
  if (curves) {
    _Curves[0] = curves[0];
    _Curves[1] = curves[1];
  }
  if (coupling) {
    _Guide[0] = coupling->GetGuide(0);
    _Guide[1] = coupling->GetGuide(1);
  }
  int type = 0;
  if (coupling) coupling->GetCouplingType(type);
  if (!coupling || _Curves[0] == -1 || _Curves[1] == -1 || !_Guide[0] || !_Guide[1] ||
      type != QelFrFCoupling::kImposedPoints || !interval) {
    return;
  }
  _Complete = true;
  // An orientation other than -1 counts as 1, so the value can be used directly as a factor.
  _Orientation[0] = coupling->GetGuideOrientation(0) == -1 ? -1 : 1;
  _Orientation[1] = coupling->GetGuideOrientation(1) == -1 ? -1 : 1;
  SetDefinitionInterval(QelMathInterval(interval[0], interval[1]));
  // The definition interval can be replaced later, while this copy keeps the range of the
  // coupling. CouplingParam needs both.
  _Interval[0] = interval[0];
  _Interval[1] = interval[1];
  _ExtremitySide = -1;
  const QelFrFCompositeCurve* source = _Guide[0] ? _Guide[0] : _Guide[1];
  const QelCurve* first = source->GetCurve(0);
  // The tolerances come from the factory of the guide's first curve. Without such a curve the
  // source stays null.
  _ToleranceSource = first ? first->GetFactory() : nullptr;
  QelMathAttrScaleOption option = GetScaleOption();
  option.SetFlag(1);
  SetScaleOption(option);
}

QelMeanTangentFunction::~QelMeanTangentFunction() {
  // The pointers are borrowed, so they are cleared and not deleted.
  _Coupling = nullptr;
  _Guide[0] = _Guide[1] = nullptr;
  _ToleranceSource = nullptr;
}

// A function over another kind of coupling, or without curves, cannot be evaluated.
bool QelMeanTangentFunction::Usable() const {
  if (_Coupling && _Guide[0] && _Guide[1] && _Complete) return true;
  QelVyrnull();
  return false;
}

// A shift without scaling, so rates by t and by w are equal. With a definition interval from 10 to
// 12 and a coupling interval from 3 to 5, t = 11 gives w = 4.
double QelMeanTangentFunction::CouplingParam(double t) const {
  QelMathInterval interval;
  GetDefinitionInterval(interval);
  return t - interval.GetStart() + _Interval[0];
}

// The curves go both ways: they enter as the curves wanted and leave as those the coupling
// answered with. Callers that pass _Curves itself thereby move the start of the next evaluation.
// Guides beyond the first two start on curve 0, and their results are dropped.
void QelMeanTangentFunction::Couple(double w, int curves[2], QelCrvParam params[2]) const {
  const int n = std::max(2, _Coupling->GetNbGuides());
  std::vector<int> allCurves(n, 0);
  std::vector<QelCrvParam> allParams(n);
  allCurves[0] = curves[0];
  allCurves[1] = curves[1];
  // On the curves asked for: at a joint the coupling would move on to the next curve, and the
  // rates by w would then compare parameters of two curves.
  _Coupling->GetCrvParamsOnAllGuidesInRange(w, allCurves.data(), allParams.data());
  for (int k = 0; k < 2; ++k) {
    curves[k] = allCurves[k];
    params[k] = allParams[k];
  }
}

// Side 0 blends guide 0 and side 1 guide 1, while -1 switches blending off. The end tangents are
// computed here once from the current definition interval, so that interval must be set before
// this call.
void QelMeanTangentFunction::SetExtremityTangentSide(int side) {
  _ExtremitySide = side;
  const int k = side == 0 ? 0 : 1;
  const QelFrFCompositeCurve* guide = _Guide[k];
  if (!_Coupling || !guide || side == -1 || !_Complete) return;
  QelMathInterval interval;
  GetDefinitionInterval(interval);
  // The blended tangents carry the guide's orientation, as its own tangents do.
  auto tangentAt = [&](double t, int curves[2]) {
    QelCrvParam params[2];
    Couple(CouplingParam(t), curves, params);
    QelMathVector tangent;
    guide->Eval(QelFrFCCvParam(curves[k], params[k]), QelCrvEvalCommand::EvalFirstDerivative,
                nullptr, &tangent);
    return tangent * _Orientation[k];
  };
  // The start tangent is read on the previous curve and the end tangent on the next, held within
  // the guide. With three curves, curve 1 uses 0 and 2, curve 0 uses 0 and 1, and curve 2 uses 1
  // and 2. The local arrays keep Couple from moving _Curves.
  int start[2] = {std::max(_Curves[0] - 1, 0), std::max(_Curves[1] - 1, 0)};
  _ExtremityStart = tangentAt(interval.GetStart(), start);
  int end[2] = {_Curves[0] + 1, _Curves[1] + 1};
  for (int g = 0; g < 2; ++g) {
    const int count = _Guide[g]->GetNumberOfCurves();
    if (end[g] >= count) end[g] = count - 1;
  }
  _ExtremityEnd = tangentAt(interval.GetEnd(), end);
}

void QelMeanTangentFunction::EvalPointOnSupport(double t, QelMathPoint& point) const {
  if (!_Coupling || !_Guide[0] || !_Guide[1]) {
    QelVyrnull();
    return;
  }
  QelCrvParam params[2];
  Couple(CouplingParam(t), _Curves, params);
  const QelMathPoint p1 = _Guide[0]->EvalPoint(QelFrFCCvParam(_Curves[0], params[0]));
  const QelMathPoint p2 = _Guide[1]->EvalPoint(QelFrFCCvParam(_Curves[1], params[1]));
  point = QelMathPoint((QelMathVector(p1) + QelMathVector(p2)) * 0.5);
}

// Returns 0 with a vector, or 1 when the function cannot be evaluated. The vector is a unit
// direction plus the law, so with a nonzero law it need not have length 1.
int QelMeanTangentFunction::Eval(double t, QelMathVector& vector) const {
  if (!Usable()) return 1;
  const QelTolerance& tolerance = QelToleranceOf(_ToleranceSource);
  QelMathVector law;
  EvalLaw(t, law);
  const double w = CouplingParam(t);
  QelCrvParam params[2];
  Couple(w, _Curves, params);
  const bool chord = _Mode == kChordMode;
  QelMathVector tangents[2];
  QelMathPoint points[2];
  for (int k = 0; k < 2; ++k) {
    _Guide[k]->Eval(
        QelFrFCCvParam(_Curves[k], params[k]),
        chord ? QelCrvEvalCommand::EvalUpToFirstDerivative : QelCrvEvalCommand::EvalFirstDerivative,
        &points[k], &tangents[k]);
    if (_Orientation[k] == -1) tangents[k] = -tangents[k];
  }
  if (_ExtremitySide != -1) {
    QelMathInterval interval;
    GetDefinitionInterval(interval);
    const double u = (t - interval.GetStart()) / interval.GetLength();
    // The blend replaces the guide's own tangent after the orientation step, because the stored
    // end tangents are already turned. At a quarter of the interval it takes 0.75 of the start and
    // 0.25 of the end.
    tangents[_ExtremitySide == 0 ? 0 : 1] = _ExtremityStart * (1 - u) + _ExtremityEnd * u;
  }
  // Made unit before the sum, so that both guides weigh the same whatever their parametrisation.
  // Tangents (10,0,0) and (0,1,0) give a mean halfway between x and y, not one close to x.
  tangents[0].Normalize();
  tangents[1].Normalize();
  QelMathVector v = tangents[0] + tangents[1];
  v.Normalize();
  if (chord) {
    QelMathVector c = points[1] - points[0];
    if (c.Norm() >= tolerance.GetNoiseLength()) {
      c.Normalize();
      // For a unit c this double product is v less its part along c, which leaves the mean
      // perpendicular to the chord.
      v = c.Cross(v.Cross(c));
      v.Normalize();
    } else {
      QelMathVector derivative;
      // The coupled points nearly coincide, so the chord has no reliable direction. The evaluation
      // with derivative can use the chord's rate of change instead. It adds the law itself, hence
      // the direct return.
      EvalWithDerivative(t, vector, derivative);
      return 0;
    }
  }
  vector = v + law;
  return 0;
}

int QelMeanTangentFunction::EvalFirstDerivative(double t, QelMathVector& derivative) const {
  QelMathVector value;
  return EvalWithDerivative(t, value, derivative);
}

void QelMeanTangentFunction::EvalTgtOnSupport(double t, QelMathVector& tangent) const {
  EvalFirstDerivative(t, tangent);
}

void QelMeanTangentFunction::EvalValueAndDerivative(double t, QelMathVector* value,
                                                    QelMathVector* derivative) const {
  if (value && derivative) {
    EvalWithDerivative(t, *value, *derivative);
  } else if (value) {
    Eval(t, *value);
  } else if (derivative) {
    EvalFirstDerivative(t, *derivative);
  }
}

// The working data of one evaluation with derivative.
struct QelMeanTangentFunction::Derivation {
  double t = 0.0;
  /// The coupling parameter of t.
  double w = 0.0;
  /// The length threshold and the shortest chord that is projected on.
  double eps = 0.0;
  double chordLength = 0.0;
  /// The curves found at w and the coupled parameters there.
  int curves[2] = {0, 0};
  QelCrvParam params[2];
  /// The rates of the coupled parameters by w, signed by the curves' orientations.
  double rates[2] = {0.0, 0.0};
  QelMathPoint points[2];
  QelMathVector tangents[2];
  // Second derivatives keep the guide's own direction and are not turned like the tangents.
  // MeanWithDerivative applies the orientation as a factor.
  QelMathVector seconds[2];
  /// The velocities of the coupled points by w.
  QelMathVector velocities[2];
  /// The unit mean and its derivative.
  QelMathVector mean;
  QelMathVector meanDerivative;
};

// The parameter rates come first because EvalGuides needs them for the velocities, and the mean
// must exist before the chord is projected off. A result of 1 goes with a zero derivative when the
// mean vanishes or lies along the chord.
int QelMeanTangentFunction::EvalWithDerivative(double t, QelMathVector& value,
                                               QelMathVector& derivative) const {
  if (!Usable()) return 1;
  const QelTolerance& tolerance = QelToleranceOf(_ToleranceSource);
  Derivation work;
  work.t = t;
  work.w = CouplingParam(t);
  work.eps = tolerance.GetZeroRatio();
  work.chordLength = tolerance.GetNoiseLength();
  QelMathVector lawFirst, law;
  EvalFirstDerivativeLaw(t, lawFirst);
  EvalLaw(t, law);
  work.curves[0] = _Curves[0];
  work.curves[1] = _Curves[1];
  Couple(work.w, work.curves, work.params);

  CoupledParameterRates(work);
  EvalGuides(work);
  if (!MeanWithDerivative(work)) {
    derivative = QelMathVector();
    return 1;
  }
  // Both results are preset with the plain mean, which is what remains when ProjectOffChord finds
  // no chord and leaves them untouched.
  value = work.mean;
  derivative = work.meanDerivative;
  if (_Mode == kChordMode) {
    switch (ProjectOffChord(work, value, derivative)) {
      case ChordOutcome::kNoChord:
        return 0;  // the mean itself, without the law
      case ChordOutcome::kDegenerate:
        derivative = QelMathVector();
        return 1;
      case ChordOutcome::kProjected:
        break;
    }
  }
  derivative += lawFirst;
  value += law;
  return 0;
}

// The derivatives of the coupled parameters by w, by differences: one-sided of second order
// within a step of the construction interval's ends, central elsewhere.
void QelMeanTangentFunction::CoupledParameterRates(Derivation& work) const {
  const double a = _Interval[0], b = _Interval[1], w = work.w;
  // The step is a ten-thousandth of the interval but at least 1000 times the zero threshold, so
  // that differences do not drown in rounding. An interval of length 10 gives h = 0.001 and h2 =
  // 0.002, unless the threshold is above 0.000001.
  double h = (b - a) * 0.0001;
  double h2 = 2 * h;
  if (1000 * work.eps > h) {
    h = 1000 * work.eps;
    if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_SecurityStep1) h2 = 2000 * work.eps;
  }
  // Each sample starts again from the curves found at w, so that the parameters compared belong to
  // the same curve, and works on a copy that leaves the record unchanged.
  auto coupled = [&](double at, int k) {
    int curves[2] = {work.curves[0], work.curves[1]};
    QelCrvParam params[2];
    Couple(at, curves, params);
    return params[k].GetParam();
  };
  for (int k = 0; k < 2; ++k) {
    const double p = work.params[k].GetParam();
    double& rate = work.rates[k];
    if (w - a < h) {
      // The samples lie ahead of w, because one behind could fall before the start of the
      // interval. For a parameter w * w at w = 1 with h = 0.1 this is (4.84 - 1.44 - 3) / 0.2 = 2,
      // the exact rate.
      rate = (4 * coupled(w + h, k) - coupled(w + h2, k) - 3 * p) / h2;
    } else if (b - w < h) {
      if (GetVyrLevel() >= QelVyrVersionLevel_Blend_MeanTangentFunc_FalseFirstDeriv) {
        // The mirrored form with samples behind w. The same example gives -(3.24 - 0.64 - 3) / 0.2
        // = 2.
        rate = -(4 * coupled(w - h, k) - coupled(w - h2, k) - 3 * p) / h2;
      } else {
        rate =
            k == 0
                ? -(4 * coupled(w - h, 1) - coupled(w - h2, 1) - 3 * work.params[1].GetParam()) / h2
                : 1.0;
      }
    } else {
      rate = (coupled(w + h, k) - coupled(w - h, k)) / h2;
    }
    rate *= _Guide[k]->GetOrientation(work.curves[k]) == -1 ? -1.0 : 1.0;
  }
}

// Both guides on the curves found at w: points, tangents turned by the coupling's orientations,
// second derivatives and velocities. The blended guide takes the blend of its end tangents.
void QelMeanTangentFunction::EvalGuides(Derivation& work) const {
  const bool chord = _Mode == kChordMode;
  for (int k = 0; k < 2; ++k) {
    _Guide[k]->Eval(
        QelFrFCCvParam(work.curves[k], work.params[k]),
        chord ? QelCrvEvalCommand::EvalUpToSecondDerivative
              : QelCrvEvalCommand::EvalFirstDerivative | QelCrvEvalCommand::EvalSecondDerivative,
        &work.points[k], &work.tangents[k], &work.seconds[k]);
    // Taken before the tangent is turned: the coupled point moves along the guide's own direction,
    // whatever orientation the coupling gives its tangent.
    work.velocities[k] = work.tangents[k] * work.rates[k];
    if (_Orientation[k] == -1) work.tangents[k] = -work.tangents[k];
  }
  // The curves found become the start of the next evaluation.
  _Curves[0] = work.curves[0];
  _Curves[1] = work.curves[1];
  if (_ExtremitySide == -1) return;
  QelMathInterval interval;
  GetDefinitionInterval(interval);
  const int k = _ExtremitySide == 0 ? 0 : 1;
  const double u = (work.t - interval.GetStart()) / interval.GetLength();
  work.tangents[k] = _ExtremityStart * (1 - u) + _ExtremityEnd * u;
  // The blend is linear in t, so its derivative is constant. From (1,0,0) to (0,1,0) over a length
  // of 2 it is (-0.5,0.5,0).
  work.seconds[k] = (_ExtremityEnd - _ExtremityStart) / interval.GetLength();
  // The point still moves along its guide: only its tangent is blended, so its velocity stays.
  work.rates[k] = _Orientation[k];
}

// M = U1 + U2 of the unit tangents, and its unit vector with derivative; false when M nearly
// vanishes.
bool QelMeanTangentFunction::MeanWithDerivative(Derivation& work) const {
  QelMathVector units[2], unitDerivatives[2];
  for (int k = 0; k < 2; ++k) {
    const double n = 1.0 / work.tangents[k].Norm();
    units[k] = work.tangents[k] * n;
    // For a guide's own tangent this carries the second derivative by the curve parameter over to
    // w, with the turn of the tangent. For a blended one the rate was set to the orientation, so
    // the two signs multiply to 1 and only the division by the length remains.
    const double c = _Orientation[k] * work.rates[k] * n;
    unitDerivatives[k] = (work.seconds[k] - units[k] * work.seconds[k].Dot(units[k])) * c;
  }
  const QelMathVector mean = units[0] + units[1];
  const double m = mean.Norm();
  // Opposite tangents such as (1,0,0) and (-1,0,0) cancel and leave no mean direction.
  if (m < work.eps) return false;
  work.mean = mean / m;
  const QelMathVector dMean = (unitDerivatives[0] + unitDerivatives[1]) / m;
  work.meanDerivative = dMean - work.mean * dMean.Dot(work.mean);
  return true;
}

// The part of the mean orthogonal to the chord C between the coupled points, W = C x (M x C)
// normalised, with its derivative. A chord too short to project on gives way to its derivative.
QelMeanTangentFunction::ChordOutcome QelMeanTangentFunction::ProjectOffChord(
    const Derivation& work, QelMathVector& value, QelMathVector& derivative) const {
  QelMathVector c = work.points[1] - work.points[0];
  QelMathVector dc = work.velocities[1] - work.velocities[0];
  if (c.Norm() < work.chordLength) {
    if (dc.Norm() < work.eps) {
      QelVyrnull();
      return ChordOutcome::kNoChord;
    }
    // As the coupled points come together, the chord's direction tends to that of its derivative,
    // which takes its place. The rate of this new direction would need second derivatives of the
    // coupled parameters, which are not computed, so it is taken as zero.
    c = dc;
    dc = QelMathVector();
  }
  const QelMathVector& unitMean = work.mean;
  const QelMathVector& dUnitMean = work.meanDerivative;
  const double length = c.Norm();
  const QelMathVector unitChord = c / length;
  const QelMathVector dUnitChord = dc / length - unitChord * (dc / length).Dot(unitChord);
  const QelMathVector n = unitMean.Cross(unitChord);
  // With M = (0.6,0.8,0) and the chord along x, n is (0,0,-0.8) and this gives (0,0.8,0): the part
  // along the chord is gone, and the division by size below makes it (0,1,0).
  const QelMathVector orthogonal = unitChord.Cross(n);
  QelMathVector dOrthogonal;
  if (GetVyrLevel() >= QelVyrVersionLevel_Blend_TopoSweepInfra2) {
    // The product rule on C x (M x C), with one term for the change of M and one for each
    // occurrence of C.
    dOrthogonal = unitChord.Cross(dUnitMean.Cross(unitChord)) + dUnitChord.Cross(n) +
                  unitChord.Cross(unitMean.Cross(dUnitChord));
  } else {
    dOrthogonal = dUnitChord.Cross(n) * 2.0 + unitChord.Cross(unitMean.Cross(dUnitChord));
  }
  const double size = orthogonal.Norm();
  // A mean along the chord leaves nothing perpendicular to it, so no direction can be given.
  if (size < work.eps) return ChordOutcome::kDegenerate;
  value = orthogonal / size;
  // Uses the value just made unit, so it must follow that assignment.
  derivative = dOrthogonal / size - value * (dOrthogonal / size).Dot(value);
  return ChordOutcome::kProjected;
}

// The copy belongs to the caller and shares the coupling and the deformation law pointer or value
// as its setter takes it. It starts on the curves reached by the last evaluation.
QelFrFGeneralComb* QelMeanTangentFunction::Duplicate() const {
  auto* copy = new QelMeanTangentFunction(const_cast<QelMeanTangentFunction*>(this), 0, _Coupling,
                                          _Curves, _Interval, _Mode);
  QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  if (configuration && ::galvorn::GetVyrLevel(configuration) >=
                           QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4) {
    copy->SetSoftwareConfiguration(configuration);
  }
  copy->SetDeformationLaw(GetDeformationLaw());
  copy->SetCombOrientation(GetCombOrientation());
  copy->SetSupportOrientation(GetSupportOrientation());
  QelMathInterval interval;
  GetDefinitionInterval(interval);
  copy->SetDefinitionInterval(interval);
  // Comes after the definition interval, because it evaluates the end tangents at that interval's
  // ends. The constructor leaves blending off, so the copy has to compute them anew.
  copy->SetExtremityTangentSide(_ExtremitySide);
  return copy;
}

}  // namespace galvorn
