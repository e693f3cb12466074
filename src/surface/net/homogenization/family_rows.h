#pragma once

#include "surface/net/tools/release_helpers.h"

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFCoupling;
class QelFrFCouplingVectors;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelMathPoint;
class QelSoftwareConfiguration;

// Extra coupling rows of a family of chains, which the homogenisation tools merge with the rows
// where the other family crosses it. A row holds one position per chain of the family, entry i on
// chain i; row arrays are `new[]` arrays of `new[]` rows, freed with `DeleteRowArray`. The dominant
// index counts from 1.

/// The rows at the couplings between the chains: at every curve end of every chain, or at the
/// imposed points when there are some (`points[j][i]` on chain i), carried onto every chain by an
/// imposed-points coupling. `newDominant` is the dominant rebuilt as one chain of C2 NURBS curves
/// with a knot at each inner coupling point (full multiplicity, degree - 2 where the point is C2);
/// the rows' dominant entries lie on it. Rows and chain are the caller's, and its curves leave the
/// factory with it. Raises `QelFrFInputError` 0x20002 "Coupling Error" when a coupling point names
/// no curve of a chain; the coupling's own errors on imposed points pass through.
void CouplingsForASetOfCCVs(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                            QelFrFCompositeCurve** ccvs, int dominant, int& nRows,
                            QelFrFCCvParam**& rows, QelFrFCompositeCurve*& newDominant, int nPoints,
                            QelMathPoint** points);

/// Offers the coupling points at the start of every curve of chain i (from 0), continuity 0 on
/// every entry, and at the end of the last, continuity 0 on its own entry.
void DescribeCCVContinuity(QelGeoFactory* factory, int n, QelFrFCompositeCurve** ccvs, int i,
                           QelFrFCouplingVectors* couplingVectors, QelFrFCoupling* coupling);

/// Folds the inner rows that lie within the dominant's length tolerance of the last row kept into
/// it. A row on a knot of `dominantForm` gives the kept row its dominant position, and the knot
/// planned for the row before is dropped; any other gives it its other positions, and its own knot
/// is dropped. A kept row on a knot is never folded into. `noKnot` (count flags, indexed like the
/// rows) marks the dropped knots; the kept rows are a new row array. With fewer than three rows,
/// or without factory or form, the outputs are left as they are.
void MergeCloseCouplingRows(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                            QelFrFCompositeCurve** ccvs, int dominant,
                            QelFrFNurbsMultiForm* dominantForm, int count, QelFrFCCvParam** rows,
                            double* dominantParameters, int& nKept, QelFrFCCvParam**& keptRows,
                            int*& noKnot);

/// Whether every chain has as many curves as ccvs[0], and as many arcs, with those counts (0 when
/// they differ). Arcs count the distinct breakpoints of the curves' knot vectors, a curve without
/// knot vector giving one arc. Null chains after the first are skipped.
void CompareStructuresOfCCVs(int n, QelFrFCompositeCurve** ccvs, bool& sameCurveCount,
                             bool& sameArcCount, int& nCurves, int& nArcs);

/// The rows at the structure the chains share: at their common inner knots when they have as many
/// arcs (`sameArcs`), else at the joints between their curves when they have as many curves, else
/// none (null). The rows are the caller's. At common knots the dominant may be rebuilt with the
/// lowest continuity another chain has there: the family's dominant entry is then released and
/// replaced, its curves going with it unless they are in `callerCurves` (see `RetireNetCCV`).
void VertexRowsForASetOfCCVs(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                             QelFrFCompositeCurve**& family, int dominant, bool& sameArcs,
                             int& nRows, QelFrFCCvParam**& rows,
                             const NetCallerCurves* callerCurves = nullptr);

/// Fills the nRows allocated rows at the inner knots of the chains' NURBS forms, knot index by knot
/// index, after lowering the dominant's continuity at each knot where another chain is below C2
/// (the dominant is then rebuilt, as in `VertexRowsForASetOfCCVs`). A form without the knot of an
/// index gives nothing there, and knots past the rows are not written.
void KnotRowsForASetOfCCVs(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                           QelFrFCompositeCurve**& family, int dominant, int& nRows,
                           QelFrFCCvParam**& rows, const NetCallerCurves* callerCurves = nullptr);

/// A new row array of nRows rows of n default positions.
QelFrFCCvParam** NewRowArray(int nRows, int n);

}  // namespace galvorn
