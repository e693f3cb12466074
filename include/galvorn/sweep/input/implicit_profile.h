#pragma once

// The implementation shared by the implicit profiles: a section computed at each frame parameter
// from a set of guides, a moving frame, a coupling and shape constraints, all borrowed.

#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/sweep/interfaces/profile.h"

namespace galvorn {

class QelError;
class QelFrFCoupling;
class QelFrFRefElement;
class QelFrFScaleCurvature;
class QelFrFSetOfGuides;
class QelFrFSmoothedComb;

/// The kinds of implicit profile that `GetProfileType` answers.
enum QelFrFImplicitProfileType : int {
  QelFrFImplicitProfile_Segment = 1,
  QelFrFImplicitProfile_Circle = 2,
  QelFrFImplicitProfile_Conic = 3,
  QelFrFImplicitProfile_Interpolation = 4,
  QelFrFImplicitProfile_Blend = 5,
};

/// The requests of `EvalControlPoints`.
enum QelFrFImplicitRequest : int {
  QelFrFImplicitRequest_Poles = 1,             ///< 3 doubles a pole, in caller storage
  QelFrFImplicitRequest_PointSet = 2,          ///< a `QelMathSetOfPoints` of the caller
  QelFrFImplicitRequest_MultiForm = 3,         ///< a new `QelFrFNurbsMultiForm*`, the caller's
  QelFrFImplicitRequest_HomogeneousPoles = 4,  ///< x w, y w, z w, w a pole (conic sections)
};

/// The common base of the implicit profiles. Evaluation goes through `EvalControlPoints`, which
/// each concrete profile answers; the base caches one section curve, keeps deferred errors and
/// holds the side data that the profiles share. Case 0 means no valid case.
class QelFrFImplicitProfileCx2 : public QelFrFImplicitProfile {
 public:
  QelFrFImplicitProfileCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                           QelFrFCoupling* coupling, QelFrFShapeConstraint** constraints,
                           int constraintCount);
  QelFrFImplicitProfileCx2(const QelFrFImplicitProfileCx2&) = delete;
  QelFrFImplicitProfileCx2& operator=(const QelFrFImplicitProfileCx2&) = delete;
  ~QelFrFImplicitProfileCx2() override;

  /// The status member: 1 at construction. The blend profile reads it as its planar mode, planar
  /// exactly when it is 1.
  void SetLawState(int state) { _Status = state; }
  int GetLawState() const { return _Status; }

  void DeferEvaluationErrors() override { _DeferErrors = true; }
  /// Ends the deferral and raises the stored error, if any.
  void RaiseDeferredErrors() override;
  bool HasPoleDeviation() const override { return false; }
  double ComputePoleDeviation(double, const QelMathTransformation*, int, const double*) override {
    return -1.0;
  }
  void SetTolerances(const double values[3]) override;
  int GetNumberOfForms() const override { return 1; }
  /// The section sampled in the frame's current domain, made once and cached; index 0 or 1. Raises
  /// "GeoOpInSweepImplicitProfileDegenerated_ERR_3038" when no section can be found, unless the
  /// profile's own reason comes first.
  QelCurve* GetCurve(int index) override;

  void SetShapeConstraints(int n, QelFrFShapeConstraint** constraints) override;
  /// Raises 0x20002 "QelFrFImplicitProfileCx2(Bad Profile Type)" for another case.
  void SetCase(int profileCase) override;
  int GetCase() const override { return _Case; }
  int GetProfileType() const override { return _ProfileType; }
  bool IsConicSection() const override { return false; }
  bool HasHomogeneousFirstDerivative() const override { return false; }
  bool EvaluateHomogeneousFirstDerivative(double, double*) override { return false; }
  void GetSideData(int, int*, double*) override;
  bool GetSideLawKinds(int[2]) override { return false; }
  void SetSmoothing(int on, const QelRawCollint* values) override;
  /// Radians; 0 or less stands for the factory's angular resolution.
  void SetSmoothTolerance(double tolerance) override {
    QelRequireFinite(tolerance, "SmoothTolerance", QelInputErrorClass::kOperator);
    _SmoothTolerance = tolerance;
  }
  /// The profile owns the side's curvature scaling and law; it holds a reference on the curve.
  /// Values that are not finite raise `QelFrFOpeInputError` 0x20008 and take nothing over.
  void SetCurvatureScaling(int side, QelFrFCompositeCurve* curve, const double values[3],
                           QelLaw* law) override;
  void EvalSideDirections(double, const void*, int, const QelMathVector&, double*) override;
  void ComputeSideData(QelFrFSweepShape*, int, double, const int[2], double[4], int[2],
                       int*) override;
  void SetSideParameters(int, int, QelLaw**) override;
  void ComputeSideVectors(QelFrFSweepShape*, int, int, const int[2], const double[2]) override {}
  void SetSegmentMode(int) override {}

  /// Once per profile, while the smoothing mode is set: replaces the support normal of each side
  /// whose reference element is not C1 by a smoothed comb. An error of the smoothing turns the
  /// mode off and drops both combs. Raises "GeoOpInSweepSmoothData_ERR_3024" when the comb
  /// improvement fails.
  void SmoothNormal() override;
  /// The guide of a side; the side itself here.
  virtual int GetSideGuideIndex(int side) const { return side; }
  /// Smooths the support normal of one side into that side's smoothed comb, which the profile
  /// then owns.
  virtual void SmoothSideNormal(int side);
  /// Chooses the case from the inputs; nothing here.
  virtual void ComputeCase() {}
  /// Reads what the profile needs of its constraints; nothing here.
  virtual void ReadShapeConstraints(int, QelFrFShapeConstraint**) {}

  /// Forgets the stored error and clears the degraded flag; every evaluation calls it first.
  void ResetEvaluationStatus();
  /// `EvalControlPoints`, with a platform error caught into `caught`; false when it raised.
  bool EvalControlPointsGuarded(double w, const QelMathTransformation* placement, int request,
                                void* out, std::unique_ptr<QelError>& caught);
  /// The error `RaiseDeferredErrors` raises, or null.
  std::unique_ptr<QelError> RaiseDeferredErrorsGuarded();

  /// (a, b) turned by t: (a cos t - b sin t, a sin t + b cos t).
  static void RotateInPlane(double t, double& a, double& b);
  /// The same, and (da, db) becomes the derivative of the turned pair when t varies at rate dt.
  static void RotateInPlaneWithDerivative(double t, double dt, double& a, double& b, double& da,
                                          double& db);
  /// The request code of the blend profile: form + 10 mode.
  static int PackEvalOrders(int form, int mode) { return form + 10 * mode; }

 protected:
  /// Keeps a failure as an error when the deferral flag is set; the previous one is dropped.
  void StoreError(std::unique_ptr<QelError> error);
  bool DefersErrors() const { return _DeferErrors; }
  void SetDegraded() { _Degraded = true; }
  /// The smoothed comb of a side, when smoothing has run and left one; else null.
  const QelFrFSmoothedComb* SmoothedCombOf(int side) const;
  /// The comb index that the smoothed comb of a side is read at for a guide on a curve: the
  /// frame's current domain when the combs were built per frame domain (intersection coupling),
  /// else that curve.
  int SmoothedCombIndex(int curve) const;
  /// Deletes the smoothed comb of a side when the profile owns it, and forgets it either way.
  void DropSmoothedComb(int side);

  int _Status = 1;
  QelGeoFactory* _Factory;
  int _ProfileType = 0;
  int _Case = 0;
  QelFrFSetOfGuides* _Guides;
  QelFrFMovingFrame* _Frame;
  QelFrFCoupling* _Coupling;
  int _ConstraintCount;
  QelFrFShapeConstraint** _Constraints;
  std::unique_ptr<int> _Orientation;        // +1 or -1, fixed at a first evaluation
  std::unique_ptr<int> _SecondOrientation;  // circle and conic
  int _SmoothMode = 0;
  QelRawCollint _FixedCombs;
  double _SmoothTolerance = -1.0;
  int _SmoothPending = 1;
  int _IntersectionCoupling = 0;  // the last side smoothing ran on an intersection coupling
  QelFrFSmoothedComb* _SmoothedCombs[2] = {nullptr, nullptr};
  bool _SmoothedCombsOwned[2] = {true, true};
  std::unique_ptr<QelFrFScaleCurvature> _CurvatureScalings[2];
  QelChainRef _SideCurves[2];
  double _CurvatureValues[2] = {1.0, 1.0};
  QelLaw* _SideObjects[2] = {nullptr, nullptr};  // owned, in the factory
  QelFrFRefElement* _RefElements[2] = {nullptr, nullptr};
  double _DeviationTolerances[3] = {0.0, 0.0, 0.0};  // no estimate while the first is 0
  QelCurve* _ProfileCurve = nullptr;                 // owned, in the factory
  bool _DeferErrors = false;
  bool _Degraded = false;
  std::unique_ptr<QelError> _StoredError;

 private:
  struct CurveSearch;
  struct SideCombs;
  void BuildFrameDomainCombs(int side, int guide, SideCombs& combs);
  bool BuildGuideCurveCombs(int side, int guide, SideCombs& combs);
  void ImproveSideCombs(int side, int guide, SideCombs& combs);
  bool SampleCurrentDomain(CurveSearch& search);
  void SearchFallback(CurveSearch& search);
  bool TakeSample(double w, CurveSearch& search);
};

}  // namespace galvorn
