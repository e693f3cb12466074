#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"

// Longer curves. A parameter names the end to extend: the nearer of the two current limits. The
// parameters within the limits keep their points, and the limits grow over the extension. A length
// that is negative or not finite, and a null derivative at that end, raise `QelMathInputError`.

namespace galvorn {

/// Extends a NURBS curve in place along its own end polynomial, by an arc length (within 1 %).
/// It stops short where a weight or the speed falls to a tenth of its value at the end.
class QelExtrapolNurbsCurve : public QelAnalysisOperator {
 public:
  /// The option is ignored.
  QelExtrapolNurbsCurve(const QelGeoFactory* factory, QelNurbsCurve* curve, double length,
                        const QelCrvParam& end, int option = 0,
                        const QelSoftwareConfiguration* configuration = nullptr);

  /// Only the first run extends the curve.
  int Run() override;

 private:
  QelNurbsCurve* _Curve;
  double _Length;
  double _End;
  bool _HasRun = false;
};

/// Extends any curve along its end tangent, by an arc length.
///
/// One cubic arc eases the second derivative to zero, while the first changes by a quarter at most;
/// a straight arc follows. The joint is C2. A NURBS curve is extended in place, and loses what it
/// had beyond the joint. Any other kind is left alone, and fitted within a tenth of the resolution.
class QelExtrapolation : public QelAnalysisOperator {
 public:
  /// The input itself when it is a NURBS curve, else one new curve, which is the caller's. Null
  /// before a run. Only the first run extends.
  virtual QelNurbsCurve* GetCurve() const = 0;
};

/// Creates the extension at the end that the parameter names. The option is ignored.
QelExtrapolation* CreateExtrapolation(const QelGeoFactory* factory, QelCurve* curve,
                                      const QelCrvParam& end, double length,
                                      QelSkillValue skill = QelSkillBasic, int option = 0,
                                      const QelSoftwareConfiguration* configuration = nullptr);

/// Extends the start (side -1) or the end (side 1), at once.
QelExtrapolation* CreateExtrapolation(const QelGeoFactory* factory, QelCurve* curve, int side,
                                      double length);

}  // namespace galvorn
