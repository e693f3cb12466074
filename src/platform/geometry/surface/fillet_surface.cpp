/*
 * Presents a definition surface as a fillet between two supports. Partials, boxes, parameter
 * transformations, iso curves and feet are passed on to the definition, while the fillet holds its
 * own limits along with the supports, the traces, a reference and a kind. The spine direction, 1
 * for u and 2 for v, decides which parameter runs along the fillet, and the boundary lines, the
 * section range and the radius branch on it. When the definition is a section surface, its own
 * section data, range and radius are used instead of values derived here.
 */
#include "galvorn/platform/geometry/fillet_surface.h"

#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/section_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/transformation_1d.h"

namespace galvorn {

using namespace geometry_checks;

namespace {

/// A side of the fillet, 0 or 1.
void RequireSide(int side) {
  if (side != 0 && side != 1) RaiseBadValueWithDetail("side", "%d is not 0 or 1", side);
}

// Returns its operand so that the checks can run inside the initialiser list, before the
// definition is held. The null check must come first, as the last test calls a method of the
// definition.
const QelSurface* CheckedDefinition(const QelSurface* definition, int spineDirection) {
  RequireOperand(definition, "definition");
  if (spineDirection != 1 && spineDirection != 2)
    RaiseBadValueWithDetail("spine direction", "%d is not 1 or 2", spineDirection);
  Require(spineDirection == 1 || !definition->IsATypeOf(QelSectionSurfaceType),
          "spine direction of a section surface",
          "2, where a section surface's spine runs along 1, its u");
  return definition;
}

}  // namespace

QelFilletSurface* QelGeoFactory::CreateFilletSurface(const QelSurface* definition,
                                                     int spineDirection,
                                                     const QelGeometry* support0,
                                                     const QelGeometry* support1,
                                                     const QelCurve* trace0, const QelCurve* trace1,
                                                     const QelSurface* reference, int kind) const {
  return Make<QelFilletSurface>(definition, spineDirection, support0, support1, trace0, trace1,
                                reference, kind);
}

QelFilletSurface::QelFilletSurface(const QelGeoFactory* factory, const QelSurface* definition,
                                   int spineDirection, const QelGeometry* support0,
                                   const QelGeometry* support1, const QelCurve* trace0,
                                   const QelCurve* trace1, const QelSurface* reference, int kind)
    : QelSurface(factory),
      _Definition(CheckedDefinition(definition, spineDirection)),
      _SpineDirection(spineDirection),
      _Supports{QelHold<QelGeometry>(RequireOperand(support0, "support")),
                QelHold<QelGeometry>(RequireOperand(support1, "support"))},
      _Traces{QelHold<QelCurve>(RequireOperand(trace0, "trace")),
              QelHold<QelCurve>(RequireOperand(trace1, "trace"))},
      _Reference(reference),
      _Kind(kind) {
  // The limits are copied, so from here on they are the fillet's own, apart from those of the
  // definition.
  DefineLimits(definition->GetLimits(), definition->GetMaxLimits());
}

QelGeometry* QelFilletSurface::GetSupport(int side) const {
  // The side is used as an index into an array of two, so it is checked first.
  RequireSide(side);
  return _Supports[side].Get();
}

QelCurve* QelFilletSurface::GetTrace(int side) const {
  RequireSide(side);
  return _Traces[side].Get();
}

// Builds the boundary of one side as a line in the parameters: side 0 at the low limit across the
// spine, side 1 at the high one. With the spine along u and v from 0 to 5, side 1 runs from
// (start, 5) to (end, 5).
QelPLine* QelFilletSurface::MakeTrace(int side, double start, double end) const {
  RequireSide(side);
  const QelSurLimits& limits = GetLimits();
  const bool alongU = _SpineDirection == 1;
  const double across = alongU ? (side == 0 ? limits.GetVLow() : limits.GetVHigh())
                               : (side == 0 ? limits.GetULow() : limits.GetUHigh());
  const auto at = [&](double t) {
    return alongU ? CreateParam(t, across) : CreateParam(across, t);
  };
  // The line lies on the fillet itself. It is a new object, separate from the trace curves given
  // at construction.
  return GetFactory()->CreatePLine(at(start), at(end), this);
}

// Covers the current limits along the spine from end to end, not the largest ones.
QelPLine* QelFilletSurface::CreateTrace(int side) const {
  const QelSurLimits& limits = GetLimits();
  return _SpineDirection == 1 ? MakeTrace(side, limits.GetULow(), limits.GetUHigh())
                              : MakeTrace(side, limits.GetVLow(), limits.GetVHigh());
}

void QelFilletSurface::CreateTraces(QelPLine*& trace0, QelPLine*& trace1) const {
  // The first line stays in a temporary until the second exists. If making the second raises, the
  // temporary still has charge of the first, and neither output has been changed.
  QelTemporary<QelPLine> first(CreateTrace(0));
  trace1 = CreateTrace(1);
  trace0 = first.Release();
}

void QelFilletSurface::CreateTraces(QelPLine*& trace0, QelPLine*& trace1, int option, double start0,
                                    double end0, double start1, double end1) const {
  if (option != 1) RaiseBadValueWithDetail("option", "%d is not 1", option);
  // Each side may have its own range along the spine. The values must be finite, but they are not
  // cut to the limits here.
  RequireFinite({start0, end0, start1, end1}, "spine ranges");
  // Held for the same reason as in the overload above: Release comes after everything that can
  // raise.
  QelTemporary<QelPLine> first(MakeTrace(0, start0, end0));
  trace1 = MakeTrace(1, start1, end1);
  trace0 = first.Release();
}

void QelFilletSurface::GetSectionData(QelMathSetOfPointsND& parameters,
                                      QelMathSetOfPointsND& positions,
                                      QelMathSetOfPointsND& firstDerivatives,
                                      QelMathSetOfPointsND& secondDerivatives) const {
  if (const auto* section = QelCast<QelSectionSurface>(_Definition.Get())) {
    section->GetSectionData(parameters, positions, firstDerivatives, secondDerivatives);
    return;
  }
  // Without a section surface there are no records to give, yet the outputs are still replaced, so
  // nothing the caller had in them remains.
  parameters = QelMathSetOfPointsND(1);
  positions = QelMathSetOfPointsND(QelSectionSurface::kRecordSize);
  firstDerivatives = QelMathSetOfPointsND(QelSectionSurface::kRecordSize);
  secondDerivatives = QelMathSetOfPointsND(QelSectionSurface::kRecordSize);
}

double QelFilletSurface::GetSectionRange() const {
  if (const auto* section = QelCast<QelSectionSurface>(_Definition.Get())) {
    return section->GetSectionRange();
  }
  // Measured across the spine on the largest limits, so trimming the fillet does not change it.
  // With the spine along u and v from 0 to 5, the range is 5.
  const QelSurLimits& limits = GetMaxLimits();
  return _SpineDirection == 1 ? limits.GetVHigh() - limits.GetVLow()
                              : limits.GetUHigh() - limits.GetULow();
}

double QelFilletSurface::GetRadius(const QelSurParam& param) const {
  if (const auto* section = QelCast<QelSectionSurface>(_Definition.Get())) {
    // u alone is enough: CheckedDefinition admits a section surface only with its spine along u.
    return section->GetRadius(param.GetU());
  }
  // |C'|^3 / |C' x C''| of the line across the spine.
  QelSurEvalLocal local;
  // The radius of curvature needs second derivatives, hence order 2.
  _Definition->Eval(param, 2, local);
  const bool alongU = _SpineDirection == 1;
  // The section runs across the spine, so a spine along u calls for the derivatives in v, and the
  // other way round.
  const QelMathVector& d1 = alongU ? local.GetDv() : local.GetDu();
  const QelMathVector& d2 = alongU ? local.GetDvv() : local.GetDuu();
  const double speed = d1.Norm();
  if (speed == 0) return 0;  // the circle collapses to a point, as at the apex of a cone
  // The cube makes the result independent of how fast the parameter runs. A circle of radius 2 at
  // speed 1 has a second derivative of size 0.5, giving 1 / 0.5 = 2; at speed 2 that size is 2,
  // giving 8 / 4 = 2. A straight section has a cross product of 0 and so an infinite radius.
  return speed * speed * speed / d1.Cross(d2).Norm();
}

void QelFilletSurface::EvalPartials(const QelSurParam& param, int order,
                                    QelMathVector* partials) const {
  _Definition->EvalPartials(param, order, partials);
}

QelMathTransformation1D QelFilletSurface::GetTransformationU() const {
  return _Definition->GetTransformationU();
}

QelMathTransformation1D QelFilletSurface::GetTransformationV() const {
  return _Definition->GetTransformationV();
}

QelMathBox QelFilletSurface::GetBoundingBox(const QelSurLimits& limits) const {
  return _Definition->GetBoundingBox(limits);
}

// The definition is mapped as a component and the supports, traces and reference as supports, in
// line with GetRemovableComponents, which lists the definition alone. The spine direction and the
// kind pass unchanged.
QelGeometry* QelFilletSurface::CreateImage(QelCloneManager& manager) const {
  return WithImageLimits(
      manager.GetFactory()->CreateFilletSurface(
          manager.ImageOfComponent(_Definition.Get()), _SpineDirection,
          manager.ImageOfSupport(_Supports[0].Get()), manager.ImageOfSupport(_Supports[1].Get()),
          manager.ImageOfSupport(_Traces[0].Get()), manager.ImageOfSupport(_Traces[1].Get()),
          manager.ImageOfSupport(_Reference.Get()), _Kind),
      manager);
}

std::vector<QelGeometry*> QelFilletSurface::GetRemovableComponents() const {
  return {_Definition.Get()};
}

QelCurve* QelFilletSurface::MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                                         const QelGeoFactory& factory) const {
  // The curve is made on the definition with the caller's factory, so the definition decides its
  // form.
  return _Definition->CreateIsoCurve(iso, param, &factory);
}

QelSurParam QelFilletSurface::FindFoot(const QelMathPoint& point) const {
  QelSurParam foot;
  _Definition->GetParam(point, foot);
  // The foot was found on the definition. Its u and v are put into a new parameter made by the
  // fillet, so what is returned belongs to this surface.
  return CreateParam(foot.GetU(), foot.GetV());
}

}  // namespace galvorn
