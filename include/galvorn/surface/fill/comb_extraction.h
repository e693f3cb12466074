#pragma once

namespace galvorn {

class QelCrvLimits;
class QelFrFCombMF;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelKnotVector;
class QelPLine;
class QelSoftwareConfiguration;

/// The cross-boundary comb of a side lying on a surface along a p-line, as a multiform: form 1 is
/// the line's image and the next forms are rows across it. On a non-rational NURBS support these
/// are the surface's own pole rows next to the line, at least `n` of them across; on a plane a
/// straight comb of rows one length unit apart; on any other support the fitted tangent field.
///
/// The comb runs along the line (`orientation` +1) or against it (-1) and points along
/// D = orientation * side * (N x T). `transverseKnots` receives a new knot vector across the comb,
/// the caller's, on every path but a non-isoparametric strip. New, the caller's; null for a null
/// factory or line, and for a missing support (reported).
QelFrFNurbsMultiForm* ExtrairePeigne(const QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration, const QelPLine* line,
                                     const QelCrvLimits& limits, int orientation, int side, int n,
                                     QelKnotVector*& transverseKnots);
/// The same without the knot vector across.
QelFrFNurbsMultiForm* ExtrairePeigne(const QelGeoFactory* factory,
                                     QelSoftwareConfiguration* configuration, const QelPLine* line,
                                     const QelCrvLimits& limits, int orientation, int side, int n);

/// The comb of `ExtrairePeigne` with two rows at least, held as a patch strip whose transition
/// side is 0. New, the caller's, or null.
QelFrFCombMF* ExtraireCombMF(const QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelPLine* line, const QelCrvLimits& limits, int orientation,
                             int side);

/// The straight comb of a line on a plane, as a NURBS surface of the factory, and the p-line that
/// borders it along its first row, also the factory's. A support that is not a plane raises
/// `QelFrFOpeInputError` 0x20004.
QelPLine* ExtraireIsoPeigne(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            const QelPLine* line, const QelCrvLimits& limits, int orientation,
                            int side, int n);

/// The straight comb on a plane: n + 1 rows, two at least, each a segment parallel to the line's
/// chord, one length unit apart along D. New, the caller's, or null.
QelFrFNurbsMultiForm* ExtrairePeignePlan(const QelGeoFactory* factory,
                                         QelSoftwareConfiguration* configuration,
                                         const QelPLine* line, const QelCrvLimits& limits,
                                         int orientation, int side, int n);

}  // namespace galvorn
