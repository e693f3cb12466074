#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/replay/operator.h"
#include "galvorn/platform/topology/forward.h"

namespace galvorn {

class QelFrFFSContinuityImprover;
class QelFrFFSFilletDevInfo;
class QelVyrProgressBar;

/// Replaces each chain of fillet faces of a fillet body by NURBS surfaces that follow the fillets,
/// meet the supports of support bodies 1 and 2 with G2 or G3 contact and meet each other smoothly.
///
/// `Run` answers 0 on success, 1 on failure (see `GetError`), 111 when no face of support body 1
/// lies under an edge-curve support. An error raised inside the approximation is not raised on: it
/// is answered as 1 with `GetError` 2 (`QelFrFFSError::ApproxFailed`), as a run without result;
/// so is a fit whose borders, however its knots are refined, tilt off the supports' tangent planes
/// by more than the model's angle resolution, or, on a side asked for G2 or G3, whose curvature
/// across differs from the support's by more than the curvature resolution plus the G2 tolerance
/// of `SetConnectionTolerances` (0.05 by default) times the larger of the support's curvature
/// across and the fillet's own bending; on a side asked for G3, also one whose derivative of that
/// curvature along the geodesics across misses the support's by more than the curvature
/// resolution times that bending plus the G2 tolerance times the larger of the support's
/// derivative and the bending squared. So the curvature across keeps within the G2 tolerance,
/// relative to the larger of the support's curvature and the fillet's, not to their mean as the
/// junctions are graded: on a plane, whose curvature is 0, only the fillet's own can scale it.
/// A fillet that must meet the one before it tangentially and is fitted apart from it fails the
/// same way when its first result leaves the tangent planes of the result before it by more than
/// the angle resolution somewhere along their join; only tangency is kept there, their curvatures
/// across the join may differ. The results are then closed onto each other, which moves the poles
/// of their common borders: a fillet whose stored results miss the supports' curvature across, as
/// above, once closed fails the run too.
/// Each `Run` starts afresh: the lists, error and status of a run before are dropped, and so are
/// the trace curves the operator still owns; the surfaces of a run before stay the caller's.
/// Lengths are in model units, angles in degrees. Not recordable.
class QelFrFFilletStyleGlobalNurbsOpe : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelFrFFilletStyleGlobalNurbsOpe, QelVyrOperator);

  /// 2 (default) or 3; other values are ignored.
  virtual void SetContinuity(int continuity) = 0;
  /// 0 or 1 (default): faces joined with G2 may be approximated by one surface.
  virtual void SetConcatenation(int concatenation) = 0;
  /// The approximation's length unit (default the resolution; the engine works at 50 times it),
  /// the spine order (default 6, accepted 2 to 16) and the largest number of segments of a fillet
  /// (default 1000: no limit). A length unit that is not finite and above zero raises
  /// `QelFrFOpeInputError` 0x20008, as does a NaN or an infinity given to the other setters.
  virtual void SetSegmentation(double length, int order, int maxSegments) = 0;
  /// The grading tolerances of the junctions and, with the support-face switch on, of the checks
  /// against the supports; the G2 tolerance also bounds the curvature across the borders at G2
  /// and G3 (see above), whatever the switch. A grading tolerance below zero raises 0x20008; the
  /// last angle, handed to the improver, need only be finite.
  virtual void SetConnectionTolerances(double g0, double g1Degrees, double g2,
                                       double angleDegrees) = 0;
  /// Stores the length; mode 0, 1 or 2 sets the merging of small faces, other modes are ignored.
  virtual void SetDriverMode(double length, int mode) = 0;
  /// Turns the improvement of the contact with the supports on or off. A null improver keeps the
  /// one given before. The improver is borrowed.
  virtual void SetSupportFaceControl(int on, QelFrFFSContinuityImprover* improver) = 0;
  /// The starting mode handed to the improver.
  virtual void SetDriverOption(int option) = 0;
  /// Nonzero (default): consecutive faces on the same supports are merged.
  virtual void SetDriverFlag(unsigned char flag) = 0;

  /// The result surfaces in chain order, null before a successful `Run`. The list stays the
  /// operator's, the surfaces are the caller's, in the factory.
  virtual QelList<QelSurface*>* GetResultSurfaces() = 0;
  /// A `QelFrFFSError::Error` value; 13 for an interruption.
  virtual int GetError() = 0;
  /// 2 when the chain's end sections collapsed, 1 when a result then proved twisted, else 0.
  virtual int GetStatus() = 0;
  /// The fillet face ranks in chain order and, per result surface, the ranks of its support faces
  /// in support bodies 1 and 2.
  virtual void GetFaceSequence(QelRawCollint& sequence, QelRawCollint& supportRanks1,
                               QelRawCollint& supportRanks2) = 0;
  /// The two border curves of each result surface. They become the caller's.
  virtual void GetTraceCurves(QelList<QelCurve*>& traces1, QelList<QelCurve*>& traces2) = 0;
  /// One grade per junction: 2 G2, 1 G1, 0 G0, -1 not G0 or between chains, -2 invalid.
  virtual void GetJunctionQualities(QelRawCollint& qualities) = 0;
  /// The largest distance from the borders of side 1 (2) to the faces' traces; owned by the
  /// operator, unset when nothing was measured.
  virtual QelFrFFSFilletDevInfo* GetDeviation1() = 0;
  virtual QelFrFFSFilletDevInfo* GetDeviation2() = 0;
  /// The bar is held with a reference; null lets the held one go.
  virtual void SetProgressBar(QelVyrProgressBar* bar) = 0;

 protected:
  explicit QelFrFFilletStyleGlobalNurbsOpe(QelGeoFactory* factory) : QelVyrOperator(factory) {}
};

/// Creates the operator, which has not run; the caller deletes it. Nothing is checked but the
/// factory: a null factory raises `QelVyrNullError`.
QelFrFFilletStyleGlobalNurbsOpe* QelCreateFrFFilletStyleGlobalNurbsOpe(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelBody* supportBody1,
    QelBody* supportBody2, QelBody* filletBody);

}  // namespace galvorn
