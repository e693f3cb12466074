#pragma once

#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/math/checks.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelMathPoint;
class QelMathVector;
class QelSweepOrdering;

/// Which guide of a loft passes through which vertex of its profiles.
///
/// A vertex v of a profile of n curves is the start of curve v, or the end of the last curve for
/// v = n. Every guide is assigned to one vertex of the master profile; every other profile must
/// meet the same guides at the same vertices. Guide numbers count from 1, 0 is none; profiles and
/// curves count from 0. A profile of orientation -1 runs the other way: its vertex v is n - v.
///
/// With an ordering attached, the assignment follows the ordering's meetings and copes with curves
/// of zero length; the mesh then expects its guides and profiles listed in the ordering's order.
/// Profiles, guides, orientations and the ordering are borrowed.
class QelFrFSweepMesh : public QelFrFObject {
 public:
  /// A null or empty profile list raises `QelFrFOpeInputError` 0x20003 ("QelFrFSweepMesh",
  /// "QelFrFCompositeCurve"). Every profile should have as many curves as the first.
  QelFrFSweepMesh(QelGeoFactory* factory, QelFrFCompositeCurve** profiles, int nP,
                  QelFrFCompositeCurve** guides, int nG, const int* orientations,
                  QelSoftwareConfiguration* configuration);
  ~QelFrFSweepMesh() override;

  /// The distance within which a vertex lies on a guide; the resolution by default. A NaN, with
  /// which no vertex would lie on a guide and no near miss would be reported either, or an
  /// infinity raises `QelFrFOpeInputError` 0x20008 and changes nothing.
  void SetTolerance(double tolerance) {
    QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
    _Tolerance = tolerance;
  }
  void SetMasterProfileIndex(int index) { _MasterProfile = index; }
  /// Only stored.
  void SetMasterGuideIndex(int index) { _MasterGuide = index; }
  void SetSweepOrdering(QelSweepOrdering* ordering) { _Ordering = ordering; }
  /// A gap above this (raised to the resolution) but within the tolerance gives the warning
  /// "GeoOpInLoft_MayExceedUsersDeviation_WAR_3043" to the call-backs.
  void SetDistanceForWarning(double distance);

  /// Builds the vertex tables afresh. A guide that misses its vertex raises `QelGeoOpInError`
  /// "GeoOpInLoftNoIntersection_ERR_3008"; through the ordering, a gap above the tolerance raises
  /// `QelTopOpInError` "TopOpInLoftNoIntersection_ERR_7052" with its diagnosis.
  void Run();

  /// The guide number at the start (side 0) or end (side 1) of curve k of profile i; 0 beyond.
  int GetGuideIndex(int i, int k, int side);
  /// The guide numbers of the master profile's vertices 0 to n.
  void GetGuideNumbersAlongProfiles(QelRawCollint& numbers);
  /// The position on its guide of that vertex of profile i, which must carry a guide.
  void GetGuidePoint(int i, int k, int side, QelFrFCCvParam& param);
  /// The point of profile i at that vertex, and its first derivative when asked.
  void GetProfilePoint(int i, int k, int side, QelMathPoint& point, QelMathVector* tangent);

 private:
  struct OrderingTables;

  void EnsureRun();
  /// The vertex of profile i for curve k and side, mirrored for orientation -1.
  int VertexOf(int i, int k, int side) const;
  void RunDirect();
  void CheckOtherProfiles() const;
  void RunThroughOrdering();
  void CheckLargestGap() const;
  int Orientation(int p) const { return _Orientations ? _Orientations[p] : 1; }

  QelGeoFactory* _Factory;
  double _Tolerance;
  int _GuideCount;
  std::vector<int> _VertexGuides;  ///< n + 1 entries once run
  std::vector<QelFrFCompositeCurve*> _Guides;
  std::vector<QelFrFCCvParam> _VertexParams;
  int _ProfileCount;
  int _CurveCount;
  std::vector<QelFrFCompositeCurve*> _Profiles;
  const int* _Orientations;
  int _MasterGuide = 0;
  int _MasterProfile = 0;
  QelSweepOrdering* _Ordering = nullptr;
  double _WarningDistance = -1.0;
};

}  // namespace galvorn
