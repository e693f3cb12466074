#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelGeoFactory;
class QelLaw;
class QelMathDirection;
class QelPLine;
class QelSoftwareConfiguration;
struct QelTransitionDeviationResult;

/// Deforms a surface along one isoparametric border so that the border lies on a target composite
/// curve and meets the target's supports in position (G0), tangency (G1) or curvature (G2).
///
/// `Run` writes the new control net into the border's own support surface: only the one to three
/// pole rows next to the border move, unless diffusion spreads the displacement inwards. A rebuild
/// (continuity, opposite continuity, degrees, boundary, target) makes a new constraint and laws:
/// set those first, then the angle mode, the tension and the orientation inversions. Orientation
/// indices: 2 is the target, other inputs have none to change.
class QelGeometricMatchSurface : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelGeometricMatchSurface, QelVyrVirtual);

 public:
  ~QelGeometricMatchSurface() override = default;

  /// Writes the matched rows. They are fitted through the marched sections with the surface's own
  /// degree and knots along the border (unless `SetFreeKnots`), so where the target needs other
  /// knots the border only approaches it: on a rational surface, or a target of other knots, it
  /// may stay farther than the model's resolution, and `Run` measures nothing and answers no less
  /// for it. `GetMaxDeviation` measures what was reached; the caller compares it with what it
  /// needs, and free knots bring the border closest. From
  /// `QelVyrVersionLevel_Chain_SupportNormalLimitAtPoles`, at curvature continuity a target or
  /// border that ends at a pole of its support (a partial null there), beside which the curvature
  /// across has no bound, is refused with 0x20008 "GeoMatchContinuity" before anything changes.
  virtual void Run() = 0;
  /// A new border on another (or the same) surface.
  virtual void SetBoundary(const QelPLine* boundary) = 0;
  /// The order is the opposite continuity plus 1.
  virtual void SetOppositeContinuityOrder(int order) = 0;
  virtual int GetOppositeContinuityOrder() = 0;
  /// Takes the current surface again, the previous result included, as the one to match.
  virtual void Reset() = 0;
  virtual void ResetTargetOrientation() = 0;
  virtual void InvertTargetOrientation() = 0;
  virtual void ResetSupportOrientation() = 0;
  virtual void InvertSupportOrientation() = 0;
  /// 0, 1 or 2; 1 and 2 need a target on surfaces. Another value raises 0x20008.
  virtual void SetContinuity(int continuity) = 0;
  virtual int GetContinuity() = 0;
  /// 0 to 2: the pole rows beyond the opposite border row that keep their place.
  virtual void SetOppositeContinuity(int continuity) = 0;
  virtual int GetOppositeContinuity() = 0;
  /// Not owned.
  virtual void SetTensionLaw(QelLaw* law) = 0;
  virtual void GetTensionLaw(QelLaw*& law) = 0;
  /// Keep the transition angle at the start, at the end; `userLaw` (not owned, may be null)
  /// replaces the linear angle law.
  virtual void SetAngleMode(int keepStart, int keepEnd, QelLaw* userLaw) = 0;
  virtual void GetAngleMode(int& keepStart, int& keepEnd) = 0;
  /// Non-zero: the displacement of the last moved row is spread inwards.
  virtual void SetDiffusion(int diffusion) = 0;
  virtual int GetDiffusion() = 0;
  /// Non-zero: the fit along the border chooses its own knots.
  virtual void SetFreeKnots(int freeKnots) = 0;
  virtual int GetFreeKnots() = 0;
  /// The degree along the border during the match and after it; 0 keeps the surface's.
  virtual void SetBoundaryDegree(int degree) = 0;
  /// The same across the border.
  virtual void SetTransversalDegree(int degree) = 0;
  virtual void GetResultDegrees(int& along, int& across) = 0;
  /// The cross directions of the match at both ends; `angles`, when not null, receives the
  /// measured start and end transition angles in degrees.
  virtual void GetEndTransitions(QelMathDirection& start, QelMathDirection& end,
                                 double* angles) = 0;
  /// 0 off, 1 along the target's support normals, 2 along `direction` (three reals).
  virtual void SetPlanarOption(int option, const double* direction) = 0;
  /// Measures the matched border against the target: bit 0 distance, 1 normal, 2 cross tangent,
  /// 3 curvature, 4 curvature ratio. Unmeasured entries are -1.
  virtual void GetMaxDeviation(int orderMask, QelTransitionDeviationResult* result) = 0;
  virtual void SetTarget(const QelFrFCompositeCurve* target) = 0;
  /// The order is the continuity plus 1.
  virtual void SetContinuityOrder(int order) = 0;
  virtual int GetContinuityOrder() = 0;
  /// Boundary curve, target curve, boundary support, target support: 1, curve orientation, 1,
  /// support orientation.
  virtual void GetOrientations(int& boundaryCurve, int& targetCurve, int& boundarySupport,
                               int& targetSupport) = 0;
  virtual void InvertOrientation(int input, int unused) = 0;
  virtual void SetOrientation(int input, int sign) = 0;
  /// `end` 1 the start, 2 the end; the tension law runs linearly between the two values.
  virtual void SetTension(int end, double value) = 0;

 protected:
  QelGeometricMatchSurface() = default;
};

/// A match of the border `boundary` onto `target`. A null input raises `QelFrFOpeInputError`
/// 0x20003 with "QelGeometricMatchSurface" and "QelPLine", "QelCompCurve" or "QelGeoFactory".
/// With `QelSkillBasic` it is run at once. The caller deletes it.
QelGeometricMatchSurface* QelCreateGeometricMatchSurface(QelSoftwareConfiguration* configuration,
                                                         QelGeoFactory* factory,
                                                         const QelPLine* boundary,
                                                         const QelFrFCompositeCurve* target,
                                                         QelSkillValue skill);
QelGeometricMatchSurface* QelCreateGeometricMatchSurface(QelGeoFactory* factory,
                                                         const QelPLine* boundary,
                                                         const QelFrFCompositeCurve* target,
                                                         QelSkillValue skill);

}  // namespace galvorn
