#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"

namespace galvorn {

class QelSetOfCrvParams;
class QelSetOfSurParams;
class QelVyrOutput;

/// Where two curves meet within a tolerance, ends included.
///
/// Each connected stretch within the tolerance gives one solution, so a tangency or a crossing at a
/// knot comes once. The stretch is an overlap, a solution curve, when it is longer than ten
/// tolerances and both its ends are ends or breaks of a curve. Otherwise it gives its closest pair.
///
/// From `QelVyrVersionLevel_CurveIntersection_MergeWithinTolerance` on, `Run` raises
/// `QelMathInputError` 0x20008 where a curve reaches past the factory's infinite length within its
/// limits, naming the curve with its reach and that length, as the edge curve computation does.
class QelIntersectionCrvCrv : public QelAnalysisOperator {
 public:
  virtual void SetLimits(const QelCrvLimits& first, const QelCrvLimits& second) = 0;
  /// By default, the resolution. A tolerance that is negative, not finite or beyond the factory's
  /// infinite length raises `QelMathInputError` 0x20008, naming it with its value and bounds, and
  /// the operator keeps the one it had.
  virtual void SetTolerance(double tolerance) = 0;
  /// Overlaps are always stable.
  void SetStabilizeConfusions(int /*active*/ = 1) {}

  /// 0 before a run.
  virtual int GetNumberOfPoints() const = 0;
  virtual void BeginPoints() = 0;
  virtual bool NextPoint() = 0;
  /// The parameter on curve 1 or 2.
  virtual QelCrvParam GetCrvParam(int curve) const = 0;
  /// A new point of the factory, halfway between the two curves.
  virtual QelCartesianPoint* GetCartesianPoint() const = 0;

  /// The overlaps; 0 before a run.
  virtual int GetNumberOfCurves() const = 0;
  virtual void BeginCurves() = 0;
  virtual bool NextCurve() = 0;
  /// The overlap on curve 1 or 2. From `QelVyrVersionLevel_CurveIntersection_MergeWithinTolerance`
  /// on, each end on curve 2 is the foot of the end on curve 1; before it the search may have
  /// snapped it to the end of curve 2, up to a twentieth of the resolution away. From
  /// `QelVyrVersionLevel_EdgeCurve_MapFollowsTheFeet` on, an end that lies at an end of curve 2 is
  /// the point of curve 1 whose foot is that end, where curve 1 crosses the normal plane of curve 2
  /// there; before it the overlap ended at the foot of that end on curve 1, whose own foot may lie
  /// short of it, or past which the feet stand still at it, and then its merged curve was null.
  virtual QelCrvLimits GetCurveLimits(int curve) const = 0;
  /// A new merged curve over the overlap, with the parameter of curve 1, whose map interpolates
  /// the feet of curve 1 on curve 2 within a twentieth of the resolution. Null where those feet
  /// are not monotone. From `QelVyrVersionLevel_CurveIntersection_MergeWithinTolerance` on, as the
  /// edge curve computation from `QelVyrVersionLevel_EdgeCurve_FootPairedEnds`: its ends are
  /// paired with their feet, a stretch of curve 1 shorter than a tenth of the resolution is not
  /// split to find the map, and it is null where the map would need more than 8192 pairs or where
  /// the curves lie farther apart than the tolerance (or a tenth of the resolution, if that is
  /// more) at the feet the map samples or at the points it pairs between them; its gap is the
  /// largest of those distances. From `QelVyrVersionLevel_EdgeCurve_MapFollowsTheFeet` on, the
  /// slopes of the map are those of the feet, and the map is held to no less than 64 roundings of
  /// the largest coordinate of the curves, as the edge curve computation's. Each output that is not
  /// null receives a new point at one of its ends.
  virtual QelEdgeCurve* GetEdgeCurve(QelPointOnEdgeCurve** start = nullptr,
                                     QelPointOnEdgeCurve** end = nullptr) const = 0;
};

using QelIntersectionCrvCrvCx2 = QelIntersectionCrvCrv;

/// The same for two edge curves.
class QelIntersectionEdgeCrvEdgeCrv : public QelIntersectionCrvCrv {
 public:
  /// Solutions are always converged.
  void SetReconvergence(int /*active*/) {}

  /// The current point, as a new point on each edge curve.
  virtual void GetPoints(QelPointOnEdgeCurve*& first, QelPointOnEdgeCurve*& second) const = 0;
  /// The same for the closest pair of the current overlap.
  virtual void GetBestConfusionPoint(QelPointOnEdgeCurve*& first,
                                     QelPointOnEdgeCurve*& second) const = 0;

  /// Print the inputs and the solutions, as free text.
  virtual void Dump(QelVyrOutput& output) const = 0;
  virtual void DumpOutput(QelVyrOutput& output) const = 0;
};

/// Where a curve meets a surface.
///
/// Each point comes once, also on a seam. Ends and tangencies within the resolution count, and a
/// stretch that lies in the surface gives its two ends. A plane is unbounded unless limits are set.
/// A line is read again at each run.
class QelIntersectionCrvSur : public QelAnalysisOperator {
 public:
  /// Each also goes back to the default limits of that input.
  virtual void SetCurve(const QelCurve* curve) = 0;
  virtual void SetSurface(const QelSurface* surface) = 0;
  virtual void SetCurveLimits(const QelCrvLimits& limits) = 0;
  virtual void SetSurfaceLimits(const QelSurLimits& limits) = 0;

  /// 0 before a run.
  virtual int GetNumberOfPoints() const = 0;
  virtual void BeginPoints() = 0;
  virtual bool NextPoint() = 0;
  virtual QelCrvParam GetCrvParam() const = 0;
  virtual QelSurParam GetSurParam() const = 0;
  /// New points of the factory. The Cartesian one lies on the curve.
  virtual QelCartesianPoint* GetCartesianPoint() const = 0;
  virtual QelPointOnCurve* GetPointOnCurve() const = 0;
  virtual QelPointOnSurface* GetPointOnSurface() const = 0;
};

/// The curves along which two surfaces meet, within their current limits.
///
/// A branch runs along N1 x N2, or with the seeds when several lie on it, from border to border or
/// until it closes. It goes straight on through a point where the surfaces are tangent, across the
/// seam of a full turn, and across a crease of a surface, where it may have a corner. A pole ends
/// it. Coincident surfaces, and a branch that stalls, give no curve.
class QelIntersectionSurSur : public QelAnalysisOperator {
 public:
  /// Seeds near the intersection: as many places on the first surface as on the second. Only the
  /// branches through them are traced.
  virtual void SetInitialPoints(const QelSetOfSurParams& first,
                                const QelSetOfSurParams& second) = 0;
  /// Keeps the stretch from the first seed, through the others in order, to the last. One seed, or
  /// equal first and last points, still gives the whole branch.
  virtual void SetOnlyBetweenInits(bool active = true) = 0;
  /// A seed that Newton's method cannot take onto both surfaces from where it is given is first
  /// brought nearer, by projecting back and forth between them. Off by default: such a seed then
  /// lies on no curve, so it has no exit and traces no branch.
  virtual void SetForcedConvergeInit(bool active = true) = 0;
  /// Curves are never cut and tangent points are always crossed.
  void SetNonCutting(bool /*active*/ = true) {}
  void SetSweepTopoSpec(int = 0, int = 0) {}

  /// 0 before a run.
  virtual int GetNumberOfCurves() const = 0;
  virtual void BeginCurves() = 0;
  virtual bool NextCurve() = 0;
  /// A new `QelIntersectionCurve` over two new p-curves, which share one parameter and agree
  /// within a tenth of the resolution all along. Below the level
  /// `QelVyrVersionLevel_Intersection_PCurvesAgreeBetweenTheirChecks` they agree so at the points
  /// where their gap was measured, three a span, and may part by a little more between them. Each
  /// output that is not null receives a new end point.
  virtual QelEdgeCurve* GetEdgeCurve(QelPointOnEdgeCurve** start = nullptr,
                                     QelPointOnEdgeCurve** end = nullptr) const = 0;
  /// A new set with the parameter of each seed that lies on the current curve, in the order of the
  /// seeds; null without seeds. The caller deletes it.
  virtual QelSetOfCrvParams* GetExits() const = 0;
  /// A new set of the corners inside the current curve; null when there is none.
  virtual QelSetOfCrvParams* GetCuttingParams() const = 0;
  /// Whether a curve passes through a point where the surfaces are tangent.
  virtual bool IsUnstable() const = 0;

  /// Print the inputs and the solutions, as free text.
  virtual void Dump(QelVyrOutput& output) const = 0;
  virtual void DumpOutput(QelVyrOutput& output) const = 0;
};

/// Creates the intersection of two curves. The configuration sets the behaviour level; none is
/// level 0.
QelIntersectionCrvCrv* QelCreateIntersection(const QelGeoFactory* factory,
                                             const QelSoftwareConfiguration* configuration,
                                             const QelCurve* first, const QelCurve* second,
                                             QelSkillValue skill = QelSkillBasic);

/// Creates the intersection of two edge curves. The configuration sets the behaviour level; none
/// is level 0.
QelIntersectionEdgeCrvEdgeCrv* QelCreateIntersection(const QelGeoFactory* factory,
                                                     const QelSoftwareConfiguration* configuration,
                                                     const QelEdgeCurve* first,
                                                     const QelEdgeCurve* second,
                                                     QelSkillValue skill = QelSkillBasic);

/// Creates the intersection of a curve and a surface.
QelIntersectionCrvSur* QelCreateIntersection(const QelGeoFactory* factory,
                                             const QelSoftwareConfiguration* configuration,
                                             const QelCurve* curve, const QelSurface* surface,
                                             QelSkillValue skill = QelSkillBasic);

/// Creates the intersection of two p-curves of one support, in its (u, v) plane: a border of the
/// support that collapses to a point is a line there. Curve 1 is taken over the limits when they
/// are given, else over its current ones. The default tolerance is the resolution carried into
/// (u, v) at the middle of curve 1 (`QelComputeUVTolerance`). Points are those of the support.
/// Null curves raise `QelMathInputError` 0x20003, and curves on different supports 0x20008.
QelIntersectionCrvCrv* QelCreateParametricIntersection(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelPCurve* first, const QelCrvLimits* firstLimits, const QelPCurve* second,
    QelSkillValue skill = QelSkillBasic);

/// Creates the intersection of two surfaces.
QelIntersectionSurSur* QelCreateIntersection(const QelGeoFactory* factory,
                                             const QelSoftwareConfiguration* configuration,
                                             const QelSurface* first, const QelSurface* second,
                                             QelSkillValue skill = QelSkillBasic);

/// The same, for a caller that will give seeds.
inline QelIntersectionSurSur* QelCreateIntersectionWithInits(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelSurface* first, const QelSurface* second, QelSkillValue skill = QelSkillAdvanced) {
  return QelCreateIntersection(factory, configuration, first, second, skill);
}

/// Any of these intersections, without a configuration.
template <class First, class Second>
auto QelCreateIntersection(const QelGeoFactory* factory, const First* first, const Second* second,
                           QelSkillValue skill = QelSkillBasic) {
  return QelCreateIntersection(factory, nullptr, first, second, skill);
}

/// The former names of the creators for a curve and a surface.
inline QelIntersectionCrvSur* CreateIntersection(const QelGeoFactory* factory,
                                                 const QelSoftwareConfiguration* configuration,
                                                 const QelCurve* curve, const QelSurface* surface,
                                                 QelSkillValue skill = QelSkillBasic) {
  return QelCreateIntersection(factory, configuration, curve, surface, skill);
}
inline QelIntersectionCrvSur* CreateIntersection(const QelGeoFactory* factory,
                                                 const QelCurve* curve, const QelSurface* surface,
                                                 QelSkillValue skill = QelSkillBasic) {
  return QelCreateIntersection(factory, nullptr, curve, surface, skill);
}

}  // namespace galvorn
