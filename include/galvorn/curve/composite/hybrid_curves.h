#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/forward.h"

// A curve on a support comes either as a p-curve or as a "hybrid": a merged curve whose first
// component is a curve of space and whose second is the p-curve. What is created here is the
// caller's; inputs are never removed.

namespace galvorn {

class QelFrFCompositeCurve;
class QelMathNurbsMultiForm;
class QelSoftwareConfiguration;

namespace QelCurvesImprovementUtilities {

/// Merges a curve and a p-curve. Without limits they share one parameter; with both, the limits
/// correspond. The merge tolerance is the largest gap from `first` to `last` on the curve, widened
/// by `addedTolerance`, and at least `startGap`. Above `largestLinearGap` the map is sampled.
///
/// Answers 0; 1 for a null argument, 2 when only one of the limits is given, 3 or 4 when those of
/// the p-curve or of the curve have no length. The configuration is not read.
int BuildMergedCurve(const QelSoftwareConfiguration* configuration, const QelGeoFactory* factory,
                     const QelCurve* curve, const QelCrvLimits* curveLimits,
                     const QelPCurve* pcurve, const QelCrvLimits* pcurveLimits, double first,
                     double last, double startGap, double addedTolerance, QelMergedCurve*& merged,
                     double largestLinearGap);

/// Writes the p-curve of a hybrid and answers 0. Any curve that is not merged also answers 0, and
/// leaves `pcurve` alone. A merged curve whose second component is no p-curve answers 2.
int ExtractPCurveFromMergedCurve(const QelCurve* curve, QelPCurve*& pcurve);

/// A reversed NURBS copy of the whole curve, on the same range; a p-NURBS with `isPCurve`.
QelCurve* InvertCurve(QelSoftwareConfiguration* configuration, const QelGeoFactory* factory,
                      const QelCurve* curve, bool isPCurve);

/// A hybrid of the two reversed components, or null for any other curve. `invertedLimits` receives
/// the VALUES of `limits`, on the new curve.
QelMergedCurve* InvertHybridCurve(QelSoftwareConfiguration* configuration,
                                  const QelGeoFactory* factory, const QelCurve* hybrid,
                                  const QelCrvLimits& limits, QelCrvLimits& invertedLimits);

/// The first form as a NURBS curve or, on a surface, as a p-NURBS. Null for an empty multiform or
/// without factory. The configuration is not read.
QelCurve* NurbsFromMultiForm(const QelMathNurbsMultiForm& multiForm,
                             const QelSoftwareConfiguration* configuration,
                             const QelGeoFactory* factory, const QelSurface* surface);

/// A new chain of the p-curves of a chain of p-curves and hybrids. Answers 0; 1 for another kind of
/// curve, 10 for a null one.
int ExtractPCurveCCV(const QelFrFCompositeCurve* chain, QelFrFCompositeCurve*& pcurveChain,
                     QelSoftwareConfiguration* configuration);

/// The rising parameters at which a p-curve meets a line where its support is not C2. Answers 0, or
/// else the code of the search that failed.
int FindSupportDiscontinuitiesOnPCurve(const QelSoftwareConfiguration* configuration,
                                       const QelGeoFactory* factory, const QelPCurve* pcurve,
                                       const QelCrvLimits& limits, QelRawColldouble& params);

/// Nudges the limits of a p-curve inwards until its ends lie on the same patches of the support as
/// those of the p-curve that it replaces. A negative orientation says that it runs the other way.
/// `ends` is -1 for the reference's low end, 1 for its high end, else both. Answers 0.
int CheckAndModifyLimitsToHaveSameSupportSpans(const QelSoftwareConfiguration* configuration,
                                               const QelGeoFactory* factory,
                                               const QelCurve* reference,
                                               const QelCrvLimits& referenceLimits,
                                               const QelCurve* replacement, QelCrvLimits& limits,
                                               int orientation, int ends);

}  // namespace QelCurvesImprovementUtilities

/// The distance in (u, v) that stays within `tolerance` in space at those parameters of a p-curve;
/// at most ten times the tolerance. 0 for a null p-curve, -1 for one without support.
double Compute2DToleranceFromSamples(const QelPCurve* pcurve, int count, const double* params,
                                     double tolerance);

/// The same on 20 even samples of the limits.
double Compute2DToleranceFrom3D(const QelPCurve* pcurve, const QelCrvLimits& limits,
                                double tolerance);

/// The same for each curve of a chain, as a new array for `delete[]`. Null unless all are p-curves.
double* Compute2DTolerancesOfPCurveCCV(const QelFrFCompositeCurve* chain, double tolerance);

/// The least of those, at most 9999; 0 when there are none.
double MinimalPCurveCCV2DTolerance(const QelFrFCompositeCurve* chain, double tolerance);

}  // namespace galvorn
