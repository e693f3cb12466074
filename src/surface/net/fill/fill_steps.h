#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "galvorn/platform/geometry/temporary.h"

namespace galvorn {

class QelCrvLimits;
class QelCurve;
class QelFrFCompositeCurve;
class QelFrFNurbsBipar;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelDistanceMinPtSur;
class QelNurbsSurface;
class QelMathPoint;
class QelMathVector;
struct NetFillData;

// The steps of the net fill run that work on its data. The run calls them in this order: rank
// tables, conditions, then one of the two C2 corrections (c2_continuity.h).

/// Fills the control point grid: each profile's row, and every other row blended from the sections
/// of its neighbouring profiles in the moving frame, adapted to the guides, and with the end
/// conditions of the supports. Needs the homogenisation, the rank tables, the common point and
/// `data.frame`. A `QelError` inside leaves the grid incomplete and reaches the caller.
void ComputeConditions(NetFillData& data);

/// Adapts a section, in the frame of the row of U rank `rank`, so that it passes through the frame
/// guide points (nbGuides) at the guide parameters; with the supports' adaptation flag, a second
/// adaptation imposes the end conditions of `side` (0 previous section, 1 next). V-count points in
/// and out. Snaps the end guide parameters in place (see the data's parameter arrays).
void AdaptSectionToGuides(NetFillData& data, const QelMathPoint* section,
                          const QelMathPoint* guidePoints, QelMathPoint* output, int side,
                          int rank);

/// Adapts a placed row to the guide control points of its rank, with the side-0 end conditions of
/// that rank when the supports ask for adaptation. V-count points in and out.
void AdaptRowToGuides(NetFillData& data, const QelMathPoint* row, const QelMathPoint* guidePoints,
                      QelMathPoint* output, int rank);

/// The samples, eight a knot span of V in each pair of neighbouring rows of the grid, where the
/// strip between the two rows turns over against the strip at the guides on both sides: rows that
/// run back between the guides. Where the two rows meet within the resolution the strip tells
/// nothing.
int CountRowsTurnedBack(const NetFillData& data);

/// Writes D1 and D2 of `side` and `rank` at the first and last guide from the section's end first
/// derivatives: tangent to the support, and of the support's normal curvature. `normals` holds the
/// nbGuides transformed normals of the rank.
void ProjectEndDerivatives(NetFillData& data, const QelMathVector& firstAtStart,
                           const QelMathVector& firstAtEnd, const QelMathVector* normals, int side,
                           int rank);

/// The inverse of the U basis at the Greville parameters, kept in the support grids. Raises
/// `QelFrFInputError` 0x20002 "QelFrFNetFill - Guide with several Guides" when it cannot be built.
void BuildRowInterpolationInverse(NetFillData& data);

/// Turns the side-0 end conditions of every rank into the control vectors of the U curves that
/// interpolate them at the Greville parameters.
void ConvertEndDerivativesToControlVectors(NetFillData& data);

/// The section moved by the similarity that takes its first and last points at the guide
/// parameters (`sectionPoints`, n of them, 2 or 3) onto the first and last guide points. Null when
/// the section's two end points lie closer than `tolerance`.
std::unique_ptr<QelFrFNurbsMultiForm> MatchSectionToGuides(int n, const QelMathPoint* sectionPoints,
                                                           const QelMathPoint* guidePoints,
                                                           const QelFrFNurbsMultiForm& section,
                                                           double tolerance);

/// How far the curves of the net lie from a surface, measured independently of how it was built,
/// on its geometry: at 17 points even in the parameters of every elementary curve, the distance to
/// the nearest point that the platform finds on the surface, and from every local peak of those
/// that reaches a sixty-fourth of the resolution a golden-section climb between the samples beside
/// it. The surface is copied into the factory for the measure and removed with this object.
class NetCurveDistances {
 public:
  NetCurveDistances(const NetFillData& data, const QelFrFNurbsBipar& surface);
  NetCurveDistances(const NetCurveDistances&) = delete;
  NetCurveDistances& operator=(const NetCurveDistances&) = delete;
  ~NetCurveDistances();

  /// The largest distance from the chain to the surface; infinite when a point finds no nearest
  /// point or no number.
  double From(const QelFrFCompositeCurve& chain) const;
  /// Which parameter of the surface an iso-curve holds: U (a profile's) or V (a guide's).
  enum class IsoDirection { kAtU, kAtV };
  /// The largest distance from the surface's curve at the parameter `at` to the chain: a surface
  /// can pass near a curve of the net while its own curve at that curve's parameter lies far from
  /// it. Infinite on a miss, as above.
  double IsoCurveFrom(QelFrFCompositeCurve& chain, double at, IsoDirection direction) const;
  /// The largest angle, in degrees and whichever way the normals point, between the surface's
  /// normal at the nearest point to the chain and the normal of the support surface of
  /// `support` (a chain of curves on surfaces) under it, sampled and climbed as the distance is.
  /// Infinite on a miss or where the support has no normal; 0 for a support on no surface, which
  /// puts no condition on the rows.
  double SupportAngleAlong(const QelFrFCompositeCurve& chain, QelFrFCompositeCurve& support) const;

 private:
  /// The distance from the curve's point at the ratio s of its limits; NaN on a miss.
  double At(const QelCurve& curve, const QelCrvLimits& limits, double s) const;

  QelGeoFactory* _Factory;
  double _Resolution;
  QelTemporary<QelNurbsSurface> _Surface;
  std::unique_ptr<QelDistanceMinPtSur> _Nearest;
};

/// Where the surface, cut at its breaks of C2 continuity along V, meets itself across a cut with
/// two normals, apart by more than `angle` (radians) at one of 33 points even along a patch's
/// border, though no profile of the net has a knot that leaves it C0 there (within a tenth of the
/// resolution in its parameter, which is the surface's V): the v of the first such cut. The
/// corrections make the surface C2 across every guide, so a crease there is a row they missed;
/// where a profile breaks, at a joint of its chain or a corner, the rows may break too. Normals
/// shorter than the noise ratio of their partials tell nothing.
std::optional<double> FindCreaseAcrossGuides(const NetFillData& data,
                                             const QelFrFNurbsBipar& surface, double angle);

/// Where the normal Su x Sv of the surface turns over between two neighbouring samples of a grid
/// of four samples a knot span each way, (u, v) of the first of the two; nothing on a sound
/// surface. Normals shorter than the noise ratio of the longest, along a side collapsed to a
/// point, turn nothing over. A fold narrower than a quarter of a knot span can lie between two
/// samples and go unseen, and a sound surface that turns by more than a right angle between two
/// samples is taken for folded.
std::optional<std::pair<double, double>> FindFold(const QelFrFNurbsBipar& surface);
/// The parameters of the net's curves on the surface: the profiles' along U, the guides' along V.
struct NetCurveParameters {
  std::vector<double> profiles, guides;
};
/// How the fold measure reads the turns that the net's own curves make.
enum class NetTurnReading {
  /// Two samples between which the net's own curves turn over are no fold: along V, where the
  /// tangents Sv at the profiles beside them, taken at their two v, point apart; along U, the
  /// tangents Su at the guides beside them. A sound surface whose profiles turn by more than a
  /// right angle between two samples keeps that turn; one that turns over between the curves is
  /// folded, as before.
  kWithinPair,
  /// The turn of the net may move along it: each curve beside need only turn over from the first
  /// sample of the pair before to the last of the pair after, as a row between two curves whose
  /// turns lie a pair of samples apart turns over between them, and a curve may spread its turn
  /// over two or three pairs, none a right angle; where they do not all turn over between the two
  /// samples themselves, the row's normal (or the column's) may turn over, at the samples, no
  /// more often than the tangent of the curve beside that turns the most, so that a pleat beside
  /// the turn stays a fold.
  kShiftAlong,
  /// Also, the turn of the guides along U may move with v between them, read from the surface's
  /// normal along each guide beside, where the guide turns the sheet over: a pair along U lies
  /// between (or within a pair of samples of) a turn of each guide beside, in a row that turns
  /// over no more often than the guide beside that turns the most; a pair along V lies at a u where
  /// the guide below it has turned the sheet over and the guide above it has not (or the other way
  /// round), in a column that turns over once between those two guides. A guide tells nothing
  /// where its normal turns over without its own tangent turning over within a pair of samples,
  /// one turn of the tangent for each turn of the normal.
  kShiftAcross,
  /// Also, given the blend of the net's sections that a correction started from, a sample whose
  /// normal the correction turned over against the blend's, where neither turns over against its
  /// neighbouring samples, is a fold: a correction can turn the normal over by steps of less than
  /// a right angle, so that no pair of samples turns over, and the pleat is seen only against the
  /// sheet the net describes. The run reads the global correction's surface so, before it gives
  /// way to the local correction.
  kTurnedAgainstBlend,
  /// Also, a pair along V where the turn of the rows crosses the column is no fold, also beyond
  /// the outer guides and where the turn goes out and back between two guides: the rows at its two
  /// v start and end on the same side, turn over as often as each other and no more often than the
  /// guide beside that turns the most (each guide beside turning the sheet over where its tangent
  /// turns over), and one of them has turned over once more than the other at that u. A pair along
  /// U in a row beyond the outer guides is no fold where each row from it to the guide turns over
  /// as often as the guide, each turn within a pair of samples of the row next to it. Where a pair
  /// is read so, the rows at eight steps between the grid's rows, sampled four times as densely
  /// along U, turn over as often as those rows, and none turns over more often than the guides
  /// beside it: a pleat narrower than the samples is a fold.
  kTurnLineCrossesColumns,
};
/// The same grid, but two samples between which the net's own curves turn over, as `reading`
/// says, are no fold; `blended`, when given, is the surface before its correction, on the same
/// parameters.
std::optional<std::pair<double, double>> FindFoldBesideNetTurns(
    const QelFrFNurbsBipar& surface, const NetCurveParameters& net, NetTurnReading reading,
    const QelFrFNurbsBipar* blended = nullptr);

}  // namespace galvorn
