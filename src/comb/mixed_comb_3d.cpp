/*
 * Evaluates a comb along a curve from three spline laws, one per axis, that interpolate given
 * vectors at given parameters. At a parameter the laws give a wanted vector, which is projected
 * perpendicular to the local normal and brought to its own former length or to that of an imposed
 * law of norms. When the switch is on, a general comb built on the same laws supplies the
 * direction instead. The laws are shared with it by pointer, so a changed direction means new laws
 * handed over again.
 */
#include "galvorn/comb/mixed_comb_3d.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/comb/tangent_function_3d.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

// `values` sets the number of points, and `params` must hold at least as many, since both are read
// with the same index; only the first coordinate of a parameter point counts.
QelFrF3DMixComb::QelFrF3DMixComb(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                 const QelPCurve* curve, const QelCrvLimits* limits,
                                 const QelMathSetOfPointsND* params,
                                 const QelMathSetOfPointsND* values,
                                 QelMathDirection* /*direction*/)
    : QelFrFComb(factory, curve, limits) {
  if (!_Factory || !params || !values) QelVyrRaiseNull();
  qelfrfcombdebug("QelFrF3DMixComb::QelFrF3DMixComb");
  const int count = values->GetNumberOfPoints();
  std::vector<double> parameters(count);
  std::vector<double> coordinates[3];
  for (int k = 0; k < count; ++k) {
    parameters[k] = params->GetPoint(k)[0];
    for (int axis = 0; axis < 3; ++axis) coordinates[axis].push_back(values->GetPoint(k)[axis]);
  }
  // The whole input is checked before the first law is created, so that a NaN or an infinity
  // raises while the factory holds nothing of this comb.
  for (int k = 0; k < count; ++k) {
    QelRequireFinite(parameters[k], "params", QelInputErrorClass::kOperator);
    for (const std::vector<double>& axis : coordinates) {
      QelRequireFinite(axis[k], "values", QelInputErrorClass::kOperator);
    }
  }
  const QelLawUtilities utilities(_Factory);
  for (int axis = 0; axis < 3; ++axis) {
    _Laws[axis] = _Factory->CreateSplineLaw(count, parameters.data(), coordinates[axis].data());
    if (!_Laws[axis]) QelVyrRaiseNull();
    utilities.SetScaleOption(_Laws[axis], 0, 1, 1);
  }
  QelLaw* axisLaws[3] = {_Laws[0], _Laws[1], _Laws[2]};
  _GeneralComb =
      std::make_unique<Qel3DTangentFunction>(this, 0, axisLaws, _PCurve, &_NormalEvaluator);
  if (configuration &&
      configuration->GetLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4) {
    _GeneralComb->SetSoftwareConfiguration(configuration);
  }
}

QelFrF3DMixComb::~QelFrF3DMixComb() {
  qelfrfcombdebug("QelFrF3DMixComb::~QelFrF3DMixComb");
  // The general comb goes first because it was handed pointers to the laws removed below. The laws
  // of norms are only forgotten: they came from a caller and are not removed here.
  _GeneralComb.reset();
  for (QelSplineLaw*& law : _Laws) {
    if (law && _Factory) _Factory->Remove(law, 0);
    law = nullptr;
  }
  _NormLaw = _NormDerivativeLaw = nullptr;
}

bool QelFrF3DMixComb::IsATypeOf(const QelTypeOfComb& type) const { return type == Qel3DMixComb; }
void QelFrF3DMixComb::SetEvalOnGeneralComb(unsigned char on) { _EvalOnGeneralComb = on; }
void QelFrF3DMixComb::GetEvalOnGeneralComb(unsigned char& on) const { on = _EvalOnGeneralComb; }
QelFrFGeneralComb* QelFrF3DMixComb::GetGeneralComb() const { return _GeneralComb.get(); }

// Maps the curve parameter linearly to the range of the law of norms, backwards unless the
// orientation is 1. With limits [0, 10] and range [2, 6], t = 2.5 gives sigma = 0.25, so p = 3 and
// dp = 0.4 forwards, p = 5 and dp = -0.4 backwards. The two limits must differ, since sigma
// divides by t1 - t0.
void QelFrF3DMixComb::ComputeLawNormParam(double t, double& p, double& dp) const {
  const double t0 = _Limits.GetLow().GetParam();
  const double t1 = _Limits.GetHigh().GetParam();
  const double sigma = (t - t0) / (t1 - t0);
  const double a = _NormRangeStart;
  const double b = _NormRangeEnd;
  const bool forward = _CurveOrientation == 1;
  p = !_NormLaw ? 0.0 : forward ? (1 - sigma) * a + sigma * b : (1 - sigma) * b + sigma * a;
  dp = (b - a) / (t1 - t0) * (forward ? 1.0 : -1.0);
}

// Both laws are kept by pointer and must live as long as the comb evaluates them; `normDerivative`
// may be null. The ends a and b must differ, because the mapping given to the general comb divides
// by b - a.
void QelFrF3DMixComb::ImposeLawOfNorms(QelLaw* norms, QelLaw* normDerivative, double a, double b) {
  if (!norms || !_Factory) QelVyrRaiseNull();
  QelRequireFinite(a, "a", QelInputErrorClass::kOperator);
  QelRequireFinite(b, "b", QelInputErrorClass::kOperator);
  qelfrfcombdebug("QelFrF3DMixComb::ImposeLawOfNorms");
  _NormRangeEnd = b;
  _NormRangeStart = a;
  _NormLaw = norms;
  _NormDerivativeLaw = normDerivative;
  const QelTolerance& tolerance = *GetTolerance();
  double bound = GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep15
                     ? tolerance.GetInfiniteLength()
                     : QelMathInfinite;
  const double epsilon = ParametricEpsilon();
  for (const double end : {a, b}) {
    const double value = norms->Eval(end);
    if (bound > value && value > epsilon) bound = value;
  }
  const double tenUnits = 10.0 * tolerance.GetScale();
  // Lifts short norms so that the shorter end reaches ten scale units. With a scale of 1 and end
  // norms 2 and 5, the bound is 2 and the ratio 5, so the ends evaluate to 10 and 25.
  if (tenUnits > bound) _Ratio = tenUnits / bound;
  if (_GeneralComb) {
    _GeneralComb->SetDefinitionInterval(QelMathInterval(a, b));
    const double t0 = _Limits.GetLow().GetParam();
    const double t1 = _Limits.GetHigh().GetParam();
    // Slope and offset of the inverse of ComputeLawNormParam: limits [0, 10] and range [2, 6] give
    // 2.5 and -5 forwards, taking 3 back to 2.5, and -2.5 and 15 backwards, taking 5 back to 2.5.
    const double slope = static_cast<double>(_CurveOrientation) * (t1 - t0) / (b - a);
    const double map[2] = {slope, (_CurveOrientation > 0 ? t0 : t1) - slope * a};
    _GeneralComb->SetParameterMapping(map);
  }
}

QelMathVector QelFrF3DMixComb::Wanted(double t) const {
  return {_Laws[0]->Eval(t), _Laws[1]->Eval(t), _Laws[2]->Eval(t)};
}

QelMathVector QelFrF3DMixComb::WantedDerivative(double t) const {
  return {_Laws[0]->EvalFirstDeriv(t), _Laws[1]->EvalFirstDeriv(t), _Laws[2]->EvalFirstDeriv(t)};
}

// The ratio scales only a law of norms; a spline law is read at its own ends near them, any other
// law wherever p falls.
void QelFrF3DMixComb::EvalNorm(double t, const QelMathVector& wanted,
                               const QelMathVector& wantedDerivative, double& norm,
                               double& derivative) const {
  // Here V = (3, 4, 0) with V' = (1, 0, 0) gives the norm 5 and the derivative 3 / 5 = 0.6; a null
  // vector gets 0 instead of a division by zero.
  if (!_NormLaw) {
    norm = wanted.Norm();
    derivative = norm > 0.0 ? wanted.Dot(wantedDerivative) / norm : 0.0;
    return;
  }
  double p = 0.0;
  double dp = 0.0;
  ComputeLawNormParam(t, p, dp);
  const double epsilon = ParametricEpsilon();
  // On an ascending range the one-sided tests also clamp: over [0, 1] a p of -0.2 becomes 0 and
  // 1.3 becomes 1, so rounding in the mapping cannot leave the range.
  if (QelCast<QelSplineLaw>(_NormLaw)) {
    if (p - _NormRangeStart < epsilon) {
      p = _NormRangeStart;
    } else if (p - _NormRangeEnd > -epsilon) {
      p = _NormRangeEnd;
    }
  }
  norm = _Ratio * _NormLaw->Eval(p);
  derivative = dp * _Ratio * _NormLaw->EvalFirstDeriv(p);
}

// A raised QelError comes back as a clone, and `error` is null on success. F1, the tangent and the
// normal may already be written when an error is returned, since the derivative of F1 is refused
// after them.
void QelFrF3DMixComb::EvalLocalCoordSystem(std::unique_ptr<QelError>& error, double t, double* f1,
                                           double* tangent, double* f3, double* df1,
                                           double* dTangent, double* df3) const {
  error.reset();
  try {
    EvalLocalCoordSystemInternal(t, f1, tangent, f3, df1, dTangent, df3, _EvalOnGeneralComb);
    DebugLocalCoordSystem(0, t, f1, tangent, f3, df1, dTangent, df3);
  } catch (const QelError& caught) {
    error = caught.Clone();
  }
}

// F1 = nu D / |D| with D the projected wanted vector W (or the general comb's direction G);
// its derivative is (nu / l) W' + (nu' / l - nu (W.W') / l^3) W with l = |W|.
void QelFrF3DMixComb::EvalLocalCoordSystemInternal(double t, double* f1, double* tangent,
                                                   double* f3, double* df1, double* dTangent,
                                                   double* df3, int general) const {
  if (!_Laws[0] || !_Laws[1] || !_Laws[2] || !_PCurve || (general && !_GeneralComb) ||
      _NormalMode) {
    QelVyrRaiseNull();
  }
  const double epsilon = ParametricEpsilon();
  EvalCrvDir(t, tangent, dTangent);
  EvalNormalAndDeriv(t, f3, df3);
  const QelMathVector T = QelMathVector(tangent);
  const QelMathVector N = QelMathVector(f3);
  const QelMathVector dN = df3 ? QelMathVector(df3) : QelMathVector();
  const QelMathVector V = Wanted(t);
  // The normal must have unit length for this projection. The norm is still taken from V: with V =
  // (3, 0, 4) and N = (0, 0, 1), W is (3, 0, 0) but F1 becomes (5, 0, 0) without a law of norms.
  const QelMathVector W = V - V.Dot(N) * N;

  QelMathVector D = W;
  QelMathVector G, H;
  if (general) {
    _GeneralComb->EvalAtCurveParameter(t, G);
    // Keeps the new normal, built from T x G, on the side of the old one. With T = (1, 0, 0) and N
    // = (0, 0, 1), W = (0, 1, 0) gives side 1 and W = (0, -1, 0) gives -1.
    const double side = T.Cross(W).Dot(N) > 0.0 ? 1.0 : -1.0;
    (side * T.Cross(G)).Normalized().GetCoord(f3);
    if (df3 || df1) _GeneralComb->EvalFirstDerivativeAtCurveParameter(t, H);
    if (df3) {
      if (!dTangent) QelVyrnull();
      const QelMathVector dT = dTangent ? QelMathVector(dTangent) : QelMathVector();
      (dT.Cross(G) + T.Cross(H)).GetCoord(df3);
    }
    D = G;
  }
  const QelMathVector dV = WantedDerivative(t);
  double norm = 0.0;
  double normDerivative = 0.0;
  EvalNorm(t, V, dV, norm, normDerivative);
  const double length = D.Norm();
  (norm > epsilon && length > epsilon ? D * (norm / length) : QelMathVector()).GetCoord(f1);

  if (!df1) return;
  // A law of norms may fall to zero: F1 is then null, yet its derivative still follows from nu'.
  // Without a law, a null norm means a null wanted vector, which has no direction to derive.
  if ((norm <= epsilon && !_NormLaw) || length <= epsilon) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "comb direction",
                         QelDescribeValue("at parameter %.17g its norm %g or length %g is not "
                                          "above %g",
                                          t, norm, length, epsilon));
  }
  if (general) {
    (normDerivative * G + norm * H).GetCoord(df1);
    return;
  }
  // Product rule on V - (V.N) N. With V = (3, 0, 4), V' = (1, 0, 0) and a fixed N = (0, 0, 1), dW
  // is (1, 0, 0); nu = 5, nu' = 0.6 and l = 3 then give 5/3 + (0.2 - 5/9) * 3 = 0.6 along X.
  const QelMathVector dW = dV - (dV.Dot(N) + V.Dot(dN)) * N - V.Dot(N) * dN;
  ((norm / length) * dW +
   (normDerivative / length - norm * W.Dot(dW) / (length * length * length)) * W)
      .GetCoord(df1);
}

void QelFrF3DMixComb::EvalDirectionForG2(double t, double* g2) const {
  QelMathVector().GetCoord(g2);
  QelFrFComb::EvalDirectionForG2(t, g2);
}

void QelFrF3DMixComb::ComputeG2Laws(double t, double length, double& along, double& across) const {
  QelFrFComb::ComputeG2Laws(t, length, along, across);
  if (!_NormDerivativeLaw || length == 0.0) return;  // a null G1 vector has a null G2 vector
  double p = 0.0;
  double dp = 0.0;
  ComputeLawNormParam(t, p, dp);
  // Only `along` is replaced; a law value of 8 at a G1 length of 2 gives 8 / 4 = 2.
  along = _NormDerivativeLaw->Eval(p) / (length * length);
}

void QelFrF3DMixComb::ComputeDeformDataFromDir(std::unique_ptr<QelError>& error,
                                               const QelCrvParam& /*param*/,
                                               const QelMathVector& /*target*/, double& norm,
                                               double& angleDir, double& angleDeform) const {
  error.reset();
  norm = 1.0;
  angleDir = angleDeform = 0.0;
}

// A direction past the last parameter of the axis laws is appended after it, so that it is
// taken as it is everywhere else.
void QelFrF3DMixComb::SetDirection(const QelCrvParam& param, const QelMathVector& direction) {
  qelfrfcombdebug("QelFrF3DMixComb::SetDirection");
  QelRequireFinite(param.GetParam(), "param", QelInputErrorClass::kOperator);
  QelRequireFinite(direction, "direction", QelInputErrorClass::kOperator);
  const double t = param.GetParam();
  if (!_Laws[0] || !_Laws[1] || !_Laws[2]) QelVyrRaiseNull();
  // The first law's parameters stand for all three, which are built on one array. They are read
  // into `merged` before that law is removed.
  const std::vector<double>& former = _Laws[0]->GetParams();
  const double epsilon = ParametricEpsilon();
  const double lengthEpsilon = LengthEpsilon();
  std::vector<double> merged;
  int imposed = -1;
  for (const double q : former) {
    const double window = std::max(std::fabs(q) * lengthEpsilon, epsilon);
    // A parameter within the window keeps its place and takes the new direction; otherwise t goes
    // in before the first larger one. From {0, 1, 2}, t = 1 leaves the list as it is with index 1,
    // t = 1.5 gives {0, 1, 1.5, 2} with index 2, and t = 3 is appended with index 3. The former
    // parameters must ascend.
    if (std::fabs(q - t) < window) {
      imposed = static_cast<int>(merged.size());
      merged.push_back(q);
    } else if (q > t && imposed < 0) {
      imposed = static_cast<int>(merged.size());
      merged.push_back(t);
      merged.push_back(q);
    } else {
      merged.push_back(q);
    }
  }
  if (imposed < 0) {
    imposed = static_cast<int>(merged.size());
    merged.push_back(t);
  }
  if (!_Factory) return;
  const int count = static_cast<int>(merged.size());
  std::vector<double> values[3];
  // The old laws are sampled before any is removed, so that the new ones pass through the former
  // directions at the other parameters. The value read at the imposed index is overwritten below.
  for (int axis = 0; axis < 3; ++axis) {
    for (const double q : merged) values[axis].push_back(_Laws[axis]->Eval(q));
  }
  values[0][imposed] = direction.GetX();
  values[1][imposed] = direction.GetY();
  values[2][imposed] = direction.GetZ();
  const QelLawUtilities utilities(_Factory);
  for (int axis = 0; axis < 3; ++axis) {
    _Factory->Remove(_Laws[axis], 0);
    _Laws[axis] = _Factory->CreateSplineLaw(count, merged.data(), values[axis].data());
    utilities.SetScaleOption(_Laws[axis], 0, 1, 1);
  }
  if (_GeneralComb) {
    QelLaw* axisLaws[3] = {_Laws[0], _Laws[1], _Laws[2]};
    // The pointers handed over earlier were those of the removed laws.
    _GeneralComb->SetLaws(axisLaws);
  }
}

unsigned char QelFrF3DMixComb::IsDefined() const {
  if (!_Laws[0] || !_Laws[1] || !_Laws[2]) {
    QelVyrnull();
    return 0;
  }
  const double epsilon = ParametricEpsilon();
  // Tests the wanted vector at the laws' own parameters, not between them; one null vector is
  // enough to make the comb undefined.
  for (const double q : _Laws[0]->GetParams()) {
    if (Wanted(q).SquareNorm() <= epsilon * epsilon) return 0;
  }
  return 1;
}

double QelFrF3DMixComb::GetAngularDeviation(const QelCrvLimits* /*range*/) const {
  return AngleEpsilon();
}

void QelFrF3DMixComb::GetMinMaxCombLength(double& minimum, double& maximum) const {
  SampleCombLengths(minimum, maximum);
}

void QelFrF3DMixComb::Dump() const {
  const QelTolerance& tolerance = QelToleranceOf(GetFactory());
  const double scale = tolerance.GetScale();
  const double unscale = scale != 0.0 ? 1.0 / scale : 1.0;
  const double t0 = _Limits.GetLow().GetParam();
  const double t1 = _Limits.GetHigh().GetParam();
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const char* stars = "*******************************************";
  DumpPlacement(out, "     Dump  d'un QelFrF3DMixComb.", _PCurve, scale);
  const char* axes[3] = {"  Il a une de loi suivant X.", "  Il a une de loi suivant Y.",
                         "  Il a une de loi suivant Z."};
  // The factors follow the unit of the law. A direction has no length, so only its derivative per
  // unit of parameter is multiplied by the scale, while a norm is a length and is divided by it.
  // At a scale of 1000, a direction derivative of 0.002 prints as 2 and a norm of 500 as 0.5.
  const auto block = [&](const QelLaw* law, double valueFactor, double derivativeFactor) {
    out << "   Debut -> Point = " << law->Eval(t0) * valueFactor
        << "  Derivee = " << law->EvalFirstDeriv(t0) * derivativeFactor << "\n";
    out << "   Fin   -> Point = " << law->Eval(t1) * valueFactor
        << "  Derivee = " << law->EvalFirstDeriv(t1) * derivativeFactor << "\n";
  };
  for (int axis = 0; axis < 3; ++axis) {
    if (!_Laws[axis]) continue;
    out << axes[axis] << "\n";
    block(_Laws[axis], 1.0, scale);
  }
  if (_NormLaw) {
    out << "  Il a une de loi de norme."
        << "\n";
    block(_NormLaw, unscale, 1.0);
  } else {
    out << "  Il n'a pas de loi de norme."
        << "\n";
  }
  if (_NormDerivativeLaw) {
    out << "  Il a une de loi de Dérivée de norme en V."
        << "\n";
    block(_NormDerivativeLaw, 1.0, 1.0);
  } else {
    out << "  Il n'a pas de loi de dérivée de norme."
        << "\n";
  }
  out << "\n"
      << "  Orientation de la courbe : " << _CurveOrientation << " et du peigne : " << _Orientation
      << "\n";
  out << "  Deformation angulaire max : " << GetAngularDeviation() << "\n";
  out << "  Il est defini par : " << (_Laws[0] ? _Laws[0]->GetNumberOfPoints() : 0)
      << " directions."
      << "\n";
  out << "  Evaluation au Debut Milieu Fin "
      << "\n";
  for (const double t : {t0, 0.5 * (t0 + t1), t1}) {
    double g1[3] = {};
    EvalDirectionForG1(t, g1);
    out << " en iT " << t * unscale << " dir=" << QelMathPoint(QelMathVector(g1) * unscale) << "\n";
  }
  // Twelve points at equal steps, both limits included: on [0, 22] they are 0, 2, 4 and so on to
  // 22.
  for (int i = 0; i < 12; ++i) {
    const double t = t0 + (i / 11.0) * (t1 - t0);
    double g1[3] = {};
    EvalDirectionForG1(t, g1);
    out << " 3DMixComb(" << t * unscale << "= =" << QelMathPoint(QelMathVector(g1) * unscale)
        << "\n";
  }
  out << "\n"
      << " VVVVVVVVVVV  Herite de VVVVVVVVVVV "
      << "\n";
  QelFrFComb::Dump();
  out << "\n"
      << " MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"
      << "\n";
  if (_GeneralComb) _GeneralComb->Debug();
  out << stars << "\n";
}

}  // namespace galvorn
