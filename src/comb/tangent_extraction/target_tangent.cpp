// The tangent extraction: construction, options and the target tangent at a point of the curve.

#include <algorithm>
#include <cmath>

#include "galvorn/comb/tangent_extraction.h"
#include "galvorn/core/object.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

// ---- Construction ----

QelFrFExtractTangentMultiForm::QelFrFExtractTangentMultiForm(
    QelSoftwareConfiguration* configuration, QelPCurve* pcurve, const QelCrvLimits* limits,
    int orientation, double tolerance, int iso) {
  // Mode -1 makes EvalTargetTangent follow a partial of the support. An iso of 1 or -1 takes the U
  // partial, other values the V partial, and a negative one reverses it, so -2 gives minus the
  // unit V partial.
  Init(configuration, pcurve, limits, orientation, tolerance);
  _TargetMode = -1;
  _IsoOption = iso;
}

QelFrFExtractTangentMultiForm::QelFrFExtractTangentMultiForm(
    QelSoftwareConfiguration* configuration, QelPCurve* pcurve, const QelCrvLimits* limits,
    int orientation, double tolerance, const QelMathVector* first, const QelMathVector* second,
    const QelMathVector* fixed) {
  // The vectors are checked before Init takes a reference on the configuration, since a raise
  // after that point would leave the reference held.
  if (first) QelRequireFinite(*first, "first", QelInputErrorClass::kOperator);
  if (second) QelRequireFinite(*second, "second", QelInputErrorClass::kOperator);
  if (fixed) QelRequireFinite(*fixed, "fixed", QelInputErrorClass::kOperator);
  Init(configuration, pcurve, limits, orientation, tolerance);
  // The mode records which ends carry an imposed vector: 0 for none, 1 for the first, 2 for the
  // second and 3 for both.
  _TargetMode = 0;
  if (first) {
    _TargetMode = 1;
    _V1 = *first;
    _Norm1 = first->Norm();
  }
  if (second) {
    _TargetMode = first ? 3 : 2;
    _V2 = *second;
    _Norm2 = second->Norm();
  }
  // The pointer is kept and read at each evaluation, so the caller's vector must outlive this
  // object and its copies.
  _FixedTarget = fixed;
  // ApplyNorm divides by this reference. Norms 2 and 5 give 2, while 0 and 5 give 5, because a
  // null norm can't serve as divisor.
  if (_TargetMode == 3) {
    const double epsilon = QelToleranceOf(_Factory).GetZeroRatio();
    const double smaller = std::min(_Norm1, _Norm2);
    _ReferenceNorm = smaller > epsilon ? smaller : std::max(_Norm1, _Norm2);
  }
}

QelFrFExtractTangentMultiForm::QelFrFExtractTangentMultiForm(
    QelSoftwareConfiguration* configuration, QelPCurve* pcurve, const QelCrvLimits* limits,
    int orientation, double tolerance, const QelMathDirection* direction) {
  if (direction) QelRequireFinite(*direction, "direction", QelInputErrorClass::kOperator);
  Init(configuration, pcurve, limits, orientation, tolerance);
  _TargetMode = 0;
  // In mode 0 this vector doesn't shape the target. It only decides which of two opposite
  // directions is kept.
  if (direction) _V1 = *direction;
}

QelFrFExtractTangentMultiForm::QelFrFExtractTangentMultiForm(
    const QelFrFExtractTangentMultiForm& other)
    : QelVyrVirtual(other) {
  *this = other;
}

QelFrFExtractTangentMultiForm& QelFrFExtractTangentMultiForm::operator=(
    const QelFrFExtractTangentMultiForm& other) {
  if (this == &other) return *this;
  // The new reference is taken in a local before the old one is released. At the end the local
  // hands it to the member without counting it again.
  QelSoftwareConfiguration* configuration = nullptr;
  QelSoftwareConfigurationModifyRef(configuration, other._Configuration);
  QelSoftwareConfigurationModifyRef(_Configuration, nullptr);
  // Every field but the configuration reference, which each holds for itself.
  _Tolerance = other._Tolerance;
  _Ratio = other._Ratio;
  _Orientation = other._Orientation;
  _TargetMode = other._TargetMode;
  _IsoOption = other._IsoOption;
  _FixedTarget = other._FixedTarget;
  _Factory = other._Factory;
  _Support = other._Support;
  _PCurve = other._PCurve;
  _InputCurve = other._InputCurve;
  _InputMultiForm = other._InputMultiForm;
  _LawOfNorms = other._LawOfNorms;
  _SecondLaw = other._SecondLaw;
  _FirstLaw = other._FirstLaw;
  _TwinOption = other._TwinOption;
  // A side already chosen by AngleLawTarget goes with the copy, which then doesn't choose again
  // from its own first parameter.
  _SideSign = other._SideSign;
  _Degree = other._Degree;
  _NormInterpolation = other._NormInterpolation;
  _ImposeNormValues = other._ImposeNormValues;
  _LawOfNormsOption = other._LawOfNormsOption;
  _TriangularMode = other._TriangularMode;
  _Norm1 = other._Norm1;
  _Norm2 = other._Norm2;
  _ReferenceNorm = other._ReferenceNorm;
  _MinimalNorm = other._MinimalNorm;
  _LawStart = other._LawStart;
  _LawEnd = other._LawEnd;
  _FreeStart = other._FreeStart;
  _FreeEnd = other._FreeEnd;
  _StartParameter = other._StartParameter;
  _EndParameter = other._EndParameter;
  _V1 = other._V1;
  _V2 = other._V2;
  _Result = other._Result;
  _Configuration = configuration;
  return *this;
}

QelFrFExtractTangentMultiForm::~QelFrFExtractTangentMultiForm() {
  // The configuration is the one reference given back here. Curves, laws and the law built by
  // ComputeErrorLaw are not deleted.
  QelSoftwareConfigurationModifyRef(_Configuration, nullptr);
}

void QelFrFExtractTangentMultiForm::Init(QelSoftwareConfiguration* configuration, QelPCurve* pcurve,
                                         const QelCrvLimits* limits, int orientation,
                                         double tolerance) {
  // Before the configuration is referenced: a constructor that raises never runs its destructor.
  if (limits) QelRequireFiniteLimits(*limits, "limits", QelInputErrorClass::kOperator);
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  QelSoftwareConfigurationModifyRef(_Configuration, configuration);
  // The lines below allow for this call returning: without a curve the factory and support become
  // null, and the evaluations test for a missing support or curve.
  if (!pcurve || !limits) QelVyrnull();
  _PCurve = pcurve;
  _Factory = pcurve ? pcurve->GetFactory() : nullptr;
  _Support = pcurve ? pcurve->GetSupport() : nullptr;
  if (limits) limits->GetExtremities(_StartParameter, _EndParameter);
  _Orientation = orientation;
  _Tolerance = tolerance;
}

// ---- Options ----

void QelFrFExtractTangentMultiForm::ImposeLawOfNorms(QelLaw* law, double a, double b) {
  // Both bounds are checked before a field changes, so a raise leaves the former law in place.
  QelRequireFinite(a, "a", QelInputErrorClass::kOperator);
  QelRequireFinite(b, "b", QelInputErrorClass::kOperator);
  _LawOfNorms = law;
  _LawStart = a;
  _LawEnd = b;
  // Interpolation takes precedence over a law of norms in the evaluations, so it must be switched
  // off for the new law to be read.
  _NormInterpolation = 0;
  _ImposeNormValues = 1;
}

void QelFrFExtractTangentMultiForm::ImposeLaws(QelLaw* first, QelLaw* second, QelLaw* norms,
                                               double a, double b) {
  QelRequireFinite(a, "a", QelInputErrorClass::kOperator);
  QelRequireFinite(b, "b", QelInputErrorClass::kOperator);
  // In mode 3 a first law replaces the blend of the two vectors by the angles of AngleLawTarget,
  // and the second law is then an angle too. Without a first law, the second is a correction along
  // the normal.
  _FirstLaw = first;
  _SecondLaw = second;
  _LawOfNorms = norms;
  _LawStart = a;
  _LawEnd = b;
  _ImposeNormValues = 1;
}

void QelFrFExtractTangentMultiForm::ImposeMinimalNorm(double norm) {
  QelRequireFinite(norm, "norm", QelInputErrorClass::kOperator);
  _MinimalNorm = norm;
  _ImposeNormValues = 1;
}

void QelFrFExtractTangentMultiForm::ComputeLawOfNorms(int option) {
  // Interpolating norms needs an imposed vector at both ends, which is mode 3.
  if (_TargetMode != 3) return;
  _NormInterpolation = 1;
  const double epsilon = QelToleranceOf(_Factory).GetZeroRatio();
  const bool first = _Norm1 > epsilon;
  const bool second = _Norm2 > epsilon;
  // The vectors become unit while _Norm1 and _Norm2 keep the lengths, so that direction and length
  // can be interpolated separately.
  if (first) _V1 = _V1 * (1.0 / _V1.Norm());
  if (second) _V2 = _V2 * (1.0 / _V2.Norm());
  if (!first && !second) {
    throw QelFrFOpeInputError(0x2000a, "QelFrFExtractTangentMultiForm", "ComputeLawOfNorms");
  }
  // A null vector borrows the direction of the other, and its norm stays null. With _V1 null and
  // _V2 = (0,0,4), both become (0,0,1) and the norms remain 0 and 4.
  if (!first) _V1 = _V2;
  if (!second) _V2 = _V1;
  _LawOfNormsOption = option;
}

void QelFrFExtractTangentMultiForm::ComputeErrorLaw() {
  // Cleared first, so that an early return leaves no correction from a former call.
  _SecondLaw = nullptr;
  const double w0 = _StartParameter.GetParam();
  const double w1 = _EndParameter.GetParam();
  if (!_PCurve || _FixedTarget || _TargetMode == 0 ||
      std::abs(w1 - w0) < QelToleranceOf(_Factory).GetNoiseLength()) {
    return;
  }
  const QelMathVector n0 = SupportNormal(_StartParameter);
  const QelMathVector n1 = SupportNormal(_EndParameter);
  // The product of the unit vector with the normal is the sine of its angle above the tangent
  // plane: 30 degrees gives 0.5. An end without an imposed vector gets 0.
  const double e0 = _TargetMode == 1 || _TargetMode == 3 ? _V1.Normalized().Dot(n0) : 0.0;
  const double e1 = _TargetMode == 2 || _TargetMode == 3 ? _V2.Normalized().Dot(n1) : 0.0;
  const double parameters[2] = {w0, w1};
  const double values[2] = {e0, e1};
  // A law of the factory, which keeps it.
  _SecondLaw = _Factory->CreateSplineLaw(2, parameters, values);
}

// ---- The target ----

double QelFrFExtractTangentMultiForm::ModelScale() const {
  return QelToleranceOf(_Factory).GetScale();
}

/// The scale of the length rule: the model scale from the level that makes it follow the model.
double QelFrFExtractTangentMultiForm::LengthRuleScale() const {
  return GetVyrLevel(_Configuration) >= QelVyrVersionLevel_Sweep_XScaleStep15 ? ModelScale() : 1.0;
}

double QelFrFExtractTangentMultiForm::RelativePosition(double w) const {
  const double w0 = _StartParameter.GetParam();
  const double w1 = _EndParameter.GetParam();
  // A degenerate interval counts as its start instead of being divided by. Otherwise limits 2 and
  // 6 put w = 3 at 0.25, and a w outside the limits is not clamped.
  if (std::abs(w1 - w0) < QelToleranceOf(_Factory).GetNoiseLength()) return 0.0;
  return (w - w0) / (w1 - w0);
}

/// From the level that takes them so, partials that are only the rounding of coordinates far out
/// vanish, and the normal and unit partials beside a pole are their limits.
QelNullPartial QelFrFExtractTangentMultiForm::NullPartialRule() const {
  return GetVyrLevel(_Configuration) >= QelVyrVersionLevel_TangentExtraction_PartialsAboveRounding
             ? QelNullPartial::kCoordinateRounding
             : QelNullPartial::kNoiseLength;
}

QelMathVector QelFrFExtractTangentMultiForm::SupportNormal(const QelCrvParam& parameter) const {
  QelMathVector normal;
  // Without a support or a curve the caller receives the default vector, with no error raised
  // here.
  if (!_Support || !_PCurve) return normal;
  _Support->EvalNormal(_PCurve->EvalSurParam(parameter), normal, NullPartialRule());
  return normal;
}

// A direction t and a norm are chosen first, then the normal correction is added, and ApplyNorm
// sets the length last. The length of t up to that point matters only for its weight against the
// correction.
void QelFrFExtractTangentMultiForm::EvalTargetTangent(const QelCrvParam& parameter,
                                                      QelMathVector& tangent) const {
  if (!_Support || !_PCurve) {
    QelVyrnull();
    return;
  }
  const double w = parameter.GetParam();
  const double s = RelativePosition(w);
  // Three positions are in use: w on the curve, s relative to its limits for blending, and u as
  // the argument of the imposed laws.
  const double u = LawArgument(s);
  double norm = 1.0;
  QelMathVector t;
  QelMathVector N;
  bool haveNormal = false;

  // A fixed target needs no surface evaluation here. The normal is left for later, in case a
  // correction asks for it.
  if (_FixedTarget && !_FirstLaw) {
    t = *_FixedTarget;
    if (_TargetMode == 3 && _NormInterpolation) {
      norm = InterpolatedNorm(s);
    } else if (_LawOfNorms) {
      norm = _LawOfNorms->Eval(u);
    }
  } else {
    const QelSurParam uv = _PCurve->EvalSurParam(parameter);
    const QelNullPartial rule = NullPartialRule();
    // A failed normal becomes the zero vector, so the projections below leave V unchanged and the
    // cross product of mode 0 gives zero.
    if (!_Support->EvalNormal(uv, N, rule)) N = QelMathVector();
    haveNormal = true;
    QelMathVector Su;
    QelMathVector Sv;
    _Support->EvalFirstDeriv(uv, Su, Sv);
    switch (_TargetMode) {
      case -1: {
        t = _IsoOption == 1 || _IsoOption == -1 ? Su : Sv;
        t.NormalizeOrZero();
        if (_IsoOption < 0) t = t * -1.0;
        break;
      }
      case 0: {
        // The direction of the curve is rebuilt from unit partials, then crossed with the normal
        // to lie across the curve in the tangent plane. With C = (1,0,0) and N = (0,0,1), t is
        // (0,-1,0), and a _V1 of (0,1,0) turns it to (0,1,0).
        QelUVDerivatives derivatives;
        _PCurve->EvalUVDerivatives(parameter, 1, derivatives);
        QelMathVector unitU = Su.Normalized(), unitV = Sv.Normalized();
        if (GetVyrLevel(_Configuration) >=
            QelVyrVersionLevel_TangentExtraction_UnitPartialsAtPoles) {
          // Near a pole a partial can vanish and give no direction by normalising, so from this
          // level the support supplies the unit partials itself.
          _Support->EvalUnitPartials(uv, unitU, unitV, rule);
        }
        const QelMathVector C = unitU * derivatives[1].GetX() + unitV * derivatives[1].GetY();
        t = C.Cross(N);
        if (t.Dot(_V1) < 0.0) t = t * -1.0;
        break;
      }
      case 1:
      case 2: {
        const QelMathVector& V = _TargetMode == 1 ? _V1 : _V2;
        // Removing the part along N puts the vector in the tangent plane: (1,0,1) with N = (0,0,1)
        // becomes (1,0,0).
        t = V - N * V.Dot(N);
        break;
      }
      default: {
        if (_FirstLaw) {
          // N and norm are passed by reference, and both can come back changed.
          t = AngleLawTarget(parameter, u, N, norm);
        } else {
          // The blend is linear in s: at 0.25 it is three quarters of _V1 and one quarter of _V2.
          // It is projected afterwards, because the normal varies along the curve.
          const QelMathVector V = _V1 * (1.0 - s) + _V2 * s;
          if (_NormInterpolation) {
            norm = InterpolatedNorm(s);
          } else if (_LawOfNorms) {
            norm = _LawOfNorms->Eval(u);
          }
          t = V - N * V.Dot(N);
        }
        break;
      }
    }
  }
  // This correction is read at w, not at u, because ComputeErrorLaw builds its law on the curve's
  // own parameters. With a first law the second has already served as an angle.
  if (_SecondLaw && !_FirstLaw) {
    if (!haveNormal) N = SupportNormal(parameter);
    t = t + N * _SecondLaw->Eval(w);
  }
  EvalTargetTangentApplyNorm(1, norm, t);
  tangent = t;
}

/// cos a2 (sin a1 T + cos a1 B) + sin a2 N, with a1, a2 and the norm read from the laws at u. B is
/// the fixed vector, or N x T turned once for all to the side of the imposed vector nearer w;
/// N is the normal of that frame.
QelMathVector QelFrFExtractTangentMultiForm::AngleLawTarget(const QelCrvParam& parameter, double u,
                                                            QelMathVector& N, double& norm) const {
  if (!_SecondLaw || !_LawOfNorms) QelVyrnull();
  QelMathVector T = _PCurve->EvalFirstDeriv(parameter);
  T.NormalizeOrZero();
  if (_Orientation == -1) T = T * -1.0;
  QelMathVector B;
  if (_FixedTarget) {
    B = _FixedTarget->Normalized();
    N = T.Cross(B);
    N.NormalizeOrZero();
  } else {
    B = N.Cross(T);
    // The first evaluation fixes the side for those that follow, even though the method is const,
    // so that B doesn't flip along the curve. At equal distance from both ends _V2 is the
    // reference.
    if (_SideSign == 0) {
      const double w = parameter.GetParam();
      const double w0 = _StartParameter.GetParam();
      const double w1 = _EndParameter.GetParam();
      const QelMathVector& reference = std::abs(w - w1) > std::abs(w - w0) ? _V1 : _V2;
      _SideSign = B.Dot(reference) < 0.0 ? -1 : 1;
    }
    // B and N are reversed together, which keeps B equal to N x T.
    if (_SideSign == -1) {
      B = B * -1.0;
      N = N * -1.0;
      N.NormalizeOrZero();
    }
  }
  const double alpha1 = _FirstLaw->Eval(u);
  const double alpha2 = _SecondLaw ? _SecondLaw->Eval(u) : 0.0;
  if (_LawOfNorms) norm = _LawOfNorms->Eval(u);
  // With both angles 0 the result is B. A first angle of a quarter turn gives T, and a second one
  // gives N.
  return (T * std::sin(alpha1) + B * std::cos(alpha1)) * std::cos(alpha2) + N * std::sin(alpha2);
}

// Without a fixed target or the triangular mode, the vector passed in is kept as the direction and
// only rescaled.
void QelFrFExtractTangentMultiForm::EvalTargetTangent(double w, QelMathVector& tangent) const {
  double norm = 1.0;
  if (_FixedTarget) {
    tangent = *_FixedTarget;
    if (_TargetMode == 3 && _NormInterpolation) {
      const double range = _FreeEnd - _FreeStart;
      const double s = std::abs(range) < QelToleranceOf(_Factory).GetNoiseLength()
                           ? 0.0
                           : (w - _FreeStart) / range;
      norm = InterpolatedNorm(s);
    } else if (_LawOfNorms) {
      // The free range is never set: the law is read at w itself, as in the triangular mode.
      norm = _LawOfNorms->Eval(w);
    }
  } else if (_TriangularMode) {
    if (!_SecondLaw || !_LawOfNorms) QelVyrnull();
    // The normal is taken at the start parameter whatever w is, so the whole range is projected on
    // one plane.
    const QelMathVector N = SupportNormal(_StartParameter);
    const double range = _LawEnd - _LawStart;
    const double s = range != 0.0 ? (w - _LawStart) / range : 0.0;
    const QelMathVector V = _V1 * (1.0 - s) + _V2 * s;
    if (_LawOfNorms) norm = _LawOfNorms->Eval(w);
    tangent = V - N * V.Dot(N);
  }
  EvalTargetTangentApplyNorm(0, norm, tangent);
}

void QelFrFExtractTangentMultiForm::EvalTargetTangentApplyNorm(int check, double norm,
                                                               QelMathVector& tangent) const {
  const double n = tangent.Norm();
  // A null vector has no direction to scale and is returned as it came. With the check on, vectors
  // within the zero ratio count as null, otherwise only an exact zero does.
  if (check != 0 ? n <= QelToleranceOf(_Factory).GetZeroRatio() : n == 0.0) return;
  tangent = tangent * (1.0 / n);
  // Two null imposed vectors give a reference norm of 0, which only means there is no width to
  // scale the strip to: the norms are then taken as they are.
  const double reference = _ReferenceNorm > 0.0 ? _ReferenceNorm : 1.0;
  // Norm 5 with reference 2 gives 2.5. Without interpolation or a law the vector stays unit before
  // the length rule.
  if (_NormInterpolation || _LawOfNorms) tangent = tangent * (norm / reference);
  // The length grows with the tolerance but has a floor. At scale 1, a tolerance of 0.001 gives
  // about 2.3, so 10 is used, while 0.01 gives about 22.9.
  const double k = std::max(10.0 * LengthRuleScale(), 2.0 * _Tolerance / 0.000872);
  tangent = tangent * k;
}

}  // namespace galvorn
