#pragma once

#include "curve/cleaning/improvement/cleaning_step.h"

namespace galvorn {

/// Cleans the closing connection of a closed chain, from its last curve to its first, with the
/// second-generation cleaner on the pair of them, and puts the cleaned curves back in place.
class QelCurvesImprovementClose : public QelCurvesImprovementOneStep {
  QEL_DECLARE_CLASS(QelCurvesImprovementClose, QelCurvesImprovementOneStep);

 public:
  /// The result starts as a copy of the input, so that it exists when nothing is cleaned.
  QelCurvesImprovementClose(QelGeoFactory* factory, QelFrFCompositeCurve* input);

  /// Answers 0; errors of the cleaner are raised again.
  int Run() override;

  /// Stay empty: the pair's markers are not collected.
  int GetFirstPointList(QelListPtrQelMathPoint& points) { return _FirstPoints.HandOver(points); }
  int GetSecondPointList(QelListPtrQelMathPoint& points) { return _SecondPoints.HandOver(points); }

  /// The chain [last curve, first curve] of the result, or null.
  QelFrFCompositeCurve* BuildClosurePair();
  /// The cleaned pair, the pair itself when nothing may move, or null.
  QelFrFCompositeCurve* CleanClosure(QelFrFCompositeCurve* pair, double& deformation);

 private:
  MarkerPoints _FirstPoints;
  MarkerPoints _SecondPoints;
  bool _LastCurveFixed = false;
  bool _FirstCurveFixed = false;
  bool _LastCurveRebuilt = false;
  bool _FirstCurveRebuilt = false;
  bool _ClosureFixed = false;
};

}  // namespace galvorn
