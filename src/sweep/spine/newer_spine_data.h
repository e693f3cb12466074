#pragma once

#include <array>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/math/axis.h"
#include "sweep/spine/implicit_spine_base.h"
#include "sweep/spine/spine_data_base.h"

namespace galvorn {

class QelPlane;
class QelFrFIntersectionCcvSur;
class QelError;
class QelFrFProfile;

/// The spine data of the newer implicit spine. Besides what the base computes, it keeps where
/// each guide meets each section (on the guide and on the profile), per-profile closure flags and
/// chord directions, the profiles' inertia frames, and whether the spine is a straight line.
///
/// Its behaviour follows the spine's switch record and level, never a version of its own. With the
/// review switch, per-G-point arrays are addressed by G-point number and per-profile arrays are
/// sized by the number of profiles; without it, by section number and number of sections.
class QelFrFSpineDataCx10 : public QelFrFSpineDataBase {
 public:
  /// Orthogonal and parallel thresholds on dot products of unit vectors.
  static constexpr double kOrthogonal = 0.0015;
  static constexpr double kParallel = 0.9985;
  /// Sines of 0.5 and 5 degrees, and the matching cosines.
  static constexpr double kSinHalfDegree = 0.00872;
  static constexpr double kSinFiveDegrees = 0.0871;
  static const double kCosHalfDegree;
  static const double kCosFiveDegrees;
  /// Threshold of a reliable tangent, and the alternative orthogonal threshold.
  static constexpr double kReliableTangent = 0.008;
  static constexpr double kOrthogonalAlternative = 0.065;

  QelFrFSpineDataCx10(QelGeoFactory* factory, int nbCCVs, QelFrFCompositeCurve* const* ccvs,
                      const int* orderCCVs, int nbPlanes, const QelMathPlane* planes,
                      const int* orderPlanes);
  ~QelFrFSpineDataCx10() override;

  /// After `SetSoftwareConfiguration`: the record's level replaces the configuration's.
  void SetSwitches(const QelFrFSpineSwitches& switches);
  const QelFrFSpineSwitches& GetSwitches() const { return _SwitchRecord; }
  /// 1, -1, or 0 for none.
  void SetFirstPlaneOrientation(int value) { _FirstPlaneOrientation = value; }
  int GetFirstPlaneOrientation() const { return _FirstPlaneOrientation; }

  /// The record's level once switches are set, else the configuration's.
  int GetVyrLevel() const override;

  /// From the sections, the guides and the options: every G-point, G-tangent, diagnosis and
  /// reliability flag, where the guides meet the sections, and whether the spine is a straight
  /// line. Nothing to build from raises `QelGeoOpIntError` "GeoOpInSpineInvalidInput_ERR_3030";
  /// the errors of the steps pass through. The plane surfaces it makes leave the factory on every
  /// path.
  void ComputeData();

  /// Sizes every array of the computations for the G-points, n profiles and the guides (only
  /// when no G-point array exists yet), and the inertia frames of the sections. With a guide and a
  /// plane order, also gives one plane surface per plane, all null but the first section plane's,
  /// created in the factory, and one intersection of each guide with that surface.
  void AllocateData(int n, std::vector<QelPlane*>& planeSurfaces,
                    std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>>& intersections);

  /// One orientation per guide, 1 when it runs with the section order, -1 against it, from where
  /// it meets the first and the last section. A guide whose end lies on the first (last) section
  /// clears the virtual start (end) section.
  void ComputeGuidesOrientation();
  /// Reverses the orientation of each closed guide whose contacts run against it, and moves the
  /// contacts that lie on a closed guide's seam to the end of the guide that their order asks for.
  void OrientClosedGuides();
  /// The virtual G-points that the relimitation flags ask for, at the guides' ends, and the
  /// contacts of the guides there.
  void ComputeExtremityInertia();
  /// The virtual G-point of spine end e (0 start, 1 end): centre of the guides' ends, a tangent
  /// that the guide tangents agree on, diagnosis 2, or 0 when they give no direction.
  void ComputeInertiaDataForOneExtremity(int e);
  /// The direction the guides agree on at spine end e, at their ends (mode 0) or a little inside
  /// (mode 1), and the centre of their end points.
  QelMathVector ComputeExtremityDirection(int mode, int e, int& degenerate, int& ambiguous,
                                          QelMathPoint& centre);
  /// The unit vector from G-point i to G-point j in `u`. Answers 0; 1 when the points coincide
  /// (u null), 2 when they are closer than the resolution; both call the error hook.
  int ComputeChordDirection(int i, int j, QelMathVector& u) const;
  /// Gives each line section a G-tangent across its segment, from a reference common to all line
  /// sections when one exists, else from the chord between its neighbours.
  void StabilizeLinearProfiles();
  /// When all section planes contain lines of one direction, keeps only the first and the last
  /// section. Only with guide points, at least three sections and no virtual section.
  void CollapsePencilOfPlanes(int& collapsed);
  /// Without guides nor imposed tangents: every pair of consecutive sections in one plane (or a
  /// single section) stores "GeoOpInLoftCoplanarSection_ERR_3004" in `error`.
  void CheckCoplanarSections(std::unique_ptr<QelError>& error);
  /// Every section in order, as a profile or a plane; stops at the first platform error, which it
  /// stores in `error` instead of raising.
  void ProcessBases(std::vector<QelPlane*>& planeSurfaces,
                    std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>>& intersections,
                    int stage, std::unique_ptr<QelError>& error);
  /// Plane p as the section of its order: its origin, its normal (reversed for the first plane
  /// when its orientation is -1), and where each guide crosses it. A guide that misses the plane
  /// stores "GeoOpInSpineInvalidInput_ERR_3030" in `error` and ends the loop over guides.
  void ProcessPlane(int p, std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>>& intersections,
                    std::vector<QelPlane*>& planeSurfaces, std::unique_ptr<QelError>& error);
  /// The G-point, G-tangent, diagnosis and reliability of profile k taken as section b, its
  /// inertia frame, closure and direction. Stage 1 fits the frame to the alternative sampling of
  /// the profile's points.
  void ProcessProfile(int k, int b, int stage);
  /// For a planar profile of section b: 2 to keep it planar, 1 a thin profile whose tangent is
  /// reliable, -1 a thin one whose tangent is not, 0 a profile that leaves its plane.
  int ClassifyPlanarProfile(QelFrFProfile& profile, int b, int k) const;
  /// Where each guide comes nearest to profile k, taken as section b: on the profile and on the
  /// guide. Also marks the guides to invert when k is 0.
  void ComputeProfileGuideContacts(int k, int b);
  /// Marks guide g to invert when k, the profile of its contact, is the first.
  void MarkGuideInversion(int k, int g);
  /// Whether profile k is a point whose guide contacts are the guides' nearest places to it, which
  /// the distance between chains, blind to a curve gathered into a point, cannot give.
  bool PointTakesGuideContacts(int k) const;
  /// The contact of guide g with point profile k: the profile's start, and the guide's nearest
  /// place to the point.
  void PointProfileGuideContact(int k, int g, QelFrFCCvParam& onProfile,
                                QelFrFCCvParam& onGuide) const;

  // ---- G-tangents ----

  /// The points of profile k (section b) where the guides meet it, then the guide points. Also
  /// stores the unit guide tangents there, oriented with the sections, and marks those that run
  /// along the profile (unusable) or across it (orthogonal).
  std::vector<QelMathPoint> ComputeGuideTangentsAtProfile(int k, int b);
  /// The unit mean of the usable guide tangents of section b (stored under index k without the
  /// review switch). 1 when none is usable, and then every one of them is marked unusable.
  int ComputeGuideTangentMean(int k, int b, QelMathVector& m);
  /// Puts G-point b on the plane, line or point the guide contacts span and turns its G-tangent
  /// across them; `m` orients a plane's normal. Empty `points` are gathered first. Contacts that
  /// span a plane with one off it raise `QelGeoOpInError`
  /// "GeoOpInLoftNoCoplanarIntersect_ERR_3011".
  void ValidAndCorrectGPoints(int k, int b, std::vector<QelMathPoint>& points,
                              const QelMathVector& m);
  /// At an extremity profile lying on a support, turns the G-tangent towards the support's
  /// direction across the profile when it is more than 60 degrees away, or takes that direction.
  void ComputeWireLayOnTangent(int k, int b);
  /// The G-tangent of profile k as section b from the imposed tangents, the guides or the chord to
  /// its neighbour. A null G-tangent raises "GeoOpInSpineInvalidInput_ERR_3030".
  void ComputeGFstDerForProfile(int k, int b);
  /// Sets G-tangent v of profile k to the imposed tangent at its extremity, across the profile
  /// unless it is a line or closed. True when an imposed tangent applies to the profile.
  bool TakeImposedTangent(int k, int v);
  /// Whether profile k is a point: its curves lie within the length resolution of each other.
  bool IsPointProfile(int k) const;
  /// Whether profile k has no plane to give its tangent: a point, or points spread in space that
  /// do not define their best plane.
  bool HasNoPlaneOfItsOwn(int k) const;
  /// The reliable G-tangent of a point profile at G-point v, or of a profile whose points define
  /// no plane, which have no plane to give one nor a fitted frame with a direction of its own:
  /// beside a single other section the tangent of the arc from it through the point; else the mean
  /// of the guides' tangents there when there is one, else the chord between the G-points beside it
  /// (the spine must pass through the point, so the tangent is reliable and the G-point stays). A
  /// lone G-point keeps `tangent`.
  QelMathVector PointProfileTangent(int v, bool noMean, const QelMathVector& mean,
                                    const QelMathVector& tangent);
  /// The unit tangent at point section v, one of two sections, of the arc from the other
  /// section's G-point along its G-tangent through the point; `chord` is the unit chord between
  /// the two G-points. Between two points, the chord.
  QelMathVector ArcTangentAtPoint(int v, const QelMathVector& chord) const;
  /// Gives every profile with no plane of its own its G-tangent from `PointProfileTangent`, unless
  /// an imposed tangent applies to it.
  void TakePointProfileTangents();
  /// Whether an imposed extremity tangent applies to profile k.
  bool HasImposedTangent(int k) const;
  /// The tangent pass of each section pass; `retry` asks for another section pass.
  void ComputeGFstDers(int& retry);
  /// Without guides: each G-tangent oriented along the chord between its neighbours.
  void GFstDersCoherentWithNaturalDirections(int& retry);
  /// The G-tangents of a spine that is no line: profiles by `ComputeGFstDerForProfile`, planes
  /// oriented with the guides.
  void ComputeSpineData();
  /// Orients the imposed extremity tangents with the spine and flags those across its tangent.
  void CheckImposedTangents();

  // ---- Line profiles and the whole spine ----

  /// The G-tangent of the line section at G-point v, across its segment, from `u`, the unit
  /// chord between its neighbours, and the chords between the ends of the neighbouring profiles.
  void ComputeGFstDersForLineProfile(int v, const QelMathVector& u);
  /// 1 when the G-points and G-tangents make a straight spine; then all the tangents run along it.
  int SpineCanBeALine();
  /// 1 when two nearly parallel profile sections i and j wrap around the line where their planes
  /// meet, so that the spine between them is to be straight.
  int CheckTwo3DTangentProfiles(int i, int j);

  /// The base dump, then where the guides meet the sections.
  void Dump() const override;

  // ---- Read by the spine; the handed-over arrays are moved out ----

  int GetLineFlag() const { return _LineFlag; }
  int GetChordOrthogonal() const { return _ChordOrthogonal; }
  const std::array<int, 2>& GetImposedTgIncompatible() const { return _ImposedTgIncompatible; }
  const std::array<QelMathVector, 2>& GetImposedTg() const { return _ImposedTg; }
  std::vector<QelFrFCCvParam>& GetCCVParG() { return _CCVParG; }
  std::vector<QelFrFCCvParam>& GetCCVParP() { return _CCVParP; }
  std::vector<QelMathVector>& GetProfileDirections() { return _ProfileDirection; }
  const std::vector<int>& GetProfileClosed() const { return _ProfileClosed; }
  const std::vector<int>& GetTgGuideOrthogonal() const { return _TgGuideOrthogonal; }
  const std::vector<QelMathAxis>& GetInertiaAxes() const { return _InertiaAxes; }
  QelFrFSpineDiagnosis& GetSecondDiagnosisRecord() { return _Diagnosis2; }

 protected:
  QelFrFSpineSwitches _SwitchRecord;
  bool _SwitchesSet = false;
  std::array<int, 2> _ImposedTgIncompatible{0, 0};
  std::array<QelMathVector, 2> _ImposedTg{};
  int _LineFlag = 1;
  int _ChordOrthogonal = 0;
  int _FirstPlaneOrientation = 0;
  std::vector<int> _ProfileClosed;
  std::vector<int> _PlaneUndefined;  ///< by profile: 1 where its points define no best plane
  std::vector<QelMathVector> _ProfileDirection;
  std::vector<QelMathAxis> _InertiaAxes;
  std::vector<QelFrFCCvParam> _CCVParG;  ///< G-point * _NbGuides + guide
  std::vector<QelFrFCCvParam> _CCVParP;  ///< likewise
  std::vector<int> _TgGuideOrthogonal;   ///< likewise
  QelFrFSpineDiagnosis _Diagnosis2;

 private:
  int Contact(int v, int g) const { return v * _NbGuides + g; }
  /// The profile that section b is, -1 for a plane.
  int ProfileOfSection(int b) const;
  /// The points of profile k at its contacts with the guides (section b), then the guide points.
  std::vector<QelMathPoint> GuideContactPoints(int k, int b) const;
  /// Makes a vector orthogonal to the direction of profile k.
  QelMathVector AcrossProfile(int k, const QelMathVector& vector) const;
  bool IsProfileOpen(int k) const;
  /// The section passes that stabilise the profiles' inertia frames.
  void RunSectionPasses(std::vector<QelPlane*>& planeSurfaces,
                        std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>>& intersections);
  /// The straight-line decision and, for a spine that is none, its tangents and checks.
  void DecideShape();
  void RemovePlaneSurfaces(std::vector<QelPlane*>& planeSurfaces) const;
  /// Where a guide meets a section (a plane index when `plane`, else a profile index); none when
  /// it misses the plane.
  bool SectionContact(int g, bool plane, int index, QelFrFCCvParam& contact) const;
  bool ProfileContact(int g, int k, QelFrFCCvParam& contact) const;
  /// Mode 2: the former computation, at the guides' end points with their end tangents.
  QelMathVector ExtremityDirection(int mode, int e, int& degenerate, int& ambiguous,
                                   QelMathPoint& centre);
  bool EvalGuideEnds(int mode, int e, std::vector<QelMathPoint>& points,
                     std::vector<QelMathVector>& d1, std::vector<QelMathVector>& d2);
  /// The former virtual G-point: the guides' own end points and end tangents, an ambiguous
  /// direction turned at once by the one a little inside the guides.
  void FormerInertiaDataForOneExtremity(int e);
  void StoreExtremity(int e, const QelMathVector& direction, int degenerate,
                      const QelMathPoint& centre);
};

}  // namespace galvorn
