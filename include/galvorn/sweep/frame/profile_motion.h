#pragma once

#include "galvorn/platform/base/virtual.h"

// The motion of a profile carried by a moving frame while it keeps contact with one or two
// supports: the contact system, its Newton steps, the rates of its unknowns and of three points
// of the profile.

namespace galvorn {

class QelCurve;
class QelInterpolate;
class QelMath3x3Matrix;
class QelMathNxNMatrix;
class QelMathPoint;
class QelMathVector;
class QelPCurve;
class QelSurface;

/// Analyses a profile in one position of a frame.
///
/// The frame places a profile point at M (C(s) - O) + T. Relative to the frame the profile may
/// slide by a1 d1 + a2 d2 and turn by theta about the axis through c along the unit vector k,
/// given in world coordinates; the translations come first, or follow the rotation. The profile
/// touches each support, a curve, a curve on a surface (tangent to the surface too) or a surface
/// (tangent or not), at a fixed profile parameter or at a sliding one.
///
/// Unknowns, in order: s1 when the first contact slides, the first support's parameters (t, or u
/// then v), s2 and the second support's the same way, a1 and a2, theta. Equations: for each
/// contact its tangency row when it has one, then its three point rows. The system must be
/// square; it holds at most 8 unknowns.
///
/// The analyser keeps the caller's points, vectors and matrices by address and reads them at
/// every call. Evaluating before a successful `SetFreedoms`, or without the objects the
/// configuration needs, reports `QelVyrnull` and answers 0. Results are 1 for success. A profile
/// origin, contact parameter or tracked point that is not finite raises `QelFrFOpeInputError`
/// 0x20008 and changes nothing.
class QelAnalyzeProfileMotionInFrame : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelAnalyzeProfileMotionInFrame, QelVyrVirtual);

 public:
  /// A sliding contact takes its parameter from the unknowns, a fixed one the given value.
  virtual void SetProfile(QelCurve* profile, const QelMathPoint& origin, int slide1, double s1,
                          int slide2, double s2) = 0;
  /// Three points of the profile, in its own placement, whose motion `ComputeTrackedPoints` gives.
  virtual void SetTrackedPoints(const QelMathPoint& first, const QelMathPoint& second,
                                const QelMathPoint& third) = 0;
  virtual void SetFirstSupportSurface(QelSurface* surface, int tangency) = 0;
  /// Without tangency the curve on the surface is a plain curve support.
  virtual void SetFirstSupportPCurve(QelPCurve* curve, int tangency) = 0;
  virtual void SetFirstSupportCurve(QelCurve* curve) = 0;
  virtual void RemoveSecondSupport() = 0;
  virtual void SetSecondSupportSurface(QelSurface* surface, int tangency) = 0;
  virtual void SetSecondSupportPCurve(QelPCurve* curve, int tangency) = 0;
  virtual void SetSecondSupportCurve(QelCurve* curve) = 0;
  /// 0 to 2 translations, 0 or 1 rotation. 0 when the system is not square or the counts are
  /// outside those ranges; the analyser then evaluates nothing until a later call succeeds.
  virtual int SetFreedoms(int translations, int rotation, int translationsFollowRotation) = 0;
  virtual int GetNumberOfUnknowns() const = 0;
  virtual void SetRotationAxis(const QelMathPoint* centre, const QelMathVector* axis) = 0;
  /// The second direction is kept only when it is given.
  virtual void SetTranslationDirections(const QelMathVector* first,
                                        const QelMathVector* second) = 0;
  virtual void SetFramePosition(const QelMathPoint* origin, const QelMath3x3Matrix* rotation) = 0;
  /// F at x, and the Newton step that solves J step = -F. 0 for a singular Jacobian, F written.
  /// The Jacobian is copied out when a matrix is given.
  virtual int ComputeNewtonStep(const double* x, double* residual, double* step,
                                QelMathNxNMatrix* jacobianCopy) = 0;
  /// The frame's velocity and acceleration, and its angular velocity and acceleration.
  virtual void SetFrameKinematics(const QelMathVector* velocity, const QelMathVector* acceleration,
                                  const QelMathVector* angularVelocity,
                                  const QelMathVector* angularAcceleration) = 0;
  /// The first and second derivatives of the unknowns along the frame's motion, at a solution x.
  virtual int ComputeDerivatives(const double* x, double* first, double* second) = 0;
  /// The positions, velocities and accelerations of the three tracked points.
  virtual void ComputeTrackedPoints(const double* x, const double* first, const double* second,
                                    QelMathPoint& position1, QelMathPoint& position2,
                                    QelMathPoint& position3, QelMathVector& velocity1,
                                    QelMathVector& velocity2, QelMathVector& velocity3,
                                    QelMathVector& acceleration1, QelMathVector& acceleration2,
                                    QelMathVector& acceleration3) = 0;
};

/// A new analyser, which the caller deletes.
QelAnalyzeProfileMotionInFrame* CreateQelAnalyzeProfileMotionInFrame();

/// Runs an in-frame analyser along a spine curve, in the frame made of the spine's tangent and a
/// reference direction R: t = G'/|G'|, n = unit(R x t), b = unit(t x n). It solves the contact
/// system at 101 even parameters of a range, from a start parameter backward and then forward,
/// and hands every sample of the tracked points (9 positions, 9 velocities, 9 accelerations) to
/// an interpolation engine, in rising parameter order.
///
/// The profile, the rotation centre and the directions are given in an initial placement (O0,
/// M0), which the frame carries along. Derivatives are by the spine's parameter. The analyser,
/// the engine and the spine are the caller's. A setting that is not finite, and a range whose
/// end is not above its start, raise `QelFrFOpeInputError` 0x20008 and change nothing.
class QelAnalyzeProfileMotionAlongMF : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelAnalyzeProfileMotionAlongMF, QelVyrVirtual);

 public:
  virtual void SetSpine(QelCurve* spine, const QelMathVector& reference) = 0;
  /// The start goes to the nearest of the 101 samples of [rangeStart, rangeEnd].
  virtual void SetParameterRange(double start, double rangeStart, double rangeEnd) = 0;
  /// The unknowns at the start, as many as the analyser has.
  virtual void SetInitialUnknowns(const double* unknowns) = 0;
  virtual void SetInitialFrame(const QelMathPoint& origin, const QelMath3x3Matrix& rotation) = 0;
  /// The axis must be a unit vector.
  virtual void SetRotation(const QelMathPoint& centre, const QelMathVector& axis) = 0;
  virtual void SetTranslations(const QelMathVector& first, const QelMathVector* second) = 0;
  /// 1 after the whole march; 0 when a Newton step fails, the samples so far kept. A sample that
  /// does not converge within 15 steps is kept as it is.
  virtual int Run() = 0;
};

/// A new analyser on an in-frame analyser whose `SetFreedoms` succeeded, which the caller
/// deletes. A null analyser reports `QelVyrnull` and answers null; `Run` refuses a null engine.
QelAnalyzeProfileMotionAlongMF* CreateQelAnalyzeProfileMotionAlongMF(
    QelAnalyzeProfileMotionInFrame* analyser, QelInterpolate* engine);

}  // namespace galvorn
