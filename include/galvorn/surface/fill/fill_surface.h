#pragma once

#include "galvorn/core/results.h"
#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelCrvLimits;
class QelCurve;
class QelFrFNurbsBipar;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelMathPlane;
class QelSoftwareConfiguration;
class QelSurface;

/// Fills a closed loop of three or more boundary curves with NURBS surfaces of the factory: N
/// four-sided patches that meet at a central point, or one patch for four sides. A side meets the
/// fill in position, or in tangency with its support when asked (`SetContinuity`); never in
/// curvature. Tangency is taken from the side's support, so it needs a side that is a curve on a
/// surface (`QelPCurve`); a plain space curve meets the fill in position only.
///
/// Not every hole fills, but of a generated family of 400 convex holes (3 to 12 sides, no
/// interior angle above 160 degrees, no side under a fifth of the longest, on a plane and on
/// smooth supports) all fill: 80 each on the plane, a bump, a cylinder, a sphere and a torus. The
/// sides are read by their lengths and in their simplest form: without the weights and knots they
/// do not need and at the lowest degree that holds them, within the noise length, but the weights
/// and the knots of a side whose weights are dropped, and the degree and the knots of a side whose
/// knots round past the noise of its range, within the fine length (1e-6 of the model's scale).
/// From `Fill_SimplestFormWithinOneLength` those lengths bound the side read as a whole, every
/// step bounded against the side given; before it each step departed within its length of the
/// step before, so that a side could be read a few lengths away (a cubic raised by two and bent by
/// 0.9 fine lengths, 1.33 fine lengths). So the same family fills alike, all 400, with its sides
/// on knots inserted unevenly (arcs 1:50 apart), reparametrised rationally (weights 1728 times
/// apart), of a degree raised by two, on the range [1e4, 1e4 + 1e-3], reversed, 2e5 sizes from the
/// origin, bowed on the plane as circular arcs, or held the first four of those ways at once. A
/// flat regular polygon of 3 to 12 sides, each side the natural cubic through 2 to 100 points,
/// fills for every number of points, and so does the hexagon however its sides are held; a
/// straight side so drawn is read as one cubic arc.
///
/// Sides drawn otherwise are refused more often. Of a family of 346 such holes whose sides are of
/// degree 2, 3 or 5 and 1 to 64 arcs on knots uneven by themselves, rational with weights that
/// change the curve, at an uneven speed, each reversed on its own, p-lines and p-circles among
/// them, bowed either way, at the origin or far from it, 328 fill (plane 71 of 71, bump 69 of 70,
/// cylinder 66 of 69, sphere 62 of 68, torus 60 of 68; by number of sides from 3 to 12, 37 of 40,
/// 37, 38, 38, 38, 39 and 39 of 40, 31 of 32, 20 of 21 and 11 of 13). Before
/// `Fill_FoldRemadeOverCrowdedPoles` a fill that folds beside quadratic sides read C2 at their
/// knots was refused as it came: 326 filled (cylinder 64). Before
/// `Fill_SideFitRunsItsSidesWay` the fit of a rational side could run back along it near a corner
/// and fold the patch there: 323 filled (plane 70, bump 68, sphere 61). Before
/// `Fill_SidesReadC2AtTheirKnots` 292 filled (54, 63, 62, 56 and 57 on the supports; 35, 35, 36,
/// 32, 32, 33, 33, 29, 17 and 10 by sides): a quadratic side of several arcs, C1 at its knots,
/// made a patch that is not one C2 surface, and 35 holes were refused as "C2"; such a side is now
/// read as below, and 32 fill, 3 fold. The others are refused as "Fold" (5, three beside quadratic
/// sides of many arcs, one on a bump, and one on a sphere that filled with a dent before
/// `Fill_DentRefused`, beside no side read C2: before `Fill_NarrowEndArcPullKeptInside` it was made
/// again over crowded poles all the same and creased by 1.17 degrees), "G1" (9, beyond 0.5
/// degrees) and "Inner G1" (4, 0.58 to 11.1 degrees, the sharpest a hole that filled with a
/// dent), these on curved supports: such a hole mostly fills once that side is given otherwise or
/// drawn larger against the same resolution.
///
/// A patch built on a side below C2 at its knots (a quadratic of several arcs, C1 there, or a cubic
/// with a double knot) is below C2 across the same iso lines and cannot be one C2 surface. From
/// `Fill_SidesReadC2AtTheirKnots` such a side, of degree 5 at most and C1 at every knot, a curve
/// of space or a p-curve of a plane (one of another support reaches the patches fitted C2 in space
/// already), is read by a quintic that is C2 at its knots, on its parameter: it keeps the side's
/// value and first two derivatives at its ends and at its knots that are C2 already, is the side
/// itself between them but for a span across each knot below C2, narrowed until the whole lies
/// within the fine length of the side as given (for a p-curve, within what its support stretches
/// to the fine length in space too). It has no more arcs than the side where the fine length
/// allows, and at most twice as many where the jumps need narrow spans. A side that no such
/// quintic holds is refused (0x20017, "C2", its number from 1), its text giving the fine length
/// and the departure reached; a side with a knot of position only, or of a degree above 5, is read
/// as it is, and the fill is refused "Surface" "C2" as before. Of 694 holes drawn as a designer
/// would (3 to 12 sides of 1 to 64 arcs, uneven knots and speed, weights, sizes 1e-3 to 1e3 on
/// scales 1e-3 and 1), 61 were refused so, every one with a quadratic side of 3 arcs or more: 58
/// now fill within the fill's tolerances, those 1e3 wide on a scale of 1 among them, and 3 are
/// refused "Fold"; the holes with such a side fill 123 of 128 (64 before).
///
/// Four sides fill with one Coons patch, which spreads the mismatch of its side strips at the
/// corners over their end arcs: along a side of few arcs on a curved support it can turn from the
/// support by a degree or more. From `Fill_FourSidedEndArcsNarrowed` a patch that meets its sides
/// but misses a tangency is made again on narrower end arcs, then on strips fitted within a tenth
/// of the distance tolerance; of 200 generated four-sided holes in tangency (p-lines, p-circles and
/// p-NURBS of degree 2 to 7 and 1 to 40 arcs, on a plane, a saddle, a cylinder and a sphere, 1e-3
/// to 1e3 wide, up to 1e6 from the origin) 197 fill, 160 before it; two are refused "G1" and one
/// "Fold", as before. A patch that met its sides at once is the same at both levels.
///
/// Sides count from 1 in the setters and from 0 in `GetAdjacentSide`. `Run` builds the result, and
/// later runs reshape it after options changed. The surfaces stay in the factory: the caller
/// removes them, the operator never does (but for the multiform fills, whose later runs replace
/// them).
class QelFillSurface : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFillSurface, QelVyrVirtual);

 public:
  /// Builds the fill, or reshapes the surfaces of an earlier run. `QelFrFOpeInputError` 0x20017
  /// (continuity not reached) is raised, and the earlier result then stays, when:
  /// - a patch is not one C2 surface: parameters "Surface" and "C2"; or, the four-sided fill from
  ///   curves asked a degree below 3 (`SetSurfaceParameters`), its patch on one arc misses a side:
  ///   parameters as for "G0" and "G1" below, with "C2" in their place;
  /// - the fill misses a side: its patches, measured along every side before any result is made
  ///   or reshaped, lie farther from the side than the tolerance of order 0, or, on a side asked
  ///   tangency, their normal along it lies farther from the side's than the tolerance of order
  ///   1. A side is a curve, whose support gives the normal, or in the fills from multiforms the
  ///   multiform given for it: its boundary, and the plane of its boundary and cross vectors.
  ///   Parameters: a text naming the side (from 1) that misses most, with its figure and
  ///   tolerance, then "G0" or "G1" (distance first), then the side's number. The figures are
  ///   measured on the patch borders along the side, at four samples a span of each border and
  ///   of the side at least; every local peak of the samples from 1/64 of the tolerance on is
  ///   climbed, and refined to rounding where it reaches half of it. The normal is read on the
  ///   border and inside the patch as deep as the fill's nearest points to the side can lie
  ///   (twice the side's distance from the border there, at most the resolution), so that a
  ///   patch that turns its tangent plane in a narrow first span beside the side is seen;
  /// - the fill meets its sides but turns over inside: on a grid of 33 x 33 samples of each
  ///   patch, and on degree + 1 steps of each of its knot spans narrower than as many of the
  ///   grid's steps, in each direction, Su x Sv points back from one sample to the next, or more
  ///   than a right angle from its value on every side that the iso lines through the sample
  ///   reach (the two sides that a patch of the N-sided fills spans, all four of the four-sided
  ///   fills), or, in the N-sided fills, against the next patch's along the inner curve they
  ///   share; or, between the samples, somewhere within a cell of the 33 x 33 grid (cut again at
  ///   the knots) Su x Sv is not proven to lie within a right angle of its value at each corner
  ///   of the cell, a bound taken on the Bernstein coefficients of Su x Sv over each Bezier span,
  ///   so that a patch that curls over in a band narrower than the samples is refused too; or
  ///   the patch pleats: at a sample of those grids off its borders, Su x Sv leans from its
  ///   values an eighth of the patch's range before and after it on the iso line by a right
  ///   angle more than those lie apart, and the text says where and by how much; or, from
  ///   `Fill_DentRefused` on, the patch dents: at a sample of those grids off its borders Su and
  ///   Sv run nearly together (the sine of their angle below an eighth of its median over the
  ///   patch) and the normal turns from a neighbouring sample's faster than 8 radians over the
  ///   patch's size, and the text says where, how far apart the iso lines lie and by how much the
  ///   normal turns. A normal that vanishes, along a side collapsed to a point, turns nothing
  ///   over. From `Fill_PleatReadPastThePiecesListed` on, a patch is refused so too where the
  ///   pieces over which that bound leaves Su x Sv unproven within 45 degrees of the samples
  ///   cannot all be read for pleats: more than 65536 of them, or grids cut at them that would
  ///   take more than 4194304 samples (from `Fill_PleatPiecesReadOnSmallGridsWhereLargeTakeTooMany`
  ///   on, packed the cheaper of two ways, from `Fill_PleatPiecesPackedByColumnsOrRows` on of
  ///   four), and the text names the pieces, the samples and the most that are read. Parameters: a
  ///   text naming the patch (from 1), then "Fold", then the patch's number;
  /// - in the N-sided fills, two neighbouring patches part along the inner curve they share, from
  ///   the centre up to the side, by more than the tolerance of order 0, or meet there at an angle
  ///   between their normals above the tolerance of order 1: each inner curve is measured as a
  ///   side given as a multiform is, the next patch's border and cross vectors standing for it.
  ///   Parameters: a text naming the two patches (from 1) with the figure and tolerance, then
  ///   "Inner G0" or "Inner G1" (distance first), then the first patch's number.
  /// The errors of the steps it calls reach the caller as they are, and the earlier result stays
  /// too: among them the tangent extraction's 0x2000a ("QelFrFExtractTangentMultiForm",
  /// "Fitting3D") where the cross tangents of a side asked tangency cannot be fitted, as along a
  /// side into a pole of its support that has no tangent plane there (an apex).
  /// From `Fill_SidesOnTheirSupportsOnly` on, before anything is made, a side on a support whose
  /// (u, v) leave the support's maximal limits by more than their span raises
  /// `QelFrFOpeInputError` 0x20008 ("Side k u" or "Side k v", "QelFillSurface", the value and the
  /// bound): the support read that far out is no longer the support. A direction in which the
  /// support repeats is not bounded; before `Fill_SidesBoundedWhereSupportsDoNotRepeat` no closed
  /// direction was, even one closed on clamped knots, which does not repeat.
  /// From `Fill_ToleranceAboveCoordinatesRounding` on, every fill refuses at once a distance
  /// tolerance below the rounding of its sides' coordinates, the machine epsilon times the largest
  /// of them (of the curves between their limits, or of the poles of the multiforms given):
  /// `QelFrFOpeInputError` 0x20008 ("Tolerance", "QelFillSurface", the tolerance, that bound and
  /// the largest coordinate). No fill can be measured within such a distance of its sides. From
  /// `Fill_ToleranceAboveEvaluationRounding` on the bound is eight times that: a fill's points and
  /// its sides' are each evaluated to a few units of the last place.
  /// From `Fill_LoopThatDoesNotCloseRefusedAtOnce` on, the fills from curves refuse at once, after
  /// those checks, a loop that does not close: `QelFrFOpeInputError` 0x20017 where, at a corner,
  /// the ends of its two sides (each side read in the loop's sense, as the fill orients it) lie
  /// apart by more than twice the distance tolerance, so that no corner of the patches lies within
  /// the tolerance of both. Parameters: a text naming the side that starts at the widest such
  /// corner, the gap, the side that ends there and the tolerance, then "G0", then the number of
  /// the side that starts there. Before it such a loop was built, and refused "G0" by the figure
  /// of the side its patches missed most, or answered where they lay within the tolerance of every
  /// side's points while their corner lay farther from the sides. From
  /// `Fill_GivenFormsLoopThatDoesNotCloseRefusedAtOnce` on, the fills from given multiforms
  /// refuse so, with the same parameters, a loop whose boundaries (form 1 of the multiforms as
  /// given) lie apart so at a corner.
  virtual void Run() = 0;
  /// Order 0 the distance, 1 the angle in degrees, 2 the curvature tolerance; the absolute value is
  /// kept. Another order changes nothing. Unset, they are the factory's resolution (1e-3 at scale
  /// 1), its angle resolution (0.5 degree) and its curvature resolution.
  virtual void SetTolerance(int order, double value) = 0;
  virtual void GetTolerance(int order, double& value) = 0;
  /// 0 position only, 1 tangency with the side's support. A side outside the loop changes nothing.
  /// Curvature (2 or more) is not built: it raises `QelFrFOpeInputError` 0x20008 ("Side k
  /// continuity", "QelFillSurface") and changes nothing. In the fill from curves, tangency on a
  /// side that is not a curve on a surface raises `QelFrFOpeInputError` 0x20004 ("Side k",
  /// "surface", "QelFillSurface") and changes nothing: give such a side as a p-curve on its
  /// support (`CreatePLine`, `CreatePNurbs` …).
  virtual void SetContinuity(int side, int continuity) = 0;
  /// A ratio, not a length: the cross tangent at the middle of a side is the one its strip gives
  /// (from the support for a side in tangency, from the corners otherwise) times this factor; 1 by
  /// default keeps it, 2 doubles it. Only the N-sided fills read it: the four-sided fills build
  /// their one patch from the side strips alone, whatever the tension.
  virtual void SetTension(int side, double tension) = 0;
  /// 1 takes the vector to the barycentre at corners where the sides are tangent; 0 or 1 only.
  virtual void SetCornerCombMode(int mode) = 0;
  /// 1 once a run has made result surfaces.
  virtual int IsSurfaceCreated() = 0;

  /// Puts the result iterator before the first result.
  virtual void Beginning() = 0;
  /// Moves to the next result; whether one is current.
  virtual int Next() = 0;
  /// The surface array of the current result, the operator's. Without a current result raises
  /// `QelFrFOpeInputError` 0x20001.
  virtual QelSurface** GetSurface() = 0;
  virtual int GetNumberOfSurfaces() = 0;
  /// The boundary side (from 0) along side `side` of a result surface, or -1 for an inner side. A
  /// surface of no result raises 0x20001.
  virtual int GetAdjacentSide(QelSurface* surface, int side) = 0;

  /// A new copy of the central point of the last run (3 doubles, `delete[]`), or null.
  virtual void GetCentralPoint(double*& point) = 0;
  /// Imposes the central point; null changes nothing.
  virtual void SetCentralPoint(const double* point) = 0;
  virtual void UnsetCentralPoint() = 0;
  /// 1 when the boundary and its tangency data lie in one plane within the tolerance, 0 when not,
  /// -1 when they are collinear. The plane and, in the general case, a bilinear patch that covers
  /// the boundary three times over are new and the caller's. Where it reads the combs of the
  /// sides, a side off its support raises as in `ComputeCombs`.
  virtual int IsPlanar(double tolerance, QelMathPlane*& plane, QelFrFNurbsBipar*& bipar) = 0;
  /// Skips the corner compatibility of the four-sided multiform fill.
  virtual void UnsetCombCompatibility() = 0;
  /// Held with one reference; null allowed (the oldest behaviour).
  virtual void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) = 0;
  /// Degrees and approximation options of the four-sided fill from curves, in U (sides 0 and 2)
  /// and V (sides 1 and 3); a value below 1 leaves that option unset. A degree below its patch's
  /// lowers the patch to it. From `Fill_LowDegreeOnOneArc` on, a degree of 1 or 2 takes the patch
  /// on one arc in that direction, since a surface of such a degree is C2 within an arc only (at
  /// a simple knot a degree 2 is C1): sides that one arc cannot hold are refused "C2", the text
  /// giving the side that lies farthest (or turns most), its figure and why. Before it the patch
  /// kept its knots there and every such fill of several arcs was refused "C2".
  virtual void SetSurfaceParameters(int degreeU, int degreeV, int approxU, int approxV) = 0;

  /// One cross-boundary comb per side: a new array of new multiforms, the caller's; null on
  /// failure. From `Fill_CombsAskedOfTheSidesAsRead` on, each comb runs along its side as the fill
  /// reads it, in its simplest form (above), and its parameter, carried onto [0, 1], is that
  /// form's: where the reading changed the parameter (weights dropped), a comb's parameter is not
  /// the given curve's at the same share of its range.
  /// From `Fill_SidesBoundedWhereSupportsDoNotRepeat` on, a side off its support raises as in
  /// `Run`; before it the side is read however far out.
  virtual QelFrFNurbsMultiForm** ComputeCombs() = 0;
  /// Computes the side strips that the patches are built from. A side off its support raises as
  /// in `ComputeCombs`.
  virtual void ComputeSideMultiForms() = 0;
};

/// The result of one run: its surface array (the holder's) and count. The surfaces stay in the
/// factory. Results form a chain released from its head with `Destroy`.
class QelFillSurfaceResult : public QelFrFOperatorResult {
 public:
  /// Takes over an array made by `new[]`.
  QelFillSurfaceResult(QelSurface** surfaces, int count);
  ~QelFillSurfaceResult() override;
  QelFillSurfaceResult(const QelFillSurfaceResult&) = delete;
  QelFillSurfaceResult& operator=(const QelFillSurfaceResult&) = delete;

  QelSurface** GetSurfaces() const { return _Surfaces; }
  int GetNumberOfSurfaces() const { return _Count; }

 private:
  QelSurface** _Surfaces;
  int _Count;
};

/// Destroys the chain from that result on, the next ones first; null is accepted.
void Destroy(QelFillSurfaceResult* result);

/// The fill with one cross-boundary tangent multiform per side (form 1 the boundary, form 2 the
/// boundary plus the cross vectors) and the continuity asked along each; the multiforms are copied.
/// Four forms give one patch, another count N patches around a centre.
///
/// A missing argument raises `QelFrFOpeInputError` 0x20003 with "QelFillSurface" and its type; a
/// null curve or multiform is reported and gives null; fewer than three forms, or a negative curve
/// count, raise 0x20008, and so does a continuity above 1 ("Side k continuity", k from 1) and a
/// multiform with a coordinate or a weight that is not finite ("Side k").
/// `QelSkillBasic` runs the fill at once. New, the caller's. For the newest behaviour, create with
/// `QelSkillAdvanced`, then `SetSoftwareConfiguration(newest)` and `Run()`.
QelFillSurface* CreateFillSurface(QelGeoFactory* factory, int nbCurves, const QelCurve** curves,
                                  QelCrvLimits* limits, int nbForms,
                                  const QelFrFNurbsMultiForm** forms, int* continuities,
                                  QelSkillValue skill);
/// The fill from the curves alone: one patch for four curves, else N patches around a centre.
/// Missing arguments and null curves as above; fewer than three curves raise 0x20008, and so does
/// a side no longer than the resolution between its limits, with "Side k length" (k from 1).
///
/// `curves` are the sides in order round the hole, each running either way; `limits` holds one
/// entry a curve, the part of it that bounds the hole (`curve->GetLimits()` for the whole curve).
/// Both arrays are borrowed and must outlive the operator. Sides count from 1 in the setters, so
/// side k is `curves[k - 1]`. For the newest behaviour, create with `QelSkillAdvanced`, then
/// `SetSoftwareConfiguration(newest)` and `Run()`.
QelFillSurface* CreateFillSurface(QelGeoFactory* factory, int nbCurves, const QelCurve** curves,
                                  QelCrvLimits* limits, QelSkillValue skill);

}  // namespace galvorn
