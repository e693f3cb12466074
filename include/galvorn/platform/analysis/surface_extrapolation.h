#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"

namespace galvorn {

/// Extends a NURBS surface in place on its four sides, along its own end polynomials.
///
/// - Each side moves out in parameter as a whole: by the least step that carries every line of
///   poles across it, and every iso line at four even steps of each span, at least the length
///   further, measured along that curve. Curves whose speed there is null, as at a pole, do not
///   count. The sides of constant u are extended first, then those of constant v along the lines
///   of the grown u range.
/// - It stops short where, on any line, a weight or the speed falls to a tenth of its value at the
///   border, as the curve extension does.
/// - The parameters of the knot ranges keep their points; the knots, the maximal and the current
///   limits grow over the extension. A periodic direction is opened first.
/// - A length that is negative or not finite raises `QelMathInputError` 0x20008, a null surface
///   0x20003, and so does a side on which every line has a null speed.
class QelExtrapolSurfaces : public QelAnalysisOperator {};

/// Creates the extension of the sides of constant u by `lengthU` and of those of constant v by
/// `lengthV`; `Run` makes it, once. The parameter is not read.
QelExtrapolSurfaces* QelCreateExtrapolSurfaces(const QelGeoFactory* factory,
                                               const QelSoftwareConfiguration* configuration,
                                               QelNurbsSurface* surface, double lengthU,
                                               double lengthV, const QelSurParam& parameter);

}  // namespace galvorn
