#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelCrvLimits;
class QelCurve;
class QelGeoFactory;
class QelLaw;
class QelMathDirection;
class QelPlane;
class QelPLine;
class QelSoftwareConfiguration;
struct QelTransitionDeviationResult;

/// Deforms a NURBS surface along one iso-parametric border (the boundary p-line) so that the
/// border runs along a target curve and, when the target is an iso p-line of another surface or
/// any p-line of a plane, meets that surface with tangency, or with curvature when it is a plane
/// or a NURBS surface without weights (see `SetContinuity`).
///
/// The match is direct: the first one to three pole rows across the border are the target's
/// cross-boundary rows scaled by ratios measured on the surface. `Run` writes into the boundary's
/// own support; every run starts from a copy taken when the boundary was given (`Reset` takes the
/// present surface instead). Ratios are measured by `SetContinuity` only.
class QelAnalyticMatchSurface : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelAnalyticMatchSurface, QelVyrVirtual);

 public:
  ~QelAnalyticMatchSurface() override = default;

  /// Writes the match into the boundary's support. The rows it writes meet the target exactly, in
  /// position and, as asked, tangency or curvature across, on any knots across and any degree
  /// across that carries them. A curvature row needs a degree across of 2 at least: G2 on a surface
  /// of degree 1 across whose poles across suffice for the rows raises 0x20008 "GeoMatchContinuity"
  /// and leaves the surface as it was, unless `SetTransversalDegree` asks for 2 or more. Two later
  /// steps may only approximate them, and `Run` measures nothing and answers no less for it:
  /// lowering the degree across again, when the rows needed more poles across than the surface has
  /// (an opposite continuity kept on few poles) or than `SetTransversalDegree` asks, and, with free
  /// knots off, bringing the border back to the surface's own knots and degree along, when the
  /// target needs more of them. `GetMaxDeviation` measures what was reached; the caller compares it
  /// with what it needs.
  virtual void Run() = 0;
  /// A border of another surface, or another border; refused as the factory refuses it.
  virtual void SetBoundary(const QelPLine* boundary) = 0;
  /// The order is the opposite continuity plus 1.
  virtual void SetOppositeContinuityOrder(int order) = 0;
  virtual int GetOppositeContinuityOrder() = 0;
  /// Takes the present surface, the last result included, as the one to match.
  virtual void Reset() = 0;
  virtual void ResetTargetOrientation() = 0;
  virtual void InvertTargetOrientation() = 0;
  virtual void ResetSupportOrientation() = 0;
  /// Serves the next preparation only.
  virtual void InvertSupportOrientation() = 0;
  /// 0, 1 or 2; another value raises 0x20008 "GeoMatchContinuity". A target that is not a p-line
  /// gives 0. G2 takes the target support's own rows of poles, so it holds only on a plane or a
  /// NURBS surface without weights: on any other support (a sphere, a cylinder, a cone, a torus, a
  /// surface of revolution or a rational NURBS surface) the comb is a fitted tangent field and G2
  /// falls back to G1. `GetContinuity` answers what was kept.
  virtual void SetContinuity(int continuity) = 0;
  virtual int GetContinuity() = 0;
  /// -1 (free, the default) or 0 to 3: the continuity kept at the opposite border.
  virtual void SetOppositeContinuity(int continuity) = 0;
  virtual int GetOppositeContinuity() = 0;
  /// Multiplies the tangent ratios; not owned.
  virtual void SetTensionLaw(const QelLaw* law) = 0;
  virtual void GetTensionLaw(const QelLaw*& law) = 0;
  /// A non-zero flag makes that end angle 0; with both 0, `law` (not owned, may be null) is added
  /// to the measured angles, law(0) at the start and law(1) at the end.
  virtual void SetAngleMode(int startFlag, int endFlag, const QelLaw* law) = 0;
  virtual void GetAngleMode(int& startFlag, int& endFlag) = 0;
  /// Non-zero spreads the border's displacement into the inner rows.
  virtual void SetDiffusion(int diffusion) = 0;
  virtual int GetDiffusion() = 0;
  /// Non-zero: the result takes the knots along the border from the target.
  virtual void SetFreeKnots(int freeKnots) = 0;
  virtual int GetFreeKnots() = 0;
  /// The result degree along the border; 0 keeps the surface's.
  virtual void SetBoundaryDegree(int degree) = 0;
  /// The result degree across; 0 keeps the surface's.
  virtual void SetTransversalDegree(int degree) = 0;
  virtual void GetResultDegrees(int& along, int& across) = 0;
  /// Runs the match at G1 and answers the cross directions at the start and end of the boundary;
  /// `angles`, when not null, receives the measured end angles in degrees. The surface is then
  /// matched again at the former continuity.
  virtual void GetEndTransitions(QelMathDirection& start, QelMathDirection& end,
                                 double* angles) = 0;
  /// Kept and not used.
  virtual void SetPlanarOption(int option, const double* direction) = 0;
  /// Measures the matched border against the target: bit 0 distance, 1 normal, 2 cross tangent,
  /// 3 curvature, 4 curvature ratio. Unmeasured entries are -1. Prints the report. Against a target
  /// on a surface the curvature is relative, |K1 - K2| / max(|K1|, |K2|), and the ratio is the
  /// angle of the two curvature vectors in degrees; against a plain curve both are the border
  /// checker's.
  virtual void GetMaxDeviation(int orderMask, QelTransitionDeviationResult* result) = 0;
  /// Refused as the factory refuses it; keeps the limits held.
  virtual void SetTarget(const QelCurve* target) = 0;
  /// Limits within which the target is shorter than the resolution, and limits unset or with an
  /// end that is not finite, are refused as the factory refuses them.
  virtual void SetTargetLimits(const QelCrvLimits& limits) = 0;
  /// 1 builds the tangent row by the circle-like rule.
  virtual void SetCircularTangent(int circular) = 0;
  virtual int GetCircularTangent() = 0;
  /// 0 mean measured ratio, 1 start, 2 end, 3 start and end, 4 a scaled comb. Kept at G1 only.
  virtual void SetTangentRatioMode(int mode) = 0;
  virtual int GetTangentRatioMode() = 0;
  /// 1 gives G0, 4 gives G2, any other value G1.
  virtual void SetContinuityType(int type) = 0;
  virtual int GetContinuityOrder() = 0;
  /// Degrees; read by the next `SetAngleMode`.
  virtual void SetStartAngle(double degrees) = 0;
  virtual void SetEndAngle(double degrees) = 0;
  virtual void GetEndAngles(double& start, double& end) = 0;
  /// A constant tension law of that value.
  virtual void SetTension(double tension) = 0;
  virtual void GetTangentRatios(double& start, double& end) = 0;
  virtual double GetTension() = 0;
  virtual void SetStartTension(double tension) = 0;
  virtual void SetEndTension(double tension) = 0;

 protected:
  QelAnalyticMatchSurface() = default;
};

/// A match of `boundary` (an iso p-line of a NURBS surface) onto `target` within `limits`. A target
/// on a surface must lie on a plane or be an iso p-line. Bad input raises `QelFrFOpeInputError`
/// 0x20003 with "QelAnalyticMatchSurface" and "QelPLine", "QelCurve", "QelGeoFactory" or "CrvRef";
/// a target shorter than the factory's resolution within `limits` (a collapsed border, say) raises
/// 0x20008 "QelCurve", and limits unset or with an end that is not finite 0x20008 "limits". A
/// support with a pole past the factory's infinite length raises 0x20008 "QelNurbsSurface" with
/// that pole's coordinate and the bound, as `SetBoundary` does. With `QelSkillBasic` it is run at
/// once. The caller deletes it.
QelAnalyticMatchSurface* QelCreateAnalyticMatchSurface(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelPLine* boundary,
    const QelCurve* target, const QelCrvLimits& limits, QelSkillValue skill);
/// A match of `boundary` onto the mirror image of its surface through `plane`, so that the
/// surface meets its reflection smoothly. `law` is accepted and not used. Bad input raises 0x20003
/// with "QelAnalyticMatchSurface" and "QelPLine", "QelPlane", "QelGeoFactory", "QelNurbsSurface"
/// or "QelIsoParametric". A support with a pole past the factory's infinite length raises 0x20008
/// "QelNurbsSurface" with that pole's coordinate and the bound, and a plane whose origin lies past
/// it 0x20008 "QelPlane": there the rounding of the coordinates outgrows any tolerance.
QelAnalyticMatchSurface* CreateAnalyticMirrorMatch(QelGeoFactory* factory,
                                                   QelSoftwareConfiguration* configuration,
                                                   const QelPLine* boundary, const QelPlane* plane,
                                                   const QelLaw* law, QelSkillValue skill);
QelAnalyticMatchSurface* CreateAnalyticMirrorMatch(QelGeoFactory* factory, const QelPLine* boundary,
                                                   const QelPlane* plane, const QelLaw* law,
                                                   QelSkillValue skill);

/// Deletes the operator and nulls the pointer.
void Remove(QelAnalyticMatchSurface*& match);

}  // namespace galvorn
