// Bipars whose pole rows are the forms of several multiforms, stacked.

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/bipar.h"

namespace galvorn {

QelFrFNurbsBipar::QelFrFNurbsBipar(QelSoftwareConfiguration* configuration,
                                   const QelFrFNurbsMultiForm* const* multiforms, int count,
                                   int direction, const QelTolerance* tolerance) {
  QelMathRequire(direction == kAlongU || direction == kAlongV, "direction", [&] {
    return QelDescribeValue("%d is not %d, along u, or %d, along v", direction, kAlongU, kAlongV);
  });
  QelRequireCountedArray(count, multiforms, "number of multiforms");
  QelRequireAtLeast(count, 1, "number of multiforms", QelInputErrorClass::kMath);
  QelMathNurbsMultiForm rows;
  for (int i = 0; i < count; ++i) {
    QelMathRequire(multiforms[i] && !multiforms[i]->IsEmpty(), "empty multiform",
                   "a null or empty multiform, where each needs poles");
    rows.AddForms(*multiforms[i]);  // homogenised onto the range of the first
  }
  QelRequireAtLeast(rows.GetNumberOfForms(), 2, "fewer than two rows", QelInputErrorClass::kMath);

  // The forms stacked along one direction run along the other.
  const QelKnotVector across(tolerance, rows.GetNumberOfForms() - 1);
  static_cast<QelMathNurbsBipar&>(*this) = QelMathNurbsBipar(
      configuration, rows, across, direction == kAlongU ? kAlongV : kAlongU, tolerance);
}

}  // namespace galvorn
