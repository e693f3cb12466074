#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelKnotVector;
class QelMathSetOfPointsND;
class QelSoftwareConfiguration;
class QelVyrOperator;
class QelVyrStream;

/// The C2 cubic through ordered points, on chord lengths or on imposed knots. The end tangents of a
/// set that has some are met. Two points give their segment, of degree 1 on [0, 1].
///
/// The points are borrowed; indices pick their coordinates and count from 0. Runs can be recorded.
/// The caller ends the operator with `Remove`.
class QelInterpolPtToNurbsCrv : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelInterpolPtToNurbsCrv, QelVyrVirtual);

  /// Answers 0. It may be repeated. Refusals raise `QelFrFOpeInputError` 0x20008, naming what the
  /// caller gave that is at fault:
  /// - "points": a coordinate read at the indices that is not finite or lies past the infinite
  ///   length of the model; on chord lengths, a curve that misses one of the points by more than
  ///   the resolution, measured at its knot, or poles of which no curve can be made.
  /// - "knot vector", on imposed knots: two knots within its knot epsilon, degree 0, or spans too
  ///   uneven for the points to be held in double precision (a curve that misses one of them, or
  ///   of which no curve can be made).
  ///
  /// Before the behaviour level that holds the interpolation to its points, only a curve through
  /// points past the model size is measured, and every refusal names the "points". From it every
  /// run is measured, except that a vector below degree 3, to which the cubic is fitted down by
  /// least squares, is measured only through points past the model size and refused as "points"
  /// (such a fit misses points that are not collinear by far more than the resolution). From the
  /// level that holds low degrees and far points, every degree is measured and named as above.
  ///
  /// The platform's interpolation raises `QelMathInputError` 0x20008 itself for indices outside
  /// the points, fewer than two points, another number of imposed knots than of points, or a
  /// spline whose poles it cannot hold in double precision ("interpolation data").
  virtual int Run() = 0;

  /// Also forgets an imposed knot vector.
  virtual void SetPoints(const QelMathSetOfPointsND* points, const int& ix, const int& iy,
                         const int& iz) = 0;

  /// Imposes one knot per point. The cubic is then brought to the degree of that vector: raised
  /// exactly, or, below degree 3, lowered through the points at its knots and, between them, to
  /// the least squares of the cubic, fitted about the middle of its poles (before
  /// `QelVyrVersionLevel_PointInterpolation_LoweredAboutThePolesMiddle`, on the poles as they
  /// stand, whose rounding far from the origin moves the curve off that least squares). Before the
  /// level that holds low degrees, the cubic was fitted down by least squares, which passes through
  /// the points only where the cubic is of that degree (collinear points on a linear vector).
  virtual void SetKnotVector(const QelKnotVector& knots) = 0;

  /// The result, which stays in the factory; null before a run and after a run that raised. Later
  /// calls give the SAME curve, redefined as the last run that succeeded left it. A run that
  /// measures its curve makes it in the factory then: that curve is the one handed out, and leaves
  /// with the operator if never asked for.
  virtual QelNurbsCurve* GetNurbsCurve() = 0;

  /// A new copy of the result, which the caller deletes; null before a run and after a run that
  /// raised.
  virtual QelFrFNurbsMultiForm* GetNurbsMultiForm() const = 0;
};

/// The same in the parameters of a surface: the first two indices pick u and v. The result is cubic
/// whatever the degree of an imposed vector, and runs are not recorded.
class QelInterpolPtToPNurbs : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelInterpolPtToPNurbs, QelVyrVirtual);

  /// Answers 0. It refuses what the interpolation of points of space refuses at the level of its
  /// configuration, the misses measured in (u, v) against the factory's resolution: without a
  /// configuration, at level 0, only a curve through points past the model size is measured.
  virtual int Run() = 0;
  virtual void SetPoints(const QelMathSetOfPointsND* points, const int& iu, const int& iv,
                         const int& unused, QelSurface* surface) = 0;
  virtual void SetKnotVector(const QelKnotVector& knots) = 0;
  virtual QelPNurbs* GetPNurbs() = 0;
  virtual QelFrFNurbsMultiForm* GetNurbsMultiForm() const = 0;
};

/// Creates the interpolation of points of space.
QelInterpolPtToNurbsCrv* QelCreateInterpolPtToNurbsCrv(QelGeoFactory* factory,
                                                       QelSoftwareConfiguration* configuration,
                                                       const QelMathSetOfPointsND* points,
                                                       const int& ix, const int& iy, const int& iz,
                                                       QelSkillValue skill = QelSkillBasic);

/// Creates the interpolation of points of a surface, without a configuration: it runs at level 0.
QelInterpolPtToPNurbs* QelCreateInterpolPtToPNurbs(QelGeoFactory* factory,
                                                   const QelMathSetOfPointsND* points,
                                                   const int& iu, const int& iv, const int& unused,
                                                   QelSurface* surface,
                                                   QelSkillValue skill = QelSkillBasic);

/// The same at the level of a configuration, on which the operator holds a reference.
QelInterpolPtToPNurbs* QelCreateInterpolPtToPNurbs(QelGeoFactory* factory,
                                                   QelSoftwareConfiguration* configuration,
                                                   const QelMathSetOfPointsND* points,
                                                   const int& iu, const int& iv, const int& unused,
                                                   QelSurface* surface,
                                                   QelSkillValue skill = QelSkillBasic);

/// Rebuilds a recorded interpolation, not run; null for a record that cannot be used.
extern "C" QelVyrOperator* QelLoadQelInterpolPtToNurbsCrvCx2(QelVyrStream& stream,
                                                             short levelOfRuntime,
                                                             short versionOfStream);

}  // namespace galvorn
