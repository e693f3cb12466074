/*
 * Interpolates a comb through directions given at parameters along a curve, with a quintic
 * polynomial per coordinate on each segment. The setters change the stored sets and clear
 * _IsUpToDate; the next evaluation runs Update, which refills the first and second derivatives
 * before LocalEvalG1Direction reads them. EvalFrame joins the interpolated direction with the
 * curve tangent to form the local frame. Once an extrusion direction is set, the frame comes from
 * that direction and the tangent instead, and several methods fall back on the base class. The
 * parameters must stay in ascending order, since the segment searches rely on it.
 */
#include "galvorn/comb/comb_3d.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/hermite.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

// Parameters are stored as points whose first coordinate is the value.
double Param(const QelMathSetOfPointsND& params, int i) { return params.GetPoint(i)[0]; }

/// Raises 0x20008 naming the set unless every coordinate of every point is finite.
void RequireFiniteCoordinates(const QelMathSetOfPointsND& set, const char* what) {
  const double* coordinates = set.GetCoords();
  const int count = set.GetNumberOfPoints() * set.GetDimension();
  for (int i = 0; i < count; ++i) {
    QelRequireFinite(coordinates[i], what, QelInputErrorClass::kOperator);
  }
}

}  // namespace

// The base is complete before these checks run, so when one of them raises, the base destructor
// still unlocks the curve. At least two directions are needed to make one segment.
QelFrF3DComb::QelFrF3DComb(QelGeoFactory* factory, const QelCurve* curve,
                           const QelMathSetOfPointsND* params,
                           const QelMathSetOfPointsND* directions)
    : QelFrFComb(factory, curve, nullptr) {
  if (!params || !directions) QelVyrRaiseNull();
  const int count = directions->GetNumberOfPoints();
  if (count != params->GetNumberOfPoints() || count < 2) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "comb directions",
                         QelDescribeValue("%d directions for %d parameters, where as many and at "
                                          "least 2 are needed",
                                          count, params->GetNumberOfPoints()));
  }
  RequireFiniteCoordinates(*params, "comb parameters");
  RequireFiniteCoordinates(*directions, "comb directions");
  // The comb works on its own copies, so points that SetDirection inserts later do not show up in
  // the caller's sets.
  _Params = std::make_unique<QelMathSetOfPointsND>(*params);
  _Directions = std::make_unique<QelMathSetOfPointsND>(*directions);
  // The derivative sets need one point for each direction, because the evaluation reads all three
  // sets with the same index. The flags start at 0: no derivative is imposed.
  _FirstDerivatives = std::make_unique<QelMathSetOfPointsND>(3, count);
  _SecondDerivatives = std::make_unique<QelMathSetOfPointsND>(3, count);
  _FirstDerivatives->SetNumberOfPoints(count);
  _SecondDerivatives->SetNumberOfPoints(count);
  _ImposedDerivatives.assign(count, 0);
  if (curve) {
    // The limits run from the first to the last parameter, replacing those the base took from the
    // curve.
    _Limits = QelCrvLimits(curve->CreateParam(Param(*_Params, 0)),
                           curve->CreateParam(Param(*_Params, count - 1)));
  }
}

QelFrF3DComb::~QelFrF3DComb() = default;

bool QelFrF3DComb::IsATypeOf(const QelTypeOfComb& type) const { return type == Qel3DComb; }

void QelFrF3DComb::SetDirection(const QelCrvParam& param, const QelMathVector& direction) {
  QelRequireFinite(param.GetParam(), "param", QelInputErrorClass::kOperator);
  QelRequireFinite(direction, "direction", QelInputErrorClass::kOperator);
  if (!_Params || !_Directions || !_FirstDerivatives || !_SecondDerivatives) QelVyrRaiseNull();
  // Cleared so that the next evaluation runs the interpolation again with the changed direction.
  _IsUpToDate = 0;
  const double t = param.GetParam();
  QelMathVector d = direction;
  if (_NormalizeDirection == 1) {
    const double length = direction.Norm();
    // A shorter vector cannot be normalised reliably, so it is refused before any of the sets is
    // changed.
    if (length < LengthEpsilon()) {
      QelRaiseInvalidValue(QelInputErrorClass::kOperator, "comb direction",
                           QelDescribeValue("its length %g is below %g", length, LengthEpsilon()));
    }
    d = direction * (1.0 / length);
  }
  const int count = _Params->GetNumberOfPoints();
  const double first = Param(*_Params, 0);
  const double last = Param(*_Params, count - 1);
  // The tolerance grows with the parameter range: over a range of 9 it is ten times the parametric
  // epsilon, and the added 1 keeps it from vanishing on a very short range.
  const double epsilon = ((last - first) + 1.0) * ParametricEpsilon();
  int k = count - 1;
  // Finds the segment that holds t. With parameters 0, 1, 2 and t = 1.5, j = 0 fails since 1.5 >
  // 1, and j = 1 succeeds, so k = 1. Beyond the last parameter no j succeeds and k stays at count
  // - 1.
  for (int j = 0; j < count - 1; ++j) {
    if (t - epsilon <= Param(*_Params, j + 1)) {
      k = j;
      break;
    }
  }
  const double coords[3] = {d.GetX(), d.GetY(), d.GetZ()};
  // A parameter that matches either end of the segment replaces that direction instead of adding a
  // point, which keeps near-duplicates and their almost empty segments out of the set.
  if (std::fabs(Param(*_Params, k) - t) < epsilon) {
    _Directions->SetPoint(coords, k);
  } else if (k < count - 1 && std::fabs(Param(*_Params, k + 1) - t) < epsilon) {
    _Directions->SetPoint(coords, k + 1);
  } else {
    // With parameters 0, 1, 2, t = 1.5 goes in at position 2 and t = 3 at position 3. For t = -1
    // the search gives k = 0, which would mean position 1, so values before the first are sent to
    // position 0.
    const int position = t < first ? 0 : k + 1;
    _Params->InsertPoint(&t, position);
    _Directions->InsertPoint(coords, position);
    _FirstDerivatives->InsertPoint(coords, position);  // placeholders until the next update
    _SecondDerivatives->InsertPoint(coords, position);
    // Adding a point clears the flags, so end derivatives imposed earlier have to be given again
    // through SetCrossDerivative. Replacing a direction keeps them.
    _ImposedDerivatives.assign(count + 1, 0);
  }
}

// With a norm law m, G = m D: the part of the wanted derivative along D goes into m', and
// D' = (c - D m') / m.
void QelFrF3DComb::SetCrossDerivative(const QelCrvParam& param, const QelMathVector& derivative) {
  // A parameter that is no number would pass both end tests below and land on the last end.
  QelRequireFinite(param.GetParam(), "param", QelInputErrorClass::kOperator);
  QelRequireFinite(derivative, "derivative", QelInputErrorClass::kOperator);
  if (_NormalMode && GetVyrLevel() >= QelVyrVersionLevel_Loft_3DCombWithExtrudeDir) {
    QelVyrOutput::GetOut() << " QelFrF3DComb:SetCrossDerivative Pas d'imposition directe des "
                              "derivées en mode normal, utilisez FrFComb"
                           << "\n";
    QelVyrRaiseNull();
  }
  if (!_Params || !_FirstDerivatives) QelVyrRaiseNull();
  const double t = param.GetParam();
  const int count = _Params->GetNumberOfPoints();
  const double first = Param(*_Params, 0);
  const double last = Param(*_Params, count - 1);
  bool atStart = false;
  // Only the two ends accept a derivative, within the parametric epsilon; a parameter anywhere
  // else raises.
  if (std::fabs(first - t) < ParametricEpsilon()) {
    atStart = true;
  } else if (std::fabs(last - t) >= ParametricEpsilon()) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "cross derivative",
                         QelDescribeValue("the parameter %.17g is at neither end of the comb, "
                                          "%.17g or %.17g, within %g",
                                          t, first, last, ParametricEpsilon()));
  }

  QelMathVector wanted = _Orientation * derivative;
  if (_NormG1Law) {
    const double m = _NormG1Law->Eval(t);
    // The formulas below divide by m, so where the norm law nearly vanishes the call returns and
    // leaves both comb and law as they were.
    if (std::fabs(m) < ParametricEpsilon()) return;
    // The chain gives its 3D combs spline laws, the only kind that takes imposed derivatives.
    QelSplineLaw* law = QelCast<QelSplineLaw>(_NormG1Law);
    if (!law) QelVyrRaiseNull();
    double dg[3] = {};
    double g[3] = {};
    // Both evaluations must come before the law is changed below, since the correction starts from
    // the comb's present vector and derivative.
    EvalFirstDerivDirectionForG1(t, dg);
    EvalDirectionForG1(t, g);
    const QelMathVector current = _Orientation * QelMathVector(dg);
    // Both the derivative and the vector are taken without the orientation, as c is: with the
    // vector's own sign, a comb of orientation -1 would end with a derivative 2 m' D off.
    const QelMathVector G = _Orientation * QelMathVector(g);
    double dm = _NormG1Law->EvalFirstDeriv(t);
    const double nullVector = GetTolerance()->GetZeroLength();
    // Only the part of the change along G goes into the norm law. Take orientation 1, m = 2, m' =
    // 0, G = (2, 0, 0), a current derivative of zero and a wanted one of (3, 4, 0): dm becomes 2 *
    // 6 / 4 = 3.
    if (G.SquareNorm() > nullVector) dm += m * (wanted - current).Dot(G) / G.SquareNorm();
    // Continuing those numbers, (1.5, 2, 0) - (2, 0, 0) * 3 / 4 leaves (0, 2, 0) for the
    // direction. Recombined, m' D + m D' = (3, 0, 0) + (0, 4, 0), which is the wanted derivative.
    wanted = wanted * (1.0 / m) - G * (dm / (m * m));
    if (std::fabs(dm) < nullVector) dm = 0.0;
    const int lastPoint = law->GetNumberOfPoints() - 1;
    const int here = atStart ? 0 : lastPoint;
    const int other = atStart ? lastPoint : 0;
    law->SetFirstDeriv(here, dm);
    double imposed = 0.0;
    // If the far end has no imposed derivative, the slope the law has there now is imposed on it,
    // so both ends carry one. A slope imposed earlier is left alone.
    if (!law->GetImposedFirstDeriv(other, imposed)) {
      law->SetFirstDeriv(other, law->EvalFirstDeriv(atStart ? last : first));
    }
  }
  _IsUpToDate = 0;
  const double coords[3] = {wanted.GetX(), wanted.GetY(), wanted.GetZ()};
  // What is stored is the derivative of the interpolated direction, with the norm law's share
  // already taken out.
  _FirstDerivatives->SetPoint(coords, atStart ? 0 : count - 1);
  _ImposedDerivatives[0] = 1;
  _ImposedDerivatives[count - 1] = 1;
}

void QelFrF3DComb::SetExtrudeDir(QelMathVector& direction) {
  QelRequireFinite(direction, "direction", QelInputErrorClass::kOperator);
  // Below this level the call has no effect, and the comb goes on using its stored directions.
  if (GetVyrLevel() < QelVyrVersionLevel_Loft_3DCombWithExtrudeDir) return;
  _HasExtrudeDir = 1;
  const double squared = direction.SquareNorm();
  // The direction is kept at unit length: (0, 3, 4) has the squared length 25 and is stored as (0,
  // 0.6, 0.8). A zero vector has no direction to keep, so the x axis takes its place.
  if (squared == 1.0) {
    _ExtrudeDir = direction;
  } else if (squared == 0.0) {
    _ExtrudeDir = QelMathVector(1.0, 0.0, 0.0);
  } else {
    _ExtrudeDir = direction * (1.0 / std::sqrt(squared));
  }
}

int QelFrF3DComb::GetExtrudeDir(QelMathVector*& direction) const {
  if (direction) direction = nullptr;
  return _HasExtrudeDir ? 1 : 0;
}

unsigned char QelFrF3DComb::IsDefined() const {
  const int count = _Params ? _Params->GetNumberOfPoints() : 0;
  if (count < 2) return 0;
  // Only the two end directions are tested, and against the squared epsilon because squared norms
  // are compared; a null direction in between does not make the comb undefined.
  const double threshold = SquaredLengthEpsilon();
  return _Directions->GetVector3D(0).SquareNorm() > threshold &&
         _Directions->GetVector3D(count - 1).SquareNorm() > threshold;
}

void QelFrF3DComb::Update() const {
  // Evaluations call this each time, so the flag keeps the interpolation from running again until
  // a setter has changed the data.
  if (_IsUpToDate) return;
  const int count = _Params->GetNumberOfPoints();
  std::vector<double> parameters(count);
  for (int i = 0; i < count; ++i) parameters[i] = Param(*_Params, i);
  // The interpolation receives the comb's own derivative sets and fills them in place, so the
  // object itself can be dropped as soon as it has run.
  const std::unique_ptr<QelQuinticInterpolation> interpolation(
      OldDeprecatedCreateCrvQuinticInterpolation(_Factory, _Directions.get(), parameters.data(),
                                                 _FirstDerivatives.get(), _SecondDerivatives.get(),
                                                 _ImposedDerivatives.data(), QelSkillAdvanced,
                                                 GetSoftwareConfiguration()));
  // Created unrun, so that it runs once; an error leaves the comb out of date, and the next
  // evaluation tries again.
  interpolation->Run();
  _IsUpToDate = 1;
}

void QelFrF3DComb::LocalEvalG1Direction(double t, double* direction, double* derivative) const {
  const double epsilon = ParametricEpsilon();
  // Must come before any read of the derivative sets, which may still hold the placeholders from
  // SetDirection.
  Update();
  if (!_Params || !_Directions || !_FirstDerivatives || !_SecondDerivatives) QelVyrRaiseNull();
  const int count = _Params->GetNumberOfPoints();
  // The last segment is the default, so a t beyond the last parameter extends that segment's
  // polynomial, and a t before the first extends the first one's. At an inner parameter the
  // earlier segment is used: with 0, 1, 2 and t = 1, i = 0 and s = 1.
  int i = count - 2;
  for (int j = 0; j < count - 2; ++j) {
    if (t - epsilon <= Param(*_Params, j + 1)) {
      i = j;
      break;
    }
  }
  const double h = Param(*_Params, i + 1) - Param(*_Params, i);
  const double s = t - Param(*_Params, i);
  for (int c = 0; c < 3; ++c) {
    double a[6];
    // Value, first and second derivative at both ends give six conditions for the six
    // coefficients. Neighbouring segments share the data of their common point, so the direction
    // stays continuous there up to its second derivative.
    QelMathHermiteQuintic(_Directions->GetPoint(i)[c], _FirstDerivatives->GetPoint(i)[c],
                          _SecondDerivatives->GetPoint(i)[c], _Directions->GetPoint(i + 1)[c],
                          _FirstDerivatives->GetPoint(i + 1)[c],
                          _SecondDerivatives->GetPoint(i + 1)[c], h, a);
    // Nested evaluation in s, measured from the segment's start. With coefficients 1, 2, 3, 0, 0,
    // 0 and s = 2 the value is 1 + 2 * (2 + 2 * 3) = 17 and the derivative 2 + 2 * 6 = 14.
    direction[c] = a[0] + s * (a[1] + s * (a[2] + s * (a[3] + s * (a[4] + s * a[5]))));
    if (derivative) {
      derivative[c] = a[1] + s * (2 * a[2] + s * (3 * a[3] + s * (4 * a[4] + s * 5 * a[5])));
    }
  }
}

// F3 = F1 x T normalised; its derivative is (W - F3 (F3.W)) / |F1 x T| with W the derivative of
// the cross product.
void QelFrF3DComb::EvalLocalCoordSystem(std::unique_ptr<QelError>& /*error*/, double t, double* f1,
                                        double* tangent, double* f3, double* df1, double* dTangent,
                                        double* df3) const {
  EvalFrame(t, _NormalMode != 0, f1, tangent, f3, df1, dTangent, df3);
}

int QelFrF3DComb::GetNumberOfDirections() const {
  return _Directions ? _Directions->GetNumberOfPoints() : 0;
}

QelMathVector QelFrF3DComb::GetDirection(int index) const {
  return _Directions->GetVector3D(index);
}

void QelFrF3DComb::EvalFrame(double t, bool normalMode, double* f1, double* tangent, double* f3,
                             double* df1, double* dTangent, double* df3) const {
  const double epsilon = LengthEpsilon();
  // Pass df1 and df3 together or leave both null, because the direction's derivative is computed
  // only for the pair.
  const bool derivatives = df1 && df3;
  double dtStore[3] = {};
  // The derivative of F3 needs that of the tangent, so a local array stands in when the caller did
  // not ask for dTangent.
  double* dt = dTangent ? dTangent : (derivatives ? dtStore : nullptr);
  EvalCrvDir(t, tangent, dt);
  const QelMathVector T = QelMathVector(tangent);
  const QelMathVector dT = dt ? QelMathVector(dt) : QelMathVector();

  QelMathVector F1, dF1, cross, crossDerivative;
  if (!_HasExtrudeDir) {
    double direction[3] = {};
    double directionDerivative[3] = {};
    LocalEvalG1Direction(t, direction, derivatives ? directionDerivative : nullptr);
    F1 = QelMathVector(direction);
    dF1 = QelMathVector(directionDerivative);
    cross = F1.Cross(T);
    crossDerivative = dF1.Cross(T) + F1.Cross(dT);
  } else {
    // The stored directions play no part here. The cross product is also taken the other way
    // round, T x F1: with T = (1, 0, 0) and an extrusion direction of (0, 0, 1), F1 is (0, -1, 0)
    // and F3 is (0, 0, -1).
    F1 = T.Cross(_ExtrudeDir);
    dF1 = dT.Cross(_ExtrudeDir);
    cross = T.Cross(F1);
    crossDerivative = dT.Cross(F1) + T.Cross(dF1);
  }

  const double norm = cross.Norm();
  QelMathVector F3, dF3;
  // When F1 and T are nearly parallel there is no normal to divide out, so F3 and its derivative
  // keep their default value.
  if (norm >= epsilon) {
    F3 = cross * (1.0 / norm);
    // Removes the part along F3, since a unit vector can only turn. For a cross product (0, 0, 2)
    // with derivative (1, 0, 4), F3 is (0, 0, 1) and its derivative (0.5, 0, 0).
    dF3 = (crossDerivative - F3 * F3.Dot(crossDerivative)) * (1.0 / norm);
  }
  const int level = GetVyrLevel();
  if (normalMode && norm >= epsilon &&
      level >= QelVyrVersionLevel_Loft_LooseTangOnGuide_PlaneCase &&
      level < QelVyrVersionLevel_Loft_3DCombWithExtrudeDir) {
    // Replaces F1 by a vector perpendicular to the tangent, in this range of levels only. With T =
    // (1, 0, 0) and F1 = (1, 1, 0), F3 is (0, 0, -1) and the new F1 is (0, 1, 0).
    F1 = T.Cross(F3);
    dF1 = dT.Cross(F3) + T.Cross(dF3);
  }
  F1.GetCoord(f1);
  F3.GetCoord(f3);
  if (df1) dF1.GetCoord(df1);
  if (df3) dF3.GetCoord(df3);
}

void QelFrF3DComb::EvalDirectionForG2(double /*t*/, double* g2) const {
  QelMathVector().GetCoord(g2);
}

void QelFrF3DComb::ComputeDeformDataFromDir(std::unique_ptr<QelError>& error,
                                            const QelCrvParam& param, const QelMathVector& target,
                                            double& norm, double& angleDir,
                                            double& angleDeform) const {
  if (_HasExtrudeDir) {
    QelFrFComb::ComputeDeformDataFromDir(error, param, target, norm, angleDir, angleDeform);
    return;
  }
  try {
    error.reset();
    angleDir = angleDeform = 0.0;
    // Only normalised directions leave the length to the norm law; otherwise the norm is 1 and the
    // target must already agree with the direction as it stands.
    norm = _NormalizeDirection == 1 ? target.Norm() : 1.0;
    // A target of almost no length is accepted with norm 0, as dividing by it below would be
    // meaningless.
    if (norm < ParametricEpsilon()) {
      norm = 0.0;
      return;
    }
    const QelMathVector u = target * (_Orientation / norm);
    double f1[3] = {}, tangent[3] = {}, f3[3] = {};
    EvalLocalCoordSystem(error, param.GetParam(), f1, tangent, f3, nullptr, nullptr, nullptr);
    if (error) return;
    const double squared = u.SquareNorm();
    // The angles stay 0, so the target has to match the comb's first direction by itself. With f1
    // = (1, 0, 0) and orientation 1, a normalised target (2, 0, 0) passes, while (0, 2, 0) gives a
    // difference of 1 and sets the error.
    if (std::fabs(squared - u.Dot(QelMathVector(f1))) > (squared + 1.0) * LengthEpsilon()) {
      error = std::make_unique<QelFrFOpeInputError>(
          QelFrFOpeInputError::InvalidInputValue, "comb direction",
          QelDescribeValue("its part along the comb's first direction differs from its squared "
                           "length %g by %g, above %g",
                           squared, std::fabs(squared - u.Dot(QelMathVector(f1))),
                           (squared + 1.0) * LengthEpsilon()));
    }
  } catch (const QelError& caught) {
    // A raised error reaches the caller through the same argument as a failed match, so there is
    // one place to look.
    error = caught.Clone();
  }
}

double QelFrF3DComb::GetAngularDeviation(const QelCrvLimits* range) const {
  if (_HasExtrudeDir) return QelFrFComb::GetAngularDeviation(range);
  // Without an extrusion direction no deformation angle is applied, so the deviation is just the
  // threshold.
  return AngleEpsilon();
}

void QelFrF3DComb::GetMinMaxCombLength(double& minimum, double& maximum) const {
  // Measured on the evaluated vectors, because directions that are not normalised add their own
  // length to that of the norm law.
  SampleCombLengths(minimum, maximum);
}

void QelFrF3DComb::Dump() const {
  if (!_Params) QelVyrRaiseNull();
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const char* stars = "*******************************************";
  out << stars << "\n";
  out << "    Dump d'un QelFrF3DComb. "
      << "\n";
  out << "  Est-il normalise : " << _NormalizeDirection << "\n";
  out << "  Il est defini par : " << _Params->GetNumberOfPoints() << " directions."
      << "\n";
  out << "\n"
      << " VVVVVVVVVVV  Herite de VVVVVVVVVVV "
      << "\n"
      << "\n";
  QelFrFComb::Dump();
  out << " ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^"
      << "\n";
  out << stars << "\n";
}

}  // namespace galvorn
