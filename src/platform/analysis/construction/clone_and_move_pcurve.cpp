/*
 * Carries a parameter curve over to a target surface through a 2D affine transformation. Run picks
 * the way by the type of the curve: lines and NURBS are rebuilt exactly from moved points, and
 * other types go to MoveFitted, which approximates within a tolerance. The result is kept in
 * _Result, and the input curve is left as it is.
 */
#include "galvorn/platform/analysis/clone_and_move_pcurve.h"

#include <memory>
#include <vector>

#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {

// Empty limits stand for the curve's own limits, so Run works on a usable range.
QelCloneAndMovePCurve::QelCloneAndMovePCurve(const QelGeoFactory* factory, const QelPCurve* pcurve,
                                             const QelCrvLimits& limits, const QelSurface* target,
                                             double tolerance)
    : _Factory(factory),
      _PCurve(analysis::RequireInput(pcurve, "p-curve to move")),
      _Limits(limits.IsEmpty() ? pcurve->GetLimits() : limits),
      _Target(analysis::RequireInput(target, "target surface")),
      _Tolerance(analysis::RequireTolerance(tolerance)) {}

int QelCloneAndMovePCurve::Run() {
  const QelGeoFactory& factory = *analysis::FactoryOf(_Factory, *_Target);
  const QelMathInterval range = analysis::RangeOf(_Limits);
  auto image = [&](double t) {
    const QelSurParam p = _PCurve->EvalSurParam(_PCurve->CreateParam(t));
    return _Transformation * QelMathPoint2D(p.GetU(), p.GetV());
  };
  // An affine map takes a line to a line, so the images of the two ends are enough.
  if (dynamic_cast<const QelPLine*>(_PCurve)) {
    const QelMathPoint2D start = image(range.GetStart()), end = image(range.GetEnd());
    _Result = factory.CreatePLine(_Target->CreateParam(start.GetX(), start.GetY()),
                                  _Target->CreateParam(end.GetX(), end.GetY()), _Target);
    return 0;
  }
  if (const auto* nurbs = dynamic_cast<const QelPNurbs*>(_PCurve)) {
    std::vector<double> poles = nurbs->GetControlPoints();
    // The poles lie flat as u, v pairs. Moving them moves the whole curve, since a NURBS curve
    // follows its poles under an affine map; the knots and weights stay as they are.
    for (std::size_t k = 0; k + 1 < poles.size(); k += 2) {
      const QelMathPoint2D moved = _Transformation * QelMathPoint2D(poles[k], poles[k + 1]);
      poles[k] = moved.GetX();
      poles[k + 1] = moved.GetY();
    }
    QelPNurbs* moved = factory.CreatePNurbs(*nurbs->GetKnotVector(), nurbs->IsRational(),
                                            poles.data(), nurbs->GetWeights(), _Target);
    // The poles describe the full curve, so the requested range has to be put back as limits.
    moved->SetLimits(QelCrvLimits(range.GetStart(), range.GetEnd(), moved->GetParamReference()));
    _Result = moved;
    return 0;
  }
  _Result = MoveFitted(factory, _Limits);
  return 0;
}

/// The images of u and v as combinations of the input's own equations, fitted on the target.
QelPCurve* QelCloneAndMovePCurve::MoveFitted(const QelGeoFactory& factory,
                                             const QelCrvLimits& limits) const {
  const QelMathFunctionX* u = nullptr;
  const QelMathFunctionX* v = nullptr;
  _PCurve->GetUVEquations(u, v);
  double m11, m12, m21, m22, t1, t2;
  _Transformation.GetCoef(m11, m12, m21, m22, t1, t2);
  const QelMathFunctionX* const operands[2] = {u, v};
  const double first[2] = {m11, m12}, second[2] = {m21, m22};
  // Each coordinate becomes one equation, u' = m11 u + m12 v + t1 here and v' = m21 u + m22 v + t2
  // next. Both are declared before the fit that points to them, and so outlive it.
  const std::unique_ptr<QelMathFunctionX> movedU(
      QelMathFunctionX::CreateCombination(2, operands, first, t1));
  const std::unique_ptr<QelMathFunctionX> movedV(
      QelMathFunctionX::CreateCombination(2, operands, second, t2));
  // A tolerance of 0 selects the resolution of the factory.
  const double tolerance = _Tolerance > 0 ? _Tolerance : factory.GetResolution(0);
  const std::unique_ptr<QelFrFApproxCurve> fit(
      QelCreateFrFApproxCurve(&factory, nullptr, movedU.get(), movedV.get(),
                              analysis::RangeOf(limits), _Target, tolerance, QelSkillAdvanced));
  // Must come before Run: the tolerance is then measured in space and not in the parameters of the
  // target.
  fit->SetToleranceIn3D();
  fit->Run();
  return static_cast<QelPCurve*>(fit->GetCurve());
}

QelCloneAndMovePCurve* QelCreateCloneAndMovePCurve(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* /*configuration*/,
    const QelPCurve* pcurve, const QelCrvLimits& limits, const QelSurface* target, double tolerance,
    QelSkillValue skill) {
  return analysis::CreateOperator<QelCloneAndMovePCurve>(skill, factory, pcurve, limits, target,
                                                         tolerance);
}

}  // namespace galvorn
