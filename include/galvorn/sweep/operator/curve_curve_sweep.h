#pragma once

#include "galvorn/sweep/operator/generalized_sweep.h"

namespace galvorn {

class QelLaw;
class QelMathPlane;
class QelSectionSolverEngine;

/// A sweep through several explicit profiles carried along one or more guides, with tangency or
/// curvature conditions at the end profiles and along guides. Created by `CreateCrvCrvSweep`.
///
/// The frame and the coupling. Unless a frame is given (`SetMovingFrame`, whose spine then serves),
/// the front-end builds an orthogonal frame on the master guide (the first guide unless
/// `SetMasterGuide` chose another), so each section lies in the plane normal to it, and couples the
/// guides, and apart the functional guides with the master guide, by intersection with those
/// planes.
class QelCrvCrvSweep : public QelGeneralizedSweepSurface {
  QEL_DECLARE_CLASS(QelCrvCrvSweep, QelGeneralizedSweepSurface);

 public:
  ~QelCrvCrvSweep() override = default;

  /// Tangency (`sides`) and curvature (`curvatureSides`) at the end profiles: 0 none, 1 first,
  /// 2 last, 3 both; `plane` may be null.
  virtual void SetProfileContinuity(int sides, int curvatureSides, const QelMathPlane* plane) = 0;
  /// The continuity along guide `guide`; `plane` may be null.
  virtual void SetGuideContinuity(int guide, int continuity, const QelMathPlane* plane) = 0;
  /// Not owned.
  virtual void SetSectionSolverEngine(QelSectionSolverEngine* engine) = 0;
  /// 0 none, 1 first end, 2 last end, 3 both.
  virtual void SetStretchToSpineEnds(int mode) = 0;
  /// The implicit profile of the sweep, or null.
  virtual QelFrFCompositeCurve* GetImplicitProfile() = 0;
  /// The sweep parameter of input profile `profile`, -1 outside the profiles; the area values
  /// when asked.
  virtual double GetProfileParameter(int profile, double* firstArea, double* secondArea) = 0;
  virtual void GetAreaValues(double parameter, double* firstArea, double* secondArea) = 0;
  virtual void SetTangencyCondition() = 0;
  virtual void SetTangencyGuide(QelFrFCompositeCurve* guide) = 0;
  virtual void SetFunctionalGuides(QelFrFCompositeCurve** guides, int count) = 0;
  virtual void SetExactProfiles() = 0;
  virtual void SetOrderingTolerance(double tolerance) = 0;
  /// The area of the sections, read at the sweep parameter w, from 0 at the start of the spine to
  /// 1 at its end, proportionally to its arc length; a law on another range is read at w all the
  /// same, with a warning traced. Not owned.
  virtual void SetAreaLaw(QelLaw* law) = 0;

 protected:
  QelCrvCrvSweep() = default;
  QelCrvCrvSweep(const QelCrvCrvSweep&) = default;
  QelCrvCrvSweep& operator=(const QelCrvCrvSweep&) = default;
};

}  // namespace galvorn
