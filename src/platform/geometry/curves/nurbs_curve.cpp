/*
 * Wraps a QelNurbsShape as a curve of the geometry model. The shape holds knots, poles and weights
 * and does the evaluation, while this class keeps limits and arc equations in step with it: new
 * knots reset the limits, and a change of shape drops the equations. Projection and cloning map
 * the poles and pass the weights on unchanged.
 */
#include "galvorn/platform/geometry/nurbs_curve.h"

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "platform/geometry/curves/nurbs_shape.h"
#include "platform/geometry/curves/planar_similarity.h"

namespace galvorn {

QelNurbsCurve::QelNurbsCurve(const QelGeoFactory* factory, const QelKnotVector& knots,
                             std::span<const QelMathPoint> poles, const double* weights)
    : QelCurve(factory),
      _Shape(std::make_unique<QelNurbsShape>(knots, poles, weights, GetTolerance())) {
  // The address passed on is that of the shape's own knots, which is why Set alters the shape in
  // place instead of replacing _Shape.
  BindKnots(&_Shape->GetKnots());
  ResetLimitsToKnots();
}

// Defined here, where QelNurbsShape is complete, because unique_ptr needs the whole type to delete
// it.
QelNurbsCurve::~QelNurbsCurve() = default;

void QelNurbsCurve::Set(const QelKnotVector& knots, bool rational, const QelMathSetOfPoints& poles,
                        const double* weights, int option) {
  Set(knots, rational, poles.GetElements(), weights, option);
}

void QelNurbsCurve::Set(const QelKnotVector& knots, bool rational,
                        std::span<const QelMathPoint> poles, const double* weights, int) {
  // The shape comes first, since the limits are then read from its new knots.
  _Shape->Set(knots, poles, curves::WeightsIfRational(rational, weights), GetTolerance());
  ResetLimitsToKnots();
  DropArcEquations();
}

bool QelNurbsCurve::IsRational() const { return _Shape->IsRational(); }

int QelNurbsCurve::GetNumberOfControlPoints() const {
  return _Shape->GetPoles().GetNumberOfElements();
}

const QelMathPoint& QelNurbsCurve::GetOneControlPoint(int rank) const {
  return _Shape->GetPole(rank);
}

void QelNurbsCurve::SetOneControlPoint(int rank, const QelMathPoint& point) {
  _Shape->SetPole(rank, point);
  // Moving a pole leaves the knots alone, so the limits stay and just the equations are out of
  // date.
  DropArcEquations();
}

double QelNurbsCurve::GetOneWeight(int rank) const { return _Shape->GetWeight(rank); }

const QelMathSetOfPoints& QelNurbsCurve::GetControlPoints() const { return _Shape->GetPoles(); }

const double* QelNurbsCurve::GetWeights() const { return _Shape->GetWeights(); }

void QelNurbsCurve::EvalDerivatives(const QelCrvParam& param, int order,
                                    QelCrvDerivatives& values) const {
  _Shape->Eval(param, order, values);
}

bool QelNurbsCurve::IsStraight() const {
  return _Shape->IsAligned(GetTolerance()->GetFineLength());
}

QelCrvEquations QelNurbsCurve::CreateArcEquations(int arc) const {
  return _Shape->CreateArcEquations(arc, 3, *GetTolerance());
}

QelMathBox QelNurbsCurve::ComputeBox(const QelCrvLimits& limits) const {
  // The box of the hull's points can be larger than the curve needs. Where the shape gives no
  // hull, the general method of the base class takes over.
  const auto hull = _Shape->GetHull(SplitAtKnots(limits));
  return hull ? curves::BoxOf(*hull) : QelCurve::ComputeBox(limits);
}

QelPCurve* QelNurbsCurve::ProjectOnPlane(const QelPlane& plane, QelMathTransformation1D&) const {
  // Projection onto a plane is an affine map, so projecting the poles and keeping knots and
  // weights gives the projected curve exactly. The parameter stays the same, hence map is not
  // written.
  const std::vector<QelMathPoint> poles = _Shape->MapPoles([&](const QelMathPoint& pole) {
    const QelMathPoint2D foot = curves::InPlane(plane.GetPlane(), pole);
    return QelMathPoint(foot.GetX(), foot.GetY(), 0);
  });
  return GetFactory()->Make<QelPNurbs>(_Shape->GetKnots(), poles, GetWeights(), &plane);
}

QelGeometry* QelNurbsCurve::CreateImage(QelCloneManager& manager) const {
  // The knots are scaled with the model, so the parameter grows like the lengths: at ratio 2 a
  // knot at 5 moves to 10. The limits must then go through the parameter map as well.
  QelNurbsCurve* image = manager.GetFactory()->Make<QelNurbsCurve>(
      QelKnotVector(_Shape->GetKnots(), manager.GetScaleRatio(), 0),
      _Shape->MapPoles([&](const QelMathPoint& pole) { return manager.Move(pole); }), GetWeights());
  CopyLimitsTo(*image, manager.GetParameterMap(this));
  return image;
}

void QelNurbsCurve::Dump(QelVyrOutput& output) const {
  QelCurve::Dump(output);
  output << "  degree " << GetKnotVector()->GetDegree() << ", " << GetNumberOfArcs() << " arcs\n";
  // Ranks start at 1 here and include the number of control points.
  for (int rank = 1; rank <= GetNumberOfControlPoints(); ++rank) {
    output << "  pole " << GetOneControlPoint(rank) << ", weight " << GetOneWeight(rank) << "\n";
  }
}

QelNurbsCurve* QelGeoFactory::CreateNurbsCurve(const QelKnotVector& knots, bool rational,
                                               const QelMathSetOfPoints& poles,
                                               const double* weights, int option) const {
  return CreateNurbsCurve(knots, rational, poles.GetElements(), weights, option);
}

QelNurbsCurve* QelGeoFactory::CreateNurbsCurve(const QelKnotVector& knots, bool rational,
                                               std::span<const QelMathPoint> poles,
                                               const double* weights, int) const {
  return Make<QelNurbsCurve>(knots, poles, curves::WeightsIfRational(rational, weights));
}

}  // namespace galvorn
