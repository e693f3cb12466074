#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"

namespace galvorn {

class QelSoftwareConfiguration;
class QelSurLimits;

/// A NURBS surface near the offset S + d N of a surface along its unit normal N = Su x Sv / |Su x
/// Sv|, so a positive distance lies on the side of Su x Sv and a negative one against it (reverse
/// the surface or the sign to change sides), by a distance d that is constant or bilinear over the
/// limits: d = d0 + d1 u + d2 v + d3 u v, given by its values at the corners (u low, v low),
/// (u high, v low), (u low, v high), (u high, v high). Where Su x Sv vanishes (the apex of a cap,
/// the axis of a revolution), N is its limit from the middle of the limits.
///
/// By default it fits offset points and derivatives sampled on a grid, on one arc in each
/// direction (on the surface's own knots within the limits with `keepKnots`, clamped where they
/// are periodic), raising the degrees until the offset, measured between the samples too, is
/// within the tolerance or the maximum degrees are reached; it never adds knots, so the offset of
/// a surface of several arcs, or of curvature that changes much within one arc, asks for
/// `keepKnots` or for the approximation mode.
/// In that mode the platform's surface approximation follows three coordinate functions of the
/// offset on knots that hold the surface's own inner knots, where the offset breaks, at the
/// continuity the offset has there (one order below the surface's), and cuts more arcs where it
/// needs them, unless the knots are kept. Its degrees rise from the surface's own (1 where it has
/// no knots) towards the maximum ones until a fit on those knots meets the tolerance, or else stop
/// at those whose arcs should cost the least: a fold of the offset gains little from the degree,
/// and its arcs are cut at a low one.
///
/// What the approximation mode costs grows with the arcs that the tolerance asks: an offset by 1.5
/// of a wavy rational bicubic of 2 x 2 arcs and size 10 takes some 0.15 s for 1e-7 (45 x 42 poles
/// of degree 11) and 0.5 s for 1e-9 (release build). An offset farther than a radius of curvature
/// folds over itself there, a feature narrower than the arcs: 4.3 off a rational bicubic of size
/// 40 whose corner poles are pulled back takes some 0.1 s for 1e-3 (44 x 59 poles of degree 5,
/// where degree 11 took 55 x 63 in 0.65 s). Where Su nearly vanishes along a line inside the
/// limits, the normal turns through a half-turn within a hair's width and the offset with it: the
/// approximation cuts across the line until its arcs are that narrow (65 x 12 poles for 1e-6 of the
/// size where the least |Su| is 7.5e-3 of it, 91 x 12 where it is 7.5e-7; under 0.2 s, release
/// build). Where Su runs along Sv at a point, the offset parts about it by up to twice the distance
/// and no surface meets a finer tolerance: such a run ends within a second, the deviation telling
/// the miss. Refinement stops after 64 rounds, at 256 arcs a direction, when two rounds in a row
/// gain nothing and do not close in across a line, or at raised degrees when four times the arcs
/// estimated each way leave the distance no lower than on the surface's knots; across a crease of
/// the surface (an inner knot as multiple as its degree), where the offset itself breaks, the
/// tolerance cannot be met and the deviation tells the gap. From
/// `QelVyrVersionLevel_Offset_ApproximationChecksCapped` the arcs are also cut only while the
/// patches stay checked at no more than 2^19 samples in all (2 p + 3 each way on each patch of
/// degrees p), and from `QelVyrVersionLevel_Offset_ApproximationChecksRaised` 3 x 2^18, or four
/// times the samples of the first fit on the surface's own knots when that is more, the worst rows
/// first: the crest of a fold runs slanted across the parameters and the arcs that follow it cut
/// the whole tensor grid, so that 4.3 off such a patch within 1e-3, which took 130 x 128 arcs of
/// degree 5 in 1 s, stops at 60 x 57 in 0.13 s, 0.135 off, and at the newest level at 70 x 72 in
/// 0.17 s, 0.080 off (release build). Such an offset, farther than a radius of curvature, may so
/// miss its tolerance by far: it is answered all the same, with the deviation it reached.
///
/// A tolerance that is missed is no error, at any level: the result is answered, and
/// `GetMaxDeviation` above the tolerance is what says that it missed, by how much; a caller that
/// needs the tolerance compares the two. That figure is measured, not proven: a peak of the gap
/// narrower than the spacing of the samples can still lie above it. A tolerance below the noise
/// length of the model (1e-9 s, as written), a setting that is not finite, limits of no width, a
/// maximum degree below 1, an offset past the infinite length of the model, and a NURBS surface
/// with a pole past it raise `QelFrFOpeInputError` 0x20008, at creation or in the setter, which
/// then keeps its former value.
/// At the newest levels `Run` also refuses, with that error and no result, a tolerance below the
/// rounding of the offset's values (`QelApproxSurfaceRounding` of their largest coordinate, 5.7e-14
/// times it), which no fit can meet or see: the noise length lies below it only where the factory's
/// scale is too small for the model, as 1e-15 at scale 1e-6 for a patch of size 40, whose values
/// round to some 2.3e-12.
class QelFrFOffsetSur : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFOffsetSur, QelVyrVirtual);

  /// Makes a new result in the factory; earlier ones stay there, the caller's.
  virtual void Run() = 0;
  /// The result of the last run, the caller's: it stays in the factory when the operator is
  /// deleted. Null before a run and after a run that raised; the deviation is then 0.
  virtual QelNurbsSurface* GetSurface() = 0;
  /// The largest gap between the result and the offset S + d N at the same (u, v): a bound on
  /// the result's distance to the true offset, which may be much less, since a fit can slide along
  /// the surface. So a figure above the tolerance says that the fit missed it at equal parameters,
  /// not that the surface lies that far; measure the distance where it matters. On the default
  /// path it is measured at the samples and, between them, on 2 (degree + 1) even parameters of
  /// each arc, climbed from every one within 0.7 of the highest that tops its neighbours along u or
  /// along v (at levels before `QelVyrVersionLevel_Offset_GapClimbedAlongRidges`, along both), by
  /// searches along u and v and, from `QelVyrVersionLevel_Offset_GapClimbedAlongDiagonals` on, then
  /// along the diagonals of the climb's box too; on the approximation path it is the
  /// approximator's, measured at the samples of its cells and climbed from their peaks. Both can
  /// miss a peak of the gap narrower than the samples' spacing, which only a finer measure finds.
  virtual double GetMaxDeviation() = 0;
  /// 11 and 11 at first; 15 at most, at least 1.
  virtual void SetMaxDegrees(int u, int v) = 0;
  /// Four corner values, as at creation.
  virtual void SetOffsets(const double corners[4]) = 0;
  virtual void SetTolerance(double tolerance) = 0;
  /// The part of the surface's domain to offset, finite and of some width each way; the law keeps
  /// the corners it was given. The result spans exactly these limits.
  virtual void SetLimits(const QelSurLimits& limits) = 0;
  /// Non-zero for the approximation path.
  virtual void SetApproximationMode(unsigned char mode) = 0;
  virtual void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) = 0;
};

/// Create the offset on the surface's limits and run it for `QelSkillBasic`; the caller deletes
/// it. No creator takes a configuration, so `QelSkillBasic` runs at the oldest level; for the
/// newest, create with `QelSkillAdvanced`, then `SetSoftwareConfiguration(newest)` and `Run()`.
/// With `keepKnots` the result takes the surface's own knot vectors where it has them; without it,
/// the default path fits one arc in each direction. A null factory or surface is a null-object
/// report, and no operator.
QelFrFOffsetSur* QelCreateFrFOffsetSur(QelGeoFactory* factory, QelSurface* surface, double offset,
                                       double tolerance, int keepKnots,
                                       QelSkillValue skill = QelSkillBasic);
QelFrFOffsetSur* QelCreateFrFOffsetSur(QelGeoFactory* factory, QelSurface* surface, double offset,
                                       double tolerance, QelSkillValue skill = QelSkillBasic);
QelFrFOffsetSur* QelCreateFrFOffsetSur(QelGeoFactory* factory, QelSurface* surface,
                                       const double corners[4], double tolerance, int keepKnots,
                                       QelSkillValue skill = QelSkillBasic);
QelFrFOffsetSur* QelCreateFrFOffsetSur(QelGeoFactory* factory, QelSurface* surface,
                                       const double corners[4], double tolerance,
                                       QelSkillValue skill = QelSkillBasic);

}  // namespace galvorn
