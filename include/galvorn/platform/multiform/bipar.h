#pragma once

#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/bipar.h"

namespace galvorn {

class QelMathSetOfPointsND;

/// The bipar that operators exchange. It adds no data: every constructor and member is that of
/// `QelMathNurbsBipar`, where the conventions are.
class QelFrFNurbsBipar : public QelMathNurbsBipar {
 public:
  using QelMathNurbsBipar::QelMathNurbsBipar;
  QelFrFNurbsBipar() = default;
  /// A copy of any bipar.
  QelFrFNurbsBipar(const QelMathNurbsBipar& other) : QelMathNurbsBipar(other) {}
  /// All forms become pole rows STACKED in the direction (1: one after the other along u; 2: along
  /// v), unlike the constructor from rows and cross knots, whose forms run along it. The first
  /// multiform's forms come first, each multiform's form 1 lowest, and the multiforms' parameter
  /// becomes the other direction. Copies of the inputs are homogenised onto the first one's range;
  /// a missing weight is 1. Across, the patch is one Bezier arc on [0, 1] of degree rows - 1.
  /// Fewer than 2 rows raise `QelMathInputError` 0x20008.
  QelFrFNurbsBipar(QelSoftwareConfiguration* configuration,
                   const QelFrFNurbsMultiForm* const* multiforms, int count, int direction,
                   const QelTolerance* tolerance = nullptr);
};

/// The quintic Hermite bipar through the forms of a multiform, as
/// `QelMathNurbsMultiForm::QuinticInterpolToNurbsSurface` builds it, with the interpolation
/// parameter along `direction` (1: U, the forms stacked along u; 2: V) and the forms along the
/// other. A new bipar, or null for a null multiform or where that member answers null. The last
/// argument has no effect.
QelFrFNurbsBipar* NurbsUtil_QuinticInterpolToBipar(const QelMathNurbsMultiForm* multiform,
                                                   const QelMathSetOfPointsND* parameters,
                                                   const QelMathSetOfPointsND* firstDerivatives,
                                                   const QelMathSetOfPointsND* secondDerivatives,
                                                   int mode, int direction,
                                                   const void* unused = nullptr);

}  // namespace galvorn
