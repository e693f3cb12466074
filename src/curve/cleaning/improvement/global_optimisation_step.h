#pragma once

#include "curve/cleaning/improvement/cleaning_step.h"
#include "galvorn/platform/geometry/curve_parameter.h"

namespace galvorn {

class QelCurve;

/// Smooths each free curve of a chain on its own, within the step's deformation, keeping at each
/// end the continuity that its connection has or that the level to improve asks for. Fully fixed
/// curves stay.
class QelCurvesImprovementGlobalOptimization : public QelCurvesImprovementOneStep {
  QEL_DECLARE_CLASS(QelCurvesImprovementGlobalOptimization, QelCurvesImprovementOneStep);

 public:
  /// The result starts as a copy of the input.
  QelCurvesImprovementGlobalOptimization(QelGeoFactory* factory, QelFrFCompositeCurve* input);

  /// Curves on a surface are smoothed in (u, v).
  void Set2DMode(bool mode) { _2DMode = mode; }
  /// The chain is a loop: its closing connection keeps its order too.
  void SetClosed(bool closed) { _Closed = closed; }

  /// 0 done; 1 without factory or fixed data, or for an empty chain; -1 without result or for a
  /// deformation that is not positive; 2 when the continuity analysis fails at a former level.
  int Run() override;

  /// Smooths one curve within `deformation`, keeping the orders at its low and high ends. Answers 0
  /// with a new curve and its limits; 1 when it is not smoothed, 2 without result.
  short SmoothOneCurve(const QelCurve* curve, const QelCrvLimits& limits, int dimension,
                       short lowConstraint, short highConstraint, double deformation,
                       double& reached, QelCurve*& smoothed, QelCrvLimits& smoothedLimits);

 private:
  /// The orders to keep at the low and the high end of each curve.
  void ComputeConstraints(std::vector<int>& low, std::vector<int>& high, bool& failed);
  /// The order to keep at a connection of order `order`, or 2 at a fixed vertex.
  int ConnectionConstraint(int order, bool fixed) const;

  bool _2DMode = false;
  bool _Closed = false;
};

}  // namespace galvorn
