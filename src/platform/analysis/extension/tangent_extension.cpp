#include <algorithm>
#include <memory>

#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/analysis/extrapolation.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/solver/quadrature.h"
#include "platform/analysis/extension/curve_end.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

constexpr int kEasingDegree = 3;
constexpr int kContinuity = 2;
/// The first derivative changes by at most this share over the easing arc.
constexpr double kMaxDerivativeChange = 0.25;
/// The easing arc takes about this share of the length at most, so a straight arc always follows.
constexpr double kMaxEasingShare = 0.5;
constexpr int kLengthNodes = 8;

/// The share of the resolution within which a curve that is not a NURBS is fitted, on as many arcs
/// as that takes.
constexpr double kFitShare = 0.1;
constexpr int kMaxFitArcs = 10000;

/// The easing arc and the straight arc that leave a point with two derivatives, on a parameter
/// from 0: a C2 cubic spline of five poles.
QelFrFNurbsMultiForm EasedTail(const QelMathPoint& point, const QelMathVector& d1,
                               const QelMathVector& d2, double length) {
  const double speed = d1.Norm();
  double easing = kMaxEasingShare * length / speed;
  const double change = 0.5 * easing * d2.Norm();
  if (change > kMaxDerivativeChange * speed) easing *= kMaxDerivativeChange * speed / change;

  // C''(t) = d2 (1 - t / easing)
  const auto derivative = [&](double t) { return d1 + d2 * (t - 0.5 * t * t / easing); };
  const double easedLength =
      GetGaussLegendreRule(kLengthNodes)
          .Integrate([&](double t) { return derivative(t).Norm(); }, 0, easing);
  const QelMathVector cruise = derivative(easing);
  const double end = easing + (length - easedLength) / cruise.Norm();

  // The last three poles lie on the straight arc, at their Greville abscissae.
  const QelMathPoint eased = point + d1 * easing + d2 * (easing * easing / 3);
  const auto straight = [&](double t) { return eased + cruise * (t - easing); };
  const QelMathPoint poles[] = {point, point + d1 * (easing / 3), straight((easing + end) / 3),
                                straight((easing + 2 * end) / 3), straight(end)};
  const double knots[] = {0, easing, end};
  return {nullptr, poles, 0, QelKnotVector::CreateClamped(kEasingDegree, knots, 1), 3, 1};
}

/// Adds the tail beyond one end of a form, on the form's own parameter.
QelFrFNurbsMultiForm WithTail(const QelFrFNurbsMultiForm& form, const CurveEnd& end,
                              double length) {
  const QelKnotVector& knots = *form.GetKnotVector();
  const int arc = end.sense > 0 ? knots.GetNumberOfArcs() : 1;
  const double joint = end.sense > 0 ? knots.GetLastKnot() : knots.GetFirstKnot();
  QelMathPoint point;
  QelMathVector d1;
  QelMathVector d2;
  form.Eval(arc, joint - knots.GetKnotValue(arc), QelCrvEvalCommand::EvalUpToSecondDerivative,
            &point, &d1, &d2);
  const double endSpeed = d1.Norm() * (knots.GetLastKnot() - knots.GetFirstKnot());
  QelMathRequire(endSpeed > form.GetTolerance()->GetNoiseLength(), "derivative at the end", [&] {
    return QelDescribeValue("%g over the knot range is not above the noise length %g", endSpeed,
                            form.GetTolerance()->GetNoiseLength());
  });

  QelFrFNurbsMultiForm tail = EasedTail(point, d1 * end.sense, d2, length);
  const QelFrFNurbsMultiForm* pieces[] = {&form, &tail};
  if (end.sense < 0) {
    tail.Invert();
    tail.ChangeParametricSpace(joint - tail.GetKnotVector()->GetLastKnot(), joint);
    std::swap(pieces[0], pieces[1]);
  }
  QelFrFNurbsMultiForm joined(nullptr, pieces, 2, -1.0, form.GetTolerance());
  // Weights that are not smooth there need the full multiplicity, although the curve is C2.
  if (!joined.IsRational()) {
    const int rank = pieces[0]->GetKnotVector()->GetNumberOfKnots();
    joined.NaturalKnotRemoval(joined.GetKnotVector()->GetKnotValue(rank), kContinuity);
  }
  return joined;
}

class TangentExtension final : public QelExtrapolation {
 public:
  TangentExtension(const QelGeoFactory* factory, QelCurve* curve, double end, double length)
      : _Factory(FactoryOf(factory, *curve)),
        _Curve(curve),
        _End(RequireFinite(end, "parameter")),
        _Length(RequireExtensionLength(length)) {}

  int Run() override {
    if (_Result) return 0;
    const CurveEnd end(*_Curve, _End);
    if (auto* nurbs = QelCast<QelNurbsCurve>(_Curve)) {
      Extend(*nurbs, end);
      _Result = nurbs;
    } else {
      QelTemporary<QelNurbsCurve> fitted(Fitted(end.kept));
      Extend(*fitted, end);
      _Result = fitted.Release();
    }
    return 0;
  }

  QelNurbsCurve* GetCurve() const override { return _Result; }

 private:
  QelNurbsCurve* Fitted(const QelMathInterval& range) const {
    const std::unique_ptr<QelFrFApproxCurve> fit(QelCreateFrFApproxCurve(
        _Factory, nullptr, _Curve, LimitsOn(*_Curve, range), kFitShare * _Factory->GetResolution(),
        QelApproxCurveInSpace, QelSkillAdvanced));
    fit->SetMaxNbArcs(kMaxFitArcs);
    fit->Run();
    return QelCast<QelNurbsCurve>(fit->GetCurve());
  }

  void Extend(QelNurbsCurve& curve, const CurveEnd& end) const {
    if (_Length <= _Factory->GetTolerance()->GetNoiseLength()) return;
    // What the knots hold beyond the other end stays.
    const QelKnotVector& knots = *curve.GetKnotVector();
    const double otherEnd = end.sense > 0 ? knots.GetFirstKnot() : knots.GetLastKnot();
    const QelCrvLimits base =
        LimitsOn(curve, knots.IsPeriodic() ? end.kept : end.GrownTo(otherEnd));

    const QelFrFNurbsMultiForm form(nullptr, &curve, &base, curve.GetTolerance());
    WithTail(form, end, _Length).SetGlobalNurbsCurve(&curve);
    const double reached = end.sense > 0 ? knots.GetLastKnot() : knots.GetFirstKnot();
    curve.SetLimits(LimitsOn(curve, end.GrownTo(reached)));
  }

  const QelGeoFactory* _Factory;
  QelCurve* _Curve;
  double _End;
  double _Length;
  QelNurbsCurve* _Result = nullptr;
};

}  // namespace

QelExtrapolation* CreateExtrapolation(const QelGeoFactory* factory, QelCurve* curve,
                                      const QelCrvParam& end, double length, QelSkillValue skill,
                                      int, const QelSoftwareConfiguration*) {
  return CreateOperator<TangentExtension>(skill, factory, RequireInput(curve, "curve"),
                                          end.GetParam(), length);
}

QelExtrapolation* CreateExtrapolation(const QelGeoFactory* factory, QelCurve* curve, int side,
                                      double length) {
  RequireInput(curve, "curve");
  QelMathRequire(side == -1 || side == 1, "side",
                 [&] { return QelDescribeValue("%d is not -1 or 1", side); });
  return CreateExtrapolation(factory, curve,
                             side < 0 ? curve->GetStartLimit() : curve->GetEndLimit(), length);
}

}  // namespace galvorn
