/*
 * Builds points from coordinates, from a parameter on a curve, a surface or an edge curve, or from
 * a group of other points. A point on a support stores the support and a parameter and works out
 * its position at each call, so nothing has to be refreshed when either changes. The factory
 * methods forward to constructors that check operands and parameters, and CreateImage goes back
 * through the factory, so images meet the same checks. Parameters are carried to an image with the
 * clone manager's parameter map before the new point binds them to its own support.
 */
#include "galvorn/platform/geometry/points.h"

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "galvorn/platform/math/transformation_2d.h"

namespace galvorn {

using namespace geometry_checks;

namespace {

// Works on a copy and replaces whatever reference the parameter came with, so a parameter taken
// from another curve can be passed in.
QelCrvParam BoundTo(const QelCurve& curve, QelCrvParam param) {
  RequireFinite({param.GetParam()}, "parameter");
  param.SetReference(curve.GetParamReference());
  return param;
}

/// The arc is only a hint, so it may go along even when the map reverses the curve.
QelCrvParam ImageOfParam(const QelCloneManager& manager, const QelCurve* curve,
                         const QelCrvParam& param) {
  // No reference needs to be given here: both callers pass the result to a constructor that runs
  // BoundTo, which sets the one of the image curve.
  return QelCrvParam::OnArc(manager.GetParameterMap(curve).Apply(param.GetParam()), param.GetArc(),
                            nullptr);
}

}  // namespace

// ---- By coordinates ----

QelCartesianPoint* QelGeoFactory::CreateCartesianPoint(double x, double y, double z) const {
  return CreateCartesianPoint(QelMathPoint(x, y, z));
}

QelCartesianPoint* QelGeoFactory::CreateCartesianPoint(const QelMathPoint& point) const {
  return Make<QelCartesianPoint>(point);
}

QelCartesianPoint::QelCartesianPoint(const QelGeoFactory* factory, const QelMathPoint& point)
    : QelPoint(factory) {
  // Goes through SetCoord so that creation and later changes share the finite check.
  SetCoord(point);
}

void QelCartesianPoint::SetCoord(const QelMathPoint& point) {
  // Checked before the assignment, so a refused point leaves the old coordinates in place.
  RequireFinite({point.Data(), 3}, "point");
  _Point = point;
}

void QelCartesianPoint::Dump(QelVyrOutput& output) const {
  QelPoint::Dump(output);
  output << "  at " << _Point << "\n";
}

QelGeometry* QelCartesianPoint::CreateImage(QelCloneManager& manager) const {
  return manager.GetFactory()->CreateCartesianPoint(manager.Move(_Point));
}

// ---- On a curve ----

QelPointOnCurve* QelGeoFactory::CreatePointOnCurve(const QelCurve* curve,
                                                   const QelCrvParam& param) const {
  return Make<QelPointOnCurve>(curve, param);
}

// RequireOperand has to run before BoundTo dereferences the curve. Members are initialised in the
// order the class declares them, not the order written here, so _Curve must stay declared ahead of
// _Param.
QelPointOnCurve::QelPointOnCurve(const QelGeoFactory* factory, const QelCurve* curve,
                                 const QelCrvParam& param)
    : QelPoint(factory), _Curve(RequireOperand(curve, "curve")), _Param(BoundTo(*curve, param)) {}

QelMathPoint QelPointOnCurve::GetMathPoint() const { return _Curve->EvalPoint(_Param); }

void QelPointOnCurve::SetParam(const QelCrvParam& param) { _Param = BoundTo(*_Curve, param); }

QelGeometry* QelPointOnCurve::CreateImage(QelCloneManager& manager) const {
  const QelCurve* curve = manager.ImageOfSupport(GetCurve());
  return manager.GetFactory()->CreatePointOnCurve(curve, ImageOfParam(manager, GetCurve(), _Param));
}

// ---- On a surface ----

QelPointOnSurface* QelGeoFactory::CreatePointOnSurface(const QelSurParam& param,
                                                       const QelSurface* surface) const {
  return Make<QelPointOnSurface>(param, surface);
}

QelPointOnSurface::QelPointOnSurface(const QelGeoFactory* factory, const QelSurParam& param,
                                     const QelSurface* surface)
    : QelPoint(factory), _Support(RequireOperand(surface, "surface")) {
  // Has to wait for the body: SetParam reads the parameter reference of _Support, which must be
  // set by then.
  SetParam(param);
}

QelMathPoint QelPointOnSurface::GetMathPoint() const { return _Support->EvalPoint(_Param); }

void QelPointOnSurface::SetParam(const QelSurParam& param) {
  RequireFinite({param.GetU(), param.GetV()}, "parameter");
  _Param = param;
  _Param.SetReference(_Support->GetParamReference());
}

QelGeometry* QelPointOnSurface::CreateImage(QelCloneManager& manager) const {
  const QelSurface* support = manager.ImageOfSupport(GetSupport());
  // The map takes u and v together, as one may depend on both. A map that doubles u and keeps v
  // turns (3, 4) into (6, 4).
  const QelMathPoint2D uv =
      manager.GetParameterMap(GetSupport()) * QelMathPoint2D(_Param.GetU(), _Param.GetV());
  QelSurParam param(uv.GetX(), uv.GetY());
  // The new parameter is built from two bare coordinates, so the arc hints have to be copied
  // across separately.
  param.SetArcHints(_Param.GetArcHintU(), _Param.GetArcHintV());
  return manager.GetFactory()->CreatePointOnSurface(param, support);
}

// ---- On an edge curve ----

QelPointOnEdgeCurve* QelGeoFactory::CreatePointOnEdgeCurve(const QelCurve* curve,
                                                           const QelCrvParam& param,
                                                           const QelEdgeCurve* edgeCurve) const {
  return Make<QelPointOnEdgeCurve>(curve, param, edgeCurve);
}

QelPointOnEdgeCurve::QelPointOnEdgeCurve(const QelGeoFactory* factory, const QelCurve* curve,
                                         const QelCrvParam& param, const QelEdgeCurve* edgeCurve)
    : QelPoint(factory),
      _EdgeCurve(RequireOperand(edgeCurve, "edge curve")),
      _Curve(RequireOperand(curve, "curve")),
      _Param(BoundTo(*curve, param)) {
  // Membership is what lets GetParamOn convert from _Curve to the edge curve or another curve of
  // it. The test dereferences the edge curve, so it follows the operand checks above.
  Require(edgeCurve->ContainsCurve(curve), "curve",
          "not one of the edge curve's, where one of them is needed");
}

QelMathPoint QelPointOnEdgeCurve::GetMathPoint() const { return _EdgeCurve->EvalPoint(GetParam()); }

// The stored parameter belongs to _Curve; this one is the same place expressed on the edge curve
// as a whole.
QelCrvParam QelPointOnEdgeCurve::GetParam() const { return GetParamOn(GetEdgeCurve()); }

QelCrvParam QelPointOnEdgeCurve::GetParamOn(const QelCurve* curve) const {
  // Asking for the stored curve returns the parameter untouched, with no rounding from a
  // conversion.
  return curve == _Curve.Get() ? _Param : _EdgeCurve->ConvertParam(_Param, _Curve.Get(), curve);
}

QelGeometry* QelPointOnEdgeCurve::CreateImage(QelCloneManager& manager) const {
  const QelEdgeCurve* edgeCurve = manager.ImageOfSupport(GetEdgeCurve());
  // The edge curve stays as it is, so its curves do too. Taking an image of _Curve here could
  // yield a curve that the edge curve does not contain, which the constructor refuses.
  if (edgeCurve == GetEdgeCurve()) {
    return manager.GetFactory()->CreatePointOnEdgeCurve(_Curve.Get(), _Param, edgeCurve);
  }
  const QelCurve* curve = manager.ImageOfComponent(_Curve.Get());
  return manager.GetFactory()->CreatePointOnEdgeCurve(
      curve, ImageOfParam(manager, _Curve.Get(), _Param), edgeCurve);
}

// ---- Several for one place ----

QelMacroPoint* QelGeoFactory::CreateMacroPoint(std::span<QelPoint* const> points) const {
  return Make<QelMacroPoint>(points);
}

QelMacroPoint::QelMacroPoint(const QelGeoFactory* factory, std::span<QelPoint* const> points)
    : QelPoint(factory) {
  for (const QelPoint* point : points) Append(point);
}

// The first point stands for the whole group; no average is taken. An empty group fails in
// GetPoint, since rank 1 is not between 1 and 0.
QelMathPoint QelMacroPoint::GetMathPoint() const { return GetPoint(1)->GetMathPoint(); }

void QelMacroPoint::Append(const QelPoint* point) {
  // Keeps groups one level deep, so GetMathPoint cannot run from one macro point into another or
  // back into itself.
  Require(!RequireOperand(point, "point")->IsATypeOf(QelMacroPointType), "point",
          "a macro point, where a point of another kind is needed");
  _Points.emplace_back(point);
}

QelPoint* QelMacroPoint::GetPoint(int rank) const {
  QelRequireBetween(rank, 1, GetNumberOfPoints(), "rank of the point",
                    QelInputErrorClass::kGeometry);
  // Ranks start at 1: rank 1 is _Points[0].
  return _Points[rank - 1].Get();
}

QelGeometry* QelMacroPoint::CreateImage(QelCloneManager& manager) const {
  std::vector<QelPoint*> images;
  for (const QelHold<QelPoint>& point : _Points) {
    // Images are collected in rank order, so the point that gives the position keeps rank 1.
    images.push_back(manager.ImageOfComponent(point.Get()));
  }
  return manager.GetFactory()->CreateMacroPoint(images);
}

}  // namespace galvorn
