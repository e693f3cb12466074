/*
 * Grades how a crossing chain meets a chain lying on supports: -1 for no contact, 0 for position,
 * 1 for tangency with the support, 2 for matching curvature. CheckContactOnSupport takes the
 * curves of the supported chain one at a time, finds the minimum distance from that curve to the
 * crossing chain, and stops at the first curve within the distance tolerance. SupportContact then
 * raises the grade at the two positions of that minimum, with CurveFrame and
 * ComputeNormalCurvature supplying the two curvatures it compares.
 */
#include <cmath>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/point.h"
#include "surface/net/tools/multiform_utilities.h"
#include "surface/net/tools/net_tools.h"

namespace galvorn {

namespace {

/// The curvature, tangent and principal normal of the crossing chain at the position.
void CurveFrame(const QelFrFCompositeCurve& chain, const QelFrFCCvParam& position,
                double& curvature, QelMathVector& principalNormal) {
  QelMathPoint point;
  QelMathVector d1;
  QelMathVector d2;
  chain.Eval(position, QelCrvEvalCommand::EvalUpToSecondDerivative, &point, &d1, &d2);
  const double speed = d1.Norm();
  const QelMathVector cross = d1.Cross(d2);
  const double speed3 = speed * speed * speed;
  // The curvature is |d1 x d2| / |d1|^3: d1 = (2, 0, 0) and d2 = (0, 4, 0) give 8 / 8 = 1, with
  // (0, 1, 0) as principal normal. The thresholds avoid a division by zero where the curve is
  // straight or its first derivative vanishes.
  curvature = speed3 > 1e-9 ? cross.Norm() / speed3 : 0.0;
  QelMathVector binormal;
  if (cross.Norm() > 1e-9) binormal = cross / cross.Norm();
  QelMathVector tangent;
  if (speed > 1e-9) tangent = d1 / speed;
  principalNormal = binormal.Cross(tangent);
}

/// The contact with a support, from 0 up to the order, at the positions of the minimum.
int SupportContact(const QelFrFCompositeCurve& single, const QelFrFCCvParam& onSupported,
                   const QelFrFCompositeCurve& crossing, const QelFrFCCvParam& onCrossing,
                   int order, double alpha, double curvatureTolerance, double nullThreshold,
                   double& angle, double& curvatureGap) {
  if (order <= 0) return 0;
  const QelMathVector t = crossing.EvalFirstDerivative(onCrossing).Normalized();
  QelSurface* support = nullptr;
  QelSurParam surParam;
  QelMathVector normal;
  single.EvalSupport(onSupported, support, surParam, normal);
  normal = normal.Normalized();
  // Tangency to the surface means a right angle with its normal, so the deviation is taken from 90
  // degrees: a tangent at 89.5 degrees to the normal gives an angle of 0.5. The angle is written
  // before the test, so a refused tangency still reports its size.
  const double delta = std::fabs(t.GetAngleTo(normal)) - QelPIBY2;
  const bool tangent = t.IsOrthogonal(normal) || std::fabs(delta) <= alpha;
  angle = std::fabs(delta) * 180.0 / QelPI;
  if (!tangent) return 0;
  if (order <= 1 || !support) return 1;

  QelMathVector direction;
  // The tangent may be off the tangent plane by up to alpha, while the normal curvature is defined
  // for a direction inside that plane.
  RemoveComponentAlong(normal.Data(), t.Data(), direction.Data());
  direction = direction.Normalized();
  double supportCurvature = 0.0;
  int degenerate = 0;
  ComputeNormalCurvature(nullThreshold, support, surParam, direction.Data(), supportCurvature,
                         degenerate);
  // The support gives no usable curvature here, so the grade stays at tangency and curvatureGap
  // keeps the value the caller put in it.
  if (degenerate) return 1;
  // The support's curvature is signed on its own normal, the normal here carries the side.
  supportCurvature *= single.GetSupportSide(0);
  double curvature = 0.0;
  QelMathVector principalNormal;
  CurveFrame(crossing, onCrossing, curvature, principalNormal);
  // The part of the curve's curvature along the normal is what a surface imposes on curves in it:
  // a curvature of 0.2 whose principal normal is 60 degrees from the surface normal counts for
  // 0.1.
  const double gap = supportCurvature - curvature * principalNormal.Dot(normal);
  if (std::fabs(gap) >= curvatureTolerance) {
    curvatureGap = std::fabs(gap);
    return 1;
  }
  return 2;
}

}  // namespace

void CheckContactOnSupport(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           QelFrFCompositeCurve* supported, QelFrFCompositeCurve* crossing,
                           int order, double distanceTolerance, double angleTolerance,
                           double curvatureTolerance, int& result, QelMathPoint& point,
                           double& distance, double& angle, double& curvatureGap) {
  result = 0;
  // The three measures start at their tolerances, and a measure that is not reached on the way
  // keeps that value.
  distance = distanceTolerance;
  angle = angleTolerance;
  curvatureGap = curvatureTolerance;
  const double alpha = angleTolerance * QelPI / 180.0;
  const QelTolerance& tolerance = *factory->GetTolerance();
  bool contact = false;
  bool first = true;
  for (int i = 0; i < supported->GetNumberOfCurves() && !contact; ++i) {
    QelCurve* curve = supported->GetCurve(i);
    const QelCrvLimits limits = supported->GetCurveLimits(i);
    const int orientation = supported->GetOrientation(i);
    const int side = supported->GetSupportSide(i);
    // The one-curve chain makes the position on it, and its support index 0, refer to curve i
    // alone.
    QelChainRef single =
        QelChainRef::Adopt(CreateCompositeCurve(1, &curve, &limits, &orientation, &side));
    single->SetSoftwareConfiguration(configuration);
    QelFrFDistanceMinCcvCcv minimum(factory, single.Get(), crossing, configuration);
    minimum.Run();
    const double d = minimum.GetMinDist();
    const QelFrFCCvParam onSupported = *minimum.GetResultingCCVParam(1);
    const QelFrFCCvParam onCrossing = *minimum.GetResultingCCVParam(2);
    if (d < distanceTolerance) {
      contact = true;
      point = single->EvalPoint(onSupported);
      result = 0;
      // The support is read through a QelPCurve; a contact on another kind of curve stays at grade
      // 0.
      if (dynamic_cast<QelPCurve*>(curve)) {
        distance = d;
        result = SupportContact(*single, onSupported, *crossing, onCrossing, order, alpha,
                                curvatureTolerance, tolerance.GetZeroRatio(), angle, curvatureGap);
      }
    } else if (first || d < distance) {
      // The first miss is taken unconditionally, because distance still holds the tolerance and no
      // miss is below it. With a tolerance of 0.01, misses of 0.5 and then 0.2 leave 0.2 and its
      // point.
      distance = d;
      point = single->EvalPoint(onSupported);
    }
    first = false;
  }
  if (!contact) result = -1;
  // A scaled model waives only the curvature test: a tangent contact counts as one of order 2.
  if (tolerance.GetScale() != 1.0 && order == 2 && result == 1) result = 2;
}

}  // namespace galvorn
