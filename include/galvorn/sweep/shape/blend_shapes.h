#pragma once

// The shapes of the geometric blend between two guides lying on supports: the blend base, which
// computes the Bezier section poles, and the blend sweep shape, which hands its sections to a blend
// profile once its domains are set and turns imposed directions into points of its angle laws.

#include "galvorn/platform/math/point.h"
#include "galvorn/sweep/shape/blext_shapes.h"

namespace galvorn {

class QelFrFImplicitProfile;
class QelFrFNormalMultiComb;
class QelLaw;

/// The blend between two guides: at every t a Bezier row of n poles from the point of guide 0 to
/// the point of guide 1, whose legs leave each support at the side's angle θ, scaled by the side's
/// tension law, with a curvature pole for G2 sides. Only its sweep variant is ever created.
class QelFrFBlendShapeCx2 : public QelFrFGeneralBlextShapeCx2 {
 public:
  ~QelFrFBlendShapeCx2() override;

  /// The extrapolation frame along guide curve 0, built on first request and owned.
  QelFrFMovingFrame* GetMovingFrame() override;
  /// A new array of the n point kinds (1 position, 2 tangent, 3 curvature).
  bool GetPointTypes(int*& types, int& count) override;
  void ClearNormalInversions() override {}
  /// 0: L = 2d / (1 + cos φ); 1: L = d (1 + sin² φ); 2 and 3: L = d; per leg, over n - 1.
  void SetTangentLengthMode(int mode) override { _TangentLengthMode = mode; }
  /// Side and end from 1. The flag is counted from the level of G0 on G2 points on. A value that
  /// is not finite raises `QelFrFOpeInputError` 0x20008.
  void SetSideValue(int side, int end, double value) override;
  void EvalBlendPoints(double t, double* poles, double* tangents, double* normals) override;
  /// No blend version: traced, then the null fault.
  void ComputeData(double t, const QelFrFCCvParam* guideParams, QelMathPoint* points,
                   QelSurface** supports, QelSurParam* supportParams,
                   QelMathDirection** directionPairs, double& scale) override;

  /// The curve index and parameter of each guide point at t. `domain` -1 finds the domain; the
  /// domain used goes to `domainOut` (-1 on the plain path).
  void GetGuideParameters(double t, int domain, QelFrFCCvParam positions[2],
                          int* domainOut = nullptr);

  int GetTangentLengthMode() const { return _TangentLengthMode; }
  double GetSideValue(int side, int end) const { return _SideValues[side][end]; }
  int GetSideValueFlag(int side, int end) const { return _SideValueFlags[side][end]; }
  int GetLawUpdateMarker() const { return _LawUpdateMarker; }
  /// The last section's tangents and normals (twelve reals).
  const double* GetSectionRecord() const { return _EvalRecord; }

 protected:
  QelFrFBlendShapeCx2(const QelFrFObject* owner, QelFrFCoupling* coupling,
                      QelFrFShapeConstraint** constraints, int count);

  struct SectionWork;
  void ComputeSectionFrame(double t, SectionWork& work);
  void FindDomainSide(SectionWork& work);
  void ComputeDepartures(double t, SectionWork& work);
  double ComputeLegLength(const SectionWork& work) const;
  void PlaceSidePoles(double t, const SectionWork& work, double* poles) const;

  int _TangentLengthMode = 0;
  double _SideValues[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
  int _SideValueFlags[2][2] = {{0, 0}, {0, 0}};
  QelFrFMovingFrame* _BlendFrame = nullptr;
  QelLaw* _SideLaws[2] = {nullptr, nullptr};
  int _LawUpdateMarker = 0;
};

/// The blend shape that the geometric blends use. Once `SetDomainOffset` has built its side combs
/// its sections come from its blend profile, which every change of the shape's data reaches
/// through `UpdateBlendProfile`. It owns its tension and side laws (created at -1000 and 1000,
/// value 1), its side combs, its set of guides and its blend profile; the θ laws it edits are the
/// constraints' and stay the caller's.
class QelFrFBlendSweepShapeCx2 : public QelFrFBlendShapeCx2 {
 public:
  QelFrFBlendSweepShapeCx2(const QelFrFObject* owner, QelFrFCoupling* coupling,
                           QelFrFShapeConstraint** constraints, int count);
  ~QelFrFBlendSweepShapeCx2() override;

  void SetDomains(int n, const QelMathInterval* domains, const int* firstCurve,
                  const int* lastCurve) override;
  /// The blend profile's step with the shape's tolerances; 10000 without profile.
  double EvalStep(double t, int given, const double* xyz) override;
  /// Builds the side combs and switches the evaluation to the blend profile for good.
  void SetDomainOffset(int offset) override;
  /// Borrowed and pushed on unchanged.
  void SetRangeInfo(QelFrFCompositeCurve* const curves[4], QelFrFSmoothedComb* const combs[2],
                    QelFrFSmoothedComb* spineComb) override;
  void ApplyImposedDirections() override;
  void SmoothImposedDirections() override;
  /// Side and end from 0; not pushed.
  void ScaleTensionValue(int side, int end, double factor) override;
  /// Side from 1.
  void SetReferenceSide(int side) override;
  /// End 0 start, 1 end: imposed on both side combs.
  void ImposeEndDirection(int end, const QelMathVector& direction) override;
  /// Appends per entry a parameter, three coordinates and a state; not pushed.
  void AddImposedDirections(int side, const QelRawColldouble& parameters,
                            const QelRawColldouble& directions,
                            const QelRawCollint& states) override;
  /// Side from 0.
  bool IsReferenceSide(int side) override { return _ReferenceSideFlag && _ReferenceSide == side; }
  void EvalBlendPoints(double t, double* poles, double* tangents, double* normals) override;

  /// Pushes the shape's data into the blend profile.
  void UpdateBlendProfile();
  /// The kink, per second pole, of the section rows at p between domains[0] and domains[1].
  void EvalBorderJump(double p, double* out, const int domains[2]) override;
  /// The signed angle around the support normal from the side's first leg to the direction; the
  /// sign is -1 where the direction was turned over (from the smoothing level on).
  void EvalAngleSurLaShape(int domain, double t, int side, const QelMathVector& direction,
                           double* angle, int* sign);
  /// Inserts points into a law, each alone: a point near an existing one is skipped, and the
  /// platform's errors of one insertion are dropped. With copies also at p ± 1 and p ± 2, then
  /// the far points are removed.
  void InsertLawPoints(QelLaw* law, int n, const double* parameters, const double* values,
                       bool withCopies);
  /// The first domain that holds t strictly inside its shrunk interval; -1 for none.
  int FindDomainAt(double t) const;
  void ResetSideLaws();

  bool UsesProfile() const { return _ProfileEvaluation; }
  QelFrFImplicitProfile* GetBlendProfile() const { return _BlendProfile; }
  QelLaw* GetTensionLaw(int side) const { return _TensionLaws[side]; }
  QelLaw* GetSideLaw(int side) const { return _SideLaws[side]; }
  double GetTensionEndValue(int side, int end) const { return _TensionEndValues[side][end]; }
  const QelMathVector& GetEndDirection(int end) const { return _EndDirections[end]; }
  int GetSmoothingState() const { return _SmoothingState; }
  /// k from 0.
  int GetImposedState(int side, int k) const { return _ImposedStates[side].Data()[k]; }

 private:
  /// The section at t by either road; request code 1 + 10 k.
  void EvalSection(double t, int domain, int k, double* poles, double* tangents, double* normals);
  void BuildSideCombs();
  void CollectPendingAngles(int side, int state, QelRawColldouble& parameters,
                            QelRawColldouble& angles);
  void PinEndDirections();
  bool SmoothingPass();
  /// The first leg of side s in a section of n poles.
  QelMathVector FirstLeg(int side, const double* poles) const;
  static void RemoveFarPoints(QelLaw* law, double above, double below);

  bool _ProfileEvaluation = false;
  double _BlendRange[2] = {0.0, 1.0};
  QelRawColldouble _ImposedParameters[2];
  QelRawColldouble _ImposedDirections[2];
  QelRawCollint _ImposedStates[2];
  double _TensionEndValues[2][2] = {{1.0, 1.0}, {1.0, 1.0}};
  QelLaw* _TensionLaws[2] = {nullptr, nullptr};
  QelFrFNormalMultiComb* _SideCombs[2] = {nullptr, nullptr};
  int _SideCombMarks[2] = {0, 0};
  int _LowestCurve[2] = {123, 123};
  int _HighestCurve[2] = {123, 123};
  int _ReferenceSideFlag = 0;
  int _ReferenceSide = -1;
  int _EndDirectionFlags[2] = {0, 0};
  QelMathVector _MeanNormal;
  QelMathVector _MeanTangent;
  QelMathVector _EndDirections[2] = {QelMathVector(0, 1, 0), QelMathVector(0, 1, 0)};
  QelMathVector _EndNormals[2];
  int _SmoothingState = 1;
  QelFrFCompositeCurve* _RangeCurves[4] = {nullptr, nullptr, nullptr, nullptr};
  QelFrFSmoothedComb* _RangeCombs[2] = {nullptr, nullptr};
  QelFrFSmoothedComb* _RangeSpineComb = nullptr;
  QelFrFSetOfGuides* _BlendGuides = nullptr;
  QelFrFImplicitProfile* _BlendProfile = nullptr;
};

}  // namespace galvorn
