#include "galvorn/curve/conversion/involute.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/numerics/function/function_x.h"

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
  _Result = nullptr;
  const InvoluteX x(_Radius);
  const InvoluteY y(_Radius);
  if (!_Plane && _Factory) _Plane = _Factory->CreatePlane(QelMathPlane());

  const std::unique_ptr<QelFrFApproxCurve> approximation(
      QelCreateFrFApproxCurve(_Factory, _Configuration.GetSoftwareConfiguration(), &x, &y, _Angles,
                              _Plane, _Tolerance, QelSkillAdvanced));
  if (!approximation) return 0;
  approximation->SetMaxDegree(kMaxDegree, 1);
  approximation->SetMaxNbArcs(kMaxArcs);
  approximation->SetSideContinuity(kEndOrder, kEndOrder);
  try {
    approximation->Run();
    _Result = approximation->GetCurve();
  } catch (const QelError&) {
    // A failed approximation leaves no result; the run still answers 0.
  }
  return 0;
}

}  // namespace galvorn
