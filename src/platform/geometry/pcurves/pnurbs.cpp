/*
 * Implements curves in (u, v) that are made of polynomial or rational arcs between knots.
 * QelPiecewisePCurve owns a spline shape and answers evaluation, extrema, arc equations and boxes
 * from it; the concrete classes differ in the shape they build and in how they map it. The NURBS
 * shape works in three coordinates, so its poles are stored as (u, v, 0), and results are cut back
 * to two. When poles or knots change, the cached arc equations must be dropped. Each CreateSimilar
 * scales the parameter by the same ratio as the (u, v) plane.
 */
#include "galvorn/platform/geometry/pnurbs.h"

#include <algorithm>

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "platform/geometry/curves/nurbs_shape.h"
#include "platform/geometry/curves/planar_similarity.h"
#include "platform/geometry/curves/polynomial_shape.h"

namespace galvorn {
namespace {

using geometry_checks::RequireOperand;

/// The poles (u, v, 0) of an array that holds u, v of each in turn.
std::vector<QelMathPoint> LiftPoles(const QelKnotVector& knots, const double* uv) {
  RequireOperand(uv, "poles");
  // The knots decide how much is read: the array has to hold two numbers for each control point
  // they imply. For two poles, {1, 2, 3, 4} becomes (1, 2, 0) and (3, 4, 0).
  std::vector<QelMathPoint> poles(knots.GetNumberOfControlPoints());
  for (std::size_t i = 0; i < poles.size(); ++i) poles[i] = {uv[2 * i], uv[2 * i + 1], 0};
  return poles;
}

// The cast is unchecked. It holds for QelPSpline and QelPPolynomial, whose constructors build a
// QelPolynomialShape, and must not be used on the shape of a QelPNurbs.
const QelPolynomialShape& AsPolynomials(const QelSplineShape& shape) {
  return static_cast<const QelPolynomialShape&>(shape);
}

std::vector<QelMathPolynomX> MovePolynomials(const QelSplineShape& shape,
                                             const QelPlanarSimilarity& similarity) {
  // Row i writes the new coordinate i as a combination of the old u and v plus a constant; the
  // third factor is 0 because there is no third coordinate.
  const auto row = [&](int i) {
    const QelMathVector2D factors = similarity.GetMap().GetMatrix().GetRow(i);
    return QelPolynomialShape::AffineForm{{factors.GetX(), factors.GetY(), 0},
                                          similarity.GetMap().GetVector()[i]};
  };
  // The ratio also rescales the variable, to match knots scaled by it. Under a pure scaling by 2,
  // u(t) = t on [0, 1] becomes u(t) = t on [0, 2], which covers twice the length at the same
  // speed.
  return AsPolynomials(shape).MapPolynomials({row(0), row(1)}, similarity.GetRatio());
}

std::unique_ptr<QelSplineShape> CreateSingleArc(const QelMathPolynomX& u, const QelMathPolynomX& v,
                                                double start, double end,
                                                const QelTolerance* tolerance) {
  const double ends[] = {start, end};
  geometry_checks::RequireIncreasing(ends, "range of polynomials");
  // One knot vector serves both coordinates, so it takes the higher degree: 3 for a constant u and
  // a cubic v. Two constants still get degree 1.
  const int degree = std::max({u.GetDegree(), v.GetDegree(), 1});
  const QelMathPolynomX polynomials[] = {u, v};
  return std::make_unique<QelPolynomialShape>(QelKnotVector::CreateOneArc(degree, start, end),
                                              polynomials, 2, tolerance);
}

}  // namespace

QelPiecewisePCurve::QelPiecewisePCurve(const QelGeoFactory* factory,
                                       std::unique_ptr<QelSplineShape> shape,
                                       const QelSurface* surface)
    : QelPCurve(factory, surface), _Shape(std::move(shape)) {
  // The knots belong to the shape, so the shape has to be in place before they are bound, and has
  // to live as long as the curve uses them. Resetting the limits comes last because it reads the
  // bound knots.
  BindKnots(&_Shape->GetKnots());
  ResetLimitsToKnots();
}

QelPiecewisePCurve::~QelPiecewisePCurve() = default;

void QelPiecewisePCurve::EvalUVDerivatives(const QelCrvParam& param, int order,
                                           QelUVDerivatives& values) const {
  // The shape fills derivatives with three coordinates; SetCoord takes the first two of each.
  QelEvalBuffer<QelCrvDerivatives> lifted;
  _Shape->Eval(param, order, lifted.values);
  for (int k = 0; k <= order; ++k) values[k].SetCoord(lifted.values[k].Data());
}

// Aligned poles make a straight curve in (u, v), but this carries over to space only when the
// support is a plane. On other supports the answer is false.
bool QelPiecewisePCurve::IsStraight() const {
  return GetSupportFrame() != nullptr && _Shape->IsAligned(GetTolerance()->GetFineLength());
}

void QelPiecewisePCurve::AppendExtrema(const QelMathVector2D& direction, const QelCrvLimits& piece,
                                       std::vector<double>& params) const {
  _Shape->AppendExtrema({direction.GetX(), direction.GetY(), 0}, piece, params);
}

QelCrvEquations QelPiecewisePCurve::CreateUVArcEquations(int arc) const {
  return _Shape->CreateArcEquations(arc, 2, *GetTolerance());
}

QelMathBox QelPiecewisePCurve::ComputeBox(const QelCrvLimits& limits) const {
  const QelMathPlane* frame = GetSupportFrame();
  // A curve lies within the convex hull of its poles, and an affine map keeps that true, so the
  // poles mapped to space bound the curve without a search for extremes. The box may be larger
  // than the curve needs.
  auto hull = frame ? _Shape->GetHull(SplitAtKnots(limits)) : std::nullopt;
  // Covers both a support that is not a plane and a shape that offers no hull.
  if (!hull) return QelPCurve::ComputeBox(limits);
  for (QelMathPoint& pole : *hull) pole = frame->EvalPoint(pole.GetX(), pole.GetY());
  return curves::BoxOf(*hull);
}

// The surface is passed on without RequireOperand, unlike in QelPSpline and QelPPolynomial: a
// QelPNurbs may go without a support and then lies in z = 0.
QelPNurbs::QelPNurbs(const QelGeoFactory* factory, const QelKnotVector& knots,
                     std::span<const QelMathPoint> poles, const double* weights,
                     const QelSurface* surface)
    : QelPiecewisePCurve(
          factory, std::make_unique<QelNurbsShape>(knots, poles, weights, factory->GetTolerance()),
          surface) {}

// The cast relies on the constructor, which builds a QelNurbsShape.
QelNurbsShape& QelPNurbs::Nurbs() const { return static_cast<QelNurbsShape&>(Shape()); }

void QelPNurbs::Set(const QelKnotVector& knots, bool rational, const double* poles,
                    const double* weights, int) {
  // The shape changes first, because the new limits are read from its knots. Any earlier trimming
  // is lost, as the curve returns to its full knot range, and arc equations built from the old
  // poles are dropped last.
  Nurbs().Set(knots, LiftPoles(knots, poles), curves::WeightsIfRational(rational, weights),
              GetTolerance());
  ResetLimitsToKnots();
  DropArcEquations();
}

bool QelPNurbs::IsRational() const { return Nurbs().IsRational(); }

int QelPNurbs::GetNumberOfControlPoints() const { return Nurbs().GetPoles().GetNumberOfElements(); }

QelSurParam QelPNurbs::GetOneControlPoint(int rank) const {
  return OnSupport(QelMathVector2D(Nurbs().GetPole(rank).Data()));
}

void QelPNurbs::SetOneControlPoint(int rank, const QelSurParam& point) {
  Nurbs().SetPole(rank, {point.GetU(), point.GetV(), 0});
  // Knots and limits are unaffected by a moved pole, but the cached arc equations still describe
  // the old one.
  DropArcEquations();
}

double QelPNurbs::GetOneWeight(int rank) const { return Nurbs().GetWeight(rank); }

// Copies the poles out as u, v in turn, the layout that LiftPoles reads. The weights are not
// included; GetWeights returns them.
std::vector<double> QelPNurbs::GetControlPoints() const {
  std::vector<double> uv;
  for (const QelMathPoint& pole : Nurbs().GetPoles().GetElements()) {
    uv.insert(uv.end(), {pole.GetX(), pole.GetY()});
  }
  return uv;
}

const double* QelPNurbs::GetWeights() const { return Nurbs().GetWeights(); }

QelPCurve* QelPNurbs::CreateSimilar(const QelGeoFactory& factory, const QelSurface* surface,
                                    const QelPlanarSimilarity& similarity,
                                    QelMathTransformation1D& map) const {
  // Knots and map use the same ratio, so a parameter of this curve multiplied by it reaches the
  // image of the same point. With ratio 2, knots 0 and 1 become 0 and 2.
  map = {similarity.GetRatio(), 0};
  const std::vector<QelMathPoint> poles = Nurbs().MapPoles([&](const QelMathPoint& pole) {
    const QelMathPoint2D image = similarity.Move(QelMathPoint2D(pole.Data()));
    return QelMathPoint(image.GetX(), image.GetY(), 0);
  });
  // The weights pass unchanged, since an affine map of a rational curve acts on its poles alone.
  return factory.Make<QelPNurbs>(QelKnotVector(*GetKnotVector(), similarity.GetRatio(), 0), poles,
                                 GetWeights(), surface);
}

QelPSpline::QelPSpline(const QelGeoFactory* factory, const QelKnotVector& knots,
                       std::span<const QelMathPolynomX> polynomials, const QelSurface* surface)
    : QelPiecewisePCurve(
          factory,
          std::make_unique<QelPolynomialShape>(knots, polynomials, 2, factory->GetTolerance()),
          RequireOperand(surface, "support")) {}

// The span looks into the shape's own storage, so it must not be kept beyond the curve.
std::span<const QelMathPolynomX> QelPSpline::GetPolynomials() const {
  return AsPolynomials(Shape()).GetPolynomials();
}

QelPCurve* QelPSpline::CreateSimilar(const QelGeoFactory& factory, const QelSurface* surface,
                                     const QelPlanarSimilarity& similarity,
                                     QelMathTransformation1D& map) const {
  map = {similarity.GetRatio(), 0};
  // Knots and polynomials are rescaled by the same ratio; changing one without the other would
  // shift the arcs against their formulas.
  return factory.CreatePSpline(QelKnotVector(*GetKnotVector(), similarity.GetRatio(), 0),
                               MovePolynomials(Shape(), similarity), surface);
}

QelPPolynomial::QelPPolynomial(const QelGeoFactory* factory, const QelMathPolynomX& u,
                               const QelMathPolynomX& v, double start, double end,
                               const QelSurface* surface)
    : QelPiecewisePCurve(factory, CreateSingleArc(u, v, start, end, factory->GetTolerance()),
                         RequireOperand(surface, "support")) {}

std::span<const QelMathPolynomX> QelPPolynomial::GetPolynomials() const {
  return AsPolynomials(Shape()).GetPolynomials();
}

QelPCurve* QelPPolynomial::CreateSimilar(const QelGeoFactory& factory, const QelSurface* surface,
                                         const QelPlanarSimilarity& similarity,
                                         QelMathTransformation1D& map) const {
  map = {similarity.GetRatio(), 0};
  // A single arc with two coordinates yields exactly the two polynomials for u and v.
  const std::vector<QelMathPolynomX> uv = MovePolynomials(Shape(), similarity);
  // The range comes from the outer knots and not from the current limits, so the image covers the
  // full arc even when this curve is trimmed.
  return factory.CreatePPolynomial(uv[0], uv[1], map.Apply(GetKnotVector()->GetFirstKnot()),
                                   map.Apply(GetKnotVector()->GetLastKnot()), surface);
}

QelPNurbs* QelGeoFactory::CreatePNurbs(const QelKnotVector& knots, bool rational,
                                       const double* poles, const double* weights,
                                       const QelSurface* surface, int) const {
  // The lifted poles are a temporary that the constructor receives as a span. It lives until Make
  // returns, which is as long as the span is needed.
  return Make<QelPNurbs>(knots, LiftPoles(knots, poles),
                         curves::WeightsIfRational(rational, weights), surface);
}

QelPSpline* QelGeoFactory::CreatePSpline(const QelKnotVector& knots,
                                         std::span<const QelMathPolynomX> polynomials,
                                         const QelSurface* surface) const {
  return Make<QelPSpline>(knots, polynomials, surface);
}

QelPPolynomial* QelGeoFactory::CreatePPolynomial(const QelMathPolynomX& u, const QelMathPolynomX& v,
                                                 double start, double end,
                                                 const QelSurface* surface) const {
  return Make<QelPPolynomial>(u, v, start, end, surface);
}

}  // namespace galvorn
