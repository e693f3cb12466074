#pragma once

#include "galvorn/sweep/operator/generalized_sweep.h"

namespace galvorn {

class QelFrFRefElement;
class QelGeometry;
class QelLaw;
class QelSectionSolverEngine;

/// A sweep that moves one profile along one guide, oriented by the moving frame, optionally by a
/// reference element with an angular law about it, and scaled by a law. Created by
/// `CreateCrvUnspecSweep` (marched everywhere) or `CreateCanonicCrvUnspecSweep` (exact extrusions
/// and revolutions on line and circle arcs of the guide).
///
/// The frame and the coupling. Unless a frame is given (`SetMovingFrame`), the front-end builds an
/// orthogonal frame on the guide, so each section lies in the plane normal to it, turned about the
/// guide by the viewing direction when `SetViewingDir` gave one; it needs no coupling. A given
/// frame keeps its kind, and when its spine is not the guide, the guide is coupled to that spine by
/// intersection with the frame's planes.
///
/// The checker (`GetSweepChecker`) measures the result against the guide when the profile touches
/// it, and against the profile where that is a section of the result: always in positioning mode 1
/// without an imposed position (the profile is then the first section wherever it is drawn), and
/// for a profile touching the guide in modes 2 and 4, or at the guide's start in modes 1 and 3;
/// an input it does not measure reads 0.
class QelCrvUnspecSweep : public QelGeneralizedSweepSurface {
  QEL_DECLARE_CLASS(QelCrvUnspecSweep, QelGeneralizedSweepSurface);

 public:
  ~QelCrvUnspecSweep() override = default;

  /// The same as `SetMasterGuide`.
  virtual void SetGuide(QelFrFCompositeCurve* guide) = 0;
  virtual QelFrFCompositeCurve* GetGuide() = 0;
  /// The profile of the set of base curves; builds first when needed.
  virtual QelFrFProfile* GetProfileObject() = 0;
  /// The sweep parameter of the profile; `outside` tells it lies off the guide's range.
  virtual double GetProfileParameter(bool& outside) = 0;
  /// 0 the imposed position only, 1 the local frame at the start, 2 where the profile meets the
  /// guide (error when it does not), 3 where the profile lies, 4 as 2 without the error.
  ///
  /// In mode 3 the profile's own axis (its start, its chord and its plane) is carried onto the
  /// frame's axis: the first section is the profile only where that axis is the frame's at the
  /// start. Where the profile must be the first section, mode 1 or 2 places it so; the checker
  /// measures how far the first section lies from it. A mode above 4 is ignored; a negative one
  /// raises `QelFrFOpeInputError` 0x20008 and the mode stays as it was.
  virtual void SetPositioningMode(int mode) = 0;
  /// For each curve of a packed profile, the index of the given curve it came from; copied.
  virtual void SetIndexOfPackCrvInCcv(QelRawCollint* indices) = 0;
  /// An angle law about a reference geometry (a surface); neither is owned. Like every law of this
  /// sweep it is read at the sweep parameter w, from 0 at the start of the guide to 1 at its end,
  /// proportionally to its arc length; a law on another range is read at w all the same, with a
  /// warning traced.
  virtual void SetAngularLaw(QelLaw* law, QelGeometry* reference) = 0;
  /// An angle law about a reference element, read at w in [0, 1]; neither is owned.
  virtual void SetAngularLaw(QelLaw* law, QelFrFRefElement* reference) = 0;
  virtual void SetReferenceGeometry(QelGeometry* reference) = 0;
  virtual void SetRefElement(QelFrFRefElement* reference) = 0;
  /// A law on the frame parameter w in [0, 1] that scales the profile; not owned.
  virtual void SetScalingLaw(QelLaw* law) = 0;
  /// Handed to the shapes, told of guide replacements; not owned.
  virtual void SetShapeAttachment(QelSectionSolverEngine* attachment) = 0;

 protected:
  QelCrvUnspecSweep() = default;
  QelCrvUnspecSweep(const QelCrvUnspecSweep&) = default;
  QelCrvUnspecSweep& operator=(const QelCrvUnspecSweep&) = default;
};

}  // namespace galvorn
