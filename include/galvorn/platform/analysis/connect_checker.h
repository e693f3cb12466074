#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"
#include "galvorn/platform/math/interval.h"

namespace galvorn {

/// How two surfaces meet along an edge, sampled between two points of it.
///
/// The stretch of p-curve 1 between the feet of the two points is sampled evenly in each span of
/// the breaks of both p-curves and of the knot lines of their surfaces that they cross (breaks
/// closer than the noise ratio of the stretch are one): 8 samples at least, and the span's share of
/// 32 by its length, so that no step is longer than a 32nd of the stretch. At each sample the
/// second surface is read at the nearest point of p-curve 2. The highest and the lowest sample of
/// each measure are then taken to the top of their peak, or the bottom of their hollow, between
/// their neighbours. Samples where a normal vanishes are skipped.
///
/// Measures, each asked by a bit of `SetTypeOfEvaluation`:
/// - 1, the gap: the distance of the two points;
/// - 2, the angle of the raw normals Su x Sv, in [0, pi], not folded;
/// - 4, the curvature deviation 100 |K1 - K2| / max(|K1|, |K2|), K being the normal curvature
///   vector of each surface across the edge, along N1 x T;
/// - 32, the comb angle, between K1 and K2.
/// Both curvature measures are 0 where both surfaces are flat, and the comb angle also where one
/// is.
class QelConnectCheckerInterfaceOfSurfaces : public QelAnalysisOperator {
 public:
  enum Evaluation : int {
    kGap = 1,
    kAngle = 2,
    kCurvature = 4,
    kCombAngle = 32,
  };

  /// The measures to make; all four by default.
  virtual void SetTypeOfEvaluation(int bits) = 0;
  /// Options of former samplings, which change nothing.
  void SetTypeOfDiscretization(int /*type*/) {}
  void SetNewSpecs(int /*specs*/) {}

  /// Whether the last run made its measures on at least one sample.
  virtual bool IsRunOK() const = 0;

  /// Each gives the interval [least, largest] of its measure, then the data at the least and at
  /// the largest. Outputs that are null are skipped. Before a good run the interval is [0, 0].
  /// The points of each side: the point of surface 1, then that of surface 2.
  virtual void GetMinMaxGap(QelMathInterval& gap, QelMathPoint* pointsAtLeast,
                            QelMathPoint* pointsAtLargest) const = 0;
  /// The points on surface 1, and its unit normal there.
  virtual void GetMinMaxAngle(QelMathInterval& angle, QelMathPoint* points,
                              QelMathVector* normals) const = 0;
  /// The deviation in percent; the points on surface 1.
  virtual void GetMinMaxCurvature(QelMathInterval& deviation, QelMathPoint* points) const = 0;
  /// In radians; the points on surface 1.
  virtual void GetMinMaxCurvatureCombAngles(QelMathInterval& angle, QelMathPoint* points) const = 0;
};

/// Creates the checker. Geometry is borrowed; null surfaces or p-curves raise
/// `QelMathInputError` 0x20003. The edge curve is not read, and the points, when null, stand for
/// the ends of p-curve 1. The two signs change nothing.
QelConnectCheckerInterfaceOfSurfaces* QelCreateConnectChecker(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelEdgeCurve* edgeCurve, const QelSurface* first, const QelSurface* second,
    const QelPoint* start, const QelPoint* end, const QelPCurve* firstCurve,
    const QelPCurve* secondCurve, int firstSign, int secondSign,
    QelSkillValue skill = QelSkillAdvanced);

}  // namespace galvorn
