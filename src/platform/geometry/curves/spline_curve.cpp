/*
 * Implements a space curve on top of a polynomial shape, which holds the knots and three
 * polynomials per arc. Evaluation, equations and hulls are forwarded to the shape. Projection and
 * cloning instead map its polynomials through one affine form per resulting coordinate, then have
 * a factory build a new spline from them.
 */
#include "galvorn/platform/geometry/spline_curve.h"

#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "platform/geometry/curves/polynomial_shape.h"

namespace galvorn {

QelSplineCurve::QelSplineCurve(const QelGeoFactory* factory, const QelKnotVector& knots,
                               std::span<const QelMathPolynomX> polynomials)
    : QelCurve(factory),
      _Shape(std::make_unique<QelPolynomialShape>(knots, polynomials, 3, GetTolerance())) {
  // Binds the shape's own copy of the knots, which keeps its address as long as the shape lives,
  // and not the caller's argument, which may go sooner.
  BindKnots(&_Shape->GetKnots());
  ResetLimitsToKnots();
}

QelSplineCurve::~QelSplineCurve() = default;

std::span<const QelMathPolynomX> QelSplineCurve::GetPolynomials() const {
  return _Shape->GetPolynomials();
}

void QelSplineCurve::EvalDerivatives(const QelCrvParam& param, int order,
                                     QelCrvDerivatives& values) const {
  _Shape->Eval(param, order, values);
}

bool QelSplineCurve::IsStraight() const {
  return _Shape->IsAligned(GetTolerance()->GetFineLength());
}

QelCrvEquations QelSplineCurve::CreateArcEquations(int arc) const {
  return _Shape->CreateArcEquations(arc, 3, *GetTolerance());
}

QelMathBox QelSplineCurve::ComputeBox(const QelCrvLimits& limits) const {
  // The box of the poles holds the curve but can be larger than it. The hull is dereferenced
  // unchecked, which relies on a shape without weights never refusing its poles.
  return curves::BoxOf(*_Shape->GetHull(SplitAtKnots(limits)));
}

QelPCurve* QelSplineCurve::ProjectOnPlane(const QelPlane& plane, QelMathTransformation1D&) const {
  // A plane coordinate is d . (P - O), hence the constant -d . O. With O = (1, 2, 0) and d = (1,
  // 0, 0), the constant is -1 and a point at x = 4 maps to 3.
  const auto along = [&](const QelMathVector& direction) {
    return QelPolynomialShape::AffineForm{direction,
                                          -direction.Dot(QelMathVector(plane.GetOrigin()))};
  };
  const std::vector<QelMathPolynomX> polynomials = _Shape->MapPolynomials(
      {along(plane.GetPlane().GetFirstDirection()), along(plane.GetPlane().GetSecondDirection())},
      1);
  return GetFactory()->CreatePSpline(_Shape->GetKnots(), polynomials, &plane);
}

QelGeometry* QelSplineCurve::CreateImage(QelCloneManager& manager) const {
  const QelMathTransformation& motion = manager.GetMathTransformation();
  const auto row = [&](int i) {
    return QelPolynomialShape::AffineForm{motion.GetMatrix().GetRow(i), motion.GetVector()[i]};
  };
  // Knots and polynomials must take the same ratio: with 2, the image at parameter 2t is the moved
  // point of this curve at t.
  const double ratio = manager.GetScaleRatio();
  QelSplineCurve* image = manager.GetFactory()->CreateSplineCurve(
      QelKnotVector(_Shape->GetKnots(), ratio, 0),
      _Shape->MapPolynomials({row(0), row(1), row(2)}, ratio));
  // A new spline starts with limits over its whole knots, so this curve's own limits are carried
  // over afterwards, through the parameter map.
  CopyLimitsTo(*image, manager.GetParameterMap(this));
  return image;
}

QelSplineCurve* QelGeoFactory::CreateSplineCurve(
    const QelKnotVector& knots, std::span<const QelMathPolynomX> polynomials) const {
  return Make<QelSplineCurve>(knots, polynomials);
}

}  // namespace galvorn
