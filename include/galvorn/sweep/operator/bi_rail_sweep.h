#pragma once

#include "galvorn/sweep/operator/generalized_sweep.h"

namespace galvorn {

class QelMathPoint;

/// A sweep that moves one profile between two guides: at every station the profile joins the
/// point of guide 1 to the corresponding point of guide 2. Created by `CreateBiRailSweep`.
///
/// The sections. Unless a frame is given (`SetMovingFrame`), the front-end builds an orthogonal
/// moving frame on guide 1 and couples guide 2 by intersection: each section lies in a plane normal
/// to guide 1 and meets guide 2 where that plane cuts it, so the sweep spans guide 1 and the part
/// of guide 2 between the planes normal to guide 1 at its ends. When the profile joins both rails'
/// starts (or both ends) and those planes miss the ends of guide 2 by more than the contact
/// tolerance (rails that wind round each other, rails that leave the profile's plane at an angle),
/// the front-end builds instead the sections that run from rail end to rail end: the rails
/// correspond by their parameters, joint to joint (guides of as many curves), through a
/// pseudo-orthogonal frame on their chord, and the profile is the first section. To have these
/// sections in every case, create the sweep while the process-wide override record asks for them
/// (it is read at creation):
///
///     CreateFrFOpeZAP()->biRailFlag = true;  // galvorn/core/overrides.h
///     QelBiRailSweep* sweep = CreateBiRailSweep(factory, guides, profile, 1, QelSkillBasic);
///     DeleteCurrentFrFOpeZAP();
///
/// The checker (`GetSweepChecker`) measures the result against both rails, and against the
/// profile when the profile joins an end of each rail (in positioning modes 0 and 3 as the first
/// section); a profile drawn elsewhere is carried and scaled into the sections and not measured.
class QelBiRailSweep : public QelGeneralizedSweepSurface {
  QEL_DECLARE_CLASS(QelBiRailSweep, QelGeneralizedSweepSurface);

 public:
  ~QelBiRailSweep() override = default;

  /// Kept for the order of the operations; does nothing.
  virtual void Reserved() = 0;
  /// 0 the imposed position only, 1 the local frame at parameter 0, 2 where the profile meets
  /// guide 1 (error when it does not), 3 where the profile lies, 4 as 2 without the error, 5 as 4
  /// with the contacts of the profile with both guides checked.
  ///
  /// In mode 0 the rails are not followed: each section places the profile by the imposed position
  /// (without one, by the profile's own coordinates taken in the section's axis), whatever its
  /// distance to the rails; measure that distance where it matters.
  /// In mode 3 the profile's plane is laid into the section planes, its chord from guide 1 to
  /// guide 2: the first section is the profile only when the profile lies in the first section's
  /// plane. In modes 1, 2, 4 and 5 the profile is carried whole, its chord on the section's chord.
  /// A mode above 5 is ignored; a negative one raises `QelFrFOpeInputError` 0x20008.
  virtual void SetPositioningMode(int mode) = 0;
  /// The points where the profile meets guide 1 and guide 2. The profile's chord is laid on them:
  /// a profile that does not pass through them is carried off the rails by as much, which the
  /// checker measures.
  virtual void SetAnchorPoints(const QelMathPoint& onFirstGuide,
                               const QelMathPoint& onSecondGuide) = 0;
  /// For each curve of a packed profile, the index of the given curve it came from; copied.
  virtual void SetIndexOfPackCrvInCcv(QelRawCollint* indices) = 0;
  /// +1, or -1 when the positioning inverted the profile chord.
  virtual int GetProfileOrientation() = 0;
  /// Handed to the bi-rail shape's scaling option.
  virtual void SetScalingMode(int mode) = 0;

 protected:
  QelBiRailSweep() = default;
  QelBiRailSweep(const QelBiRailSweep&) = default;
  QelBiRailSweep& operator=(const QelBiRailSweep&) = default;
};

}  // namespace galvorn
