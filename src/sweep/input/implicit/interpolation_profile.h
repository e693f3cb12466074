#pragma once

#include <vector>

#include "galvorn/platform/math/point.h"
#include "galvorn/sweep/input/implicit_profile.h"

namespace galvorn {

class QelFrFNurbsMultiForm;

/// The section through the points of all the coupling's guides, a quintic in coupling order. A
/// constraint with a reference element makes the section leave the first guide (first constraint)
/// or reach the last one (second constraint) tangent to the support and with its normal curvature.
/// The first successful section fixes the parameters of the points, which all later sections
/// share, so every section has one knot vector. Profile type 4, case 1.
class QelFrFInterpolProfileCx2 : public QelFrFImplicitProfileCx2 {
 public:
  /// The option is not read.
  QelFrFInterpolProfileCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                           QelFrFCoupling* coupling, int option,
                           QelFrFShapeConstraint** constraints, int constraintCount);

  /// Requests 1 to 3; the section is never rational.
  bool EvalControlPoints(double w, const QelMathTransformation* placement, int request,
                         void* out) override;
  /// 3 n, for n guides.
  int GetNumberOfControlPoints() const override { return _ControlPointCount; }

 private:
  struct EndCondition;
  bool ReadEndCondition(int constraintIndex, const QelFrFCCvParam& position,
                        const QelMathVector& frameDirection, bool startSide,
                        EndCondition& condition) const;
  std::unique_ptr<QelFrFNurbsMultiForm> Interpolate(const EndCondition& start,
                                                    const EndCondition& end);

  int _ControlPointCount;
  int _GuideCount;
  std::vector<QelMathPoint> _GuidePoints;  // the current section's points
  std::vector<double> _PointParameters;    // empty until the first section fixes them
};

}  // namespace galvorn
