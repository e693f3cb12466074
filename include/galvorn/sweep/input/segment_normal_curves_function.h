#pragma once

#include "galvorn/core/multi_curve_function.h"

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCoupling;
class QelFrFMovingFrame;
class QelFrFRefElement;

/// Two curves along one domain of a moving frame, for smoothing a support normal with the
/// multi-function improvement: curve 0 the point of the guide (guide 0 of an intersection
/// coupling) on the reference element's chain, or the spine point with local optimisation;
/// curve 1 that point plus the unit support normal brought into the frame plane. The parameter
/// is the frame's, over the domain's limits.
///
/// Evaluations put the frame and the coupling on the function's domain and leave them there. The
/// element, the frame and the coupling are borrowed.
class QelSegmentNormalCurvesFunction : public QelMultiCurveFunction {
 public:
  /// The domain number counts from 1.
  QelSegmentNormalCurvesFunction(QelFrFRefElement* element, QelFrFMovingFrame* frame,
                                 QelFrFCoupling* coupling, int domainNumber);
  ~QelSegmentNormalCurvesFunction() override;

  /// Curve 0 is then taken on the spine.
  void SetLocalOptimizationForSpine(unsigned char on) { _LocalOptimization = on ? 1 : 0; }

  /// 1 without element, 2 when it has no chain, 3 without frame or coupling, 4 for a coupling
  /// that is not an intersection coupling; 0 otherwise.
  int Check() override;
  /// X0, then X1 = X0 + N, three doubles each.
  void EvalAllPoints(double t, double* values) override;
  /// Their derivatives by t.
  void EvalAllFirstDerivs(double t, double* values) override;

 private:
  bool Usable() const;
  void MakeDomainCurrent();
  void SetGuideWorkingDomains();
  QelFrFCCvParam GuidePosition(double t) const;
  /// The rate of the guide's curve parameter by t, by differences of the guide positions.
  double GuideParameterRate(double t, double p0) const;
  /// The spine curve and parameter of t, with the parameter's rate when asked.
  bool SpinePosition(double t, int& curve, double& param, double* rate) const;

  QelFrFRefElement* _Element;
  QelFrFMovingFrame* _Frame;
  QelFrFCoupling* _Coupling;
  int _DomainIndex;
  int _GuideIndex = 0;
  int _LocalOptimization = 0;
};

}  // namespace galvorn
