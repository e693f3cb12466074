#pragma once

namespace galvorn {

class QelFrFCompositeCurve;
class QelGeoFactory;
class QelSoftwareConfiguration;

/// Lengthens a chain at its start (`end` = 0) or at its end (any other value) by one cubic piece
/// that continues the end curve C2 and whose end curvature is extrapolated from the last arc. The
/// end curve must be a NURBS curve, a p-NURBS or a p-line; it is replaced by a new curve of the
/// factory, joined with the piece. The result is a new chain owned by the caller that shares every
/// other curve of the input; the input is not changed. The factory and the chain must not be null.
void QelFrFNetExtrapolation(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            QelFrFCompositeCurve* ccv, int end, QelFrFCompositeCurve*& result);

}  // namespace galvorn
