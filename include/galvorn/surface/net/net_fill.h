#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/sweep/interfaces/moving_frame.h"  // QelMovingFrameType

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFNetMesh;
class QelFrFNetSupport;
class QelFrFNurbsBipar;
class QelGeoFactory;
class QelMathDirection;
class QelNurbsSurface;
class QelSoftwareConfiguration;

/// How the rows between two profiles are placed along the reference guide. Unscoped over int: the
/// fill reads the value as it is given.
enum QelFrFLoftMappingLawDef : int {
  /// By the guide's parameter.
  QelFrFLoftParametricMapping = 0,
  /// By the arc length of the reference guide.
  QelFrFLoftArcLengthMapping = 1,
  /// By the chord between the guides (a single guide falls back to the parameter).
  QelFrFLoftChordMapping = 2,
};

/// How a row between two profiles mixes their sections, one entry per interval between profiles.
/// Any value other than 1 and 2 is no weight: the row takes the first section of its interval.
enum QelFrFLoftWeightFunctionDef : int {
  QelFrFLoftNoWeight = 0,
  /// m(w) = w.
  QelFrFLoftLinearWeight = 1,
  /// m(w) = (3w² − 2w³)³.
  QelFrFLoftSTypeWeight = 2,
};

/// One NURBS bipar through a net of compatible guides and profiles. U runs along the guides, whose
/// common knot vector is the U knot vector of the result; V runs along the profiles.
///
/// Create, set the options, `Run` once, read, `Remove`. The guide, profile and parameter arrays,
/// the weight array, the supports and the knot-vector curves are the caller's and must outlive the
/// run; the run changes the two parameter arrays in place. The patches live in the caller's
/// factory: the operator removes them when it is deleted, unless one was asked for with
/// `GetSurface`, after which the caller owns every patch.
///
/// How far the surface leaves the curves: a net mesh moves the given curves so that they become
/// compatible and meet at their crossings, by what its `GetMaxDeviations` reports (about 1e-2 on
/// curves of uneven parametrisations at a resolution of 1e-3, and 0.2 to 0.6 for the profiles of a
/// mono-guide mesh some 120 across). With the local C2 correction
/// (`SetC2CorrectionMode(1)`) the surface then passes within the resolution of the mesh's curves,
/// which keeps it closest. The global correction, the default, keeps the profiles and the first and
/// last guides but may move the rows of the inner guides by several resolutions (6.6e-3 seen at a
/// resolution of 1e-3), and between the curves it may fold the surface or turn it off the supports
/// of the end guides (a fold on rational nets, 0.21 degrees off where 0.05 were asked): from the
/// behaviour level `NetFill_MeasuredInside` on, it then gives way to the local correction; from
/// `NetFill_GlobalCorrectionTurnedAgainstTheBlend` on also where its normal is turned over
/// against that of the blend of sections it corrected, at a sample of the fold measure where
/// neither turns over against its neighbours (a turn by steps of less than a right angle, which
/// no pair of samples shows).
class QelFrFNetFill {
 public:
  QelFrFNetFill() = default;
  QelFrFNetFill(const QelFrFNetFill&) = default;
  /// Copies nothing.
  QelFrFNetFill& operator=(const QelFrFNetFill&) { return *this; }
  virtual ~QelFrFNetFill() = default;

  /// Computes the surface. A second call does nothing.
  virtual void Run() = 0;
  /// Patch (i, j) of the result grid, from 0, i along U; null before a successful run or out of
  /// the grid (reported). Hands every patch to the caller.
  virtual QelNurbsSurface* GetSurface(int i, int j) = 0;
  /// A new copy of the result bipar, without the imposed knot vectors; the caller owns it. Null
  /// before a successful run.
  virtual QelFrFNurbsBipar* GetNurbsBipar() = 0;
  /// The patch counts of the last run; 0 before.
  virtual int GetNumberOfPatchesU() = 0;
  virtual int GetNumberOfPatchesV() = 0;
  /// The viewing direction of the moving frame (copied).
  virtual void SetReferenceDirection(const QelMathDirection& direction) = 0;
  /// The plane of a frame parallel to a plane, which frame type 1 needs (copied).
  virtual void SetPlaneDirection(const QelMathDirection& direction) = 0;
  /// How the control rows between the profiles are made, 0 to 3 (default 0). Each row is a
  /// section of its neighbouring profiles, carried along the reference guide by the moving frame.
  /// - 0: the two sections around the row, mixed by the interval's weight and the mapping law, and
  ///   bent to pass through every guide; the supports of the first and last guide add their
  ///   tangency or curvature. Rows before the first or after the last profile are made only where
  ///   the guides are kept whole (trim mode 2), from the one section beside them. Across a profile
  ///   the surface is C2 after the correction, but for a mono-base mesh whose base lies inside the
  ///   guides, where it stays C0 and the fill refuses it.
  /// - 1: the two sections mixed as in 0 but not bent to the guides: the rows follow the profiles
  ///   and are only shifted to the first guide's control points, so the surface ignores the other
  ///   guides (and the guides are not measured by the run).
  /// - 2: one profile swept along the guides: the first profile's section bent to the guides rank
  ///   by rank, up to the second profile (or the far end of a net of one profile), and mixed with
  ///   the section there only where the first and last curves meet. Further profiles are not
  ///   followed, so the run in general refuses a net that has them, as off them.
  /// - 3: as 0 between the profiles, and the rows before the first and after the last profile from
  ///   the one section beside them whatever the trim modes, every row bent to the guides (with
  ///   the supports' conditions at the end guides); where the first and last curves meet, the rows
  ///   pass through their common point.
  virtual void SetFillMode(int mode) = 0;
  /// 1 local, 2 global (the default, falling back to the local one).
  virtual void SetC2CorrectionMode(int mode) = 0;
  /// A curve whose knot vector the patches take along U, unless support data of guides or
  /// profiles was given; borrowed.
  virtual void SetKnotVectorCurveU(QelFrFCompositeCurve* curve) = 0;
  virtual void SetKnotVectorCurveV(QelFrFCompositeCurve* curve) = 0;
  /// One support curve a guide, and the support data (null keeps former data); both borrowed.
  /// Only the supports of the first and the last guide put conditions on the surface. Support
  /// curve i goes with guide i of this fill, as the support data does: after a mesh, which orders
  /// the guides and rewrites the support data in its order, with its result guide i, the one that
  /// was input guide k where `QelFrFNetMesh::GetGuideRank(k)` is i.
  virtual void SetGuideSupports(QelFrFCompositeCurve** supports, QelFrFNetSupport* data) = 0;
  /// Kept, but the surface follows no support of a profile: profile support data, as guide
  /// support data does, only stops the knot-vector curves from being imposed on the result.
  virtual void SetProfileSupports(QelFrFCompositeCurve** supports, QelFrFNetSupport* data) = 0;
  /// Three places that this operator never fills: always null.
  virtual void GetReservedResults(void*& first, void*& second, void*& third) = 0;
  /// Stored, read by nothing.
  virtual void SetReservedFlag(unsigned char flag) = 0;
  /// The net mesh's trim modes: 2 means the family was not trimmed at its ends. The fill takes
  /// both families to end at the outer curves of the other unless told so. The guide and base
  /// meshes list the ends of both families whether they cut them or not, so their fill takes 2
  /// and 2; the profiled-surfaces mesh lists the guide's ends, so its fill takes 2 for the guide
  /// at fill mode 0, and either mode for the profiles: from `NetFill_ReadsTheMeshAsItLists` on,
  /// its fill reads the profiles' two ends as the entries of profiles kept whole, the guide at
  /// their start, in every fill mode (before it only trim modes 2 and 1 at fill mode 0 were read,
  /// and the others refused). The fill of a mesh run with other modes than its own, or at a fill
  /// mode that reads more entries than the mesh lists, raises 0x20002 "QelFrFNetFill- Trim modes
  /// unlike the mesh's, which lists p profile and g guide parameters: SetTrimModes(m, n)" before
  /// anything is built, with the modes that match the mesh (and " with fill mode 0" where another
  /// was set).
  virtual void SetTrimModes(int guideMode, int profileMode) = 0;
  /// The net mesh's closure statuses: 0 open, 1 closed, other values as the mesh reports them.
  virtual void SetClosureValues(int guideClosure, int profileClosure) = 0;
};

/// The fill of nG guides and nP profiles with their 1-based reference curves. `profileParameters`
/// are where the profiles cross the reference guide, `guideParameters` where the guides cross the
/// reference profile: n entries, or n + 2 with the ends first and last when the family was not
/// trimmed; fill modes 1 to 3 read n + 2 entries whatever the trim (a trimmed family's ends are
/// its first and last entries). `weights` holds nP − 1 entries, one an interval, or is null. Skill
/// 0 runs it at once.
/// Refused before anything is built, with `QelFrFInputError`: a null factory, 0x20003
/// ("QelFrFNetFill", "QelGeoFactory"); a guide count below 1 or a first guide without curves, the
/// coupling's 0x20003; a null curve array or entry, 0x20003 ("QelFrFNetFill",
/// "QelFrFCompositeCurve"); a reference index outside its family, 0x20008 "ReferenceIndex"; a
/// frame type outside 1 to 5, 0x20008 "MovingFrameType"; a rational curve, 0x2000c. The run
/// raises 0x20003 ("QelFrFNetFill", "PlaneDirection") for frame type 1 without a plane, and
/// 0x20002 when no C2 surface or no surface of one patch per guide arc results, and "QelFrFNetFill-
/// Surface creased across the rows at v = x" where its rows meet across a guide with two normals,
/// apart by more than the angular resolution, though no profile has a corner there. It measures its
/// surface along every curve of the net (17 points an elementary curve and a climb on every peak
/// between them, to the nearest point of the surface): where a profile or a guide lies farther than
/// the resolution from it, the run raises 0x20002 "QelFrFNetFill- Surface off profile j by d
/// (resolution r)" (or "guide i", both from 1) and hands out nothing; from the behaviour level
/// `NetFill_MeasuredAfterArcBreaks` on, it measures the surface it answers, once broken at the arc
/// junctions of the reference guide (before it, the surface before the breaks, which move rows that
/// meet only in position across a junction). The inner guides are left out
/// after the global correction, which moves their rows (see above), and every guide in fill mode 1,
/// whose rows follow the profiles. Curves that do not meet at the parameters given for their
/// crossings end that way. From the behaviour level `NetFill_MeasuredInside` on, the run also
/// measures its surface inside and raises 0x20002 "QelFrFNetFill- Surface folded at (u, v)" where
/// the normal Su x Sv turns over between neighbouring samples (four a knot span each way), from
/// `NetFill_TurnsOfTheNetKept` on unless the net's own curves turn over between the same two
/// samples (the tangents of the profiles beside them along V, of the guides along U), which is the
/// net's shape and no fold (from `NetFill_TurnsShiftAlongTheNet` on, a turn that shifts along the
/// net: each curve beside turns over from the sample before the two to the sample after them, and
/// the row turns over no more often than they do; from `NetFill_TurnsShiftAcrossTheNet` on, a
/// turn of the guides that moves with v between them, read where the normal along each guide turns
/// over with the guide's own tangent: a row between two guides may turn over between their turns,
/// and a column at a u where one of its two guides has turned the sheet over and the other not may
/// turn over once between them; from `NetFill_TurnLineCrossesColumns` on, where the rows turn the
/// sheet over as often as the guides beside, the line of their turn may cross a column anywhere,
/// beyond the outer guides or twice between two guides, and move row by row beyond the outer guide,
/// provided that the rows, sampled densely between the samples, turn over no more often; from
/// `NetFill_FoldReadWithoutUnheldGuides` on, in fill mode 1, whose surface does not hold the
/// guides, no turn of the guides is read), and, for an end guide whose support data asks
/// tangency or curvature and whose support curve lies on a surface, "QelFrFNetFill- Surface off the
/// support of guide i by a degrees (tolerance t)" where the surface's normal at the nearest points
/// to the guide leans from the support's by more than the guide's angular tolerance
/// (`QelFrFNetSupport::GetTolerance(i)[1]`, in degrees; sampled and climbed as the distances are).
/// Fill mode 1, whose rows ignore the supports, is not measured against them.
QelFrFNetFill* QelFrFCreateNetFill(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   int nbGuides, QelFrFCompositeCurve** guides, int referenceGuide,
                                   int nbProfiles, QelFrFCompositeCurve** profiles,
                                   int referenceProfile, double* profileParameters,
                                   double* guideParameters, QelMovingFrameType frameType,
                                   QelFrFLoftWeightFunctionDef* weights,
                                   QelFrFLoftMappingLawDef mappingLaw, QelSkillValue skill);

/// The fill of a net mesh's result curves, which it reads through the mesh: the mesh must outlive
/// the run. Where a fill mode reads ends that a general mesh of trimmed families does not list,
/// the fill adds them to copies of the mesh's parameters. It runs at the mesh's level, so a mesh
/// made with the newest configuration gives the newest fill. A null mesh raises `QelFrFInputError`
/// 0x20003 ("QelFrFNetFill", "QelFrFNetMesh"), and so does a mesh without parameters of its
/// crossings ("profileParameters" or "guideParameters"), as a one-curve mesh that stopped at its
/// relimitation (level 1), or without result curves ("QelFrFCompositeCurve"), as a mesh made with
/// `QelSkillAdvanced` and not run. With `QelSkillBasic`, from `NetFill_ReadsTheMeshAsItLists` on,
/// the fill runs at once with the trim modes that match what the mesh lists (2 and 2 after a
/// mono-guide or mono-base mesh, 2 and 1 after a profiled-surfaces mesh, those of the general
/// mesh's own run after it); before it, with the default modes, which those three meshes refuse.
QelFrFNetFill* QelFrFCreateNetFill(QelFrFNetMesh* mesh, QelMovingFrameType frameType,
                                   QelFrFLoftWeightFunctionDef* weights,
                                   QelFrFLoftMappingLawDef mappingLaw, QelSkillValue skill);

}  // namespace galvorn
