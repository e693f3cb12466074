#pragma once

namespace galvorn {

class QelFrFNurbsBipar;
class QelFrFNurbsMultiForm;
class QelSoftwareConfiguration;

/// The bicubically blended Coons patch of four boundary multiforms closing a loop, built on
/// control points: the two side-pair patches added, their bicubic corner patch subtracted.
///
/// In each side form 1 is the boundary curve and the next forms are the pole rows towards the
/// inside. Side 1 lies at v = vmin running with u, side 2 at u = umax with v, side 3 at v = vmax
/// against u, side 4 at u = umin against v. Weights are never read: the result is non-rational,
/// of degree 3 at least, and away from the corners its second rows are those of the sides.
/// A new bipar, the caller's; null when a side is null. The sides are not changed.
QelFrFNurbsBipar* ComputeCoonsBipar(QelSoftwareConfiguration* configuration,
                                    const QelFrFNurbsMultiForm* side1,
                                    const QelFrFNurbsMultiForm* side2,
                                    const QelFrFNurbsMultiForm* side3,
                                    const QelFrFNurbsMultiForm* side4);

}  // namespace galvorn
