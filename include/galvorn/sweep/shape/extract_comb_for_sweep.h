#pragma once

#include "galvorn/core/object.h"

namespace galvorn {

class QelBreakInfo;
class QelFrFCoupling;
class QelFrFMovingFrame;
class QelFrFMultiComb;
class QelFrFNormalMultiComb;
class QelFrFNurbsMultiForm;
class QelFrFSetOfBaseCurves;
class QelFrFSweepMesh;
class QelGeoFactory;
class QelMathPlane;
class QelMathPoint;
class QelMathTransformation;
class QelMathVector;
class QelSoftwareConfiguration;

/// The tangency imposed along one guide of a curve-curve sweep. Never copied.
struct QelGuideTgt {
  /// Keeps its own copy of the plane, when one is given; continuity 1.
  explicit QelGuideTgt(const QelMathPlane* plane);
  QelGuideTgt(const QelGuideTgt&) = delete;
  QelGuideTgt& operator=(const QelGuideTgt&) = delete;
  ~QelGuideTgt();

  /// Only 1 (tangency) and 2 (curvature) are taken.
  void SetContinuity(int continuity);

  QelMathPlane* plane = nullptr;
  int continuity = 1;
};

/// Prepares the tangency and curvature conditions of a curve-curve sweep: the NURBS combs of its
/// first and last profiles, the guide combs at the vertices of the first profile through which a
/// guide passes, and a break information per vertex of the first profile.
///
/// `SetData` (and `SetProfileTolerance`, `SetProfileTransfo`), `Run` once, then the getters. The
/// break informations and guide combs are the operator's until their getter hands them out; the
/// profile NURBS combs until `GetProfileComb` does.
class QelFrFExtractCombForSweep : public QelFrFObject {
  QEL_DECLARE_CLASS(QelFrFExtractCombForSweep, QelFrFObject);

  QelFrFExtractCombForSweep(QelGeoFactory* factory, QelSoftwareConfiguration* configuration);
  QelFrFExtractCombForSweep(const QelFrFExtractCombForSweep&) = delete;
  QelFrFExtractCombForSweep& operator=(const QelFrFExtractCombForSweep&) = delete;
  ~QelFrFExtractCombForSweep() override;

  /// `unused` is accepted and ignored. Nothing but the base curves is stored when they hold no
  /// profile.
  void SetData(int startContinuity, int endContinuity, QelMathVector* startVectors,
               QelMathVector* endVectors, int* unused, QelGuideTgt** guideTgts,
               QelFrFSweepMesh* mesh, QelFrFSetOfBaseCurves* baseCurves, QelFrFMovingFrame* frame,
               QelFrFCoupling* coupling, QelMathPoint* startPoint, QelMathPoint* endPoint,
               int meshProfileIndex);
  void SetProfileTolerance(double lengthTol, double angleTol);
  /// Slot 1 the first profile, 2 the last; arrays of one transformation per profile curve.
  void SetProfileTransfo(int slot, double value, QelMathTransformation** a,
                         QelMathTransformation** b);

  void Run();

  /// Hands the array over; whether it exists.
  unsigned char GetBreakInfo(QelBreakInfo**& infos);
  /// Hands the array (one slot per vertex of the first profile) over; 1.
  unsigned char GetGuideCombs(QelFrFNormalMultiComb**& combs, int& count);
  /// Profile 0 or the last; continuity other than 1 gives null and 1. Hands the array over.
  unsigned char GetProfileComb(int profile, int continuity, QelFrFNurbsMultiForm**& combs);

 private:
  friend struct CombExtractionWork;

  QelGeoFactory* _Factory = nullptr;
  int _NbProfiles = 0;
  int _NbGuides = 0;
  QelFrFSetOfBaseCurves* _BaseCurves = nullptr;
  QelFrFMovingFrame* _Frame = nullptr;
  QelFrFCoupling* _Coupling = nullptr;
  QelFrFSweepMesh* _Mesh = nullptr;
  int _MeshProfileIndex = 0;
  QelMathVector* _StartVectors = nullptr;
  QelMathVector* _EndVectors = nullptr;
  int _StartContinuity = 0;
  int _EndContinuity = 0;
  QelMathPoint* _StartPoint = nullptr;
  QelMathPoint* _EndPoint = nullptr;
  QelGuideTgt** _GuideTgts = nullptr;
  QelFrFNurbsMultiForm** _FirstCombs = nullptr;
  QelFrFNurbsMultiForm** _LastCombs = nullptr;
  int _FirstCombCount = 0;
  int _LastCombCount = 0;
  QelBreakInfo** _BreakInfos = nullptr;
  int _BreakInfoCount = 0;
  unsigned char _OwnsBreakInfos = 1;
  int _NbGuideCombs = 0;
  QelFrFNormalMultiComb** _GuideCombs = nullptr;
  unsigned char _OwnsGuideCombs = 1;
  unsigned char _SeparateSmoothing = 0;
  double _SmoothingAngle = 0.0;
  double _FitAngle = 0.0;
  double _BaseAngle = 0.0;
  double _LengthTolerance = 0.0;
  double _Resolution = 0.0;
  QelMathTransformation** _TransfoA[2] = {nullptr, nullptr};
  QelMathTransformation** _TransfoB[2] = {nullptr, nullptr};
  double _TransfoValue[2] = {1.0, 1.0};
  bool _Ran = false;
};

}  // namespace galvorn
