#pragma once

#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/surface.h"

namespace galvorn {

class QelMathSetOfPointsND;
class QelPLine;

/// A fillet between two supports, on a definition surface whose points it has at the same (u, v).
///
/// The definition is a `QelSectionSurface` for a rolling fillet, or any other surface for a
/// canonical one: a cylinder, a cone or a torus. The spine direction is the parameter that runs
/// along the spine: 1 for u, 2 for v; a section surface needs 1, a cylinder or a cone has 2, a
/// torus 1. Side 0 is the border at the lowest value of the other parameter, side 1 the border at
/// its highest. A support is a surface, or an edge curve where the fillet meets an edge; its trace
/// is the contact curve on it, a p-curve on a support surface or a curve on the edge. The trace
/// runs with the spine; nothing checks it.
///
/// The fillet holds all of them. It starts with the definition's limits and is its own basic
/// surface. Removal mode 1 also removes the definition, unless something else holds it; no mode
/// removes a support, a trace or the reference surface.
class QelFilletSurface : public QelSurface {
  QEL_DECLARE_GEOMETRY(QelFilletSurface, QelSurface);

 public:
  /// A null definition, support or trace raises 0x20003; a spine direction other than 1 or 2, or
  /// other than 1 on a section surface, raises 0x20008. The reference surface may be null.
  QelFilletSurface(const QelGeoFactory* factory, const QelSurface* definition, int spineDirection,
                   const QelGeometry* support0, const QelGeometry* support1, const QelCurve* trace0,
                   const QelCurve* trace1, const QelSurface* reference, int kind);

  /// Never null.
  QelSurface* GetDefinition() const { return _Definition.Get(); }
  /// The value given at creation.
  int GetDefinitionKind() const { return _Kind; }
  /// 1 when u runs along the spine, 2 when v does.
  int GetSpineDirection() const { return _SpineDirection; }
  /// Side 0 or 1; borrowed. Another side raises 0x20008.
  QelGeometry* GetSupport(int side) const;
  QelCurve* GetTrace(int side) const;
  /// The surface the fillet relates to, or null.
  QelSurface* GetReferenceSurface() const { return _Reference.Get(); }

  /// Two new p-lines on this surface along its side 0 and side 1 borders, over its current limits;
  /// the caller removes them.
  void CreateTraces(QelPLine*& trace0, QelPLine*& trace1) const;
  /// The same over the spine range [start, end] of each side. `option` is 1; another raises
  /// 0x20008.
  void CreateTraces(QelPLine*& trace0, QelPLine*& trace1, int option, double start0, double end0,
                    double start1, double end1) const;
  /// One of them.
  QelPLine* CreateTrace(int side) const;

  /// The records of a section definition. For a canonical fillet the sets come back empty, of
  /// dimension 1 and 10.
  void GetSectionData(QelMathSetOfPointsND& parameters, QelMathSetOfPointsND& positions,
                      QelMathSetOfPointsND& firstDerivatives,
                      QelMathSetOfPointsND& secondDerivatives) const;
  /// The range of a section definition; for a canonical fillet, the length of the maximal limits
  /// across the spine.
  double GetSectionRange() const;
  /// The radius of the section at the spine parameter of `param`: |P1 - O| of a section
  /// definition, interpolated; for a canonical fillet, the radius of curvature of its line across
  /// the spine: 0 where that line is a point, infinite where it is straight.
  double GetRadius(const QelSurParam& param) const;

  void EvalPartials(const QelSurParam& param, int order, QelMathVector* partials) const override;
  double GetPeriodU() const override { return _Definition->GetPeriodU(); }
  double GetPeriodV() const override { return _Definition->GetPeriodV(); }
  const QelKnotVector* GetKnotVectorU() const override { return _Definition->GetKnotVectorU(); }
  const QelKnotVector* GetKnotVectorV() const override { return _Definition->GetKnotVectorV(); }
  QelMathTransformation1D GetTransformationU() const override;
  QelMathTransformation1D GetTransformationV() const override;
  QelIsoParameter GetIsoLines() const override { return _Definition->GetIsoLines(); }
  QelIsoParameter GetIsoCircles() const override { return _Definition->GetIsoCircles(); }
  QelMathBox GetBoundingBox(const QelSurLimits& limits) const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  std::vector<QelGeometry*> GetRemovableComponents() const override;
  QelCurve* MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                         const QelGeoFactory& factory) const override;
  QelSurParam FindFoot(const QelMathPoint& point) const override;

 private:
  /// The border p-line of a side over a range of the spine parameter.
  QelPLine* MakeTrace(int side, double start, double end) const;

  QelHold<QelSurface> _Definition;
  int _SpineDirection;
  QelHold<QelGeometry> _Supports[2];
  QelHold<QelCurve> _Traces[2];
  QelHold<QelSurface> _Reference;
  int _Kind;
};

}  // namespace galvorn
