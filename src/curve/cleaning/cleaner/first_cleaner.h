#pragma once

#include <memory>
#include <vector>

#include "curve/cleaning/cleaner/cleaner_v2_base.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/math/vector_2d.h"

namespace galvorn {

class QelCrvLimits;
class QelCurve;
class QelMathNurbsMultiForm;

/// The end values and targets of one side of a connection, in the first implementation: the
/// curve's point, first and second derivative at the connection, and their targets. In 2D mode
/// with LocalOptimization 0 they are replaced by their (u, v, 0) counterparts.
struct QelCCVCleanerV2Cx2Side {
  double start = 0, third = 0, end = 0;
  QelMathPoint point;
  QelMathVector first, second;
  QelMathPoint targetPoint;
  QelMathVector targetFirst, targetSecond;
  QelMathVector targetFirst2D, targetSecond2D;
  QelSurParam sigma;
  double length = 0;
  double bound = 0, halfBound = 0, minimalBound = 0;
};

/// The first implementation of the second-generation cleaner, below
/// `QelVyrVersionLevel_CleanCurve_OptimLocGlob`.
///
/// Each connection within the tolerances is cleaned in turn: both curves are brought to NURBS
/// running forward, a common point, tangent and curvature are chosen, and each free curve gets a
/// quintic law, over the whole curve (Priority 1) or over an interval sized by the budget
/// (Priority 0). With LocalOptimization and Priority 0 the two laws are optimised together.
class QelCCVCleanerV2Cx2 : public QelCCVCleanerV2Cxx {
  QEL_DECLARE_CLASS(QelCCVCleanerV2Cx2, QelCCVCleanerV2Cxx);

 public:
  QelCCVCleanerV2Cx2(QelGeoFactory* factory, const QelTopData* data, QelFrFCompositeCurve* chain);
  ~QelCCVCleanerV2Cx2() override;

  /// Always 0.
  int RunOperator() override;
  /// Not available here: both warn, then store.
  void SetHybridMode2D3D(int mode) override;
  void SetC1ToC2Management(int management) override;
  /// Copies of the recorded points; 1 when the run recorded none.
  int GetFirstPointList(QelListPtrQelMathPoint& points) override;
  int GetSecondPointList(QelListPtrQelMathPoint& points) override;

  /// Cleans connection i.
  void CleanConnection(int i);
  /// Reads curve k's range, third point and end values at its end (`atEnd`) or its start, the
  /// connection. False when the tangent there is null.
  bool ReadSide(int k, bool atEnd, QelCCVCleanerV2Cx2Side& side) const;
  /// Fixes the targets of connection (i, j) and computes the laws of the free curves.
  void ComputeDeformation(int i, int j, QelCCVCleanerV2Cx2Side& one, QelCCVCleanerV2Cx2Side& two,
                          QelMathNurbsMultiForm*& law1, QelMathNurbsMultiForm*& law2, double ratio,
                          const QelGeometry* g0Target, const QelMathPlane* g1Plane,
                          const QelMathVector* g1Tangent);
  /// The interval bound of curve 1 (its end at the connection) and of curve 2 (its start there),
  /// with the half and minimal bounds of the retries.
  void ComputeIntervalForFirstCrv(double tol, int i, const QelCurve* curve,
                                  QelCCVCleanerV2Cx2Side& side, const QelCrvLimits& limits);
  void ComputeIntervalForSecondCrv(double tol, int i, const QelCurve* curve,
                                   QelCCVCleanerV2Cx2Side& side, const QelCrvLimits& limits);
  /// The law of curve k from its end values to its targets; measured unless `noMeasure`.
  void ComputeDeformationLaw(int k, bool in3D, bool isFirst, const QelCCVCleanerV2Cx2Side& side,
                             const QelMathVector& targetSecond, QelMathNurbsMultiForm*& law,
                             bool noMeasure);
  void MeasureLaw(int k, int dim, bool isFirst, const QelCCVCleanerV2Cx2Side& side,
                  const std::vector<double>& stations, const QelMathNurbsMultiForm& law);
  /// The joint optimisation of the two laws. Answers 0, 1 (degenerate), 2 (the shift of the
  /// point exceeds the budget) or 3 (a law deforms more than it).
  int ComputeJointDeformationLaws(int i, QelCCVCleanerV2Cx2Side& one, const QelMathVector& normal1,
                                  const QelMathVector& tangential1, QelCCVCleanerV2Cx2Side& two,
                                  const QelMathVector& normal2, const QelMathVector& tangential2,
                                  QelMathNurbsMultiForm*& law1, QelMathNurbsMultiForm*& law2,
                                  int mode);
  /// Brings the curve and the law to one degree and one knot vector; may replace curve k.
  void HomogenizeKnotVectors(QelCurve*& curve, int k, QelMathNurbsMultiForm& law);
  /// The curve plus its law, as a new curve; null on failure.
  void ComputeNewCurveFromLaw(QelCurve*& curve, int k, QelMathNurbsMultiForm* law,
                              QelCurve*& result);
  /// The surface parameters of the two targets of connection (i, j). Answers 0, or a code.
  int ComputeSurParam2DFromMathPoint3D(int i, int j, double end1, double start2,
                                       const QelMathPoint& p1, const QelMathPoint& p2,
                                       QelSurParam& sigma1, QelSurParam& sigma2);
  /// Whether connection k, on one support, joins two ends far apart in (u, v).
  bool IsDegeneratedVertex(int k);

 private:
  /// The steps of `ComputeJointDeformationLaws`.
  std::unique_ptr<QelMathNurbsMultiForm> JointLawTo(int k, bool isFirst,
                                                    const QelCCVCleanerV2Cx2Side& side,
                                                    const QelMathPoint& p, const QelMathVector& d,
                                                    const QelMathVector& s);
  bool AddJointSide(int k, bool isFirst, const QelCCVCleanerV2Cx2Side& side,
                    const QelMathVector& normal, double speed, double width, const QelMathVector& e,
                    QelMathMxNMatrix& m, double g[3]);
  int BuildJointLaws(int i, int j, QelCCVCleanerV2Cx2Side& one, QelCCVCleanerV2Cx2Side& two,
                     QelMathNurbsMultiForm*& law1, QelMathNurbsMultiForm*& law2, int mode,
                     int result);
  // The steps of `RunOperator`.
  /// The run itself, before its deformations are measured.
  int RunCleaning();
  void ClassifyConnections(int m, double g2Target);
  void CleanConnections(int m, double g2Target);
  void RestoreFixedEnds(int n);
  void PutKnotBoundAttributes(int n);
  /// Brings curve k to a NURBS running forward; false when the approximation failed.
  bool PrepareCurve(int k, double tolerance, bool first);
  /// Replaces curve k by another, removing the former when the run made it.
  void Replace(int k, QelCurve* curve, double low, double high, int orientation);
  bool IsFixed(int i, bool first) const;
  /// The joint loop with its retries, then the 2D laws.
  void JointLaws(int i, int j, QelCCVCleanerV2Cx2Side& one, QelCCVCleanerV2Cx2Side& two,
                 QelMathNurbsMultiForm*& law1, QelMathNurbsMultiForm*& law2);
  /// Recomputes the two laws in the parameter planes of the supports. False leaves no laws.
  bool LawsIn2D(int i, int j, QelCCVCleanerV2Cx2Side& one, QelCCVCleanerV2Cx2Side& two,
                QelMathNurbsMultiForm*& law1, QelMathNurbsMultiForm*& law2);
  /// The p-curve's own 2D derivatives at t as the 2D targets.
  /// The steps of `ComputeDeformation`, on its working data; false ends it.
  struct ConnectionWork;
  void SetTargetPoint(ConnectionWork& work);
  bool TargetSupports(ConnectionWork& work);
  bool SetTargetTangent(ConnectionWork& work);
  bool SetTargetCurvature(ConnectionWork& work);
  void DeformBothCurves(ConnectionWork& work, QelMathNurbsMultiForm*& law1,
                        QelMathNurbsMultiForm*& law2);
  void To2D(const QelCurve* curve, double t, QelCCVCleanerV2Cx2Side& side);
  /// Replaces the end values and targets of a side by their (u, v, 0) counterparts.
  void MoveTo2D(const QelCurve* curve, double t, QelCCVCleanerV2Cx2Side& side);
  /// The gap to the curve when the curve comes nearer than the normal gap.
  QelMathVector NearerGap(const QelCurve* curve, const QelMathPoint& target,
                          const QelMathVector& gap);
  /// Adds the curve and the law on one knot vector, on temporary curves.
  void HomogenizeOnCopy(QelCurve* curve, int k, QelMathNurbsMultiForm& law, QelCurve*& result);

  std::vector<QelMathPoint> _FirstPoints;
  std::vector<QelMathPoint> _SecondPoints;
  bool _PointListsMade = false;
  std::vector<int> _CurveFlags;
  std::vector<int> _Orientations;
  /// Set while the two laws of a connection are optimised together.
  bool _InJointOptimisation = false;
};

}  // namespace galvorn
