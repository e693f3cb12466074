#pragma once

#include <memory>

#include "galvorn/curve/composite/compensated.h"
#include "galvorn/platform/geometry/curve.h"

namespace galvorn {

class QelCrvLengths;
class QelError;
class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelSoftwareConfiguration;

/// Small questions about one curve, which the cleaners ask many times. Curves count from 0.
namespace QelCurvesImprovementUtilities {

// ---- Checks ----

/// The chain's `IsEqual`. An error that it raises goes to `caught`, and the answer is then false.
bool IsEqualWithTolerance(const QelFrFCompositeCurve* chain, const QelFrFCCvParam& a,
                          const QelFrFCCvParam& b, double tolerance,
                          std::unique_ptr<QelError>& caught);

/// Whether the two ends of a curve are one position within the tolerance. `length` receives the
/// curve's length if so, and a negative value if not.
bool IsCurveDegenerated(const QelFrFCompositeCurve* chain, int curve, double tolerance,
                        double& length);

/// Whether the curvature is continuous, within 2 %, at each knot strictly inside the limits.
bool IsCurveSmoothAtNodes(const QelSoftwareConfiguration* configuration,
                          const QelGeoFactory* factory, const QelCurve* curve,
                          const QelCrvLimits& limits);

/// Whether the curve has at most 12 knots, and each arc that meets the limits has a chord above 10
/// resolutions. A range that is tiny as a whole passes. The first two arguments are not read.
bool IsCurveWithoutSmallArcs(const QelSoftwareConfiguration* configuration,
                             const QelGeoFactory* factory, const QelCurve* curve,
                             const QelCrvLimits& limits);

/// 1 when the limits are unset or exactly the curve's own. The first two arguments are not read.
int IsSameLimitsAsCurve(const QelSoftwareConfiguration* configuration, const QelGeoFactory* factory,
                        const QelCurve* curve, const QelCrvLimits& limits);

// ---- Snapping ----

/// What `SnapNode` does near the first or the last knot.
enum SnapMode : int {
  kLeaveEnds = 0,
  kSnapToEnds = 1,
  kAvoidEnds = 2,  ///< moves two resolutions inwards, or to the next knot when the arc is short
};

/// Moves a parameter onto a knot that lies within the resolution in space. Answers 1 when it moved.
int SnapNode(const QelGeoFactory* factory, int level, const QelCurve* curve, double& param,
             int mode);
int SnapNode(const QelGeoFactory* factory, int level, const QelCurve* curve, QelCrvParam& param,
             int mode);

// ---- Evaluation ----

/// Evaluates just before (side -1) or just after (side 1) a break of the curve or of its support;
/// side 0 is the plain evaluation. Answers 0, or 1 without curve.
int EvalCurveOnSide(const QelSoftwareConfiguration* configuration, const QelCurve* curve,
                    const QelCrvParam& param, QelCrvEvalCommand command, QelCrvEvalLocal& result,
                    int side);

/// Evaluates a p-curve with the derivatives that its support has at `onSupport`, whose arcs pick
/// the patch. Answers 0, or 1 without p-curve or support. The configuration is not read.
int EvalOnSupportSide(const QelSoftwareConfiguration* configuration, const QelPCurve* pcurve,
                      const QelSurface* support, const QelCrvParam& param,
                      const QelSurParam& onSupport, QelCrvEvalCommand command,
                      QelCrvEvalLocal& result);

/// A length operator that has run on those limits, for the caller to delete. A missing
/// configuration or curve is reported and gives null.
QelCrvLengths* CreateCrvLengthsOperator(const QelSoftwareConfiguration* configuration,
                                        const QelCurve* curve, const QelCrvLimits& limits);

// ---- Traces ----

/// Traces the point and two derivatives at both limits, from inside.
void DumpEvalAtLimits(const QelCurve* curve, const QelCrvLimits& limits);

/// Traces the quality figures of a chain, after those of each curve with `perCurve`. With
/// `unscaled` they are those of the same model at scale 1. The configuration may be null.
void PrintCurveAnalysis(QelGeoFactory* factory, const QelFrFCompositeCurve* chain,
                        QelSoftwareConfiguration* configuration, double smallCurveLength,
                        bool perCurve, bool unscaled);

}  // namespace QelCurvesImprovementUtilities
}  // namespace galvorn
