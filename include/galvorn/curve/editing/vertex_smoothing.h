#pragma once

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/replay/operator.h"

namespace galvorn {

class QelMathMxNFullMatrix;

/// Evens out the inner poles of a NURBS curve or a p-NURBS in place. Each run starts from the poles
/// as they were at creation, and can be recorded. The poles of a p-NURBS stay within the limits of
/// its surface.
class QelCrvVertexSmoothing : public QelVyrOperator {
  QEL_DECLARE_CLASS(QelCrvVertexSmoothing, QelVyrOperator);

  /// The weight of fairness against the distance to the given curve; 0 moves nothing. One that is
  /// no number or infinite raises `QelFrFOpeInputError` 0x20008, and the former stays.
  virtual void SetSmoothing(double smoothing) = 0;
  /// The largest distance from the curve as it was at creation: at 100 samples, and at the peaks
  /// climbed from the samples of either curve to the other where they find more. Below its level
  /// (and without a configuration) at the 100 samples alone, which can miss peaks between them.
  virtual double GetMaxDeviation() const = 0;

 protected:
  explicit QelCrvVertexSmoothing(QelGeoFactory* factory) : QelVyrOperator(factory) {}
};

/// Create a smoothing that has not run; the caller deletes it. The mask is borrowed and may be
/// null: it has a row per pole, which holds 1 in column 0 when the pole may move. A null curve
/// raises `QelFrFOpeInputError` 0x20003, and a smoothing that is no number or infinite 0x20008.
QelCrvVertexSmoothing* QelCreateCrvVertexSmoothing(QelSoftwareConfiguration* configuration,
                                                   QelNurbsCurve* curve, double smoothing,
                                                   QelMathMxNFullMatrix* mask);
QelCrvVertexSmoothing* QelCreateCrvVertexSmoothing(QelSoftwareConfiguration* configuration,
                                                   QelPNurbs* curve, double smoothing,
                                                   QelMathMxNFullMatrix* mask);
/// The same two without a configuration, and with a skill.
QelCrvVertexSmoothing* QelCreateCrvVertexSmoothing(QelNurbsCurve* curve, double smoothing,
                                                   QelMathMxNFullMatrix* mask, QelSkillValue skill);
QelCrvVertexSmoothing* QelCreateCrvVertexSmoothing(QelPNurbs* curve, double smoothing,
                                                   QelMathMxNFullMatrix* mask, QelSkillValue skill);

/// Rebuilds a recorded smoothing, not run; null for a record that cannot be used.
extern "C" QelVyrOperator* QelLoadQelCrvVertexSmoothing(QelVyrStream& stream, short levelOfRuntime,
                                                        short versionOfStream);

}  // namespace galvorn
