#pragma once

#include <memory>

#include "surface/net/tools/release_helpers.h"

namespace galvorn {

class QelFrFCCVHomogenization;
class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelGeoFactory;
class QelMathPoint;
class QelSoftwareConfiguration;

/// Which extra rows the homogenisation tools add to the crossing rows.
enum HomogenizationRowMode : int {
  /// Rows at the couplings between the chains; the dominant is rebuilt with a knot at each.
  kHomogenizeWithCouplings = 2,
  /// Rows at the common knots or joints of the chains.
  kHomogenizeWithVertices = 3,
};

/// Homogenises the n chains of one family of a net against the nCross chains of the other that
/// cross it, in their order along the family. The coupling rows are the starts of the chains, their
/// positions closest to each crossing chain and their ends (with `endsOnCrossCurves` 0, a start or
/// end row only when no chain starts or ends on the first or last crossing chain); extra rows come
/// from `mode`, and every row becomes an imposed row of the homogenisation.
///
/// With one crossing chain the coupling rows are nSingleRows + 2 of (start, crossing, end) from
/// firstSingleRow. `points[j][i]` are imposed points on chain i for the coupling mode.
///
/// `homogenization` takes the operator before it runs, so that it is the caller's whatever the run
/// does (a former one there is deleted), and `results[i]` its chain i, owned by it. In the coupling
/// mode, and in the vertex mode when the dominant's continuity is lowered, the family's dominant
/// entry is released and replaced (see `RetireNetCCV`): its curves go with it unless they are in
/// `callerCurves`, and all stay when that is null. The rows are freed on every way out; the errors
/// of the rows and of the run pass through.
void HomogenizeASetOfCCVs(int mode, bool knotInsertion, int endsOnCrossCurves,
                          QelGeoFactory* factory, int n, QelFrFCompositeCurve**& family,
                          int dominant, int nCross, QelFrFCompositeCurve** crossCurves,
                          int nSingleRows, int firstSingleRow,
                          std::unique_ptr<QelFrFCCVHomogenization>& homogenization,
                          QelFrFCompositeCurve**& results, QelSoftwareConfiguration* configuration,
                          int nPoints, QelMathPoint** points,
                          const NetCallerCurves* callerCurves = nullptr);

/// The same with both end tests on crossing chain crossIndex (from 1), only an end row when both
/// would be added, no imposed points, the coupling rows of the coupling mode dropped whenever more
/// than two chains cross, and no small-arc merge.
void HomogenizeASetOfCCVsOnCrossCurve(
    int mode, bool knotInsertion, int endsOnCrossCurves, QelGeoFactory* factory, int n,
    QelFrFCompositeCurve**& family, int dominant, int nCross, QelFrFCompositeCurve** crossCurves,
    int nSingleRows, int firstSingleRow, std::unique_ptr<QelFrFCCVHomogenization>& homogenization,
    QelFrFCompositeCurve**& results, int crossIndex, QelSoftwareConfiguration* configuration,
    int nPoints, QelMathPoint** points, const NetCallerCurves* callerCurves = nullptr);

/// The crossing rows and the extra rows that advance strictly on every chain past the extra row
/// before and neither meet nor cross a kept row, sorted along the family: a new row array, the
/// caller's. With no chain or no row the outputs are left as they are.
void MergeAndOrderRows(QelGeoFactory* factory, int n, QelFrFCompositeCurve** family, int dominant,
                       int nCrossRows, QelFrFCCvParam** crossRows, int nExtra,
                       QelFrFCCvParam** extraRows, int& nMerged, QelFrFCCvParam**& merged);

}  // namespace galvorn
