#pragma once

#include "curve/cleaning/improvement/cleaning_step.h"

namespace galvorn {

/// Cleans every connection of a chain with the second-generation cleaner, part by part: each part
/// between fixed vertices and curves gets its own cleaner, with its context curves held, and the
/// cleaned parts are joined again without their context curves.
class QelCurvesImprovementClean3D : public QelCurvesImprovementOneStep {
  QEL_DECLARE_CLASS(QelCurvesImprovementClean3D, QelCurvesImprovementOneStep);

 public:
  using QelCurvesImprovementOneStep::QelCurvesImprovementOneStep;

  /// 0 when it completed, k when part k could not be obtained or cleaned. Errors of a cleaner are
  /// raised again once the curves made for earlier parts are removed.
  int Run() override;

  /// The cleaners' points of largest deformation, on the input and on the result; handed over.
  int GetFirstPointList(QelListPtrQelMathPoint& points) { return _FirstPoints.HandOver(points); }
  int GetSecondPointList(QelListPtrQelMathPoint& points) { return _SecondPoints.HandOver(points); }

  /// Cleans one part whose real curves begin at `offset` in the input. Null when the cleaner
  /// makes nothing.
  QelFrFCompositeCurve* CleanCCVPart(QelFrFCompositeCurve* part, int start, int end, bool headWrap,
                                     bool tailWrap, int offset);

 private:
  MarkerPoints _FirstPoints;
  MarkerPoints _SecondPoints;
};

}  // namespace galvorn
