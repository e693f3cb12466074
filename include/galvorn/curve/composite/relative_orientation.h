#pragma once

#include "galvorn/curve/composite/position.h"

namespace galvorn {

class QelSoftwareConfiguration;

/// +1 when two limited curves run the same way and -1 when they do not: the chords that join
/// matching ends stay apart, while the other two cross. 0 for a null curve or a failed measure.
int RelativeCurveOrientation(const QelCurve* curve1, const QelCrvLimits& limits1,
                             const QelCurve* curve2, const QelCrvLimits& limits2,
                             QelSoftwareConfiguration* configuration);

/// The same for chains. When either is closed, their senses of turning are compared.
int RelativeCCvOrientation(const QelFrFCompositeCurve* chain1, const QelFrFCCvLimits& limits1,
                           const QelFrFCompositeCurve* chain2, const QelFrFCCvLimits& limits2,
                           QelSoftwareConfiguration* configuration);

/// 1 when an iso-parametric p-line runs against the surface parameter that varies along it, else 0.
/// Any other p-line raises `QelFrFOpeInputError` 0x20009.
int IsIsoPLineInverted(const QelPLine* line);

}  // namespace galvorn
