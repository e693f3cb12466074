#pragma once

#include <vector>

#include "galvorn/platform/math/interval.h"
#include "surface/blend/geometric_blend_cx2.h"

namespace galvorn {

class QelFrFNormalMultiComb;
class QelFrFRefElement;
class QelFrFSmoothedComb;

/// The geometric blend that the factories make. From generation 7 (`SetGenerationLevel`) the
/// caller cuts the domains into groups (`ComputeSmoothedShapes`): the operator smooths the curves
/// and the cross-boundary combs of the tangent and curvature sides, builds one blend shape a
/// group, chained in order, repairs pointed ends and harmonises the shapes at their junctions
/// before it marches all of them at once. Below generation 7, or after `DisableShapeSmoothing`,
/// it is the plain blend.
///
/// Sides count from 0 here (curve 1 is side 0). The group shapes, constraints, combs and smoothed
/// curves are the operator's; the group laws live in the curve factory and leave it with them.
class QelGeometricBlendSurfaceCx6 : public QelGeometricBlendSurfaceCx2 {
  QEL_DECLARE_CLASS(QelGeometricBlendSurfaceCx6, QelGeometricBlendSurfaceCx2);

 public:
  QelGeometricBlendSurfaceCx6(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                              int nbCurves, QelFrFCompositeCurve** curves, QelFrFCoupling* coupling,
                              int outputMode, int kind);
  ~QelGeometricBlendSurfaceCx6() override;

  void Run() override;
  void DisableShapeSmoothing() override { _SmoothingDisabled = true; }
  void ComputeSmoothedShapes(int nbGroups, const int* domainsPerGroup,
                             const int* const* endMarks) override;
  void SetSideDirections(int side, const QelList<double>& parameters, const QelList<int>& flags,
                         const QelList<double>& vectors) override;

 protected:
  QelMarchingOperator* CreateMarchingOperator() override;
  bool MarchesItsOwnShape() const override { return !(IsSmoothingEnabled() && HasGroups()); }

 private:
  /// The working data of `ComputeSmoothedShapes`.
  struct GroupSetUp;
  /// The two shapes at one junction, evaluated there.
  struct Junction;

  bool IsSmoothingEnabled() const { return !_SmoothingDisabled && _GenerationLevel >= 7; }
  bool HasGroups() const { return !_GroupShapes.empty(); }
  /// Frees what `ComputeSmoothedShapes` made.
  void ReleaseSmoothing();
  int SideContinuityMode(int side) const;

  // Smoothing of the sides.
  void SmoothSideCurve(int side, double smallLength);
  /// The vertex counts of the comb tests: 0.5 degree broken, 0.2 and 0.0001 degree passed.
  void ExtractSideComb(int side, int counters[3]);
  void SmoothSideComb(int side, double lengthTolerance, const int counters[3]);
  void SmoothMeanTangent(const GroupSetUp& setUp, double lengthTolerance);

  // The group shapes.
  void BuildGroupShape(GroupSetUp& setUp, int group, const int* const* endMarks);
  void ChainGroupShapes();
  void RepairPointedEnds();
  void RepairPointedEnd(QelFrFGeneralBlextShape* shape, int end);
  int JunctionCount() const;
  Junction EvaluateJunction(int junction, int mode) const;
  void HarmoniseJunctionsFirstPass();
  void HarmoniseJunctionsSecondPass();
  void DistributeSideDirections();
  void HarmoniseJunctionLengths();
  void HandSmoothedData(QelFrFGeneralBlextShape* shape, bool withMeanTangent) const;

  bool _SmoothingDisabled = false;
  std::vector<QelFrFGeneralBlextShape*> _GroupShapes;
  /// The array that the marching reads while it lives.
  std::vector<QelFrFGeneratingShape*> _MarchedGroupShapes;
  /// Per group: its domain intervals and curve indices, which the shapes keep.
  std::vector<std::vector<QelMathInterval>> _GroupIntervals;
  std::vector<std::vector<int>> _GroupStartIndices;
  std::vector<std::vector<int>> _GroupEndIndices;
  /// Imposed cross directions per side: a parameter, three reals and a flag each.
  std::vector<double> _DirectionParameters[2];
  std::vector<double> _DirectionVectors[2];
  std::vector<int> _DirectionFlags[2];
  /// Two a group.
  std::vector<QelFrFShapeConstraint*> _GroupConstraints;
  std::vector<QelLaw*> _GroupLaws;
  bool _BothClosed = false;
  /// Whether the last `ComputeSmoothedShapes` smoothed the sides.
  bool _Smoothed = false;
  QelFrFRefElement* _RefElements[2] = {nullptr, nullptr};
  QelFrFNormalMultiComb* _MultiCombs[2] = {nullptr, nullptr};
  /// The smoothed curves of sides 0 and 1; the last two stay null.
  QelFrFCompositeCurve* _SmoothedCurves[4] = {nullptr, nullptr, nullptr, nullptr};
  int _SmoothedCurveOwned[4] = {1, 1, 1, 1};
  QelFrFCompositeCurve* _CombCurves[2] = {nullptr, nullptr};
  QelFrFSmoothedComb* _SmoothedCombs[2] = {nullptr, nullptr};
  QelFrFSmoothedComb* _MeanTangentComb = nullptr;
  QelFrFCompositeCurve* _MeanTangentCurve = nullptr;
};

}  // namespace galvorn
