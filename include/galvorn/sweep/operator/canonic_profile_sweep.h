#pragma once

#include "galvorn/platform/geometry/geometry.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/sweep/operator/generalized_sweep.h"

namespace galvorn {

class QelFrFCompositeCurveMapping;
class QelFrFRefElement;
class QelLaw;

/// A sweep of an implicit section computed at every station from guides, a spine, a centre curve,
/// side curves, reference elements and laws. Profile types: 1 segment, 2 circle, 3 conic,
/// 4 interpolated section, 5 blend section. The pipe is a circle with the spine as centre curve and
/// the radius as first value law. Created by `CreateCanonicProfileSweep`. A pipe's checker
/// (`GetSweepChecker`) answers, as the deviation of its centre curve, the largest |distance to the
/// centre curve - radius| over the surfaces, end sections included: compare it with the tolerance.
/// A circle whose centre is offset from the centre curve (`SetSecondValueLaw`) answers there the
/// largest distance from the surfaces to its exact circles about the offset centre. A segment
/// between two guides has its checker measure both guides, its borders.
///
/// The frame and the coupling. Unless a frame is given (`SetMovingFrame`), the front-end builds an
/// orthogonal frame on the spine (a pseudo-orthogonal one where a replaced spine had one), so each
/// section lies in the plane normal to the spine, and couples the guides, the centre curve and the
/// side curves by intersection with those planes. A developable blend (`SetDevelopMode`) couples
/// its two guides by imposed points, placed by a developable coupling when `SetDevelopOption` asks,
/// and runs a mean-tangent frame on that coupling.
///
/// A setter that changes an input clears what was built, so the next `Run` builds anew. Inputs that
/// make none of the cases of `ComputeCaseNumber` raise, at `Run` (or at the first getter that
/// builds), `QelFrFOpeInputError` 0x20002 ("FailingCreation") with "QelCanonicProfileSweep(Bad Case
/// Number)": a pipe that lacks its centre curve (`SetCenterCurve`) or its radius
/// (`SetFirstValueLaw`) is refused so.
///
/// Every law is read at the sweep parameter w, from 0 at the start of the spine to 1 at its end,
/// proportionally to its arc length. A law defined on another range is not stretched onto it: the
/// setter traces a warning and the law is read at w all the same. A radius from 3 to 5 along the
/// pipe is `factory->CreateLinearLaw(0, 3, 1, 5)`, whatever the spine's own parameters.
class QelCanonicProfileSweep : public QelGeneralizedSweepSurface {
  QEL_DECLARE_CLASS(QelCanonicProfileSweep, QelGeneralizedSweepSurface);

 public:
  ~QelCanonicProfileSweep() override = default;

  /// 1 segment, 2 circle, 3 conic, 4 interpolated section, 5 blend section: the values of
  /// `QelFrFImplicitProfileType`.
  virtual void SetProfileType(int type) = 0;
  /// Copies the array of `count` guides.
  virtual void SetGuides(QelFrFCompositeCurve** guides, int count) = 0;
  /// The curve through the middle of the section: a circle's centre, a segment's middle.
  virtual void SetCenterCurve(QelFrFCompositeCurve* curve) = 0;
  /// Null removes the side curves.
  virtual void SetSideCurve(QelFrFCompositeCurve* curve) = 0;
  /// Copies the array; the geometries are only stored.
  virtual void SetReferenceGeometries(QelGeometry** geometries, int count) = 0;
  /// Only stored and copied.
  virtual void SetExtraGeometry(QelGeometry* geometry) = 0;
  /// The geometry of the constraints when no reference element exists.
  virtual void SetConstraintGeometry(QelGeometry* geometry) = 0;
  /// The first, then the second side law, as far as `count` reaches; angles, read at w in [0, 1].
  virtual void SetSideLaws(QelLaw** laws, int count) = 0;
  /// A planar reference element for side 1; any other is ignored.
  virtual void SetReferenceElement(QelFrFRefElement* element) = 0;
  /// The first `count` (at most 4) shape laws: the tensions of a blend, read at w in [0, 1].
  virtual void SetShapeLaws(QelLaw** laws, int count) = 0;
  /// A circle's radius, in model units, read at w in [0, 1] (see the class comment). A law whose
  /// values go past the infinite length of the model raises `QelFrFOpeInputError` 0x20008, and
  /// the law set before stays; so does `SetSecondValueLaw`. The law is borrowed, as are all the
  /// laws of the setters here: it stays the caller's, in its factory, and must outlive the sweep;
  /// remove it after deleting the sweep.
  virtual void SetFirstValueLaw(QelLaw* law) = 0;
  /// A second radius: a circle whose centre is offset from the centre curve; read at w in [0, 1].
  virtual void SetSecondValueLaw(QelLaw* law) = 0;
  /// The rho law of every constraint of a conic, interpolated or blend section; read at w in
  /// [0, 1].
  virtual void SetParameterLaw(QelLaw* law) = 0;
  /// Side 1: a law (read at w in [0, 1]), a side curve, a reference element, and for a blend the
  /// continuity across the support (1 tangency, 2 curvature, any other value position). Nothing
  /// for a segment; a circle keeps only the law and whether a planar element or nothing was given.
  virtual void SetFirstSideConstraint(QelLaw* law, QelFrFCompositeCurve* curve,
                                      QelFrFRefElement* element, int continuity) = 0;
  /// Side 2, as `SetFirstSideConstraint`.
  virtual void SetSecondSideConstraint(QelLaw* law, QelFrFCompositeCurve* curve,
                                       QelFrFRefElement* element, int continuity) = 0;
  /// Switches on: the engine's twist detection treats the sweep as a draft.
  virtual void SetDraftMode() = 0;
  /// Switches on the variant that makes the one-guide segment case 6.
  virtual void SetSecondSwitch() = 0;
  /// Switches on the case-4 segment lengths measured perpendicular to the support normal.
  virtual void SetThirdSwitch() = 0;
  /// The variant of the segment on one guide.
  virtual void SetLineVariant() = 0;
  /// The first two entries relimit the segment at its ends; surfaces are replaced by planes.
  virtual void SetRelimitingGeometries(const QelListPtrQelGeometry& geometries) = 0;
  /// 0 off, 1 or more on; negative values change nothing.
  virtual void SetDevelopMode(int mode) = 0;
  /// Imposed points and directions of a blend on `side` (0 or 1), one integer each; copied.
  virtual void SetSidePoints(int side, const QelListPtrQelMathPoint& points,
                             const QelListPtrQelMathPoint& directions,
                             const QelRawCollint& values) = 0;
  /// The geometric case of the inputs, 1 to 8, or 0 when none is valid or it is not `expected`
  /// (0: any).
  virtual int ComputeCaseNumber(int expected) = 0;
  /// Switches on a break angle of twice the angular resolution for the guide reference of a
  /// one-guide segment.
  virtual void SetGuideC0AngleMode() = 0;
  /// Mode 0 forgets the laws and develop mappings, mode 1 the spine and the curves and geometries.
  virtual void ClearInputs(int mode) = 0;
  /// Handed to the circle, conic and interpolation profiles.
  virtual void SetProfileOption(int option) = 0;
  /// The section at the start; builds first when needed.
  virtual QelCurve* GetFirstSection() = 0;
  /// The spine between the two guides of a blend, or null.
  virtual QelFrFCompositeCurve* GetMiddleSpine() = 0;
  /// Non-zero: a developable blend pairs its guides through the develop coupling, unless complete
  /// develop mappings are given. The value is only stored.
  virtual void SetDevelopOption(unsigned char option, double value) = 0;
  /// Two mappings for the developable blend; not owned.
  virtual void SetDevelopMappings(QelFrFCompositeCurveMapping** mappings) = 0;

 protected:
  QelCanonicProfileSweep() = default;
  QelCanonicProfileSweep(const QelCanonicProfileSweep&) = default;
  QelCanonicProfileSweep& operator=(const QelCanonicProfileSweep&) = default;
};

}  // namespace galvorn
