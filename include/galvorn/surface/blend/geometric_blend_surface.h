#pragma once

#include "galvorn/surface/blend/blend_surface.h"

namespace galvorn {

class QelFrFCCvLimits;
class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFNurbsMultiForm;
class QelLaw;
class QelMathInterval;
class QelMathSetOfPoints;
template <typename T>
class QelList;

/// A blend, fillet blend or extrapolation marched along a coupling of its curves and interpolated
/// into one NURBS surface a domain, or into one multiform.
///
/// Each marched section meets the supports with the continuity asked; the marching bounds the
/// distance of the section points between sections (in the default tolerance mode, the larger of
/// the resolution and `SetTolerance`), not the angles and curvatures they make, and it rounds the
/// corner where a chain turns. So `Run` measures every surface it made along each border, from the
/// surface, the curve and its supports: the border must stay on its curve within that distance
/// (`SetTolerance` in the other modes), sampled along it, inside each of its knot spans and each
/// piece of the chain, and seen from each inner vertex of the chain; on a G1 or G2 curve its
/// normals must meet the support's within the angle resolution (half a degree), and at G2 its
/// normal curvature across must stay within a tenth of the support's, or within the curvature
/// resolution where that is larger. Beside a vertex each side is measured against its own piece, so
/// a crease between two supports counts; from `QelVyrVersionLevel_Blend_JointBesideKnots` both
/// sides of each knot of the surface along the border are measured too, where the curvature miss
/// of a march can peak between two of its sections. A surface that misses is marched again closer,
/// up to three times, which gives it more poles: on a rational support about one unit wide the
/// first march misses by up to 0.63 degrees and 36 times the curvature allowed, and the closer
/// marches meet both. At configurations of `QelVyrVersionLevel_Blend_CloserMarchFromMiss` and above
/// each closer march takes the share of the tolerance that the measured miss asks for (between a
/// tenth and a thousandth), and a miss that a march a thousand times closer leaves no lower ends
/// them; below it each takes a tenth. On rational supports of degrees 6 and 7 whose curvature
/// across swings along the curve, the curvature missed 112 times what is allowed at the first march
/// and 93 times a thousand times closer, and is met a million times closer, which below the level
/// the marches never reached. When none meets, or a closer march is refused, `Run` refuses with the
/// input error 0x20008 "GeoBlendContinuity" (parameter "position", "tangency" or "curvature"),
/// and from `QelVyrVersionLevel_Blend_BestCloserMarch` the figure of the march that missed least.
/// At levels below the marching's well-balanced samples, where the marching keeps its own
/// tolerance, the first miss is refused at once. The surface is curvature continuous along its
/// border within a domain. From `QelVyrVersionLevel_GeometricBlend_CutAtSupportKnots`, a blend
/// whose march misses where a curvature-continuous side's curve crosses a knot of its support
/// across which the support is only C1 (a joint, or degree 2 along the curve) is marched again
/// cut there, one surface a domain, its sections turned square to the border near each cut and
/// shared at it; it answers when that march meets every continuity. The section at a cut meets the
/// two sides within half the jump of the support's curvature across: where that exceeds a tenth
/// of a side's, the blend is refused for its curvature, also where its march through the knot was
/// twisted (below the level refused as twisted). A chain cut into domains at its corners
/// (`SetDomains`) keeps them, one surface a piece, and is not cut at knots.
///
/// Curve setters number the curves from 1, law setters from 0. Laws are not owned. Created by the
/// factories of "galvorn/surface/blend/geometric_blend_factories.h".
class QelGeometricBlendSurface : public QelBlendSurface {
  QEL_DECLARE_CLASS(QelGeometricBlendSurface, QelBlendSurface);

 public:
  ~QelGeometricBlendSurface() override = default;

  /// Evaluates the section at coupling parameter t of `domain` into `points`; when `directions`
  /// is not null it receives the two cross directions of the section ends, normalised, six reals.
  virtual void EvalSection(double t, int domain, QelMathSetOfPoints& points,
                           double* directions) = 0;
  /// Makes a smoothing generation behave as the plain one.
  virtual void DisableShapeSmoothing() = 0;
  /// Replaces curve `index` (1 or 2) and couples the curves again. From
  /// `QelVyrVersionLevel_GeometricBlend_SetCurveKeepsCoupling` they are coupled as the blend's
  /// factory coupled them: through the precise mappings, through the caller's mappings of the
  /// curves that they map (a curve put in the place of one gets the precise mapping), or by
  /// parameter for the fillet blend. From `QelVyrVersionLevel_GeometricBlend_SetCurveKeepsLimits`
  /// the curve kept also keeps the limits the factory was given, and the new curve is whole;
  /// before it both were whole. Below the first level the curves get the blend's own
  /// imposed-points coupling. At every level a null curve raises `QelFrFOpeInputError` 0x20003,
  /// leaving the blend as it was.
  virtual void SetCurve(int index, QelFrFCompositeCurve* curve) = 0;
  /// Cuts the blend into domains; the index arrays hold curve 1's entries, then curve 2's, and are
  /// kept, not copied.
  virtual void SetDomains(int nbDomains, QelMathInterval* domains, int* startIndices,
                          int* endIndices) = 0;
  /// Groups the domains and smooths each group's curves and combs (generation 7 and above).
  /// `endMarks` is null or one array a side with one integer a group.
  virtual void ComputeSmoothedShapes(int nbGroups, const int* domainsPerGroup,
                                     const int* const* endMarks) = 0;
  /// Imposed cross directions on `side` (0 or 1): one flag and three reals a parameter.
  virtual void SetSideDirections(int side, const QelList<double>& parameters,
                                 const QelList<int>& flags, const QelList<double>& vectors) = 0;
  virtual void SetLimits(const QelFrFCCvLimits* limits) = 0;
  /// As the coupling's: n points, each one position a curve.
  virtual void SetImposedPoints(int n, QelFrFCCvParam** points) = 0;
  virtual void ResetCoupling() = 0;
  virtual void SetCouplingOption(int option) = 0;
  virtual void SetAngularLawPhi(int index, QelLaw* law) = 0;
  virtual void SetAngularLawTheta(int index, QelLaw* law) = 0;
  virtual void SetTensionLawDsDu(int index, QelLaw* law) = 0;
  virtual void SetTensionLawD2sDu2(int index, QelLaw* law) = 0;
  /// For the first curve.
  virtual void SetRadiusLaw(QelLaw* law) = 0;
  /// On: the next run makes points and lines of the poles instead of surfaces.
  virtual void SetPolesVisualisation(int on) = 0;
  virtual int GetPolesVisualisation() = 0;
  /// `sign` is -1 when `target` lies on the other side of curve 1 than the blend leaves it.
  virtual void ComputeSideOrientation(const double point[3], const double target[3], int& sign) = 0;
  /// 0 (the default), 1 or 2: how the run chooses its marching tolerances.
  virtual void SetToleranceMode(int mode) = 0;
  virtual void SetTolerance(double tolerance) = 0;
  /// Handed to the blend shape as its tangent length mode.
  virtual void SetShapeOption(int option) = 0;
  /// Non-zero: the curves are not intersected.
  virtual void SetIgnoreIntersections(int ignore) = 0;
  /// One flag a domain, copied; another count drops the held flags.
  virtual void SetDomainFlags(int n, const int* flags) = 0;
  /// The multiform result; none raises 0x20001.
  virtual QelFrFNurbsMultiForm* GetMultiForm() = 0;

 protected:
  QelGeometricBlendSurface() = default;
  QelGeometricBlendSurface(const QelGeometricBlendSurface& model) = default;
};

/// Deletes the operator and nulls the pointer.
void Remove(QelGeometricBlendSurface*& blend);

}  // namespace galvorn
