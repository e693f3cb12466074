#pragma once

#include <memory>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/platform/base/list.h"

namespace galvorn {

class QelBreakInfo;
class QelCrvLimits;
class QelCrvParam;
class QelCurve;
class QelError;
class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFCoupling;
class QelFrFMovingFrame;
class QelFrFMultiComb;
class QelFrFNormalMultiComb;
class QelFrFNurbsMultiForm;
class QelFrFSetOfBaseCurves;
class QelFrFSweepMesh;
class QelGeoFactory;
class QelLaw;
class QelMathDirection;
class QelMathFunctionX;
class QelMathLine;
class QelMathPlane;
class QelMathPoint;
class QelMathTransformation;
class QelMathVector;
class QelSoftwareConfiguration;
class QelSpineCurvatureEquation;
class QelTopOpInError;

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
/// profile NURBS combs until `GetProfileComb` does. A tolerance or transformation value that is
/// not finite raises `QelFrFOpeInputError` 0x20008 and changes nothing.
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
  struct GuideCombWork;
  struct ProfileCombWork;
  struct NurbsCombEnd;
  struct VertexResults;

  /// The guide combs at the vertices of the first profile, with their break informations.
  void ExtractGuideCombs(int n, QelFrFMultiComb* firstComb, QelFrFMultiComb* lastComb,
                         VertexResults& results);

  // ---- Profile combs ----

  /// The comb of profile `profile` (null when it has no chain), the caller's. `vectors` are the
  /// imposed vectors of that end, or null.
  void ExtractCombOnProfile(int profile, QelMathVector* vectors, QelFrFMultiComb*& comb);
  /// Its steps, on its working data.
  void ReadProfileDirections(int profile, QelMathVector* vectors, int n, ProfileCombWork& work);
  bool PinPointGuides(int n, ProfileCombWork& work) const;
  void SetVertexDirections(int n, const ProfileCombWork& work, QelFrFMultiComb& comb) const;
  /// The curves of `curve` in the profile's sense: the curves on their supports, or the 3D
  /// curves with `vectors`; their limits and orientation signs.
  void ExplodeCcv(const QelFrFCompositeCurve* curve, int orientation, QelMathVector* vectors,
                  const QelCurve** curves, QelCrvLimits* limits, int* orientations);
  /// The arc length at every vertex of the exploded profile, n + 1 values from 0.
  void ComputeProfileParameters(QelMathVector* vectors, QelFrFCompositeCurve* curve,
                                int orientation, int count, QelCrvLimits* limits, double* params);
  /// Stretches the vertex parameters at angular breaks and makes the law of norms through them.
  void ComputeNormsForExtraction(int count, QelMathVector** directions, double* norms, QelLaw*& law,
                                 double* params);
  /// Replaces the law of norms by the speed laws of the spine's curvature, when they apply.
  void ComputeSpeedLaws(int profile, int hasSpine, const QelMathLine& spineLine,
                        const QelMathVector& spineVector, double spineValue1, double spineValue2,
                        unsigned char normalMode, const QelCurve** curves, QelCrvLimits* limits,
                        const QelRawCollint& orientations, double* params, QelLaw*& law,
                        QelLaw*& secondLaw);
  /// One spine equation per profile curve.
  std::vector<std::unique_ptr<QelSpineCurvatureEquation>> ComputeAllSpineCurvatureEquation(
      int profile, const QelMathLine& spineLine, const QelMathVector& spineVector,
      double spineValue1, double spineValue2, const QelCurve** curves, QelCrvLimits* limits,
      const QelRawCollint& orientations, double* params, int extended, int secondOrder);
  /// The factory's composite law; an error goes to `error` and gives null.
  QelLaw* CreateCompositeLaw(int count, double* params, const QelMathFunctionX** functions,
                             std::unique_ptr<QelError>& error);
  /// Smooths the comb's directions across the profile's vertices; an error goes to `error`.
  void SmoothProfileComb(QelMathVector* vectors, QelFrFMultiComb*& comb,
                         std::unique_ptr<QelError>& error);

  // ---- Profile NURBS combs ----

  /// Fills the first-profile and last-profile NURBS-comb arrays.
  void ComputeProfileNurbsComb(QelFrFMultiComb* firstComb, QelFrFMultiComb* lastComb);
  /// The multiforms of profile curve `curve` at every end, fitted together.
  void FitProfileCurveCombs(int curve, int referenceProfile, std::vector<NurbsCombEnd>& ends);
  /// Deletes the first `count` multiforms of both arrays that are still held, and the arrays.
  void DeleteNurbsComb(int count);

  // ---- Guide combs ----

  /// The guide comb of guide `guide` (from 0), the caller's. `endFlags` holds 0, 1 or 2 for the
  /// first and the last profile comb.
  void ExtractCombOnGuide(int guide, int orientation, QelFrFMultiComb* firstComb,
                          QelFrFMultiComb* lastComb, QelMathVector* normal, int tgtContinuity,
                          int* const endFlags, QelFrFNormalMultiComb*& comb);
  /// The profiles' crossings with the guide, the direction of traversal, the exploded guide.
  void LocateGuideOnProfiles(int guide, int orientation, GuideCombWork& work);
  /// Checks the profiles against a tangency along the guide and measures their angles.
  void MeasureProfilesOnGuide(int orientation, QelMathVector* normal, int tgtContinuity,
                              GuideCombWork& work);
  void CheckProfilesAtGuideVertex(GuideCombWork& work);
  void ComputeCrossingArcParameters(GuideCombWork& work);
  [[noreturn]] void RaiseNonTangentSection(int profile, GuideCombWork& work);
  bool ProfileBreaksTangencyAtGuide(int profile, GuideCombWork& work);
  bool CurvaturesAgree(int profile, const QelFrFCCvParam& crossing, const QelMathVector& d,
                       const QelMathVector& supportNormal, double threshold, GuideCombWork& work);
  /// The comb direction at every guide vertex.
  void ComputeGuideVertexDirections(int orientation, QelMathVector* normal, bool newPath,
                                    const QelLaw& law1, const QelLaw& law2, GuideCombWork& work);
  std::unique_ptr<QelFrFNormalMultiComb> BuildGuideComb(int orientation, QelMathVector* normal,
                                                        int tgtContinuity, bool newPath,
                                                        GuideCombWork& work);
  void ImposeGuideNormalsOldPath(QelFrFNormalMultiComb& comb, int orientation,
                                 const std::vector<QelCrvLimits>& limits, GuideCombWork& work);
  void ImposeGuideNormalsNewPath(QelFrFNormalMultiComb& comb, int orientation,
                                 QelMathVector* normal, const std::vector<int>& signs,
                                 const std::vector<QelCrvLimits>& limits, GuideCombWork& work);
  /// The two angle laws along the guide, through the profiles' crossings.
  void ExtractCombOnGuideCreateAngleLaw(int newPath, int nbGuideCurves, double* vertexParams,
                                        int nbProfiles, double* profileParams, double* angle1,
                                        double* angle2, QelLaw*& law1, QelLaw*& law2);
  /// The support normal at a vertex of the guide, the mean of both sides at an inner vertex.
  QelMathDirection EvalNormalOnGuideExtremities(int curve, QelCrvParam& param,
                                                const QelFrFCompositeCurve* guide, int orientation);
  /// The unit tangent at a vertex of the exploded guide, the mean of both sides inside.
  QelMathVector EvalTgOnGuideExtremities(int curve, QelCrvParam& param, QelCrvLimits* limits,
                                         const QelCurve** curves, int count, int* orientations);
  /// The sides of the support normals along the guide and the vertex parameters.
  void ComputeNormalOrientations(const QelFrFCompositeCurve* guide, int orientation,
                                 QelMathVector* normal, int* refOrientation, double* refParam,
                                 int* orientations, double* params);
  /// Makes the guide comb and the profile combs agree at their common corner.
  void ComputeCompatibilityProfileGuide(QelFrFMultiComb* firstComb, QelFrFMultiComb* lastComb,
                                        QelFrFNormalMultiComb*& guideComb, int curve, int atEnd,
                                        QelFrFCompositeCurve** profiles,
                                        const QelFrFCompositeCurve* guide,
                                        QelFrFCCvParam* crossings, int* const endFlags);
  /// Locates the error on a body made of the curve, when call-backs can make one.
  void AddInfoOnError(QelTopOpInError* error, QelFrFCompositeCurve* curve);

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
