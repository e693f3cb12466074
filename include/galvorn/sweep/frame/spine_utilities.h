#pragma once

#include "galvorn/platform/base/list.h"

// Services to sweeps with a spine and a viewing direction. The last argument of the plane-normal
// functions is the caller's behaviour level.

namespace galvorn {

class QelFrFCompositeCurve;
class QelGeoFactory;
class QelMathVector;
class QelSoftwareConfiguration;

/// Whether the spine is tangent-continuous at its inner vertices. `broken` is 1 when it is not,
/// and then, unless `silent`, `QelGeoOpInError` "GeoOpInSweepInvalidSpine_ERR_3001" is raised.
/// The continuity of each inner vertex is appended to `vertexContinuities` when given.
void CheckSpineContinuity(const QelFrFCompositeCurve* spine, int& broken, int silent,
                          QelRawCollint* vertexContinuities);

/// The spine parameters where the viewing direction of a frame with one direction per arc turns
/// abruptly (by more than about 25 degrees) across an arc joint inside a curve.
void ComputeMVDBreaks(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                      const QelFrFCompositeCurve* spine, QelRawColldouble& breaks);

/// The unit normal of the plane through the origin that best holds the directions: the minimax
/// over triples, or the reference when it is better.
QelMathVector ComputePlaneNormalPipe1(const QelMathVector* vectors, int count,
                                      const QelMathVector* reference, int level);

/// Keeps the directions that differ from those before them by more than the tolerance on their
/// cosine, at the front of the array; `kept` is their number.
void ComputePlaneNormalPipe2(QelMathVector* vectors, int count, int& kept, double tolerance,
                             int level);

/// The unit normal of the plane that best holds many directions: they are thinned first. `count`
/// receives the number of directions kept.
QelMathVector ComputePlaneNormalPipe3(const QelMathVector* vectors, int& count,
                                      const QelMathVector* reference, int level);

}  // namespace galvorn
