#pragma once

#include <memory>

#include "galvorn/platform/math/vector.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelMathSetOfPoints;
class QelSoftwareConfiguration;

/// What a curve is pulled through: points at parameters, and the derivatives wanted at its ends.
struct DisplacementTargets {
  const QelMathSetOfPoints* points = nullptr;
  /// One per point, rising.
  const double* parameters = nullptr;
  /// Per end: 0 none, 1 the first derivative, 2 also the second.
  int orders[2] = {0, 0};
  /// Start first, start second, end first, end second.
  QelMathVector derivatives[4];
};

/// How the two adaptations that share this algorithm differ.
struct DisplacementSettings {
  QelGeoFactory* factory = nullptr;
  /// Handed to the interpolation of the displacements, and to the quintic one.
  QelSoftwareConfiguration* interpolationConfiguration = nullptr;
  QelSoftwareConfiguration* quinticConfiguration = nullptr;
  /// A first (last) parameter within this of the start (end) puts its point there: that end then
  /// moves onto it. Otherwise the end stays fixed.
  double endWindow = 0.0;
  /// Whether a periodic curve pulled through two points or more without end derivatives is
  /// adapted as one loop over its period, which it then meets at its seam with the curve's point,
  /// tangent and curvature; before, the field of an open curve ran between the parameters of its
  /// first and last poles, which on a periodic curve are not the ends of its period.
  bool periodicAsLoop = false;
  /// Whether such a loop, where its seam was C3 or better, is given a periodic field, C4 across
  /// the seam as everywhere else, rather than one held there to the seam's tangent and curvature.
  bool smoothSeam = false;
  /// Whether that periodic field is solved on its period mapped onto [0, 1], where before it was
  /// solved on the curve's own parameter, whose long periods read it as singular.
  bool loopFieldOnUnitPeriod = false;
};

/// Raises `QelFrFOpeInputError` 0x20008 unless every derivative that an adaptation reads is finite:
/// a first derivative given at an end, and the second given beside it (start first, start second,
/// end first, end second; null for none). A second derivative without its first is read by nothing.
void RequireFiniteEndDerivatives(const QelMathVector* const given[4]);

/// Adds to the curve a displacement field that carries it through the targets; answers the result.
///
/// One point translates all poles. Two points give a linear field on the range of the curve. More,
/// or end derivatives, give a cubic field through the displacements, or a quintic one with the end
/// derivatives; it vanishes at an end that holds no point. On a rational curve the field
/// interpolates W times the displacement, W the weight function, and is divided pole by pole by the
/// weights, so the weight function stays. `working` is brought onto the knots of the field, with
/// its shape unchanged. The counts are the caller's to check. With `periodicAsLoop` a periodic
/// curve comes out clamped at its seam, over its period, and of degree 5 at least; with
/// `smoothSeam`, where its seam was C3 or better, the field is the periodic quintic through the
/// displacements and the seam's value, so that the loop is as smooth across its seam as its field
/// is everywhere else.
std::unique_ptr<QelFrFNurbsMultiForm> AdaptByDisplacement(QelFrFNurbsMultiForm& working,
                                                          const DisplacementTargets& targets,
                                                          const DisplacementSettings& settings);

}  // namespace galvorn
