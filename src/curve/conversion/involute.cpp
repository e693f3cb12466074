#include "galvorn/curve/conversion/involute.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// x(t) = r (cos t + t sin t) of the involute, with its exact derivatives.
class InvoluteX : public QelMathFunctionX {
 public:
  explicit InvoluteX(double radius) : _Radius(radius) {}
  const char* IsA() const override { return "InvoluteX"; }
  bool IsAKindOf(const char* name) const override {
    return std::strcmp(name, "InvoluteX") == 0 || QelMathFunctionX::IsAKindOf(name);
  }
  bool IsOption(int /*mask*/) const override { return true; }
  bool IsATypeOf(int type) const override { return type == 0; }
  double Eval(const double& t) const override { return _Radius * (std::cos(t) + t * std::sin(t)); }
  double EvalFirstDeriv(const double& t) const override { return _Radius * t * std::cos(t); }
  double EvalSecondDeriv(const double& t) const override {
    return _Radius * (std::cos(t) - t * std::sin(t));
  }
  double EvalThirdDeriv(const double& t) const override {
    return _Radius * (-2 * std::sin(t) - t * std::cos(t));
  }
  QelMathFunctionX* Duplicate() const override { return new InvoluteX(_Radius); }
  short GetStreamDomainType(char* /*domain*/) const override { return 0; }

 private:
  double _Radius;
};

/// y(t) = r (sin t - t cos t) of the involute, with its exact derivatives.
class InvoluteY : public QelMathFunctionX {
 public:
  explicit InvoluteY(double radius) : _Radius(radius) {}
  const char* IsA() const override { return "InvoluteY"; }
  bool IsAKindOf(const char* name) const override {
    return std::strcmp(name, "InvoluteY") == 0 || QelMathFunctionX::IsAKindOf(name);
  }
  bool IsOption(int /*mask*/) const override { return true; }
  bool IsATypeOf(int type) const override { return type == 0; }
  double Eval(const double& t) const override { return _Radius * (std::sin(t) - t * std::cos(t)); }
  double EvalFirstDeriv(const double& t) const override { return _Radius * t * std::sin(t); }
  double EvalSecondDeriv(const double& t) const override {
    return _Radius * (t * std::cos(t) + std::sin(t));
  }
  double EvalThirdDeriv(const double& t) const override {
    return _Radius * (2 * std::cos(t) - t * std::sin(t));
  }
  QelMathFunctionX* Duplicate() const override { return new InvoluteY(_Radius); }
  short GetStreamDomainType(char* /*domain*/) const override { return 0; }

 private:
  double _Radius;
};

constexpr int kMaxDegree = 5;
constexpr int kMaxArcs = 512;
constexpr int kEndOrder = 2;

[[noreturn]] void RaiseBadValue(const char* what, const std::string& detail) {
  QelRaiseInvalidValue(QelInputErrorClass::kOperator, what, detail);
}

std::string DescribeLimits(const QelSurLimits& limits) {
  return QelDescribeValue("[%g, %g] x [%g, %g]", limits.GetULow(), limits.GetUHigh(),
                          limits.GetVLow(), limits.GetVHigh());
}

/// The involute over the angles, as the refusals name it.
std::string DescribeInvolute(double radius, const QelMathInterval& angles) {
  return QelDescribeValue("the involute of radius %g over the angles [%g, %g]", radius,
                          angles.GetStart(), angles.GetEnd());
}

/// The box in (u, v) of the involute over the angles. x' = r t cos t and y' = r t sin t vanish at
/// the multiples of pi / 2, where |x| or |y| is |r t|; as that grows with |t|, only the ends, 0
/// and the four outermost such angles on each side of 0 can be extreme. Past 2^40 quarter turns
/// those angles are no longer told apart in doubles; there the last turn runs within 4e-12 of its
/// largest distance |r| sqrt(1 + t^2) from the centre, and the involute is given the box of that
/// disc.
QelSurLimits InvoluteBox(const InvoluteX& x, const InvoluteY& y, double radius,
                         const QelMathInterval& angles) {
  constexpr double kQuarterTurn = QelPI / 2;
  constexpr double kMostQuarterTurns = 0x1p40;
  const double start = angles.GetStart(), end = angles.GetEnd();
  QelSurLimits box;
  const auto add = [&](double t) { box.AddInside(QelSurParam(x.Eval(t), y.Eval(t))); };
  add(start);
  add(end);
  if (angles.Contains(0)) add(0);
  for (const double side : {1.0, -1.0}) {
    const double outer = side > 0 ? end : -start, inner = std::max(side > 0 ? start : -end, 0.0);
    if (!(outer > 0)) continue;
    const double last = std::floor(outer / kQuarterTurn);
    if (last > kMostQuarterTurns) {
      const double reach = std::abs(radius) * std::hypot(1.0, outer);
      box.AddInside(QelSurParam(-reach, -reach));
      box.AddInside(QelSurParam(reach, reach));
      continue;
    }
    for (double k = last; k > last - 4 && k * kQuarterTurn >= inner; --k) {
      add(side * k * kQuarterTurn);
    }
  }
  return box;
}

/// The largest coordinate of a box in size.
double Magnitude(const QelSurLimits& box) {
  return std::max({std::abs(box.GetULow()), std::abs(box.GetUHigh()), std::abs(box.GetVLow()),
                   std::abs(box.GetVHigh())});
}

/// The angles and the radius of an involute that a curve can follow: an interval of some length,
/// over which the involute is longer than the resolution. Its length from t0 to t1 is
/// |r| |t1 |t1| - t0 |t0|| / 2, as its speed is |r t|.
void RequireSomeLength(double radius, const QelMathInterval& angles, double resolution) {
  const double start = angles.GetStart(), end = angles.GetEnd();
  if (!(end > start)) {
    RaiseBadValue("angles", QelDescribeValue("[%g, %g] is no interval of some length: its end is "
                                             "not above its start",
                                             start, end));
  }
  const double length =
      0.5 * std::abs(radius) * std::abs(end * std::abs(end) - start * std::abs(start));
  if (length > resolution) return;
  RaiseBadValue(std::abs(radius) > resolution ? "angles" : "radius",
                QelDescribeValue("%s is %g long, not above the resolution %g",
                                 DescribeInvolute(radius, angles).c_str(), length, resolution));
}

/// Refuses a box of the involute, exact or approximated, that leaves the maximal limits of its
/// plane by more than the resolution. A base circle that leaves them already names the radius.
void RequireWithinPlane(const QelSurLimits& box, const QelPlane& plane, double radius,
                        const QelMathInterval& angles, const char* which) {
  const QelSurLimits& domain = plane.GetMaxLimits();
  const double resolution = plane.GetFactory()->GetResolution(0);
  if (domain.IsContaining(box, resolution)) return;
  const bool isCircleOut = !domain.IsContaining(QelSurParam(radius, 0), resolution);
  RaiseBadValue(
      isCircleOut ? "radius" : "angles",
      QelDescribeValue("%s spans %s in (u, v)%s, beyond the limits %s of its plane",
                       DescribeInvolute(radius, angles).c_str(), DescribeLimits(box).c_str(), which,
                       DescribeLimits(domain).c_str()));
}

/// Refuses an approximation that ended beyond the tolerance at its limit of arcs, unless its
/// deviation is the rounding of the involute's coordinates, the least that it tells from none.
void RequireWithinTolerance(const QelFrFApproxCurve& approximation, double tolerance, double radius,
                            const QelMathInterval& angles, double magnitude) {
  const double deviation = approximation.GetMaxDeviation();
  if (deviation <= std::max(tolerance, QelApproxCurveRounding(magnitude))) return;
  RaiseBadValue("tolerance",
                QelDescribeValue("%g is below %g, the deviation from %s of its best approximation "
                                 "on at most %d arcs of degree %d",
                                 tolerance, deviation, DescribeInvolute(radius, angles).c_str(),
                                 kMaxArcs, kMaxDegree));
}

std::unique_ptr<QelFrFApproxCurve> CreateApproximation(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       const InvoluteX& x, const InvoluteY& y,
                                                       const QelMathInterval& angles,
                                                       const QelPlane* plane, double tolerance) {
  std::unique_ptr<QelFrFApproxCurve> approximation(QelCreateFrFApproxCurve(
      factory, configuration, &x, &y, angles, plane, tolerance, QelSkillAdvanced));
  if (!approximation) return nullptr;
  approximation->SetMaxDegree(kMaxDegree, 1);
  approximation->SetMaxNbArcs(kMaxArcs);
  approximation->SetSideContinuity(kEndOrder, kEndOrder);
  return approximation;
}

}  // namespace

QelCircleInvoluteToNurbsCrv::QelCircleInvoluteToNurbsCrv(QelSoftwareConfiguration* configuration,
                                                         QelGeoFactory* factory,
                                                         const QelMathInterval& angles,
                                                         double radius, double tolerance)
    : _Configuration(configuration),
      _Factory(factory),
      _Angles(angles),
      _Radius(radius),
      _Tolerance(tolerance) {
  QelRequireFinite(angles.GetStart(), "angles", QelInputErrorClass::kOperator);
  QelRequireFinite(angles.GetEnd(), "angles", QelInputErrorClass::kOperator);
  QelRequireFinite(radius, "radius", QelInputErrorClass::kOperator);
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
}

int QelCircleInvoluteToNurbsCrv::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  _Result = nullptr;
  if (_Configuration.GetLevel() >= QelVyrVersionLevel_Involute_KeptWithinPlaneAndTolerance) {
    RunWithinPlaneAndTolerance();
  } else {
    RunDroppingFailures();
  }
  return 0;
}

void QelCircleInvoluteToNurbsCrv::RunWithinPlaneAndTolerance() {
  const InvoluteX x(_Radius);
  const InvoluteY y(_Radius);
  QelRequirePositive(_Tolerance, "tolerance", QelInputErrorClass::kOperator);
  QelTemporary<QelPlane> defaultPlane;
  if (!_Plane && _Factory) defaultPlane.Reset(_Factory->CreatePlane(QelMathPlane()));
  const QelPlane* plane = _Plane ? _Plane : defaultPlane.Get();
  // Without a plane, the approximation's creation refuses the null support.
  const std::unique_ptr<QelFrFApproxCurve> approximation = CreateApproximation(
      _Factory, _Configuration.GetSoftwareConfiguration(), x, y, _Angles, plane, _Tolerance);
  if (!approximation) return;

  RequireSomeLength(_Radius, _Angles, plane->GetFactory()->GetResolution(0));
  const QelSurLimits involuteBox = InvoluteBox(x, y, _Radius, _Angles);
  RequireWithinPlane(involuteBox, *plane, _Radius, _Angles, "");
  const double magnitude = Magnitude(involuteBox);

  approximation->Run();
  RequireWithinTolerance(*approximation, _Tolerance, _Radius, _Angles, magnitude);
  QelTemporary<QelCurve> result(approximation->GetCurve());
  if (!result) return;
  const QelSurLimits box = dynamic_cast<const QelPCurve&>(*result).GetUVBox();
  RequireWithinPlane(box, *plane, _Radius, _Angles, " once approximated");
  if (defaultPlane) _Plane = defaultPlane.Release();
  _Result = result.Release();
}

void QelCircleInvoluteToNurbsCrv::RunDroppingFailures() {
  const InvoluteX x(_Radius);
  const InvoluteY y(_Radius);
  if (!_Plane && _Factory) _Plane = _Factory->CreatePlane(QelMathPlane());
  const std::unique_ptr<QelFrFApproxCurve> approximation = CreateApproximation(
      _Factory, _Configuration.GetSoftwareConfiguration(), x, y, _Angles, _Plane, _Tolerance);
  if (!approximation) return;
  try {
    approximation->Run();
    _Result = approximation->GetCurve();
  } catch (const QelError&) {
    // A failed approximation leaves no result; the run still answers 0.
  }
}

}  // namespace galvorn
