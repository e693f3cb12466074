#pragma once

#include <vector>

#include "galvorn/core/multi_curve_function.h"

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCoupling;
class QelFrFMovingFrame;
class QelFrFRefElement;
class QelFrFScaleCurvature;
class QelFrFSweepShape;
class QelMathInterval;

/// Two curves along one domain of a sweep, in the frame parameter, whose joint smoothing smooths
/// the reference normal: curve 0 is the guide point on the reference chain (the spine point with
/// local optimisation), curve 1 that point plus the unit support normal, brought into the frame
/// plane unless skipped. Evaluations make the function's domain current on the shape and leave it
/// so.
class QelSweepNormalCurvesFunction : public QelMultiCurveFunction {
  QEL_DECLARE_CLASS(QelSweepNormalCurvesFunction, QelMultiCurveFunction);

 public:
  /// Curve and domain numbers from 1; the reference element is that of the shape's first
  /// constraint, the guide the one the shape gives.
  QelSweepNormalCurvesFunction(QelFrFSweepShape* shape, int curveNumber, int domainNumber,
                               int skipProjection);
  /// With a given reference element and the coupling's guide from 0.
  QelSweepNormalCurvesFunction(QelFrFSweepShape* shape, int curveNumber, int domainNumber,
                               QelFrFRefElement* element, int guideIndex, int skipProjection);
  ~QelSweepNormalCurvesFunction() override;

  void SetSkipNormalProjection(int skip) { _SkipProjection = skip; }
  void SetLocalOptimizationForSpine(unsigned char on) { _LocalOptimization = on; }

  /// 1 no shape; 2 no constraint for the shape's guide; 3 a given guide without frame.
  int Check() override;
  void EvalAllPoints(double t, double* values) override;
  void EvalAllFirstDerivs(double t, double* values) override;

 private:
  void MakeDomainCurrent();
  void GuidePosition(double t, QelFrFCCvParam& position);
  double GuideParameterDerivative(double t, const QelFrFCCvParam& position);
  void SpinePoint(double t, double* point, double* derivative);
  void Init(QelFrFSweepShape* shape, int curveNumber, int domainNumber, int skipProjection);
  void SetLimitsFromFrame();

  QelFrFRefElement* _Element = nullptr;
  QelFrFMovingFrame* _Frame = nullptr;
  QelFrFSweepShape* _Shape = nullptr;
  QelFrFCoupling* _Coupling = nullptr;
  int _CurveIndex = 0;
  int _DomainIndex = 0;
  int _LocalOptimization = 0;
  int _GuideIndex = -1;
  int _SkipProjection = 0;
};

/// One curve along one domain of a canonic-profile sweep: (scaled parameter, scaled profile
/// curvature, constant), wrapped on a circle when `closed` is set, so that smoothing the curve
/// smooths the curvature. It differentiates numerically.
class QelCanonicProfileCurvatureFunction : public QelMultiCurveFunction {
  QEL_DECLARE_CLASS(QelCanonicProfileCurvatureFunction, QelMultiCurveFunction);

 public:
  /// The domain counts from 0; `curvatureIndex` picks an entry of the shape's curvature data of
  /// that kind. `curvatureMode` and `scale` choose the scaling law of the curvature.
  QelCanonicProfileCurvatureFunction(QelFrFSweepShape* shape, int domainIndex, int curvatureMode,
                                     double scale, int curvatureKind, int curvatureIndex);
  ~QelCanonicProfileCurvatureFunction() override;

  /// 1 without shape.
  int Check() override;
  void EvalAllPoints(double t, double* values) override;
  /// Not available: reported.
  void EvalAllFirstDerivs(double t, double* values) override;

  /// Set by the owner when both guides of the sweep are closed.
  unsigned char closed = 0;

 private:
  QelFrFSweepShape* _Shape;
  int _DomainIndex;
  double _Scale;
  double _Length = 1.0;
  int _CurvatureKind;
  int _CurvatureIndex;
  QelFrFScaleCurvature* _CurvatureScaling = nullptr;
  double _ParameterScale = 1.0;
  std::vector<double> _Section;

  /// The frame parameters of a domain: the shape's own from the level that takes them, else the
  /// frame's, else [0, 1].
  static QelMathInterval DomainRange(const QelFrFSweepShape& shape, const QelFrFMovingFrame& frame,
                                     int domainIndex);
};

}  // namespace galvorn
