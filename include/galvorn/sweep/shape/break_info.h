#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/sweep/interfaces/profile.h"

namespace galvorn {

class QelCurve;
class QelFrFCompositeCurve;
class QelFrFComb;
class QelFrFCompositeCurveMapping;
class QelFrFNormalMultiComb;
class QelFrFScaleCurvature;
class QelFrFSmoothedComb;
class QelLaw;
class QelMathDirection;
class QelMathPlane;
class QelMathPoint;

/// One break point of a sweep section: a vertex of the profile, or a point where the section
/// meets a guide. It tells the section deformation what to impose there: an external point, an
/// external tangency plane and an external curvature, with a deformation balance and G1 and G2
/// effectivities.
///
/// The record owns the transversal tangent plane, the smoothed comb, its mapping, the curvature
/// scale and the three composite curves handed to it, and holds a use of the smoothing law. The
/// multi comb and the guide curve stay the caller's. Missing objects that an evaluation needs are
/// reported as null pointers and leave the outputs as they were.
class QelBreakInfo : public QelPGMBreakInfo {
 public:
  /// `level` is the behaviour level the evaluations compare with.
  explicit QelBreakInfo(int level);
  QelBreakInfo(const QelBreakInfo&) = delete;
  QelBreakInfo& operator=(const QelBreakInfo&) = delete;
  ~QelBreakInfo() override;

  // ---- Guide and continuity ----
  unsigned char IsOnGuide() const override { return _OnGuide; }
  void SetIsOnGuide(unsigned char onGuide) { _OnGuide = onGuide; }
  /// The guide through the point, counted from 1 by the shapes.
  int GuideRank() const override { return _GuideRank; }
  void SetGuideRank(int rank) { _GuideRank = rank; }
  /// Below 1, no comb condition.
  int GetReferenceContinuity() const { return _ReferenceContinuity; }
  void SetReferenceContinuity(int continuity) { _ReferenceContinuity = continuity; }
  unsigned char WithReferencePlane() const { return _WithReferencePlane; }
  void SetWithReferencePlane(unsigned char with) { _WithReferencePlane = with; }
  /// The imposed tangency plane at the guide point; the setter takes it over.
  QelMathPlane* TransversalTgt() const { return _TransversalTangent; }
  void SetTangentOnGuidePoint(QelMathPlane* plane);

  // ---- Weights read by the section deformation ----
  double DeformG1Effectivity() const { return _G1Effectivity; }
  double DeformG2Effectivity() const { return _G2Effectivity; }
  /// The share of the correction taken by the curve after the break.
  double DeformBalance() const { return _DeformBalance; }
  void SetDeformG1Effectivity(double value) {
    QelRequireFinite(value, "DeformG1Effectivity", QelInputErrorClass::kOperator);
    _G1Effectivity = value;
  }
  void SetDeformG2Effectivity(double value) {
    QelRequireFinite(value, "DeformG2Effectivity", QelInputErrorClass::kOperator);
    _G2Effectivity = value;
  }
  void SetDeformBalance(double value) {
    QelRequireFinite(value, "DeformBalance", QelInputErrorClass::kOperator);
    _DeformBalance = value;
  }

  // ---- Combs and smoothing ----
  /// Borrowed.
  void SetMultiComb(QelFrFNormalMultiComb* multiComb) { _MultiComb = multiComb; }
  /// The comb of this point in the multi comb, from 0.
  void SetInfoAboutComb(int combIndex) { _CombIndex = combIndex; }
  /// The guide is borrowed; the parameter is copied. A parameter that is not finite raises
  /// `QelFrFOpeInputError` 0x20008 and nothing is stored.
  void SetInfoAboutGuide(QelCurve* guide, QelCrvParam& param);
  /// The piece of the smoothing law (from 0), the parameter at which smoothing data are read, and
  /// the curve index on the smoothing composite curves. A parameter that is not finite raises
  /// `QelFrFOpeInputError` 0x20008.
  void SetInfoForSmooth(int piece, double param, int curveIndex);
  unsigned char IsCombSmoothed() const { return _CombSmoothed; }
  /// 0 none, 1 two smoothing curves, 2 a smoothed comb on one composite curve.
  int SmoothMode() const { return _SmoothMode; }
  /// Smooth mode 2: the record takes the curve and the mapping over.
  void SetSmoothInfo(QelFrFCompositeCurve* curve, QelFrFCompositeCurveMapping* mapping,
                     const QelRawCollint& indices, const QelRawColldouble& params);
  /// Smooth mode 1: the normal runs from the first curve's point to the second's; both taken over.
  void SetSmoothInfo(QelFrFCompositeCurve* const curves[2]);
  /// The smoothed geometric curvature as a curve (taken over), with `data` = (parameter scale,
  /// scale, law flag), and the law from the sweep parameter to that curve's parameter (one use
  /// held). Data that are not finite raise `QelFrFOpeInputError` 0x20008; the curve then stays
  /// the caller's.
  void SetSmoothedCurvature(QelFrFCompositeCurve* curve, double data[3], QelLaw* law);
  /// The signed curvature and curvature vector last imposed.
  void GetUsedCurvature(double& curvature, QelMathVector& vector) const;

  // ---- External constraints ----
  /// The guide's point at the guide parameter, else the origin of the transversal plane.
  void EvalPointExternalConstraint(QelMathPoint* point);
  /// The tangency plane at the point; 1 when the guide's support surface is missing (the plane
  /// stays), else 0.
  QelMathDiagnostic EvalTangencyExternalConstraint(QelMathPlane& plane);
  /// The comb's curvature at the guide point along the tangency plane's normal, or the smoothed
  /// curvature when one is set. `direction` is the comb's input direction and comes back as it was.
  void EvalCurvatureExternalConstraint(QelMathDirection& direction, QelMathVector& curvature);

 private:
  static constexpr int kUnset = -123456789;

  void ReleaseSmoothingCurves();
  QelMathDiagnostic EvalCombTangency(QelMathPlane& plane) const;
  QelMathDiagnostic EvalPlainTangency(QelMathPlane& plane) const;
  /// The guide parameter on the comb's own curve.
  QelCrvParam CombParameter(const QelFrFComb& comb) const;
  bool EvalSmoothedCurvature(double& curvature) const;

  int _Level = 0;
  unsigned char _OnGuide = 0;
  int _GuideRank = 0;
  int _ReferenceContinuity = 0;
  unsigned char _WithReferencePlane = 0;
  QelMathPlane* _TransversalTangent = nullptr;
  double _G1Effectivity = -1000.0;
  double _G2Effectivity = -1000.0;
  double _DeformBalance = 100.0;
  unsigned char _CombSmoothed = 0;
  int _SmoothMode = 0;
  QelFrFNormalMultiComb* _MultiComb = nullptr;
  int _CombIndex = kUnset;
  QelCurve* _GuideCurve = nullptr;
  QelCrvParam _GuideParam;
  QelFrFSmoothedComb* _SmoothedComb = nullptr;
  QelFrFCompositeCurveMapping* _Mapping = nullptr;
  QelFrFCompositeCurve* _FirstSmoothingCurve = nullptr;
  QelFrFCompositeCurve* _SecondSmoothingCurve = nullptr;
  double _SmoothingParam = 0.0;
  int _SmoothingCurveIndex = 0;
  int _SmoothingPiece = kUnset;
  QelFrFScaleCurvature* _CurvatureScale = nullptr;
  QelFrFCompositeCurve* _SmoothedCurvatureCurve = nullptr;
  /// Parameter scale and scaling value given with the smoothed curvature.
  double _SmoothedCurvatureData[2] = {-1000.0, -1000.0};
  QelLaw* _SmoothingLaw = nullptr;
  double _UsedCurvature = -987654231.0;
  QelMathVector _UsedCurvatureVector;
};

}  // namespace galvorn
