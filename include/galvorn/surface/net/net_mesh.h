#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/sweep/interfaces/moving_frame.h"  // QelMovingFrameType

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFNetSupport;
class QelGeoFactory;
class QelMathSetOfPoints;
class QelMathVector;
class QelSoftwareConfiguration;

/// The guides and profiles of a net, prepared for a surface: ordered, oriented, relimited against
/// each other, made compatible (common degree, knots and crossing parameters) and, at level 3,
/// adapted so that they meet at their crossings.
///
/// Create, set the supports and options, `Run` once, read, `Remove`. The result curves and arrays
/// belong to the mesh (or to operators it owns) and live until it is removed, except after the cut
/// of closed guides, where they pass to the caller. Curve indices count from 0, dominant indices
/// from 1. An index out of range is reported and answered with null or 0.
class QelFrFNetMesh {
 public:
  QelFrFNetMesh() = default;
  QelFrFNetMesh(const QelFrFNetMesh&) = default;
  QelFrFNetMesh& operator=(const QelFrFNetMesh&) = default;
  virtual ~QelFrFNetMesh() = default;

  /// Prepares the curves as far as the level asks. A second call does nothing.
  virtual void Run() = 0;
  /// Result guide i.
  virtual QelFrFCompositeCurve* GetGuide(int i) = 0;
  /// Result profile j.
  virtual QelFrFCompositeCurve* GetProfile(int j) = 0;
  /// The nG result guides, in the trim's order (rotated for a closed family).
  virtual QelFrFCompositeCurve** GetGuides() = 0;
  virtual QelFrFCompositeCurve** GetProfiles() = 0;
  /// The guides as ordered and relimited by the trim: nG + 1 entries, the last null.
  virtual QelFrFCompositeCurve** GetTrimmedGuides() = 0;
  virtual QelFrFCompositeCurve** GetTrimmedProfiles() = 0;
  /// The rank that the ordering gave to input guide i.
  virtual int GetGuideRank(int i) = 0;
  virtual int GetProfileRank(int j) = 0;
  /// 1-based index of the dominant guide among the result guides; 0 before `Run`.
  virtual int GetDominantGuideIndex() = 0;
  virtual int GetDominantProfileIndex() = 0;
  virtual int GetNumberOfGuides() = 0;
  virtual int GetNumberOfProfiles() = 0;
  /// The parameter at which each profile crosses the dominant guide: nP values, or nP + 2 with
  /// the guide's ends first and last when the guides are not trimmed.
  virtual double* GetProfileParameters() = 0;
  /// The parameter at which each guide crosses the dominant profile.
  virtual double* GetGuideParameters() = 0;
  /// 0 none, 1 the dominant guide is closed, 2 two guides cross, 3 two guides touch at their ends.
  virtual int GetGuidesClosure() = 0;
  virtual int GetProfilesClosure() = 0;
  /// The viewing direction of the moving frame (profiled-surfaces mesh only). Every mesh refuses a
  /// direction that is not finite (0x20008), here and below.
  virtual void SetReferenceDirection(const QelMathVector& direction) = 0;
  /// The plane of a frame parallel to a plane (profiled-surfaces mesh only).
  virtual void SetPlaneDirection(const QelMathVector& direction) = 0;
  /// Support data of the guides: node (i, j) is (profile i, guide j). Not owned.
  virtual void SetGuideSupport(QelFrFNetSupport* support) = 0;
  /// Support data of the profiles: node (i, j) is (guide i, profile j). Not owned.
  virtual void SetProfileSupport(QelFrFNetSupport* support) = 0;
  /// A mode of 2 keeps that family whole; any other value cuts it.
  virtual void SetTrimModes(int guideMode, int profileMode) = 0;
  virtual QelGeoFactory* GetFactory() = 0;
  virtual QelSoftwareConfiguration* GetSoftwareConfiguration() = 0;
  /// The contacts with the supports that fell short: their numbers on the guides' and on the
  /// profiles' side, their points, contact results and gaps. Owned by the mesh.
  virtual void GetSupportAdaptationPoints(int& guideCount, int& profileCount,
                                          QelMathSetOfPoints*& points, int*& results,
                                          double*& gaps) = 0;
  /// The largest deviation of a guide and of a profile from its input, the lengths that the trim
  /// adds to curves falling short of the other family included.
  virtual void GetMaxDeviations(double& guides, double& profiles) = 0;
  /// A contact with a support that falls short raises an error instead of being reported.
  virtual void SetNoSupportAdaptation() = 0;
  /// Lets the homogenisations add knots until they meet the resolution.
  virtual void SetKnotInsertion(bool on) = 0;
  /// Sets of points imposed on the guides, `dimension` (= nG) points a set, copied.
  virtual void SetImposedPoints(QelListValQelMathPoint& points, int dimension) = 0;
  virtual void SetHomogenizationMode(int mode) = 0;
  virtual void SetImposedCubicDegree() = 0;
  virtual void SetGuideMaxArcs(int max) = 0;
  virtual void SetProfileMaxArcs(int max) = 0;
  /// 1 and 2 choose the homogenisation mode, 3 also picks the dominant guide again.
  virtual void SetGuideDominantMode(int mode) = 0;
  virtual void SetProfileDominantMode(int mode) = 0;
  virtual void SetOptionForSDSOffset(bool on) = 0;
  virtual void SetOptionReparam(bool on) = 0;
  /// Only estimate the arc counts; subdivide in the 3D conversion; cut closed guides open.
  virtual void SetRunOptions(bool estimateOnly, bool subdivision, bool cutClosedGuides) = 0;
  virtual void GetEstimatedNbOfArcs(int& guides, int& profiles) = 0;
  virtual void GetMaxNbOfCurves(int& guides, int& profiles) = 0;
};

/// The general mesh of nG guides and nP profiles with their 1-based dominant curves. The level
/// says how far `Run` goes: 1 relimit, 2 also homogenise, 3 (or more) also adapt. At level 2 a
/// family of uneven parametrisations meets its crossings only near the common parameters, which
/// the fill reads, so the fill refuses it (0x20002, naming the curve it would miss and by how
/// much); level 3 adapts the curves so that they meet there. A net of one guide cuts its profiles
/// at the guide, keeping them from there to their ends, and fills; a net of one profile fills, at
/// fill modes 2 and 3, with its guides kept whole (trim mode 2): guides cut at the one profile
/// would end there for the fill, which then refuses them as off the surface. Skill 0 runs it at
/// once. A null factory raises `QelFrFInputError` 0x20003 ("QelFrFNetMesh", "QelGeoFactory").
QelFrFNetMesh* QelFrFCreateNetMesh(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   int nbGuides, QelFrFCompositeCurve** guides, int dominantGuide,
                                   int nbProfiles, QelFrFCompositeCurve** profiles,
                                   int dominantProfile, int level, QelSkillValue skill);

/// The mesh of several guides crossed by one base curve, the only profile: `GetProfile(j)` answers
/// the base for every j. Its fill (fill mode 0) is one patch only where the base lies at the
/// guides' start or end: across a base inside the guides the surface stays C0, and the fill
/// refuses it (0x20002 "QelFrFNetFill- SurfaceDeformed not computed").
QelFrFNetMesh* QelFrFCreateNetMonoBaseMesh(QelGeoFactory* factory,
                                           QelSoftwareConfiguration* configuration, int nbGuides,
                                           QelFrFCompositeCurve** guides, int dominantGuide,
                                           QelFrFCompositeCurve* base, int level,
                                           QelSkillValue skill);

/// The mesh of several profiles crossing one guide: `GetGuide(i)` answers the guide for every i,
/// rebuilt with knots at the crossings from level 2 on. At level 3 the profiles are adapted so
/// that each meets the guide at one common parameter of the profiles, in the guide's point at the
/// profile's parameter (`GetProfileParameters`); on profiles of uneven parametrisations that
/// may move them by hundreds of resolutions (0.2 to 0.6 seen on a net some 120 across at a
/// resolution of 1e-3). `GetMaxDeviations` reports how far the rebuilt guide and the profiles lie
/// from their inputs. The mesh keeps the profiles whole (trim modes 2 and 2), and so must its fill.
QelFrFNetMesh* QelFrFCreateNetMonoGuideMesh(QelGeoFactory* factory,
                                            QelSoftwareConfiguration* configuration,
                                            QelFrFCompositeCurve* guide, int nbProfiles,
                                            QelFrFCompositeCurve** profiles, int dominantProfile,
                                            int level, QelSkillValue skill);

/// The mesh of profiles placed along one guide by a moving frame of the given type (1 parallel to
/// a plane, 2 orthogonal, 3 pseudo-orthogonal; checked by `Run`). Its profile parameters list the
/// guide's ends first and last; its guide parameters are the start and the end of the dominant
/// profile, where the guide is taken to lie at the start. From `NetFill_ReadsTheMeshAsItLists`
/// on its fill reads them in every fill mode with either trim mode of the profiles, and at fill
/// mode 0 with trim mode 2 for the guide, whose ends the profile parameters list (before it only
/// at fill mode 0 with trim modes 2 and 1); other modes are refused by the fill's run (0x20002
/// "QelFrFNetFill- Trim modes unlike the mesh's ..."). `GetMaxDeviations` reports how far the
/// homogenised profiles lie from their inputs, and from `NetMesh_ProfiledGuideMoveReported` on how
/// far the guide lies from its input (before it 0).
QelFrFNetMesh* QelFrFCreateProfiledSurfacesMesh(QelGeoFactory* factory,
                                                QelSoftwareConfiguration* configuration,
                                                QelFrFCompositeCurve* guide, int nbProfiles,
                                                QelFrFCompositeCurve** profiles,
                                                int dominantProfile, QelMovingFrameType frameType,
                                                int level, QelSkillValue skill);

}  // namespace galvorn
