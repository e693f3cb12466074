#pragma once

namespace galvorn {

class QelPLine;
class QelSurface;
class QelSurLimits;

/// The border of the limits on the surface, as a new array of four new p-lines in the surface's
/// factory, counter-clockwise from the low corner: (u0, v0) to (u1, v0), to (u1, v1), to (u0, v1),
/// and back to (u0, v0). Empty limits stand for the surface's current limits.
///
/// The caller removes the p-lines and frees the array with `delete[]`. A null surface raises
/// `QelGeometricObjectsInputError` 0x20003; on an error nothing is left in the factory.
QelPLine** CreateBoundingOnSurf(const QelSurface* surface, const QelSurLimits& limits);

}  // namespace galvorn
