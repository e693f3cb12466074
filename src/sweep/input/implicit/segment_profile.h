#pragma once

#include <memory>

#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/sweep/input/implicit_profile.h"

namespace galvorn {

class QelMathBox;
class QelMathInterval;
class QelMathPlane;

/// The implicit profile whose section is a straight segment of two poles, profile type 1.
///
/// The case is chosen from the set of guides and the first constraint: 1 between two guides; 2
/// from a guide towards a second curve turned by phi; 3 from a guide through a second curve to
/// twice the distance; 4 at a draft angle phi to the reference surface, with lengths on both sides;
/// 5 (from 4) at phi from the support normal about a pulling direction; 6 (from 4) along the ridge
/// of the support; 7 (from 4 or 99) towards the origin of the second relimiting plane. Angles are
/// in degrees. Laws, planes and the reference element are the first constraint's, borrowed.
class QelFrFSegmentProfileCx2 : public QelFrFImplicitProfileCx2 {
 public:
  /// The cases.
  enum Case : int {
    kNoCase = 0,
    kBetweenGuides = 1,
    kTurnedTowardsCurve = 2,
    kThroughCurve = 3,
    kDraftFromSupport = 4,
    kDraftFromPulling = 5,
    kAlongRidge = 6,
    kTowardsPlane = 7,
    kGuideOnly = 99,
  };

  QelFrFSegmentProfileCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                          QelFrFCoupling* coupling, QelFrFShapeConstraint** constraints,
                          int constraintCount);
  ~QelFrFSegmentProfileCx2() override;

  /// Requests 1 to 3: six doubles, a set of two points, or a degree-1 multiform on [0, length].
  bool EvalControlPoints(double w, const QelMathTransformation* placement, int request,
                         void* out) override;
  /// Leaves the deferral on. Raises the stored error, else the failure of the last evaluation.
  void RaiseDeferredErrors() override;
  bool HasPoleDeviation() const override;
  /// How far the segment at w moved from the previous one, in deviation tolerances; 100 where no
  /// estimate is made, -1 before `SetTolerances`.
  double ComputePoleDeviation(double w, const QelMathTransformation* placement, int flag,
                              const double* samples) override;
  int GetNumberOfControlPoints() const override { return 2; }
  /// From 4 to 5 or 6, and from 4 or 99 to 7.
  void SetCase(int profileCase) override;
  bool EvaluateHomogeneousFirstDerivative(double, double*) override { return true; }
  /// 1 for a side without extension, 2 for one with; false when both have one, or outside the
  /// draft cases.
  bool GetSideLawKinds(int kinds[2]) override;
  /// Chooses among the smoothing generations by level.
  void SmoothNormal() override;
  void SetSegmentMode(int mode) override { _SegmentMode = mode; }
  void ComputeCase() override;
  void ReadShapeConstraints(int n, QelFrFShapeConstraint** constraints) override;

  /// Moves the lengths so that end 1 (back along E from P) lies on plane 1 and end 2 on plane 2,
  /// or in the boxes without planes. Raises "GeoOpInSegmentSweepImpossibleLimitation_ERR_3036"
  /// for a direction parallel to a plane.
  void RelimitByPlanes(double w, bool check, const QelMathPoint& point,
                       const QelMathVector& direction, double& length1, double& length2);
  /// s (d2 - d1), the coupling's rates of the two guide points, or of their second derivatives
  /// when those cancel; s = -1 in the second half of the domain. False without derivatives.
  bool CoincidentDirection(double a, double b, double w, QelMathVector& direction);
  /// The former smoothing of one reference element along frame domains.
  void SmoothNormalV1();
  /// The first generation: the curves of guide points and normals, improved together. Answers
  /// the error the improvement raised, if any.
  std::unique_ptr<QelError> SmoothNormalFirstGeneration();
  /// The switch "SweepForceRidgeLevel", read once per process; 0 when not set.
  static int ReadRidgeLevel();

  // ---- The ridge of the support ----

  /// w-, w+ about w in [a, b] and the guide positions there; true near an end of the domain.
  bool NeighbourParameters(double a, double b, double w, double& before, QelFrFCCvParam& pBefore,
                           double& after, QelFrFCCvParam& pAfter) const;
  QelFrFCCvParam GuidePositionAt(double t) const;
  /// B, the guide's unit binormal; M, the support normal mirrored across the osculating plane,
  /// left as it was on a straight guide.
  void MirroredSupportNormal(const QelFrFCompositeCurve* guide, double t,
                             const QelFrFCCvParam& position, QelMathVector& binormal,
                             QelMathVector& mirrored);
  /// The support normal as the draft case reads it, normalised; unchanged without element.
  void SupportNormal(double t, const QelFrFCCvParam& position, QelMathVector& normal);
  /// The vector normalised ((1, 0, 0) when zero); true when it was shorter than the threshold.
  static bool NormalizeAndTest(const QelMathVector& vector, double threshold, QelMathVector& unit);
  /// The direction in which mirrored normals turn at t; true when m0 and m1 differ.
  bool RidgeEstimate(double a, double b, const QelFrFCompositeCurve* guide, double t0,
                     const QelMathVector& m0, double t, const QelMathVector& mt, double t1,
                     const QelMathVector& m1, QelMathVector& ridge, int& kind);
  /// The segment direction of the ridge case at w.
  bool ComputeRidgeDirection(const QelFrFCompositeCurve* guide, double w,
                             const QelFrFCCvParam& position, QelMathVector& direction);

 private:
  struct Evaluation;
  bool ReadLaws(Evaluation& work);
  bool LocateGuide(Evaluation& work);
  bool RunCase(Evaluation& work);
  bool BetweenGuides(Evaluation& work);
  bool TurnedTowardsCurve(Evaluation& work);
  bool DraftFromSupport(Evaluation& work);
  bool DraftFromPulling(Evaluation& work);
  bool AlongRidge(Evaluation& work);
  bool TowardsPlane(Evaluation& work);
  bool Output(const Evaluation& work, int request, void* out);
  /// The orientation cell, fixed at a first evaluation from the sign of a dot product.
  int OrientationFrom(double dot);
  double LawAt(const QelLaw* law, double w, bool byArc) const;
  /// The scale of the draft lengths.
  double DraftLengthScale(const Evaluation& work, const QelMathVector& e,
                          const QelMathVector& n) const;
  bool SpineIsFirstGuide(bool securityLevel) const;
  double PhiAt(double w) const;
  void RelimitEnd(int end, bool check, const QelMathPoint& point, const QelMathVector& direction,
                  double& length, double phi);
  int DeviationDivisor() const;

  const QelLaw* _Phi = nullptr;
  const QelLaw* _Theta = nullptr;
  const QelLaw* _Length1 = nullptr;
  const QelLaw* _Length2 = nullptr;
  int _GeometryCount = 1;
  const QelMathPlane* _Planes[2] = {nullptr, nullptr};
  const QelMathBox* _Boxes[2] = {nullptr, nullptr};
  int _SideSigns[2] = {0, 0};
  int _FailureReason = 0;
  int _DraftAngleControl = 0;
  int _SegmentMode = 0;
};

}  // namespace galvorn
