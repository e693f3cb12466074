#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/sweep/spine/implicit_spine.h"
#include "sweep/spine/spine_data_base.h"

namespace galvorn {

/// The behaviour switches of a spine, each 1 when the level reaches its threshold, and the level.
struct QelFrFSpineSwitches {
  int whenOnlyPlanes = 0;
  int tangentWireLayOn = 0;
  int noFormOptimisationIfOnlyPlanes = 0;
  int oneProfile = 0;
  int onlyPlanesSecondConfiguration = 0;
  int tangentWireLayOn2 = 0;
  int stabiliseLineProfile = 0;
  int geometricRuleOnCircle = 0;
  int tangentWireLayOn3 = 0;
  int isotropicScale1 = 0;
  int nonIsotropicScale1 = 0;
  int spineDataReview = 0;
  int planesReview2 = 0;
  int level = 0;
};

/// The circle of a pair of sections: its plane, centre, radius, end angle and chord.
struct QelTwoSectionsArc {
  QelMathPlane plane;
  QelMathPoint centre;
  double radius = 0;
  double endAngle = 0;
  QelMathVector chord;
};

/// The points marched from plane to plane, with their tangents and lengths; the centre, common
/// radius (-1 when not one circle) and axis of the rotations, and the angle turned.
struct QelPlanesMarch {
  bool firstPass = true;
  std::vector<QelMathPoint> points;
  std::vector<QelMathVector> tangents;
  std::vector<double> parameters;
  double turning = 0;
  QelMathPoint centre;
  double radius = -1;
  QelMathVector axis;
  bool degenerate = false;  ///< the last pair made no step
};

struct QelExtrapolationPairs;

/// What both generations of implicit spine share: the copied inputs, the options, the version and
/// switches read from the level, the G-point arrays that the spine data computes, and the result.
///
/// G-point k stands for section k minus the start relimitation flag; the flags add a G-point at
/// the guides' start and end. The spine curve is the factory's and outlives the spine; the spine
/// chain is the spine's.
class QelFrFImplicitSpineBase : public QelFrFImplicitSpine {
 public:
  ~QelFrFImplicitSpineBase() override;

  void AddGuides(QelFrFCompositeCurve** guides, int count) override;
  void SetNoGPointsRefinement() override { _NoRefinement = 1; }
  /// Only 3 is meant; another value, or a current version above 3, is reported. The version then
  /// changes only within the spine's generation: 0 to 6 for the older, 10 stays 10.
  void SetSpineVersion(int version) override;
  void SetExtremityTangent(int extremity, const QelMathPlane* plane) override;
  void SetRelimitationMode(int mode) override;
  void SetInitPoint(const QelMathPoint& point, int index) override;
  void SetExtrapolationMode() override { _ExtrapolationMode = 1; }
  void SetFirstTangentOrientation(int orientation) override;
  void SetGuidesMode(int mode) override;
  QelCurve* GetSpine() override { return _SpineCurve; }
  void SetSectionsContinuity(const QelRawCollint& codes) override;
  QelFrFCompositeCurve* GetSpineCompositeCurve() override { return _SpineChain.Get(); }

  int GetVersion() const { return _Version; }
  const QelFrFSpineSwitches& GetSwitches() const { return _Switches; }
  int GetNbGPoints() const { return _NbGPoints; }
  void GetRelimitation(int& startOff, int& endOff) const {
    startOff = _RelimStartOff;
    endOff = _RelimEndOff;
  }
  int GetExtremityWithTangentImposed() const { return _ExtremityTangentImposed; }
  int GetExtremityOnSupport() const { return _ExtremityOnSupport; }
  int GetGuidesMode() const { return _GuidesMode; }
  bool AreGuidesIgnored() const { return _GuidesIgnored != 0; }
  int GetNbGuides() const { return _NbGuides; }

 private:
  int NextTarget(int from, int step) const;
  void FinishSpineChain();
  std::vector<QelMathVector> EstimateDirections() const;
  bool SetTangentFromContacts(int i, const QelMathVector& estimate);
  std::vector<int> InsertionCounts(std::vector<double>& angles) const;
  bool InsertBetween(int i, int count, double angle, std::vector<QelMathPoint>& points,
                     std::vector<QelMathVector>& tangents) const;
  void ProjectOthersOnAnchorSpline(const std::vector<int>& anchors);
  double ScaleAtStep(short stage) const;
  QelMathVector MarchNormal(int k) const;
  /// False when the pair is to be treated as parallel.
  bool MarchLinePair(QelPlanesMarch& march, int i, const QelMathLine& line, QelMathVector& next);
  void MarchParallelPair(QelPlanesMarch& march, int i, const QelMathPlane& target,
                         QelMathVector& next);
  bool TwoMarchedPlanes(const QelPlanesMarch& march);
  int PairGPoint(int i) const;
  bool BuildExtrapolationPieces(QelExtrapolationPairs& pairs, QelListPtrQelCurve& pieces,
                                std::vector<QelCurve*>& made);
  bool BuildRecoveryPieces(const QelExtrapolationPairs& pairs, QelListPtrQelCurve& pieces,
                           std::vector<QelCurve*>& made);
  void InterpolateMarch(const QelPlanesMarch& march);

 protected:
  /// Reads the factory, the version and the switches; the generations then set the sections.
  explicit QelFrFImplicitSpineBase(const QelFrFObject& owner);

  /// The spine through G-points first to last (-1 and -1: all, after validation); a pair asks
  /// for the two G-points of one pair.
  virtual void ComputeSpineCurve(int validate, int pair, int first, int last) = 0;
  /// 0 when the spine of two sections was built.
  virtual int TwoSectionsComputation() = 0;
  virtual void CorrectGPoints(int* anchorCount) = 0;
  /// The spine of two tangent arcs between the G-points of pair `index`; 1 when not built.
  virtual int ComputeSpineFromTwoTangents(int index) = 0;
  /// The straight spine between two G-points; 0 when built.
  virtual int ComputeLineSpine(int first, int last) = 0;
  virtual void ComputeSpineData() = 0;

  /// Writes G-point i; a missing array or index is reported.
  void SetGPoint(int i, const QelMathPoint& point);
  /// The init point on the plane of the init section's G-point across its G-tangent.
  void GetInitPointProjected(QelMathPoint& point);
  /// The image of a point of the plane of G-point *index on the plane of the next G-point in the
  /// direction of step (+1 or -1) that has a usable tangent: a rotation about the line where the
  /// planes meet, or a move along the tangent between parallel planes. A point that had to move by
  /// the resolution or more to reach that plane clears the points-exact status.
  void ComputeNextPoint(const QelMathPoint& point, const int* index, int step, QelMathPoint& out);
  int SettleMeetingOfPlanes(int meeting, int i, int j, const QelMathVector& ti,
                            const QelMathVector& tj, double t, double r);
  /// The older correction: each G-point whose tangent is known takes the mean of its copies
  /// carried from every trusted G-point; the others come onto a spline through them. Answers the
  /// number of G-points with a known tangent.
  int CorrectGPointsByTransport();
  /// Orients or completes every G-tangent with a direction estimated from the G-points. 1 when
  /// one cannot be oriented, else 0. A first tangent orientation of -1 reverses the first tangent
  /// once after each computation of the spine data.
  int ComputeNaturalTangents();
  /// Tangents, then the correction (when asked), the refinement and the correction of G-points.
  void ValidateGPoints(int correct);
  /// Inserts G-points where consecutive tangents turn by more than 20 degrees.
  void RefineGPoints();
  /// Two sections and a guide: the tangents from a middle point on the guide.
  void TwoSectionsGuidePoint();
  void TangentsFromThreePoints(const QelMathPoint& middle);
  /// The older spine curve: the quintic through G-points first to last (-1 and -1: all, after
  /// validation), with their tangents. Coincident G-points raise "GeoOpInLoftSamePoints_ERR_3017".
  void BuildQuinticSpine(int validate, int pair, int first, int last);
  /// The older straight spine: degree 1 on [0, length], through G-points 0 and 1, or first and
  /// last from the second review of planes. Answers 0.
  int BuildStraightSpine(int first, int last);
  /// Joins spine pieces into one C2 chain by the curves improvement: 0 done, 1 refused, -999 no
  /// operator. Refused pieces stay the caller's.
  int ConcatenateAndRegularizeC2(QelListPtrQelCurve& pieces);
  /// 1 when the spine's control polygon is longer than 2 pi times the G-point polyline.
  int SpineIsLooping();
  /// Copies the sections. Planes without orders and without profiles stand in their order. The
  /// fixed points of the profiles are computed when there are profiles only.
  void SetSections(int nbCCVs, QelFrFCompositeCurve** ccvs, const int* orderCCVs, int nbPlanes,
                   const QelMathPlane* planes, const int* orderPlanes);
  /// Before a run: a null profile or guide raises 0x20003; missing or overlapping orders and an
  /// init section that is none raise `invalidId`.
  void CheckInputs(const char* invalidId);
  /// Forgets the spine of an earlier run; its curve stays in the factory.
  void ClearResult();

  /// The G-points of pair k: 0 and 1, k and k + 1 with the second review of planes, the kept
  /// G-points k and k + 1 in the newer spine.
  void GetPair(int k, int& i, int& j) const;
  /// The line along the tangent of the only G-point; "GeoOpInLoftLinearProfile_ERR_3005" when
  /// that tangent is free.
  void OneSectionComputation();
  /// The spine of two sections from their G-points and tangents, retried once on new spine data.
  /// 0 when built.
  int TwoSectionsByArcOrLine();
  /// 0 built, 1 not handled, 3 refused by the guides.
  int TwoSectionsSpine(int pair);
  /// The intersection of the two section planes of a pair (0 parallel, 1 a line, 2 the same
  /// plane) and the kind of spine: 1 an arc, 2 or 4 a line, 3 a general curve.
  int ClassifyTwoSections(int* pair, int* type, QelMathLine& line, int allTangentsValid);
  /// The circle of a pair, and the final kind. 1 without factory.
  int ComputeArcData(int* pair, int intersection, const QelMathLine& line, int allTangentsValid,
                     double& endAngle, QelMathPlane& plane, QelMathPoint& centre, double& radius,
                     int* type, QelMathVector& chord);
  /// 1 when a circle is beyond what the factory admits.
  // The steps of `ComputeArcData`.
  /// The centre, radius, radial direction u and chord of the arc between G-points i and j, from
  /// the intersection of their planes; false when the planes meet in no line.
  bool PlaceArcOfPair(int i, int j, int intersection, const QelMathLine& line, QelMathPoint& centre,
                      double& radius, QelMathVector& u, QelMathVector& chord, bool& sideBySide,
                      int* type);
  /// The arc's plane and end angle from u and the tangent t at i, and the initial point's centre
  /// when one is given; false when a vector is below the noise.
  bool OrientArc(int i, int j, bool sideBySide, const QelMathVector& u, QelMathVector& t,
                 QelMathPlane& plane, QelMathPoint& centre, double& radius, double& endAngle,
                 QelMathVector& chord);
  /// A circle too big becomes a spline (type 3), its G-points moved onto each other's tangent
  /// lines, or, when extrapolating, a line (type 2).
  void ReplaceTooBigCircle(int i, int j, const QelMathVector& t, int* type);
  int IsCircleTooBig(const QelMathPoint& centre, double radius);
  /// The arc as the spine, checked against the guides when asked: 0 kept.
  int ArcSpine(const QelMathPlane& plane, double endAngle, const QelMathPoint& centre,
               double radius, int checkGuides);
  /// 0 accepted, 1 a guide contact on the wrong side of the centre, 3 a guide against the arc,
  /// -1 no arc.
  int CheckArcAgainstGuides(const QelMathPoint& centre, QelCurve* arc);
  /// The tangents of two profiles from the guides, then the two-section spine. -999 when a
  /// profile cannot be made.
  int TangentsFromGuides();

  /// Keeps the first and the last G-point, the last with its own entries.
  void KeepEnds();

  /// The spine of planes alone: a point marched across them, interpolated with the normals.
  void OnlyPlanesComputation();
  /// One pass of the march (errors pass through).
  void MarchPlanes(QelPlanesMarch& march);
  /// Points inserted on the common circle where a step turns far.
  void ArcDensification(QelPlanesMarch& march, const QelMathPoint& centre);
  /// 1 per point, 3 where the tangent is along a neighbour's.
  std::vector<int> InterpolationCodes(const QelPlanesMarch& march) const;

  /// The extrapolation spine from plane to plane: 0 built, 1 not (inputs untouched).
  int ExtrapolationSpine();

  /// Puts each pair's planes in the G-points and prepares the pair; answers how many pairs are
  /// not of type 2.
  int PreparePairs(QelExtrapolationPairs& pairs);
  /// The classification, arc and carried points of pair i.
  void PreparePair(int i, QelExtrapolationPairs& pairs);
  /// The pieces from plane to plane joined into the spine, or else the recovery pieces; every piece
  /// made goes to `made`. 0 when a spine was kept.
  int JoinExtrapolationPieces(QelExtrapolationPairs& pairs, int count, bool initGiven,
                              std::vector<QelCurve*>& made);
  /// Removes the spine's curves that are not among `made`, and the result.
  void DiscardSpineOutside(const std::vector<QelCurve*>& made);
  /// Removes, once each, the pieces made that did not become curves of the spine.
  void RemovePiecesOutsideSpine(const std::vector<QelCurve*>& made);
  /// 0 when the init point (made here when none was given) is admissible for every arc.
  int ChooseStartPoint(const QelExtrapolationPairs& pairs, int count, bool initGiven);
  /// With the first and last planes parallel, the end pieces take one second derivative.
  int SmoothExtremityPieces(QelListPtrQelCurve& pieces, const std::vector<int>& types, int recovery,
                            std::vector<QelCurve*>& made);
  /// A quintic in place of the piece, with that second derivative at end 0 (start) or 1.
  void RebuildPieceEnd(int end, const QelMathVector& secondDerivative, QelCurve*& piece);
  /// 1 when the first and the last plane have the same unit normal.
  int FirstAndLastPlanesParallel();

  /// Starts and end flags plus sections.
  void RecountGPoints() { _NbGPoints = _RelimStartOff + _NbSections + _RelimEndOff; }

  QelGeoFactory* _Factory = nullptr;
  int _PointsExact = 1;
  int _Version = 0;
  QelFrFSpineSwitches _Switches;
  unsigned char _ExtrapolationMode = 0;
  int _GuidesMode = 0;
  int _NoRefinement = 0;
  int _ExtremityTangentImposed = -1;
  int _ExtremityOnSupport = -1;
  int _RelimStartOff = 0;
  int _RelimEndOff = 0;
  int _FirstTangentOrientation = 0;
  /// Set by each computation of the spine data: its first tangent is still to be oriented.
  bool _FirstTangentReversalPending = true;
  int _TangentsImposed = 0;
  QelMathVector _TgStart;
  QelMathVector _TgEnd;
  unsigned char _SectionsContinuityGiven = 0;
  QelRawCollint _SectionsContinuity;
  int _NbSections = 0;
  int _NbPlanes = 0;
  int _NbProfiles = 0;
  int _NbGPoints = 0;
  std::vector<QelFrFCompositeCurve*> _Profiles;
  std::vector<QelMathPlane> _Planes;
  std::vector<int> _ProfileOrder;  ///< empty when not given
  std::vector<int> _PlaneOrder;    ///< empty when not given
  int _NbGuides = 0;
  int _NbFixedPoints = 0;
  unsigned char _GuidesIgnored = 0;
  std::vector<QelFrFCompositeCurve*> _Guides;
  std::unique_ptr<QelMathPoint> _FixedStart;
  std::unique_ptr<QelMathPoint> _FixedEnd;
  std::unique_ptr<QelMathPoint> _InitPoint;
  int _InitSection = 0;
  int _InitSectionCopy = 0;
  std::vector<QelMathPoint> _GPointsPrivate;
  std::vector<QelMathVector> _GFstDers;
  std::vector<QelMathPoint> _GravityProfil;
  std::vector<int> _GDiagnosis;
  std::vector<int> _GValideTgt;
  std::vector<QelMathVector> _TgAtIntersections;
  std::vector<int> _TgGuideInutilisable;
  std::vector<int> _GuideMustBeInverted;
  std::vector<int> _B2B;
  std::vector<QelFrFCCvParam> _CCVParG;
  std::vector<QelFrFCCvParam> _CCVParP;
  std::vector<QelMathVector> _ProfileDirections;
  std::vector<int> _GuideOrientations;  ///< empty until computed
  std::vector<double> _SectionSizes;
  QelCurve* _SpineCurve = nullptr;  ///< the factory's
  QelChainRef _SpineChain;
  std::vector<int> _KeptGPoints;
  QelFrFSpineDiagnosis _Diagnosis;
  bool _PairDegenerate = false;  ///< the last classified pair has coincident G-points
};

}  // namespace galvorn
