/*
 * Builds a helix whose radius follows a profile curve and whose height follows a law of the angle.
 * The operator solves an implicit system of three equations in r, z, a scaled angle and the
 * profile parameter w, starting from one end of the profile. The single branch found is
 * interpolated into radius, height and angle functions over a common range from 0 to an estimated
 * length. RunOperator wraps these functions in laws and sets them as the definition of the helix.
 * Angles are multiplied by the tolerance scale while solving and divided by it again before
 * interpolation.
 */
#include "galvorn/curve/construction/helix.h"

#include <cmath>
#include <memory>

#include "galvorn/curve/construction/helix_system.h"
#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/numerics/matrix/square_matrix.h"
#include "galvorn/platform/numerics/solver/roots.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

// The order is fixed: box intervals, start values and branch points all use index 0 for r, 1 for
// z, 2 for theta and 3 for w.
constexpr int kUnknowns = 4;  // r, z, theta (scaled), w

/// The height law in the scaled angle: F(theta) = f(theta / s).
struct ScaledLaw {
  std::unique_ptr<QelMathFunctionX> function;
  bool isLinear = false;  // F(theta) = slope theta + shift
  double slope = 0;
  double shift = 0;
};

// Runs in one pass: ComputeFunctions fills the three functions and the range, and RunOperator then
// makes the curve from them. GetResult stays null until that has succeeded, since the failures on
// the way leave by an exception.
class QelHelixOperatorCx2 : public QelHelixOperator {
 public:
  QelHelixOperatorCx2(QelGeoFactory* factory, const QelMathAxis& axis, const QelPCurve* profile,
                      const QelCrvLimits& limits, const QelLaw* heightLaw, double startAngle,
                      int profileDirection, int orientation, double tolerance,
                      QelSoftwareConfiguration* configuration)
      : QelHelixOperator(factory),
        _Profile(profile),
        _Limits(limits),
        _StartAngle(startAngle),
        _HeightLaw(heightLaw),
        _ProfileDirection(profileDirection),
        _Orientation(orientation),
        _SquaredTolerance(tolerance * tolerance),
        _Origin(axis.GetOrigin()),
        _Axis(axis.GetThirdDirection()),
        _Radial(axis.GetFirstDirection()),
        _Second(axis.GetSecondDirection()),
        _Configuration(configuration),
        _Level(GetVyrLevel(configuration, "QelHelixOperatorCx2")) {}

  int RunOperator() override;
  QelCurve* GetResult() const override { return _Result; }

 private:
  const QelTolerance& Tolerance() const {
    return GetFactory() ? *GetFactory()->GetTolerance() : QelGetDefaultTolerance();
  }
  ScaledLaw ScaleLaw() const;
  void ComputeFunctions();
  void ComputeSolution(const QelSystemHelix& system, const ScaledLaw& law,
                       const QelMathInterval& thetaRange, double* start) const;
  void ReportBadStart(const QelSystemHelix& system, const ScaledLaw& law,
                      const double* start) const;
  void InterpolateBranch(const QelSystemHelix& system, const QelMathIntervalND& box,
                         const QelMathSetOfPointsNDWithVectors& branch);

  const QelPCurve* _Profile;
  QelCrvLimits _Limits;
  // In true, unscaled angle units. It serves only as the first guess of the Newton search in
  // ComputeSolution; a linear law that is not flat gives its angle directly and ignores it.
  double _StartAngle;
  const QelLaw* _HeightLaw;
  // 1 starts the branch at the low limit of the profile, any other value at the high limit.
  int _ProfileDirection;
  int _Orientation;
  double _SquaredTolerance;
  QelMathPoint _Origin;   // O
  QelMathVector _Axis;    // K
  QelMathVector _Radial;  // I: angle 0
  QelMathVector _Second;  // J, kept, not used
  std::unique_ptr<QelMathFunctionX> _RadiusFunction, _HeightFunction, _AngleFunction;
  const QelLaw* _RadiusLaw = nullptr;
  const QelLaw* _HeightOfAngleLaw = nullptr;
  const QelLaw* _AngleLaw = nullptr;
  // Shared by the three laws and the limits of the helix, which must agree; InterpolateBranch sets
  // it to [0, length].
  double _Range[2] = {0, 0};
  QelCurve* _Result = nullptr;
  QelFrFConfiguration _Configuration;
  int _Level;
};

int QelHelixOperatorCx2::RunOperator() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  QelGeoFactory* factory = GetFactory();
  if (!factory) QelVyrRaiseNull();
  // This must come first: the laws below take the functions and the range that it fills.
  ComputeFunctions();

  // The curve is made with placeholder values; only its definition below counts.
  QelTemporary<QelHelix> helix(factory->CreateHelix(QelMathLine(_Origin, _Axis), _Origin + _Radial,
                                                    0, Qel2PI, 1 / Qel2PI, _Orientation, 0));
  // The laws live as long as the curve holds them.
  QelTemporary<QelLaw> radius(
      factory->CreateFunctionLaw(_RadiusFunction.get(), _Range[0], _Range[1]));
  QelTemporary<QelLaw> height(
      factory->CreateFunctionLaw(_HeightFunction.get(), _Range[0], _Range[1]));
  QelTemporary<QelLaw> angle(
      factory->CreateFunctionLaw(_AngleFunction.get(), _Range[0], _Range[1]));
  helix->SetDefinition(_Origin, _Axis, _Radial, 1.0, 1.0, 1.0, radius.Get(), height.Get(),
                       angle.Get(), 0.0, _Orientation);
  // The limits replace the placeholder 0 to 2 pi with the range on which the laws are defined.
  helix->SetLimits(QelCrvLimits(_Range[0], _Range[1]));
  _RadiusLaw = radius.Get();
  _HeightOfAngleLaw = height.Get();
  _AngleLaw = angle.Get();
  // Releasing the temporary hands the helix over as the result, so it is not discarded at the end
  // of this method.
  _Result = helix.Release();
  return 0;
}

ScaledLaw QelHelixOperatorCx2::ScaleLaw() const {
  const QelMathFunctionX* f = _HeightLaw->GetFunction();
  if (!f) QelVyrRaiseNull();
  const double s = Tolerance().GetScale();
  ScaledLaw law;
  const auto* polynomial = dynamic_cast<const QelMathPolynomX*>(f);
  // A degree 1 law is recognised so that its angle can be found by division and its range need not
  // be bounded by a domain.
  if (polynomial && polynomial->GetDegree() == 1) {
    const double* c = polynomial->GetCoefficients();
    law.isLinear = true;
    law.slope = c[1] / s;
    // For f(a) = 3 + 2 (a - 1) and s = 10, c is {3, 2} and the origin 1, so slope is 0.2 and shift
    // 1. Then F(20) = 5, the same as f(2).
    law.shift = c[0] - c[1] * polynomial->GetOrigin();  // the polynomial is about its origin
    law.function = std::make_unique<QelMathLinearX>(law.shift, law.slope);
  } else {
    // The composition is told to own its operands, so it gets a duplicate of f; the function
    // inside the caller's law stays with that law.
    law.function.reset(QelMathFunctionX::CreateCompositionX(
        f->Duplicate(), new QelMathLinearX(0.0, 1 / s), QelMathOwnership::Own));
  }
  return law;
}

void QelHelixOperatorCx2::ComputeFunctions() {
  const QelTolerance& tolerance = Tolerance();
  const double s = tolerance.GetScale();
  const ScaledLaw law = ScaleLaw();

  // Away from scale 1, the three equations and the four unknowns are all lengths.
  const int powers[kUnknowns] = {1, 1, 1, 1};
  // Both attributes are declared outside the test on the scale because the list receives their
  // addresses, and the system is given the list. They must last as long as the system does, and so
  // must law, whose function it uses.
  const QelMathAttrTolObject toleranceAttribute(tolerance);
  const QelMathAttrScaleOption scaleOption(kUnknowns - 1, powers, kUnknowns, powers);
  QelMathAttrList attributes;
  if (s != 1) {
    attributes.Append(&toleranceAttribute);
    attributes.Append(&scaleOption);
  }
  const QelSystemHelix system(_Origin, _Axis, _Radial, _Profile, law.function.get(),
                              _Configuration.GetSoftwareConfiguration(), tolerance, &attributes);

  const double bound = GetFactory()->GetModelSize();
  double zmin = 0, zmax = 0;
  system.GetZInterval(_Limits, zmin, zmax);
  QelMathInterval thetaRange(-bound, bound);
  // A linear law gives a height for every angle, so its angle is bounded only by the model size.
  // Any other law is held to its own domain, scaled: [0, 6] with s = 10 becomes [0, 60].
  if (!law.isLinear) {
    double start = 0, end = 0;
    _HeightLaw->GetDomain(start, end);
    thetaRange = QelMathInterval(start * s, end * s);
  }
  QelMathIntervalND box(kUnknowns);
  box.SetInterval(QelMathInterval(-bound, bound), 0);
  // The height range of the profile is widened by one scale unit on both sides, so that a solution
  // at an extreme height does not sit on the border of the box.
  box.SetInterval(QelMathInterval(zmin - s, zmax + s), 1);
  box.SetInterval(thetaRange, 2);
  box.SetInterval(QelMathInterval(_Limits.GetLowValue(), _Limits.GetHighValue()), 3);

  double start[kUnknowns];
  ComputeSolution(system, law, thetaRange, start);

  const QelMathAttrString singularity("QelMathSingularity"), withVectors("WithVectors");
  QelMathAttrList solveAttributes;
  solveAttributes.Append(&singularity);
  solveAttributes.Append(&withVectors);
  QelMathBranches branches;
  system.CleverSolve(box, start, &solveAttributes, branches);
  // The helix must be one connected curve. No branch, or two, means that the profile and the law
  // do not define it uniquely, and the operator ends with an input error.
  if (branches.size() != 1 || !branches[0]) {
    QelVyrOutput::GetOut()
        << "QelHelixOperatorCx2::ComputeFunctions  Le profil ne convient pas, il y a "
        << static_cast<int>(branches.size()) << " solutions pour le systeme implicite\n";
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidProfilePosition);
  }
  QelMathSetOfPointsNDWithVectors& branch = *branches[0];
  const int last = branch.GetNumberOfPoints() - 1;
  const double firstW = branch.GetPoint(0)[3], lastW = branch.GetPoint(last)[3];
  // The solver may return the branch in either sense. For direction 1, w must not end lower than
  // it began, and for -1 not higher; a branch with equal end values is left alone.
  if ((_ProfileDirection == 1 && lastW < firstW) || (_ProfileDirection == -1 && lastW > firstW)) {
    branch.Invert();
  }
  InterpolateBranch(system, box, branch);
}

void QelHelixOperatorCx2::InterpolateBranch(const QelSystemHelix& system,
                                            const QelMathIntervalND& box,
                                            const QelMathSetOfPointsNDWithVectors& branch) {
  const QelTolerance& tolerance = Tolerance();
  const double s = tolerance.GetScale();
  const QelHelixCleverInterpol interpolation(_Configuration.GetSoftwareConfiguration(), kUnknowns,
                                             &system, box, _SquaredTolerance, 0.0, tolerance);
  QelMathSetOfPointsND parameters(1), points(kUnknowns), firsts(kUnknowns), seconds(kUnknowns);
  interpolation.Run(branch, parameters, points, firsts, seconds);

  // r, z and the true angle, with their derivatives.
  const int count = points.GetNumberOfPoints();
  QelMathSetOfPointsND values(3, count), first(3, count), second(3, count);
  std::vector<double> params(count);
  const std::vector<int> codes(count, QelImposeBothDerivatives);
  for (int k = 0; k < count; ++k) {
    const double* p = points.GetPoint(k);
    const double* d1 = firsts.GetPoint(k);
    const double* d2 = seconds.GetPoint(k);
    // Only the angle was scaled, so only the third component is divided, in the derivatives as
    // well as in the value. With s = 10, a scaled 31.4 becomes 3.14.
    const double v[3] = {p[0], p[1], p[2] / s}, dv[3] = {d1[0], d1[1], d1[2] / s},
                 d2v[3] = {d2[0], d2[1], d2[2] / s};
    values.AddPoint(v);
    first.AddPoint(dv);
    second.AddPoint(d2v);
    params[k] = parameters.GetPoint(k)[0];
  }

  // L: the polyline in cylindrical coordinates at the mean radius.
  double length = 0;
  for (int k = 1; k < count; ++k) {
    const double* a = values.GetPoint(k - 1);
    const double* b = values.GetPoint(k);
    // The angle step times the mean radius gives the arc as a length that can be combined with the
    // steps in r and z. For r = 2 at both points, z from 0 to 3 and the angle from 0 to 2, arc is
    // 4 and the segment adds 5.
    const double arc = (b[2] - a[2]) * (a[0] + b[0]) / 2;
    length += std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + arc * arc);
  }

  // Value, first and second derivative are imposed at every point, which makes the six conditions
  // a quintic needs on each interval.
  const std::unique_ptr<QelQuinticInterpolation> quintic(QelCreateCrvQuinticInterpolation(
      GetFactory(), _Configuration.GetSoftwareConfiguration(), &values, params.data(), &first,
      &second, codes.data(), QelSkillBasic));
  if (!quintic) QelVyrRaiseNull();
  QelMathFunctionX *radius = nullptr, *height = nullptr, *angle = nullptr;
  // The functions are requested over [0, length], so _Range below must hold the same bounds.
  quintic->GetFunctions(0, length, radius, height, angle);
  if (!radius || !height || !angle) {
    // A partial result is of no use. Whichever functions were made are still plain pointers here
    // and are deleted before raising; deleting a null one does nothing.
    delete radius, delete height, delete angle;
    QelVyrRaiseNull();
  }
  _RadiusFunction.reset(radius);
  _HeightFunction.reset(height);
  _AngleFunction.reset(angle);
  _Range[0] = 0;
  _Range[1] = length;
}

/// The start of the branch: the profile point at its first end, and the angle of its height.
void QelHelixOperatorCx2::ComputeSolution(const QelSystemHelix& system, const ScaledLaw& law,
                                          const QelMathInterval& thetaRange, double* start) const {
  const QelTolerance& tolerance = Tolerance();
  const QelCrvParam w0 = _ProfileDirection == 1 ? _Limits.GetLow() : _Limits.GetHigh();
  const QelMathVector offset = _Profile->EvalPoint(w0) - _Origin;
  // r0 is the signed component along the radial direction, not a distance, so a profile point on
  // the opposite side of the axis gives a negative radius.
  const double r0 = offset.Dot(_Radial), z0 = offset.Dot(_Axis);
  double theta0 = _StartAngle * tolerance.GetScale();
  if (law.isLinear && std::abs(law.slope) > tolerance.GetZeroLength()) {
    // Solves z0 = slope theta + shift. With z0 = 5, shift 1 and slope 0.2, theta0 is 20, a true
    // angle of 2 at scale 10. A slope within the zero length would make this division meaningless,
    // so a flat law goes to the search below.
    theta0 = (z0 - law.shift) / law.slope;
  } else {
    const QelMathFunctionX* operand = law.function.get();
    const double minusOne = -1;
    const std::unique_ptr<QelMathFunctionX> gap(
        QelMathFunctionX::CreateCombination(1, &operand, &minusOne, z0));
    // The search for a zero of z0 - F(theta) starts from the given angle and overwrites theta0.
    // Its outcome is not tested here; the residual check below rejects an angle that does not fit.
    SolveNewtonFunctionX(*gap, thetaRange, theta0, tolerance,
                         _Configuration.GetSoftwareConfiguration());
  }
  start[0] = r0, start[1] = z0, start[2] = theta0, start[3] = w0.GetParam();

  double scaled[kUnknowns], residuals[kUnknowns - 1], trueResiduals[kUnknowns - 1];
  system.ScaleXToHomogenousCoord(start, scaled);
  QelMathNxNFullMatrix jacobian(kUnknowns);
  system.Eval(scaled, residuals, &jacobian);
  system.UnScaleFFromHomogenousCoord(residuals, trueResiduals);
  // Older levels compare the sum of the three residuals with 1e-9 times the scale: at scale 1,
  // three residuals of 4e-10 add up to 1.2e-9 and are refused. From this level on, the system
  // judges the scaled residuals with the help of the jacobian.
  const bool accepted =
      _Level < QelVyrVersionLevel_HelixOpe_CheckInitWith_IsNull
          ? std::abs(trueResiduals[0]) + std::abs(trueResiduals[1]) + std::abs(trueResiduals[2]) <=
                tolerance.GetScale() * 1e-9
          : system.IsNull(residuals, jacobian);
  if (!accepted) {
    ReportBadStart(system, law, start);
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidProfilePosition);
  }
}

void QelHelixOperatorCx2::ReportBadStart(const QelSystemHelix& system, const ScaledLaw& law,
                                         const double* start) const {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  // With no active output the system is not evaluated again. The caller throws in either case.
  if (!out.IsActive()) return;
  const double s = Tolerance().GetScale();
  double scaled[kUnknowns], residuals[kUnknowns - 1], tangent[kUnknowns] = {};
  system.ScaleXToHomogenousCoord(start, scaled);
  system.Eval(scaled, residuals);
  system.UnScaleFFromHomogenousCoord(residuals, residuals);
  system.EvalTangent(scaled, tangent);
  out << "QelHelixOperatorCx2::ComputeSolution  Probleme: la solution proposee n'est pas bonne\n";
  out << " r           = " << start[0] << " z=" << start[1] << " theta=" << start[2]
      << " w=" << start[3] << "\n";
  out << " r #unscaled#= " << start[0] / s << " z=" << start[1] / s << " theta=" << start[2]
      << " w=" << start[3] / s << "\n";
  out << "oFX #unscaled# " << residuals[0] / s << "  " << residuals[1] / s << "  "
      << residuals[2] / s << "\n";
  out << "oTX #unscaled# " << tangent[0] << "  " << tangent[1] << "  " << tangent[2] << "  "
      << tangent[3] << "\n";
  out << "QelHelixOperatorCx2::ComputeSolution  Theta=" << start[2] << "\n";
  // The printed number is the law's height at the start angle less the start height, over the
  // scale, so a well chosen angle gives a value near zero.
  out << "QelHelixOperatorCx2::ComputeSolution  f(theta) #unscaled# = "
      << (law.function->Eval(start[2]) - start[1]) / s << "\n";
}

}  // namespace

// The caller owns the returned operator. A null factory, profile or law gives null; the start
// angle and the tolerance must be finite.
QelHelixOperator* QelCreateHelix(QelGeoFactory* factory, const QelMathAxis& axis,
                                 const QelPCurve* profile, const QelCrvLimits& limits,
                                 const QelLaw* heightLaw, double startAngle, int profileDirection,
                                 int orientation, double tolerance,
                                 QelSoftwareConfiguration* configuration, QelSkillValue skill) {
  if (!factory || !profile || !heightLaw) {
    QelVyrnull();
    return nullptr;
  }
  QelRequireFinite(startAngle, "startAngle", QelInputErrorClass::kOperator);
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  auto helix = std::make_unique<QelHelixOperatorCx2>(factory, axis, profile, limits, heightLaw,
                                                     startAngle, profileDirection, orientation,
                                                     tolerance, configuration);
  // Only the basic skill runs the operator here. With another skill it comes back not yet run, and
  // GetResult is null until the caller runs it. If Run throws, the unique pointer still frees the
  // operator.
  if (skill == QelSkillBasic) helix->Run();
  return helix.release();
}

}  // namespace galvorn
